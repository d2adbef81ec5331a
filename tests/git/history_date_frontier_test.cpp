#include "git/history_date_frontier.h"

#include "git/git_run.h"

#include "tests/git/commit_graph_bytes.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/skewed_history.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace sorvane;
using namespace sorvane::test;

const std::function<bool()> never = [] { return false; };

// A run that finished while the machine was starved past custody's first wait is answered as a failure by
// design, and the walk then proves nothing; that answer, and no other, is asked again.
const QString k_custody_overran = QStringLiteral("exceeded its initial native-cleanup wait");

History_date_frontier frontier_of(const QString& repository, const QString& revision,
                                  const History_date_bounds& bounds)
{
    History_date_frontier frontier = history_date_frontier(repository, revision, bounds, never);
    for (int again = 0; again < 2 && frontier.reason.contains(k_custody_overran); ++again)
        frontier = history_date_frontier(repository, revision, bounds, never);
    return frontier;
}

class History_date_frontier_walk : public ::testing::Test {
protected:
    Scoped_environment_variable global{"GIT_CONFIG_GLOBAL", QByteArray("/dev/null")};
    Scoped_environment_variable system{"GIT_CONFIG_NOSYSTEM", QByteArray("1")};
};

QString at(qint64 seconds)
{
    return "@" + QString::number(seconds);
}

struct Graph_layout {
    const char* name;
    bool holds_the_tips;
    std::function<void(const Skewed_history&)> write;
};

const std::vector<Graph_layout> graph_layouts{
    {"one file", true,
     [](const Skewed_history& history) {
         history.git({"commit-graph", "write", "--reachable"});
     }},
    {"a chain of two", true,
     [](const Skewed_history& history) {
         history.git({"commit-graph", "write", "--stdin-commits", "--split"}, history.commit(150).toLatin1());
         history.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
     }},
    {"one file older than the newest commits", false,
     [](const Skewed_history& history) {
         history.git({"commit-graph", "write", "--stdin-commits"},
                     history.commit(250).toLatin1() + "\n" + history.commit(300).toLatin1());
     }},
    {"a chain older than the newest commits", false,
     [](const Skewed_history& history) {
         history.git({"commit-graph", "write", "--stdin-commits", "--split"}, history.commit(100).toLatin1());
         history.git({"commit-graph", "write", "--stdin-commits", "--split=no-merge"},
                     history.commit(280).toLatin1());
     }},
};

// git's log with the left-out commits lists exactly what it lists walking everything: the same commits, in
// the same order, with the same (simplified) parents, for a path scope, a "To" bound and a count too.
TEST_F(History_date_frontier_walk, leaves_out_only_what_the_date_filter_hides)
{
    for (const Graph_layout& layout : graph_layouts) {
        SCOPED_TRACE(layout.name);
        const Skewed_history history(400, 11);
        ASSERT_NO_FATAL_FAILURE(layout.write(history));
        const qint64 span = history.newest_date - history.oldest_date;
        int left_out = 0;
        for (const double fraction : {0.2, 0.6, 0.85, 0.95, 1.01}) {
            const qint64 bound = history.oldest_date + qint64(fraction * double(span));
            for (const char* revision : {"main", "b2"}) {
                SCOPED_TRACE(QStringLiteral("%1 from %2").arg(revision).arg(fraction).toStdString());
                const History_date_frontier frontier =
                    frontier_of(history.path(), revision, {bound});
                ASSERT_TRUE(frontier.proven) << frontier.reason.toStdString();
                EXPECT_EQ(frontier.tip, QString::fromLatin1(history.git({"rev-parse", revision})).trimmed());
                if (fraction > 1 && layout.holds_the_tips) {
                    EXPECT_EQ(frontier.excluded, QStringList{frontier.tip});
                }
                left_out += int(frontier.excluded.size());
                QStringList exclusions;
                for (const QString& oid : frontier.excluded)
                    exclusions.append("^" + oid);
                for (const auto& [options, scope] :
                     {std::pair{QStringList{}, QString()},
                      std::pair{QStringList{"--max-count=15"}, QString()},
                      std::pair{QStringList{"--until=" + at(bound + span / 20)}, QString("a")},
                      std::pair{QStringList{}, QString("b/file1")}}) {
                    SCOPED_TRACE(QString(options.join(' ') + " -- " + scope).toStdString());
                    const QStringList log =
                        QStringList{"log", "--format=%H %P", "--since-as-filter=" + at(bound)} + options;
                    const QStringList paths = scope.isEmpty() ? QStringList() : QStringList{"--", scope};
                    const QByteArray walked_all = history.git(log + QStringList{revision} + paths);
                    const QByteArray bounded =
                        history.git(log + QStringList{frontier.tip} + exclusions + paths);
                    EXPECT_EQ(bounded, walked_all);
                }
            }
        }
        EXPECT_GT(left_out, 10);
    }
}

// A log cut at a count ends by itself once the range has shown that many commits, so a walk that meets that
// many commits dated inside the range leaves git's own walk alone; one fewer and the frontier stands.
TEST_F(History_date_frontier_walk, a_counted_log_keeps_its_own_walk_where_the_range_holds_enough)
{
    for (const Graph_layout& layout : {graph_layouts[0], graph_layouts[2]}) {
        SCOPED_TRACE(layout.name);
        const Skewed_history history(400, 11);
        ASSERT_NO_FATAL_FAILURE(layout.write(history));
        const qint64 bound = history.oldest_date + (history.newest_date - history.oldest_date) * 9 / 10;
        const int in_range =
            int(history.git({"log", "--format=%H", "--since-as-filter=" + at(bound), "main"}).count('\n'));
        ASSERT_GT(in_range, 5);
        const qint64 open_end = std::numeric_limits<qint64>::max();
        const History_date_frontier met =
            frontier_of(history.path(), "main", {bound, in_range, bound, open_end});
        EXPECT_FALSE(met.proven);
        EXPECT_TRUE(met.reason.contains("enough")) << met.reason.toStdString();
        const History_date_frontier short_of_it =
            frontier_of(history.path(), "main", {bound, in_range + 1, bound, open_end});
        EXPECT_TRUE(short_of_it.proven) << short_of_it.reason.toStdString();
        EXPECT_FALSE(short_of_it.excluded.isEmpty());
        // Commits past the end of the range do not count.
        EXPECT_TRUE(
            frontier_of(history.path(), "main", {bound, 1, bound, bound - 1}).proven);
    }
}

// A linked worktree's .git file sends the walk through rev-parse, a plain .git directory is read directly,
// and a commit id needs no resolving: all reach the same frontier, and all see what makes git distrust its
// graph.
TEST_F(History_date_frontier_walk, a_worktree_and_a_commit_id_reach_the_same_frontier)
{
    const Skewed_history history(300, 13);
    history.git({"commit-graph", "write", "--reachable"});
    history.git({"worktree", "add", "--quiet", "--detach", "linked", "b1"});
    const QString linked = history.path() + "/linked";
    const QString tip = QString::fromLatin1(history.git({"rev-parse", "main"})).trimmed();
    const qint64 bound = history.oldest_date + (history.newest_date - history.oldest_date) * 17 / 20;

    const History_date_frontier direct = frontier_of(history.path(), "main", {bound});
    ASSERT_TRUE(direct.proven) << direct.reason.toStdString();
    ASSERT_FALSE(direct.excluded.isEmpty());
    EXPECT_EQ(direct.tip, tip);
    for (const auto& [path, revision] :
         {std::pair{linked, QString("main")}, std::pair{history.path(), tip}}) {
        const History_date_frontier other = frontier_of(path, revision, {bound});
        EXPECT_TRUE(other.proven) << other.reason.toStdString();
        EXPECT_EQ(other.tip, direct.tip);
        EXPECT_EQ(QSet<QString>(other.excluded.cbegin(), other.excluded.cend()),
                  QSet<QString>(direct.excluded.cbegin(), direct.excluded.cend()));
    }

    history.git({"replace", history.commit(10), history.commit(20)});
    history.git({"pack-refs", "--all"});
    for (const QString& path : {history.path(), linked}) {
        const History_date_frontier replaced = frontier_of(path, "main", {bound});
        EXPECT_FALSE(replaced.proven);
        EXPECT_TRUE(replaced.reason.contains("replace refs")) << replaced.reason.toStdString();
    }
}

// The largest frontier the walk hands over still fits one git command line run under custody.
TEST_F(History_date_frontier_walk, the_largest_frontier_fits_a_git_command_line)
{
    const Skewed_history history(20, 3);
    QStringList arguments{"log", "--format=%H", "main"};
    for (int n = 0; n < 10000; ++n)
        arguments.append("^" + history.commit(1 + n % 20));
    const auto log = [&] {
        return run_git_streamed_stdout(history.path(), arguments, [](const QByteArray&) { return true; },
                                       "Git log", "git_log", 60000, never);
    };
    Git_process_result run = log();
    for (int again = 0; again < 2 && run.error_code == "git_log_custody_wait_expired"; ++again)
        run = log();
    EXPECT_TRUE(run.succeeded) << run.error.toStdString();
}

// Where git itself would not trust its commit-graph, or there is none with corrected dates, nothing is left
// out and the log walks everything as before.
TEST_F(History_date_frontier_walk, proves_nothing_where_git_has_no_proof)
{
    struct Case {
        const char* name;
        std::function<void(const Skewed_history&)> change;
        const char* reason;
    };
    const auto write = [](const Skewed_history& history, const QString& relative, const QByteArray& content) {
        ASSERT_NO_FATAL_FAILURE(write_graph_file(history.path() + "/.git/" + relative, content));
    };
    const std::vector<Case> cases{
        {"no commit-graph", [](const Skewed_history&) {}, "no commit-graph"},
        {"topological levels only",
         [](const Skewed_history& history) {
             history.git({"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--reachable"});
         },
         "no corrected commit dates"},
        {"replace refs",
         [](const Skewed_history& history) {
             history.git({"commit-graph", "write", "--reachable"});
             history.git({"replace", history.commit(10), history.commit(20)});
         },
         "replace refs"},
        {"grafts",
         [&](const Skewed_history& history) {
             history.git({"commit-graph", "write", "--reachable"});
             ASSERT_NO_FATAL_FAILURE(write(history, "info/grafts", history.commit(10).toLatin1() + "\n"));
         },
         "grafts"},
        {"a shallow clone",
         [&](const Skewed_history& history) {
             history.git({"commit-graph", "write", "--reachable"});
             ASSERT_NO_FATAL_FAILURE(write(history, "shallow", history.commit(10).toLatin1() + "\n"));
         },
         "shallow"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Skewed_history history(40, 2);
        test.change(history);
        const History_date_frontier frontier =
            frontier_of(history.path(), "main", {history.newest_date});
        EXPECT_FALSE(frontier.proven);
        EXPECT_TRUE(frontier.excluded.isEmpty());
        EXPECT_TRUE(frontier.reason.contains(test.reason)) << frontier.reason.toStdString();
    }
}

// A graph whose checksum holds but whose records lie is caught on the walk, not believed.
TEST_F(History_date_frontier_walk, refuses_records_that_do_not_add_up)
{
    struct Case {
        const char* name;
        const char* chunk;
        int record_bytes;
        int field_at;
        quint32 value;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"parents outside the graph", "CDAT", 36, 20, 0x6fffffff, "outside itself"},
        {"no corrections", "GDA2", 4, 0, 0, "do not rise"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Skewed_history history(120, 4);
        history.git({"commit-graph", "write", "--reachable"});
        const QString path = history.path() + "/.git/objects/info/commit-graph";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const qsizetype commits = qsizetype(graph_number(bytes, chunk_of(bytes, "OIDF").offset + 255 * 4, 4));
        const qsizetype start = chunk_of(bytes, test.chunk).offset;
        for (qsizetype n = 0; n < commits; ++n)
            for (int b = 0; b < 4; ++b)
                bytes[start + n * test.record_bytes + test.field_at + b] = char(test.value >> (24 - 8 * b));
        reseal(bytes);
        QFile::remove(path);
        ASSERT_NO_FATAL_FAILURE(write_graph_file(path, bytes));

        const History_date_frontier frontier =
            frontier_of(history.path(), "main", {history.oldest_date});
        EXPECT_FALSE(frontier.proven);
        EXPECT_TRUE(frontier.reason.contains(test.reason)) << frontier.reason.toStdString();
    }
}

}
