#pragma once

#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::test {

// The user's and the system's git configuration and askpass programs stay out of every git run.
class Isolated_git_environment {
public:
    Isolated_git_environment();

private:
    Scoped_environment_variable global{"GIT_CONFIG_GLOBAL", QByteArray("/dev/null")};
    Scoped_environment_variable system{"GIT_CONFIG_NOSYSTEM", QByteArray("1")};
    Scoped_environment_variable git_askpass{"GIT_ASKPASS", std::nullopt};
    Scoped_environment_variable ssh_askpass{"SSH_ASKPASS", std::nullopt};
    Scoped_environment_variable author{"GIT_AUTHOR_NAME", QByteArray("Fixture Author")};
    Scoped_environment_variable author_email{"GIT_AUTHOR_EMAIL", QByteArray("author@example.invalid")};
    Scoped_environment_variable committer{"GIT_COMMITTER_NAME", QByteArray("Fixture Committer")};
    Scoped_environment_variable committer_email{"GIT_COMMITTER_EMAIL",
                                                QByteArray("committer@example.invalid")};
};

// A git first on PATH that records every command line, lists every process whose command line holds the
// watched text at that moment, runs an optional hook, then runs the real git.
class Git_recorder {
public:
    // The watched text must be alphanumeric. The hook is shell code run before git with the arguments in
    // "$@"; it may test "$*".
    explicit Git_recorder(const QByteArray& watched_text = QByteArray(),
                          const QByteArray& hook = QByteArray());

    QStringList command_lines() const;
    int count_containing(const QString& text) const;
    // Command lines of processes that held the watched text.
    QByteArray sightings() const;
    QString directory() const { return scripts.path(); }

private:
    Script_directory scripts;
    std::unique_ptr<Scoped_environment_variable> path;
};

// A server on 127.0.0.1 that either accepts and never answers, or answers every request with 401.
class Loopback_http_server {
public:
    enum class Mode { silent, unauthorized };
    // With a watched text, every request also notes the command lines of all processes that hold it
    // while the client is waiting for the answer.
    explicit Loopback_http_server(Mode mode, QByteArray watched_text = QByteArray());
    ~Loopback_http_server();
    Loopback_http_server(const Loopback_http_server&) = delete;
    Loopback_http_server& operator=(const Loopback_http_server&) = delete;

    QString url(const QString& user_information = QString()) const;
    int port() const { return bound_port; }
    int connections() const { return accepted.load(); }
    QByteArray authorization_headers() const;
    QByteArray command_line_sightings() const;

private:
    void serve();
    void answer(int connection);

    Mode mode;
    QByteArray watched_text;
    int listener = -1;
    int stop_pipe[2] = {-1, -1};
    int bound_port = 0;
    std::atomic<int> accepted{0};
    mutable std::mutex mutex;
    QByteArray authorizations;
    QByteArray sightings;
    std::vector<int> held;
    std::thread thread;
};

// A smart HTTP git server on 127.0.0.1 for the bare repositories under one directory, behind Basic
// authentication with one user and password; it notes every process command line that holds the password
// while a client's request is being served.
class Smart_http_server {
public:
    Smart_http_server(const QString& root, const QString& user, const QString& password);
    ~Smart_http_server();
    Smart_http_server(const Smart_http_server&) = delete;
    Smart_http_server& operator=(const Smart_http_server&) = delete;

    // The URL of one repository under the root, with the user and password written into it.
    QString url(const QString& repository_name) const;
    QByteArray command_line_sightings() const;

private:
    QString user;
    QString password;
    QTemporaryDir scratch;
    std::unique_ptr<QProcess> server;
    int port = 0;
};

// A bare origin whose HEAD names main, and a working repository with origin as its remote.
class Origin_and_clone {
public:
    Origin_and_clone();

    // Writes a file of its own in the working repository and commits it; answers the commit.
    QString commit(const QString& name);
    QByteArray git(const QStringList& arguments) const { return clone.git(arguments); }
    QString oid(const QString& revision) const;

    Git_repository_fixture origin{{QStringLiteral("--bare")}};
    Git_repository_fixture clone;
};

// The command lines (NULs shown as spaces) of all processes whose command line holds the text.
QByteArray process_command_lines_containing(const QByteArray& text);
inline bool any_process_command_line_contains(const QByteArray& text)
{
    return !process_command_lines_containing(text).isEmpty();
}

}
