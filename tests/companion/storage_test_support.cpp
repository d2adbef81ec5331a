/*
 * Gives the storage tests temporary directories, plain file access, permission control and child
 * processes. Both kinds of child follow one pattern: the parent opens pipes, forks, closes the
 * ends it does not use and reads until end of file. Children leave through _exit, so exit handlers
 * and buffered output copied by the fork do not run or appear twice.
 */
#include "storage_test_support.h"
#include "tests/support/process_signal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane::companion::test {
namespace {

constexpr uid_t nobody = 65534;

void write_all(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written <= 0)
            return;
        done += written;
    }
}

// End of file comes only once all write ends of the pipe are closed, so the caller must close its
// own copy first.
QByteArray read_until_end(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count > 0)
            bytes.append(buffer, count);
        else if (count == 0 || errno != EINTR)
            return bytes;
    }
}

int wait_for_exit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes 128 plus the signal number, as in shells: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}

// directory_ must stay declared before path_, since members are initialised in declaration order
// and the path is taken from it.
Temporary_root::Temporary_root() : path_(QFileInfo(directory_.path()).canonicalFilePath()) {}

QString Temporary_root::file_path(const QString& relative) const
{
    return QDir(path_).filePath(relative);
}

Scoped_umask::Scoped_umask(mode_t mask) : previous_(::umask(mask)) {}

Scoped_umask::~Scoped_umask()
{
    ::umask(previous_);
}

int permission_bits(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool running_as_root()
{
    return ::geteuid() == 0;
}

bool give_to_nobody_when_root(const QString& path)
{
    return !running_as_root() || ::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0;
}

Child_outcome run_in_child(const std::function<QByteArray()>& body, bool as_nobody)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The uid goes last, because without root the process may no longer change its groups. A
        // failed step exits with 125 before body runs, so body is not run with root's rights by
        // mistake.
        if (as_nobody && running_as_root() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(125);
        write_all(fds[1], body());
        ::_exit(0);
    }
    ::close(fds[1]);
    Child_outcome outcome;
    if (pid > 0) {
        // Read before waiting: output larger than the pipe's buffer would block the child, which
        // would then never exit.
        outcome.output = read_until_end(fds[0]);
        outcome.exit_code = wait_for_exit(pid);
    }
    ::close(fds[0]);
    return outcome;
}

Lock_holder::Lock_holder(const QString& lock_path)
{
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        QLockFile lock(lock_path);
        // A child that does not get the lock at once writes nothing and exits, so the parent reads
        // end of file instead of "held".
        if (lock.tryLock(0)) {
            write_all(ready[1], "held");
            ::close(ready[1]);
            char byte;
            // Holds the lock until the parent closes its end or the child is killed.
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            lock.unlock();
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    holding_ = pid_ > 0 && read_until_end(ready[0]) == "held";
    ::close(ready[0]);
}

Lock_holder::~Lock_holder()
{
    // Closing comes before waiting, as it is what wakes the child to unlock and exit.
    if (release_fd_ >= 0)
        ::close(release_fd_);
    if (pid_ > 0)
        wait_for_exit(pid_);
}

void Lock_holder::kill_and_reap()
{
    if (pid_ <= 0)
        return;
    sorvane::test::signal_process(pid_, SIGKILL);
    wait_for_exit(pid_);
    // Keeps the destructor from waiting for a process that is already reaped.
    pid_ = -1;
}

}
