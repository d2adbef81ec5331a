#include "app/commit_list_loading.h"
#include "benchmarks/git/median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// The commit list's text filter over a whole history (the list's git log streamed through its reader),
// against `git log -n 500 -i --grep` of the same text and the list's own log through a plain pipe, all in the
// list's format. The runs alternate; wall and CPU time (this process and its children) are compared by their
// medians.
//   history_filter_benchmark <repository> [filter] [rounds]
namespace {

using sorvane::benchmarks::median;

const QString k_log_format =
    QStringLiteral("--pretty=format:%H%x00%P%x00%an%x00%ae%x00%cI%x00%s%x00%D%x00%b%x00");

int filter_rows = 0;

bool viewer_filter(const QString& repository, const QString& filter)
{
    const QVariantMap result =
        sorvane::load_repository_commits(repository, {}, {}, {}, {}, filter, nullptr, {});
    filter_rows = result.value(QStringLiteral("commits")).toList().size();
    return result.value(QStringLiteral("ok")).toBool();
}

// git writes in blocks, as the list has it run (GIT_FLUSH=0), not a flush per commit.
bool git_through_pipe(const QString& repository, const QStringList& log_arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_FLUSH"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("set -o pipefail; r=$1; shift; git -C \"$r\" log \"$@\" | cat >/dev/null"),
                    QStringLiteral("bash"), repository}
            << log_arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

double cpu_milliseconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& time : {usage.ru_utime, usage.ru_stime})
            total += time.tv_sec * 1e3 + time.tv_usec / 1e3;
    }
    return total;
}

struct Contender {
    const char* name;
    std::function<bool()> run;
    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;
};

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString repository = QString::fromLocal8Bit(argv[1]);
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("1999:");
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<Contender> contenders = {
        {"git log -n 500 -i --grep",
         [&] {
             return git_through_pipe(repository,
                                     {QStringLiteral("-n"), QStringLiteral("500"), QStringLiteral("-i"),
                                      QStringLiteral("--grep=") + filter, k_log_format});
         },
         {},
         {}},
        {"list filter", [&] { return viewer_filter(repository, filter); }, {}, {}},
        {"git log, list format",
         [&] {
             return git_through_pipe(repository, {QStringLiteral("--date=iso-strict"),
                                                  QStringLiteral("--encoding=UTF-8"), k_log_format});
         },
         {},
         {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Contender& contender : contenders) {
            QElapsedTimer clock;
            clock.start();
            const double cpu = cpu_milliseconds();
            if (!contender.run()) {
                std::fprintf(stderr, "%s failed\n", contender.name);
                return 1;
            }
            contender.wall_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            contender.cpu_ms.push_back(cpu_milliseconds() - cpu);
        }
    }
    std::printf("the filter kept %d rows\n", filter_rows);
    const std::vector<double>& baseline = contenders[0].wall_ms;
    for (const Contender& contender : contenders) {
        // Each round's own ratio, so that the load of the moment cancels out.
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(contender.wall_ms[round] / baseline[round]);
        std::printf("%-26s median %6.0f ms (CPU %6.0f ms) over %d rounds; median ratio to git's grep %.3f\n",
                    contender.name, median(contender.wall_ms), median(contender.cpu_ms), rounds,
                    median(ratios));
    }
    return 0;
}
