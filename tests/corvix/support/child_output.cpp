#include "child_output.h"

#include <qvx/platform/process_watch.h>

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvix::test {

std::optional<std::string> read_output_line(int& descriptor, std::string& pending,
                                            std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (descriptor < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count <= 0) {
            close(descriptor);
            descriptor = -1;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
    }
}

// Sleeps until the child ends: polling it would wake the waiting process every few milliseconds for the whole
// run, and on a busy machine those wakes cost the children the processor.
std::optional<int> wait_for_child(pid_t pid, std::chrono::milliseconds limit)
{
    int error = 0;
    const int watch = qvx::platform::open_process_watch(pid, &error);
    if (watch < 0)
        return std::nullopt;
    const int ended = qvx::platform::wait_process_watch(watch, static_cast<int>(limit.count()), &error);
    close(watch);
    if (ended != 1)
        return std::nullopt;
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (waited != pid)
        return std::nullopt;
    return status;
}

} // namespace corvix::test
