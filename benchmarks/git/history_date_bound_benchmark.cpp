/*
 * Runs four pieces of work in turn, round after round, on one repository and prints the median
 * time of each. main turns the From day into bounds, resolves HEAD to a hash once, and builds
 * lambdas that share its locals by reference: each log run leaves its newline count in rows, and
 * each frontier walk leaves its result in last. The bounded contender reads last straight after
 * the walk to choose its revisions. At the end the newline counts of the whole and the bounded log
 * are compared, as a check that both gave the same list.
 */
#include "benchmarks/git/median.h"
#include "git/commit_graph.h"
#include "git/git_run.h"
#include "git/history_date_frontier.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

// The commit list's log from a From day: git filtering the whole history against the same log stopped at the
// frontier the commit-graph proves (the frontier's walk included), beside reading the graph and the walk
// alone. HEAD's commit is resolved once beforehand, as the list read at start-up has it. The runs alternate;
// medians.
//   history_date_bound_benchmark <repository> <from-day yyyy-mm-dd> [rounds]
namespace {

using sorvane::benchmarks::median;

// The run lambdas hold references to main's locals, so a contender must not outlive them.
struct Contender {
    const char* name;
    std::function<bool()> run;
    std::vector<qint64> microseconds;
};

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fputs("usage: history_date_bound_benchmark REPOSITORY FROM-DAY [ROUNDS]\n", stderr);
        return 2;
    }
    const QString repository = QString::fromLocal8Bit(argv[1]);
    const QString day = QString::fromLocal8Bit(argv[2]);
    // At least one round, because median() indexes the middle element and needs a non-empty
    // vector; text that atoi reads as 0 also gives 1.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-M-d"));
    if (!date.isValid())
        return 2;
    constexpr qint64 one_day = 24 * 3600;
    const qint64 start = date.startOfDay(Qt::UTC).toSecsSinceEpoch();
    // The log's day carries no zone, so git reads it in local time, while start is midnight UTC. A
    // day of slack on either side covers any zone's offset: for 2024-03-10, start is 1710028800
    // and the two limits are 1709942400 and 1710115200. The 501 matches the log's --max-count.
    const sorvane::History_date_bounds bounds{start - one_day, 501, start + one_day,
                                              std::numeric_limits<qint64>::max()};
    // --since-as-filter drops older commits without stopping at the first one, so with fewer than
    // 501 matches git visits all the history it is given. --end-of-options stays last, since the
    // revisions are appended after it.
    const QStringList log{
        QStringLiteral("log"),
        QStringLiteral("--date=iso-strict"),
        QStringLiteral("--encoding=UTF-8"),
        QStringLiteral("--pretty=format:%H%x00%P%x00%an%x00%ae%x00%cI%x00%s%x00%D%x00%b%x00"),
        QStringLiteral("--max-count=501"),
        QStringLiteral("--since-as-filter=%1 00:00:00").arg(day),
        QStringLiteral("--end-of-options")};
    const sorvane::Git_process_result head =
        sorvane::run_git_capped_stdout(repository, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")},
                                       4096, 2, QStringLiteral("git rev-parse"), QStringLiteral("rev_parse"),
                                       60000, sorvane::Git_credential_policy::non_interactive, {});
    if (!head.succeeded)
        return 1;
    const QString tip = QString::fromLatin1(head.standard_output).trimmed();
    qint64 rows = 0;
    const auto run_log = [&](const QStringList& revisions) {
        rows = 0;
        return sorvane::run_git_streamed_stdout(repository, log + revisions,
                                                [&](const QByteArray& chunk) {
                                                    // Counts newlines, not commits: the format separates
                                                    // commits with one, so three commits without bodies
                                                    // give 2, and message bodies add their own. The sum
                                                    // does not depend on where the chunks are cut.
                                                    rows += std::count(chunk.cbegin(), chunk.cend(), '\n');
                                                    return true;
                                                },
                                                QStringLiteral("git log"), QStringLiteral("log"), 600000, {})
            .succeeded;
    };
    qint64 whole_rows = -1;
    qint64 bounded_rows = -1;
    sorvane::History_date_frontier last;
    const auto frontier = [&] {
        last = sorvane::history_date_frontier(repository, tip, bounds, {});
        return true;
    };
    const QString objects = repository + QStringLiteral("/.git/objects");
    std::vector<Contender> contenders = {
        {"whole walk",
         [&] {
             const bool ran = run_log({tip});
             whole_rows = rows;
             return ran;
         },
         {}},
        {"frontier, then bounded log",
         [&] {
             frontier();
             // Without a proven frontier the full log runs after the walk, so this contender's
             // time is then the sum of both.
             if (!last.proven) {
                 const bool ran = run_log({tip});
                 bounded_rows = rows;
                 return ran;
             }
             // The tip comes first, then one ^hash for each excluded commit, which makes git leave
             // out that commit and its ancestors.
             QStringList revisions{last.tip};
             for (const QString& oid : last.excluded)
                 revisions.append(QLatin1Char('^') + oid);
             const bool ran = run_log(revisions);
             bounded_rows = rows;
             return ran;
         },
         {}},
        {"frontier alone", frontier, {}},
        {"commit-graph read alone",
         [&] {
             sorvane::Commit_graph::load(objects);
             return true;
         },
         {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (Contender& contender : contenders) {
            QElapsedTimer clock;
            clock.start();
            // A failed run is reported and its time still recorded, so each vector holds one
            // figure per round.
            if (!contender.run())
                std::fprintf(stderr, "%s failed\n", contender.name);
            contender.microseconds.push_back(clock.nsecsElapsed() / 1000);
        }
    // Compares the counts of the last round; a difference is only printed and leaves the exit code
    // at 0.
    if (whole_rows != bounded_rows)
        std::fprintf(stderr, "the bounded log differs: %lld lines against %lld\n",
                     static_cast<long long>(bounded_rows), static_cast<long long>(whole_rows));
    std::printf("frontier: %s, %lld commits left out%s%s\n", last.proven ? "proven" : "none",
                static_cast<long long>(last.excluded.size()), last.proven ? "" : ": ",
                last.reason.toUtf8().constData());
    for (const Contender& contender : contenders)
        std::printf("%-28s median %9.3f ms over %d rounds\n", contender.name,
                    double(median(contender.microseconds)) / 1000, rounds);
    return 0;
}
