#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <vector>

// The git walks behind the merge judgement of a branch table: every commit that one descendant reaches, read
// in one walk, and the commit that each branch tip names.
namespace sorvane {

// The commits reachable from one descendant commit, the descendant itself included.
class Reachable_commits {
public:
    // False unless the walk ran to its end: then nothing may be concluded from it.
    bool complete() const { return walked; }
    bool contains(const QString& commit) const;

    // Adds one line of git's output: a full hexadecimal commit id.
    void add(const QByteArray& line);
    void finish();

private:
    using Commit_id = std::array<unsigned char, 32>;
    static bool decode(const QByteArray& hex, Commit_id* id);

    std::vector<Commit_id> commits;
    bool walked = false;
};

Reachable_commits read_reachable_commits(const QString& repository, const QString& descendant,
                                         const std::function<bool()>& cancel);

// The commit that each tip names (an annotated tag is peeled); tips that name no commit are left out, and a
// failed lookup leaves them all out.
QHash<QString, QString> commits_named_by(const QString& repository, const QStringList& tips,
                                         const std::function<bool()>& cancel);

// Walks that start as soon as a likely descendant is known, while the rest of the table is still read, and
// whose answers are taken once the descendants are certain. The cancel predicate must be safe to ask from
// several threads.
class Ancestry_walks {
public:
    Ancestry_walks(QString repository, std::function<bool()> cancel);
    ~Ancestry_walks();
    Ancestry_walks(const Ancestry_walks&) = delete;
    Ancestry_walks& operator=(const Ancestry_walks&) = delete;

    // Starts the walk of a full commit id unless it runs already; any thread may call it.
    void start(const QString& descendant);
    // The walk's answer, started now when it was not; waits for it.
    const Reachable_commits& take(const QString& descendant);

private:
    QString repository;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    std::function<bool()> cancel;
    QMutex mutex;
    std::map<QString, std::shared_future<std::shared_ptr<Reachable_commits>>> walks;
};

}
