// Runs a git command that leaves two sleepers in its process group, streaming its output (the group's id
// first) to this program's standard output, and waits to be signalled. The test makes this program lead its
// own process group and signals that whole group.

#include "git/git_run.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QTemporaryDir directory;
    const sorvane::Git_process_result result = sorvane::run_git_streamed_stdout(
        directory.path(),
        {QStringLiteral("-c"),
         QStringLiteral("alias.hold=!cut -d' ' -f5 /proc/self/stat; sleep 300 & sleep 300 & wait"),
         QStringLiteral("hold")},
        [](const QByteArray& chunk) {
            std::fwrite(chunk.constData(), 1, static_cast<std::size_t>(chunk.size()), stdout);
            std::fflush(stdout);
            return true;
        },
        QStringLiteral("Holding"), QStringLiteral("hold"), 600000, {});
    return result.succeeded ? 0 : 1;
}
