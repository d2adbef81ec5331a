#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <optional>

// git's commit-graph of one object directory, the single file or the split chain. Other programs write it, so
// its header, chunk table, chunk sizes, fan-out and the chain's layer names and bases are checked on loading,
// and every record is read bounds-checked, block by block as asked for: a file that does not add up is
// refused with its reason, a record it no longer holds reads as nothing. Only graphs whose every layer has
// corrected commit dates are taken, the only dates git itself trusts. One thread at a time.
namespace sorvane {

class Commit_graph;

struct Commit_graph_dates {
    quint64 committed = 0;
    // The commit date raised past every parent's corrected date: no ancestor is dated at or after it.
    quint64 corrected = 0;
};

struct Commit_graph_load {
    std::shared_ptr<const Commit_graph> graph;
    QString failure;
};

class Commit_graph {
public:
    static Commit_graph_load load(const QString& objects_directory);

    int hash_length() const;
    std::optional<quint32> position(QByteArrayView oid) const;
    QByteArray oid(quint32 position) const;
    // Nothing when the record does not add up.
    std::optional<Commit_graph_dates> dates(quint32 position) const;
    // False when a parent lies outside the graph.
    bool parents(quint32 position, QVarLengthArray<quint32, 4>& parents) const;
    quint32 commit_count() const;

    ~Commit_graph();

private:
    struct Data;
    explicit Commit_graph(std::unique_ptr<const Data> data);

    std::unique_ptr<const Data> d;
};

}
