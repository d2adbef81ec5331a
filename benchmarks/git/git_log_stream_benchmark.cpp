/*
 * Runs three ways of producing the same log one after another in each round and keeps the elapsed
 * time of every run. Each way is a function that takes the repository and tells whether it
 * succeeded; a failure ends the program without a report. The report pairs times by round, so the
 * lists must stay equally long and the /dev/null run must stay second.
 */
#include "benchmarks/git/median.h"
#include "git/git_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// The full "git log" of a large repository streamed through run_git_streamed_stdout, against the same log
// written by git straight to /dev/null and through a plain pipe. The runs alternate, so that a machine whose
// load changes treats each the same; the medians are compared.
//   git_log_stream_benchmark <repository> [rounds]
namespace {

using sorvane::benchmarks::median;

// Set back to zero at the start of each streamed run, so the report shows the size of the last
// one, not a sum.
qint64 streamed_bytes = 0;

bool streamed_log(const QString& repository)
{
    streamed_bytes = 0;
    const sorvane::Git_process_result result =
        sorvane::run_git_streamed_stdout(repository, {QStringLiteral("log")},
                                         [](const QByteArray& chunk) {
                                             // The chunk is counted and dropped, so this callback
                                             // does not gather the log in memory.
                                             streamed_bytes += chunk.size();
                                             return true;
                                         },
                                         QStringLiteral("git log"), QStringLiteral("log"), 600000, {});
    return result.succeeded;
}

bool log_to_null_device(const QString& repository)
{
    QProcess process;
    // git writes to the device itself, so no output passes through this process.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), {QStringLiteral("-C"), repository, QStringLiteral("log")});
    // The exit code is looked at only once the process has finished; the limit is ten minutes.
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

bool log_through_pipe(const QString& repository)
{
    QProcess process;
    // The word "sh" after the script fills $0 and the repository becomes $1, so a path with blanks
    // or quotes needs no escaping.
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("git -C \"$1\" log | cat >/dev/null"),
                   QStringLiteral("sh"), repository});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// The time at index n belongs to round n, which the ratios rely on.
struct Contender {
    const char* name;
    std::function<bool(const QString&)> run;
    std::vector<qint64> milliseconds;
};

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString repository = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number and values below 1 give one round, so the lists are not empty.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<Contender> contenders = {
        {"run_git_streamed_stdout", streamed_log, {}},
        {"git log > /dev/null", log_to_null_device, {}},
        {"git log | cat > /dev/null", log_through_pipe, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Contender& contender : contenders) {
            QElapsedTimer clock;
            clock.start();
            if (!contender.run(repository)) {
                std::fprintf(stderr, "%s failed\n", contender.name);
                return 1;
            }
            contender.milliseconds.push_back(clock.elapsed());
        }
    }
    std::printf("streamed %lld bytes per log\n", static_cast<long long>(streamed_bytes));
    // Index 1 is git writing to /dev/null; compared with itself it gives a ratio of exactly 1.
    const std::vector<qint64>& baseline = contenders[1].milliseconds;
    for (const Contender& contender : contenders) {
        // Each round's own ratio, so that the load of the moment cancels out.
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(static_cast<double>(contender.milliseconds[round]) / baseline[round]);
        std::sort(ratios.begin(), ratios.end());
        // With five rounds the middle ratio is at index 2, and with four also at index 2, the
        // upper of the two middle ones. The brackets hold the smallest and the largest.
        std::printf("%-28s median %6lld ms over %d rounds; median ratio to git log > /dev/null %.3f (%.3f to "
                    "%.3f)\n",
                    contender.name, static_cast<long long>(median(contender.milliseconds)), rounds,
                    ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
    return 0;
}
