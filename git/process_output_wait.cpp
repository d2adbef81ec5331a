#include "git/process_output_wait.h"

#include <QProcess>
#include <QtCore/private/qprocess_p.h>

#include <poll.h>

#include <array>

namespace sorvane {
namespace {

// QProcess offers no public way to its pipes; its private part holds them, -1 once a channel closed.
struct Process_pipes {
    int output = -1;
    int error_output = -1;
    int input = -1;
};

// Qt does not export the private class's type information, so a dynamic type check of the cast, as the
// undefined-behaviour sanitizer builds it, could not be linked.
__attribute__((no_sanitize("vptr"))) Process_pipes pipes_of(QProcess* process)
{
    const auto* d = static_cast<const QProcessPrivate*>(QObjectPrivate::get(process));
    return {d->stdoutChannel.pipe[0], d->stderrChannel.pipe[0], d->stdinChannel.pipe[1]};
}

bool ready(const pollfd& entry)
{
    return entry.fd >= 0 && entry.revents != 0;
}

}

bool wait_for_output_or_owner_event(QProcess* process, int owner_descriptor, int timeout_ms)
{
    const Process_pipes pipes = pipes_of(process);
    std::array<pollfd, 4> entries{{
        {pipes.output, POLLIN, 0},
        {pipes.error_output, POLLIN, 0},
        {process->bytesToWrite() > 0 ? pipes.input : -1, POLLOUT, 0},
        {owner_descriptor, POLLIN, 0},
    }};
    if (::poll(entries.data(), entries.size(), timeout_ms) <= 0)
        return false;
    // A zero wait only moves what is already there; QProcess reads every ready channel in one pass, but
    // refuses to wait on a read channel that has closed.
    if (ready(entries[0]) || ready(entries[1])) {
        const QProcess::ProcessChannel previous = process->readChannel();
        process->setReadChannel(ready(entries[0]) ? QProcess::StandardOutput : QProcess::StandardError);
        process->waitForReadyRead(0);
        process->setReadChannel(previous);
    }
    if (ready(entries[2]))
        process->waitForBytesWritten(0);
    return ready(entries[3]);
}

bool wait_for_owner_event(int owner_descriptor, int timeout_ms)
{
    pollfd entry{owner_descriptor, POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) > 0 && ready(entry);
}

}
