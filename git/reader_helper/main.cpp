/*
 * Serves repository reads as a line protocol on standard input and output. Incoming bytes collect
 * in a buffer that is cut at newlines; answer_request_line turns one line into one response
 * object, which goes back as one line of JSON before the next request is looked at. End of input
 * or a read error leaves the loop with exit code 0, a failed write with 1.
 */
#include "git/reader_helper/request_line.h"

#include "git/reader_helper/helper_response.h"

#include <QJsonDocument>

#include <git2.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Longer lines are refused and skipped up to their end, so one bad line never ends the session.
constexpr qsizetype request_line_limit = 4 * 1024 * 1024;

bool write_all(const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.constData() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

bool answer(const QJsonObject& response)
{
    // Compact JSON escapes newlines inside strings, so the appended one can only mean the end of
    // the response.
    return write_all(QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n');
}

}

int main()
{
    // Writing to a pipe whose reader is gone would otherwise kill the process; now write fails and
    // main returns 1.
    std::signal(SIGPIPE, SIG_IGN);
    git_libgit2_init();
    // libgit2 1.5 misreports a missing safe.directory as "not a repository": ownership is judged here
    // instead.
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);

    QByteArray pending;
    bool discarding = false;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending.append(buffer, count);
        qsizetype line_end = -1;
        while ((line_end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(line_end);
            pending.remove(0, line_end + 1);
            if (discarding) {
                // This newline ends the refused line, which already got its failure response, so
                // the tail is dropped unanswered.
                discarding = false;
                continue;
            }
            if (!answer(sorvane::reader_helper::answer_request_line(line)))
                return 1;
        }
        if (!discarding && pending.size() > request_line_limit) {
            discarding = true;
            if (!answer(sorvane::reader_helper::failure_response(
                    QStringLiteral("The repository reader request is larger than it accepts."),
                    QStringLiteral("request_too_large"))))
                return 1;
        }
        if (discarding)
            pending.clear();
    }
    git_libgit2_shutdown();
    return 0;
}
