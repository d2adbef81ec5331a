/*
 * Checks the reader of Git's commit-graph files against git itself. Generated histories are
 * written as a single file or a chain of layers, loaded from the objects directory, and then
 * queried by position for ids, parents and dates, which must agree with the output of git log.
 * Faulty input is made by editing the bytes of a valid file and placing them in a temporary
 * objects directory. A load gives either a graph or a failure text, and the refusal tests look for
 * a telling part of that text.
 */
#include "git/commit_graph.h"

#include "tests/git/commit_graph_bytes.h"
#include "tests/support/skewed_history.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace sorvane;
using namespace sorvane::test;

struct Commit_facts {
    qint64 date = 0;
    QStringList parents;
};

// Each line holds the id, the committer date in seconds and the parent ids, in that order. A root
// commit has two fields and so gets an empty parent list; an empty line, as after the last
// newline, has none and is skipped.
QMap<QString, Commit_facts> commits_as_git_has_them(const Skewed_history& history)
{
    QMap<QString, Commit_facts> commits;
    for (const QByteArray& line : history.git({"log", "--all", "--format=%H %ct %P"}).split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
        if (fields.size() >= 2)
            commits.insert(fields.at(0), {fields.at(1).toLongLong(), fields.mid(2)});
    }
    return commits;
}

// The skewed history plus a commit dated in 2100 and a child of it dated 2023, whose corrected date lies
// more than 2^31 seconds past its own and so sits in the overflow chunk.
class Far_skewed_history : public Skewed_history {
public:
    Far_skewed_history() : Skewed_history(150, 7)
    {
        // The number after each data keyword is the byte length of the message, 3 for "far" and 5
        // for "child", and has to change with it. The child's corrected date becomes 4102444801,
        // which is 2402444801 seconds past its own 1700000000 and so above 2^31, or 2147483648.
        const QByteArray stream =
            "commit refs/heads/far\nmark :1\ncommitter C <c@example.invalid> 4102444800 +0000\n"
            "data 3\nfar\nfrom " +
            commit(150).toLatin1() +
            "\n\ncommit refs/heads/far\ncommitter C <c@example.invalid> 1700000000 +0000\n"
            "data 5\nchild\nfrom :1\n\n";
        git({"fast-import", "--quiet"}, stream);
    }
};

TEST(Commit_graph, reads_every_commit_as_git_has_it_in_one_file_and_in_a_chain)
{
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split chain" : "single file");
        const Far_skewed_history history;
        if (split) {
            // The first call writes commit 80 and its ancestors as the bottom layer, the second
            // adds the rest. Without no-merge git could fold both layers into one, and the chain
            // would go untested.
            history.git({"commit-graph", "write", "--stdin-commits", "--split"},
                        history.commit(80).toLatin1());
            history.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
        } else {
            history.git({"commit-graph", "write", "--reachable"});
        }
        const Commit_graph_load load = Commit_graph::load(history.path() + "/.git/objects");
        ASSERT_TRUE(load.graph) << load.failure.toStdString();
        const Commit_graph& graph = *load.graph;
        const QMap<QString, Commit_facts> commits = commits_as_git_has_them(history);
        // Both sides start from all refs, git log through --all and the graph through --reachable,
        // so the counts have to be equal.
        EXPECT_EQ(graph.commit_count(), quint32(commits.size()));

        const auto position_of = [&](const QString& oid) {
            return graph.position(QByteArray::fromHex(oid.toLatin1()));
        };
        for (auto commit = commits.cbegin(); commit != commits.cend(); ++commit) {
            const std::optional<quint32> position = position_of(commit.key());
            ASSERT_TRUE(position) << commit.key().toStdString();
            EXPECT_EQ(graph.oid(*position).toHex(), commit.key().toLatin1());
            QVarLengthArray<quint32, 4> parents;
            ASSERT_TRUE(graph.parents(*position, parents));
            QStringList parent_oids;
            // The parents are compared as a list, so their order counts too: the first parent of a
            // merge must stay the first.
            for (const quint32 parent : parents)
                parent_oids.append(QString::fromLatin1(graph.oid(parent).toHex()));
            EXPECT_EQ(parent_oids, commit->parents) << commit.key().toStdString();
            const std::optional<Commit_graph_dates> dates = graph.dates(*position);
            ASSERT_TRUE(dates);
            EXPECT_EQ(dates->committed, quint64(commit->date));
            EXPECT_GE(dates->corrected, dates->committed);
            // A corrected date must be later than that of each parent. If a parent's date cannot
            // be read, the largest 64-bit number stands in for it, so the comparison fails and
            // does not pass by accident.
            for (const quint32 parent : parents)
                EXPECT_GT(dates->corrected,
                          graph.dates(parent).value_or(Commit_graph_dates{0, ~quint64(0)}).corrected);
        }
        const QString child = QString::fromLatin1(history.git({"rev-parse", "far"})).trimmed();
        // The child's own date lies before its parent's, so its corrected date is the parent's
        // date plus one second.
        EXPECT_EQ(graph.dates(*position_of(child))->corrected, quint64(4102444800) + 1);
        EXPECT_FALSE(position_of(QString(40, '0')));
        // An id of 19 bytes is one short of a SHA-1 and must find nothing, just like a full-length
        // id that belongs to no commit.
        EXPECT_FALSE(graph.position(QByteArray(19, '\1')));
    }
}

// An overflow index past the overflow chunk resolves to no date rather than to bytes beyond it.
TEST(Commit_graph, an_overflow_past_its_chunk_gives_no_date)
{
    const Far_skewed_history history;
    history.git({"commit-graph", "write", "--reachable"});
    QFile file(history.path() + "/.git/objects/info/commit-graph");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const Graph_chunk overflows = chunk_of(bytes, "GDO2");
    // Adding 16 skips this 12-byte table row and the 4-byte id of the next, which lands on the
    // next offset. The difference of the two offsets is the chunk's size, and 8 bytes make one
    // entry.
    ASSERT_EQ(qsizetype(graph_number(bytes, overflows.entry + 16, 8)) - overflows.offset, 8)
        << "one overflow entry";
    const qsizetype dates = chunk_of(bytes, "GDA2").offset;
    QTemporaryDir objects;
    for (const quint8 index : {0, 1}) {
        // Dates take 4 bytes for each commit. When the top bit is set, the other 31 bits are an
        // index into the overflow chunk, so the first commit gets 0x80000000 or 0x80000001: the
        // one entry there is, and the one just past it.
        bytes.replace(dates, 4, QByteArray(QByteArray("\x80\0\0", 3) + char(index)));
        reseal(bytes);
        ASSERT_NO_FATAL_FAILURE(write_graph_file(objects.path() + "/info/commit-graph", bytes));
        const Commit_graph_load load = Commit_graph::load(objects.path());
        // Loading succeeds for both indexes; the bad one shows only when the date is asked for.
        ASSERT_TRUE(load.graph) << load.failure.toStdString();
        EXPECT_EQ(load.graph->dates(0).has_value(), index == 0);
    }
}

// A file cut short after loading (git never does; another program might) reads each record as it was or as
// nothing, never past its end.
TEST(Commit_graph, a_file_cut_after_loading_reads_as_it_was_or_as_nothing)
{
    // At 20 bytes an id, 4000 commits need 80000 bytes for their ids alone, so the cut at 65536
    // bytes below falls within the data. A much smaller history would fit and nothing would be
    // lost.
    const Skewed_history history(4000, 9);
    history.git({"commit-graph", "write", "--reachable"});
    const QString objects = history.path() + "/.git/objects";
    const Commit_graph_load whole = Commit_graph::load(objects);
    ASSERT_TRUE(whole.graph) << whole.failure.toStdString();
    QFile file(objects + "/info/commit-graph");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTemporaryDir cut_objects;
    const QString path = cut_objects.path() + "/info/commit-graph";
    ASSERT_NO_FATAL_FAILURE(write_graph_file(path, bytes));
    // The graph has to be loaded while the file is still whole. A file that is already short is
    // refused on loading, as the next test shows, and the reads after the cut would never be
    // reached.
    const Commit_graph_load cut = Commit_graph::load(cut_objects.path());
    ASSERT_TRUE(cut.graph) << cut.failure.toStdString();
    ASSERT_TRUE(QFile::resize(path, 65536));

    int unread_dates = 0;
    int unread_parents = 0;
    int unread_oids = 0;
    QVarLengthArray<quint32, 4> parents;
    QVarLengthArray<quint32, 4> whole_parents;
    for (quint32 position = 0; position < whole.graph->commit_count(); ++position) {
        if (const std::optional<Commit_graph_dates> dates = cut.graph->dates(position))
            EXPECT_EQ(dates->corrected, whole.graph->dates(position)->corrected);
        else
            ++unread_dates;
        if (cut.graph->parents(position, parents)) {
            ASSERT_TRUE(whole.graph->parents(position, whole_parents));
            EXPECT_EQ(parents, whole_parents);
        } else {
            ++unread_parents;
        }
        const QByteArray oid = cut.graph->oid(position);
        if (oid.isEmpty())
            ++unread_oids;
        else
            EXPECT_EQ(oid, whole.graph->oid(position));
    }
    // Unless some records of each kind were lost, the cut would have missed them and the
    // comparisons above would prove nothing.
    EXPECT_GT(unread_dates, 0);
    EXPECT_GT(unread_parents, 0);
    EXPECT_GT(unread_oids, 0);
}

TEST(Commit_graph, refuses_a_single_file_that_does_not_add_up)
{
    const Skewed_history history(60, 3);
    history.git({"commit-graph", "write", "--reachable"});
    QFile file(history.path() + "/.git/objects/info/commit-graph");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray valid = file.readAll();

    struct Case {
        const char* name;
        std::function<void(QByteArray&)> change;
        const char* reason;
    };
    // Writes the most significant byte first, the order in which graph_number reads.
    const auto set_32 = [](QByteArray& bytes, qsizetype at, quint32 value) {
        for (int n = 0; n < 4; ++n)
            bytes[at + n] = char(value >> (24 - 8 * n));
    };
    // Bytes 4, 5 and 7 of the header hold the version, the kind of hash and the number of base
    // layers. A cut at 40 bytes leaves the header, two table rows and 8 bytes of a third; an
    // offset of 30 points into the table itself. Raising fan-out entry 200 makes entry 201 smaller
    // than its predecessor, though these running counts may only grow. The edits are not resealed,
    // so the expected reason is that of the edited part and not of the checksum.
    const std::vector<Case> cases{
        {"empty", [](QByteArray& bytes) { bytes.clear(); }, "not a commit-graph"},
        {"cut inside the chunk table", [](QByteArray& bytes) { bytes.truncate(40); }, "truncated"},
        {"last byte cut", [](QByteArray& bytes) { bytes.chop(1); }, "outside"},
        {"another signature", [](QByteArray& bytes) { bytes[0] = 'X'; }, "not a commit-graph"},
        {"version 2", [](QByteArray& bytes) { bytes[4] = 2; }, "version 1"},
        {"unknown hash", [](QByteArray& bytes) { bytes[5] = 3; }, "unknown"},
        {"said to stand on a base", [](QByteArray& bytes) { bytes[7] = 1; }, "layers below"},
        {"chunk past the end",
         [](QByteArray& bytes) { set_chunk_offset(bytes, "GDA2", quint64(bytes.size()) + 4); }, "outside"},
        {"chunk offsets falling", [](QByteArray& bytes) { set_chunk_offset(bytes, "CDAT", 30); }, "outside"},
        {"chunk twice", [](QByteArray& bytes) { rename_chunk(bytes, "CDAT", "OIDL"); }, "twice"},
        {"no fan-out", [](QByteArray& bytes) { rename_chunk(bytes, "OIDF", "OIDX"); }, "fan-out"},
        {"fan-out falling",
         [&](QByteArray& bytes) { set_32(bytes, chunk_of(bytes, "OIDF").offset + 200 * 4, 0x7fffffff); },
         "falls"},
        {"fan-out counting one more",
         [&](QByteArray& bytes) {
             // The last of the 256 fan-out entries is the total number of commits. One more than
             // that no longer fits the chunks that hold a record for each commit.
             const qsizetype last = chunk_of(bytes, "OIDF").offset + 255 * 4;
             set_32(bytes, last, quint32(graph_number(bytes, last, 4)) + 1);
         },
         "does not hold its commits"},
        {"no corrected dates", [](QByteArray& bytes) { rename_chunk(bytes, "GDA2", "GDAT"); },
         "no corrected commit dates"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case starts from a fresh copy, so the changes do not add up.
        QByteArray bytes = valid;
        test.change(bytes);
        QTemporaryDir objects;
        ASSERT_NO_FATAL_FAILURE(write_graph_file(objects.path() + "/info/commit-graph", bytes));
        const Commit_graph_load load = Commit_graph::load(objects.path());
        EXPECT_FALSE(load.graph);
        EXPECT_TRUE(load.failure.contains(test.reason)) << load.failure.toStdString();
    }
    // The unedited bytes load from the same kind of directory, which shows that the refusals above
    // come from the edits and not from the way the files are written.
    QTemporaryDir objects;
    ASSERT_NO_FATAL_FAILURE(write_graph_file(objects.path() + "/info/commit-graph", valid));
    EXPECT_TRUE(Commit_graph::load(objects.path()).graph);
}

TEST(Commit_graph, refuses_a_chain_that_does_not_add_up)
{
    const Skewed_history history(60, 5);
    history.git({"commit-graph", "write", "--stdin-commits", "--split"}, history.commit(30).toLatin1());
    history.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
    const QString graphs = history.path() + "/.git/objects/info/commit-graphs";
    QFile chain_file(graphs + "/commit-graph-chain");
    ASSERT_TRUE(chain_file.open(QIODevice::ReadOnly));
    // The chain file names one layer on each line, the bottom one first. Taking two pieces drops
    // the empty one after the final newline.
    const QList<QByteArray> layers = chain_file.readAll().split('\n').mid(0, 2);
    ASSERT_EQ(layers.size(), 2);
    const auto layer_bytes = [&](const QByteArray& name) {
        QFile file(graphs + "/graph-" + name + ".graph");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };

    struct Case {
        const char* name;
        QByteArray chain;
        // Layer files by the name they are written under.
        QList<std::pair<QByteArray, QByteArray>> files;
        const char* reason;
    };
    const QByteArray bottom = layer_bytes(layers[0]);
    const QByteArray top = layer_bytes(layers[1]);
    QByteArray other_base = top;
    // One flipped bit in the recorded base id makes the top layer claim to stand on a different
    // layer. Since a layer is named by its checksum, the edited one is resealed and gets its new
    // last 20 bytes as its name, leaving the wrong base as the only fault.
    other_base[chunk_of(other_base, "BASE").offset] ^= 1;
    reseal(other_base);
    const QByteArray other_base_name = other_base.right(20).toHex();
    // When the layers are swapped, or the top one is stored under the bottom one's name, a layer
    // that counts one base comes first, where there are none below it. The name with a path in it
    // has no file behind it, yet the expected reason is the name and not a failed read, so the
    // name is checked first.
    const std::vector<Case> cases{
        {"a missing layer", layers[0] + "\n" + layers[1] + "\n", {{layers[0], bottom}}, "cannot be read"},
        {"a layer named by a path", "../../info/commit-graph\n", {}, "something else than its checksum"},
        {"layers swapped",
         layers[1] + "\n" + layers[0] + "\n",
         {{layers[0], bottom}, {layers[1], top}},
         "layers below"},
        {"a layer under another's name",
         layers[0] + "\n" + layers[0] + "\n",
         {{layers[0], top}},
         "layers below"},
        {"a layer that stands on another base",
         layers[0] + "\n" + other_base_name + "\n",
         {{layers[0], bottom}, {other_base_name, other_base}},
         "other layers"},
        {"an empty chain", "\n", {}, "empty"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir objects;
        ASSERT_NO_FATAL_FAILURE(
            write_graph_file(objects.path() + "/info/commit-graphs/commit-graph-chain", test.chain));
        for (const auto& [name, bytes] : test.files)
            ASSERT_NO_FATAL_FAILURE(
                write_graph_file(objects.path() + "/info/commit-graphs/graph-" + name + ".graph", bytes));
        const Commit_graph_load load = Commit_graph::load(objects.path());
        EXPECT_FALSE(load.graph);
        EXPECT_TRUE(load.failure.contains(test.reason)) << load.failure.toStdString();
    }
    const Commit_graph_load whole = Commit_graph::load(history.path() + "/.git/objects");
    EXPECT_TRUE(whole.graph) << whole.failure.toStdString();
}

}
