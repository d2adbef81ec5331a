/*
 * Runs a test body in a forked process and brings back its exit status and its complaint, which
 * travels through a pipe.
 */
#include "tests/support/forked_child.h"

#include "tests/support/descriptor_io.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace sorvane::test {

// A child killed by a signal matches no code, nor does the -1 status of a failed start.
bool Child_end::exited(int code) const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

Child_end run_in_child(const std::function<std::string()>& body, const std::string& errors)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return {-1, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        if (!errors.empty()) {
            const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(error_file, STDERR_FILENO);
        }
        std::string complaint;
        try {
            complaint = body();
        } catch (const std::exception& error) {
            complaint = std::string("threw: ") + error.what();
        }
        if (!complaint.empty() && write(channel[1], complaint.data(), complaint.size()) < 0)
            _exit(3);
        // Skips the exit handlers and stream buffers inherited from the test program.
        _exit(0);
    }
    // While this copy stays open, read_all would never see the end.
    close(channel[1]);
    Child_end end;
    if (pid < 0) {
        close(channel[0]);
        return {-1, "no child"};
    }
    // Read before waiting, since a child blocked on a full pipe would never exit.
    end.complaint = read_all(channel[0]);
    close(channel[0]);
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

} // namespace sorvane::test
