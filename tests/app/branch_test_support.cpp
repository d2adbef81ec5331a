/*
 * Gives tests that run git a fixed setting: a recording wrapper around git, two local HTTP
 * servers, and an origin with a clone. The wrapper appends to log files in its script directory,
 * and the accessors read those files afresh, so they show the runs made up to that moment. The
 * loopback server works on one thread, which shares its notes with the test under a mutex and is
 * ended through a pipe. The other server is a Python process that reports its port on standard
 * output and its sightings in a scratch file.
 */
#include "tests/app/branch_test_support.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace sorvane::test {

Isolated_git_environment::Isolated_git_environment() = default;

Git_recorder::Git_recorder(const QByteArray& watched_text, const QByteArray& hook)
{
    const QByteArray log = scripts.path().toUtf8() + "/commands.log";
    const QByteArray sightings = scripts.path().toUtf8() + "/sightings.log";
    // "$*" joins the arguments with spaces, so "git fetch origin" is logged as the line "fetch
    // origin".
    QByteArray body = "printf '%s\\n' \"$*\" >> '" + log + "'\n";
    // For the text secret1 the pattern is [s]ecret1, which matches secret1 but not the pattern's
    // own spelling. grep -a reads the NUL-separated command lines as text, tr turns the NULs into
    // spaces, and echo ends each sighting with a line feed.
    if (!watched_text.isEmpty())
        // The bracket keeps grep's own command line from matching; the watched text is alphanumeric.
        body += "grep -alE -- '[" + watched_text.left(1) + "]" + watched_text.mid(1) +
                "' /proc/[0-9]*/cmdline 2>/dev/null | while read -r f; do "
                "tr '\\0' ' ' < \"$f\" >> '" +
                sightings + "' 2>/dev/null; echo >> '" + sightings + "'; done\n";
    // The absolute path keeps the wrapper from finding itself on PATH again, and exec hands git's
    // exit status straight to the caller. A hook that exits keeps the real git from running.
    body += hook + "\nexec /usr/bin/git \"$@\"";
    scripts.write_script(QStringLiteral("git"), body);
    path = std::make_unique<Scoped_environment_variable>("PATH",
                                                         scripts.path().toUtf8() + ':' + qgetenv("PATH"));
}

QStringList Git_recorder::command_lines() const
{
    QFile file(scripts.path() + QStringLiteral("/commands.log"));
    // A missing log means that git has not run yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the last line feed, and with it a git run without
    // arguments, which logs an empty line.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int Git_recorder::count_containing(const QString& text) const
{
    const QStringList lines = command_lines();
    return static_cast<int>(std::count_if(lines.cbegin(), lines.cend(),
                                          [&](const QString& line) { return line.contains(text); }));
}

QByteArray Git_recorder::sightings() const
{
    QFile file(scripts.path() + QStringLiteral("/sightings.log"));
    // The log comes into being at the first match, so a missing file reads as no sightings.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Loopback_http_server::Loopback_http_server(Mode mode, QByteArray watched_text)
    : mode(mode), watched_text(std::move(watched_text))
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one; getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    bound_port = ntohs(address.sin_port);
    EXPECT_EQ(::pipe2(stop_pipe, O_CLOEXEC), 0);
    // The thread starts last because it uses the listener and the pipe at once.
    thread = std::thread([this] { serve(); });
}

Loopback_http_server::~Loopback_http_server()
{
    // The byte is never read, so the pipe stays readable and wakes the poll in answer as well as
    // the one in serve. The join must come before the closing, since the thread uses these
    // descriptors and fills held without a lock.
    const char stop = 's';
    (void)::write(stop_pipe[1], &stop, 1);
    thread.join();
    for (int connection : held)
        ::close(connection);
    ::close(listener);
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
}

QString Loopback_http_server::url(const QString& user_information) const
{
    const QString credentials = user_information.isEmpty() ? QString() : user_information + QLatin1Char('@');
    return QStringLiteral("http://") + credentials +
           QStringLiteral("127.0.0.1:%1/repository.git").arg(bound_port);
}

QByteArray Loopback_http_server::authorization_headers() const
{
    const std::lock_guard<std::mutex> guard(mutex);
    return authorizations;
}

QByteArray Loopback_http_server::command_line_sightings() const
{
    const std::lock_guard<std::mutex> guard(mutex);
    return sightings;
}

void Loopback_http_server::serve()
{
    while (true) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0)
            continue;
        // Looked at before the listener, so a stop wins over a waiting connection.
        if (watched[1].revents != 0)
            return;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++accepted;
        // A silent connection is kept open, as closing it would give the client an end of stream
        // instead of a wait.
        if (mode == Mode::silent)
            held.push_back(connection);
        else
            answer(connection);
    }
}

// Reads the request head, notes its Authorization header, and refuses it.
void Loopback_http_server::answer(int connection)
{
    QByteArray request;
    // The head may arrive in several reads; it is whole at the first blank line. If the client
    // closes or a stop comes first, what was read so far is still noted.
    while (!request.contains("\r\n\r\n")) {
        pollfd watched[2] = {{connection, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 || watched[1].revents != 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    // Both notes are taken before the response is sent, while the client still waits with its
    // command line in /proc.
    const std::lock_guard<std::mutex> guard(mutex);
    for (const QByteArray& line : request.split('\n')) {
        // The name is compared in lower case but the line is kept as sent, without its carriage
        // return.
        if (line.toLower().startsWith("authorization:"))
            authorizations += line.trimmed() + '\n';
    }
    if (!watched_text.isEmpty())
        sightings += process_command_lines_containing(watched_text);
    // Connection: close makes a client open a new connection for another try, which accepted then
    // counts. MSG_NOSIGNAL keeps a client that has gone from ending the test with SIGPIPE.
    const QByteArray response = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"sorvane\"\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(connection, response.constData(), response.size(), MSG_NOSIGNAL);
    ::close(connection);
}

Smart_http_server::Smart_http_server(const QString& root, const QString& user, const QString& password)
    : user(user), password(password), server(std::make_unique<QProcess>())
{
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Handed over in the environment, so the password does not stand in the server's own command
    // line.
    environment.insert(QStringLiteral("SMART_HTTP_PASSWORD"), password);
    server->setProcessEnvironment(environment);
    server->start(QStringLiteral("python3"), {QStringLiteral(SORVANE_SMART_HTTP_SERVER_SCRIPT), root, user,
                                              scratch.filePath(QStringLiteral("sightings"))});
    // Waits for a whole line, as the port may arrive in pieces. A timeout or an early exit ends
    // the loop, and text that is no number becomes port 0, which fails the check below.
    while (!server->canReadLine() && server->waitForReadyRead(30000)) {
    }
    port = server->readLine().trimmed().toInt();
    EXPECT_GT(port, 0) << "the smart HTTP server did not start";
}

Smart_http_server::~Smart_http_server()
{
    server->kill();
    server->waitForFinished(30000);
}

QString Smart_http_server::url(const QString& repository_name) const
{
    return QStringLiteral("http://%1:%2@127.0.0.1:%3/").arg(user, password).arg(port) + repository_name;
}

QByteArray Smart_http_server::command_line_sightings() const
{
    QFile file(scratch.filePath(QStringLiteral("sightings")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Origin_and_clone::Origin_and_clone()
{
    clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin.path()});
}

QString Origin_and_clone::commit(const QString& name)
{
    // The name serves as file name, content and message, so commits of different names touch
    // different files.
    clone.write_file(QStringLiteral("files/%1.txt").arg(name), name.toUtf8() + '\n');
    return clone.commit_all(name);
}

QString Origin_and_clone::oid(const QString& revision) const
{
    return QString::fromUtf8(clone.git({QStringLiteral("rev-parse"), revision})).trimmed();
}

QByteArray process_command_lines_containing(const QByteArray& text)
{
    QByteArray found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        // Only numeric entries are processes; this also skips "self", which would list the caller
        // twice.
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process may end between the listing and this open.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray command_line = file.readAll();
        // Matched before the NULs are replaced, so a text with a space does not match across two
        // arguments.
        if (command_line.contains(text))
            found += command_line.replace('\0', ' ') + '\n';
    }
    return found;
}

}
