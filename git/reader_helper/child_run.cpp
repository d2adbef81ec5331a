/*
 * Runs a program with no input and blocks until it ends, collecting its output through two pipes.
 * run_child finds the executable, spawns it with the write ends as stdout and stderr, polls both
 * read ends until they close, and then reaps the child. If anything fails before the spawn
 * succeeds, the returned run keeps started unset.
 */
#include "git/reader_helper/child_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sorvane::reader_helper {

namespace {

constexpr std::size_t error_keep_limit = 65536;

std::string resolved_program(const std::string& program)
{
    QStringList entries;
    for (const QString& entry : qEnvironmentVariable("PATH").split(QLatin1Char(':')))
        if (!entry.isEmpty() && !QDir::isRelativePath(entry))
            entries << entry;
    // An empty list would make findExecutable search the unfiltered system PATH.
    if (entries.isEmpty())
        return {};
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(program), entries);
    return found.isEmpty() ? std::string()
                           : QFile::encodeName(QFileInfo(found).absoluteFilePath()).toStdString();
}

void close_pair(int pipe_pair[2])
{
    for (int n = 0; n < 2; ++n) {
        if (pipe_pair[n] >= 0)
            ::close(pipe_pair[n]);
        pipe_pair[n] = -1;
    }
}

}

Child_run run_child(const std::string& program, const std::vector<std::string>& arguments)
{
    Child_run run;
    const std::string executable = resolved_program(program);
    if (executable.empty())
        return run;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the original pipe ends; the copies made by
    // dup2 stay open. If the second pipe fails, the first is closed, and the -1 entries are
    // skipped.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        close_pair(out_pipe);
        close_pair(err_pipe);
        return run;
    }

    std::vector<char*> argv;
    // The child sees the name as given, not the resolved path. The pointers borrow from the
    // caller's strings, which outlive the spawn.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return run;
    }
    run.started = true;

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    // Reading both pipes together prevents a deadlock with a child that fills one while the other
    // is awaited. Error output beyond the limit is still read, then dropped.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int n = 0; n < 2; ++n) {
            if (fds[n].fd < 0 || fds[n].revents == 0)
                continue;
            const ssize_t count = ::read(fds[n].fd, buffer, sizeof buffer);
            if (count > 0) {
                if (n == 0)
                    run.standard_output.append(buffer, static_cast<std::size_t>(count));
                else if (run.standard_error.size() < error_keep_limit)
                    run.standard_error.append(
                        buffer, std::min<std::size_t>(static_cast<std::size_t>(count),
                                                      error_keep_limit - run.standard_error.size()));
            } else if (count == 0 || errno != EINTR) {
                ::close(fds[n].fd);
                // poll ignores negative descriptors, so a closed pipe no longer wakes the loop.
                fds[n].fd = -1;
                --open_count;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention: exit code 3 gives 3, death by signal 9 gives 137.
    run.exit_code =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return run;
}

}
