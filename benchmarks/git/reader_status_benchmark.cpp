/*
 * main builds one temporary repository and a directory holding a wrapper script named git, and
 * leaves both paths in globals, because the benchmark functions receive nothing but their state.
 * Set-up must therefore finish before the benchmarks run. All three routes end in a
 * Status_snapshot that goes through the same check of 300 entries, so a route that lists too
 * little is reported as an error. The last benchmark alone changes PATH, and puts it back when
 * done.
 */
#include "git/porcelain_v2_parser.h"
#include "git/repository_reader.h"
#include "git/repository_status_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Status of a 50,000-file working tree: git directly, the reader on the installed git, and the reader's
// helper.
namespace {

constexpr int directory_count = 100;
constexpr int files_per_directory = 500;

QString benchmark_repository;
QString config_paths_git_directory;

// Passes an identity on the command line so that the commit works on a machine without git user
// settings. A git that cannot start or takes over ten minutes counts as failure.
bool run_git(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(benchmark_repository);
    process.start(QStringLiteral("git"),
                  QStringList{"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid"} + arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

bool write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// 50,000 tracked files, then 200 modified and 100 untracked ones.
bool make_repository()
{
    if (!run_git({"init", "--quiet", "--initial-branch=main"}))
        return false;
    for (int d = 0; d < directory_count; ++d) {
        const QString directory = QStringLiteral("%1/d%2").arg(benchmark_repository).arg(d);
        QDir().mkpath(directory);
        for (int f = 0; f < files_per_directory; ++f)
            if (!write_file(QStringLiteral("%1/f%2.txt").arg(directory).arg(f), QByteArray::number(d * f)))
                return false;
    }
    if (!run_git({"add", "--all"}) || !run_git({"commit", "--quiet", "-m", "bench"}))
        return false;
    // Each n gives a different tracked file, and its old content was a number, so "edit" always
    // changes it: n = 105 rewrites d5/f105.txt, which held 525.
    for (int n = 0; n < 200; ++n)
        write_file(QStringLiteral("%1/d%2/f%3.txt").arg(benchmark_repository).arg(n % directory_count).arg(n),
                   "edit");
    // Written after the commit and under names no tracked file has, so these stay untracked.
    for (int n = 0; n < 100; ++n)
        write_file(QStringLiteral("%1/d0/new%2.txt").arg(benchmark_repository).arg(n), "new");
    return true;
}

// git 2.39 cannot report its configuration paths, so the reader sends status back to git; this git can.
bool make_config_paths_git(const QString& directory)
{
    // The real git is looked up while PATH is still unchanged, and the script runs it by that
    // path; a bare "git" would find the script again once its directory leads PATH.
    const QString real_git = QStandardPaths::findExecutable(QStringLiteral("git"));
    // The loop looks for an argument that follows "var": "git var NAME" prints the .gitconfig path
    // and exits, while "git status" passes through to the real git with its arguments intact.
    const QByteArray script = "#!/bin/sh\nprevious=\nfor argument in \"$@\"; do\n"
                              "  if [ \"$previous\" = var ]; then echo \"$HOME/.gitconfig\"; exit 0; fi\n"
                              "  previous=$argument\ndone\nexec '" +
                              real_git.toUtf8() + "' \"$@\"\n";
    const QString path = QDir(directory).filePath(QStringLiteral("git"));
    // The execute permission has to be added after writing, since a file created by QFile does not
    // have it.
    return write_file(path, script) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void check_entries(benchmark::State& state, const sorvane::vcs::Status_snapshot& snapshot)
{
    if (!snapshot.ok || snapshot.entries.size() != 300)
        state.SkipWithError("status did not list the 300 changed paths");
}

// Process start and parsing are both inside the timed loop, because the other routes also deliver
// a parsed snapshot. Renames and untracked files are set explicitly, so user configuration does
// not alter them.
void git_status_directly(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("git"),
                      {"-C", benchmark_repository, "-c", "status.renames=true", "status", "--porcelain=v2",
                       "-z", "--untracked-files=all", "--"});
        process.waitForFinished(60000);
        check_entries(state, sorvane::vcs::parse_status_porcelain_v2(process.readAllStandardOutput(), true));
    }
}

void reader_status_installed_git(benchmark::State& state)
{
    // Built once outside the loop, so its construction is not timed and whatever it keeps between
    // reads serves the later iterations.
    sorvane::Repository_reader reader;
    for (auto _ : state)
        check_entries(state, sorvane::vcs::load_repo_status(reader, benchmark_repository, QString(), false,
                                                            {}, 60000, true));
}

void reader_status_served_by_helper(benchmark::State& state)
{
    const QByteArray saved_path = qgetenv("PATH");
    // The script's directory goes in front, so git is found there first; the rest of PATH stays,
    // as the script itself needs it for its commands.
    qputenv("PATH", config_paths_git_directory.toUtf8() + ':' + saved_path);
    {
        // The inner scope destroys the reader before PATH is restored, so it spends its whole life
        // under the changed one.
        sorvane::Repository_reader reader;
        for (auto _ : state) {
            const sorvane::Repository_read_result read =
                reader.read(sorvane::Repository_read_operation::status, benchmark_repository,
                            {{QStringLiteral("include_ignored"), false}}, {}, 60000);
            if (!read.ok)
                state.SkipWithError("the helper did not serve the status read");
            check_entries(state, sorvane::vcs::status_snapshot_from_repository_read(read));
        }
    }
    qputenv("PATH", saved_path);
}

// Wall time is used because much of the work happens in child processes, which this thread's CPU
// time leaves out.
BENCHMARK(git_status_directly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(reader_status_installed_git)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(reader_status_served_by_helper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir repository;
    QTemporaryDir scripts;
    benchmark_repository = repository.path();
    config_paths_git_directory = scripts.path();
    if (!make_repository() || !make_config_paths_git(scripts.path()))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
