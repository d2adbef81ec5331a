#include "child_output.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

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

std::optional<int> wait_for_child(pid_t pid, std::chrono::milliseconds limit, bool& reaped)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace corvix::test
