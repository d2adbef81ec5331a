/*
 * Times the same git command through run_git and through a bare QProcess; the difference is what
 * run_git adds. main first creates a repository with one empty commit in a temporary directory and
 * leaves its path in a global, because benchmark functions receive only their state. The directory
 * lives until main returns, so it outlasts the runs.
 */
#include "git/git_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// One "git rev-parse HEAD" under process custody against the same command as a plain QProcess child.
namespace {

QString benchmark_repository;

void run_plain(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(20000);
}

bool make_repository(const QString& path)
{
    // The commit is needed because HEAD resolves to nothing in a new repository. Name and email
    // are passed with -c, so that it works without any git configuration of the user.
    const QStringList steps[] = {
        {"init", "--quiet", "--initial-branch=main", path},
        {"-C", path, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "--quiet",
         "--allow-empty", "-m", "bench"},
    };
    for (const QStringList& step : steps) {
        QProcess process;
        process.start(QStringLiteral("git"), step);
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            return false;
    }
    return true;
}

void custody_rev_parse(benchmark::State& state)
{
    for (auto _ : state) {
        const sorvane::Git_process_result result =
            sorvane::run_git(benchmark_repository, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")},
                             20000, 10000, sorvane::Git_credential_policy::non_interactive, {});
        if (!result.succeeded)
            state.SkipWithError("git rev-parse under custody failed");
    }
}

void plain_qprocess_rev_parse(benchmark::State& state)
{
    // Built outside the loop, so that only starting and awaiting the process is timed.
    const QStringList arguments{"-C", benchmark_repository, "rev-parse", "HEAD"};
    for (auto _ : state)
        run_plain(arguments);
}

// Real time is compared because the work happens in a child process, which this process's CPU time
// would miss.
BENCHMARK(custody_rev_parse)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(plain_qprocess_rev_parse)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    benchmark_repository = QDir(directory.path()).filePath(QStringLiteral("repository"));
    // Checked before any benchmark starts, since both need a commit to resolve.
    if (!make_repository(benchmark_repository))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
