#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <functional>

namespace sorvane::companion::test {

// A fresh temporary directory named by its canonical path, as the profile code compares canonical paths.
class Temporary_root {
public:
    Temporary_root();
    QString path() const { return path_; }
    QString file_path(const QString& relative) const;

private:
    QTemporaryDir directory_;
    QString path_;
};

// Sets the process umask for the life of the object.
class Scoped_umask {
public:
    explicit Scoped_umask(mode_t mask);
    ~Scoped_umask();

private:
    mode_t previous_;
};

// The permission bits of a path (lstat), such as 0600.
int permission_bits(const QString& path);

QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

struct Child_outcome {
    int exit_code = -1;
    QByteArray output;
};

// Runs body in a forked child and gives back its exit status and what the body returned. With as_nobody the
// child first becomes uid and gid 65534 when this process runs as root, so that permission refusals apply.
Child_outcome run_in_child(const std::function<QByteArray()>& body, bool as_nobody);

// Whether this process runs as root (CI does), where only a child at another uid meets permission refusals.
bool running_as_root();

// Hands the path to uid and gid 65534 when this process runs as root; true when done or not needed.
bool give_to_nobody_when_root(const QString& path);

// A child process that holds a QLockFile until it is released or killed.
class Lock_holder {
public:
    explicit Lock_holder(const QString& lock_path);
    ~Lock_holder();
    Lock_holder(const Lock_holder&) = delete;
    Lock_holder& operator=(const Lock_holder&) = delete;

    // Whether the child reported that it holds the lock.
    bool holding() const { return holding_; }
    // SIGKILL, then reap, so that the lock's owner process is truly gone.
    void kill_and_reap();

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool holding_ = false;
};

}
