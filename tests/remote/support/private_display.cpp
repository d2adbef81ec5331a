/*
 * Forks an Xvfb process, learns its display number through a pipe and stops it again on
 * destruction. The name stays empty when the pipe, the fork or the start fails.
 */
#include "private_display.h"
#include "tests/support/process_signal.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx::remote_test {

namespace {

// Applies to each wait for a byte, not to the start as a whole.
constexpr int start_timeout_ms = 60000;

}

Private_display::Private_display()
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return;
    m_server = fork();
    if (m_server == 0) {
        // The server goes with the test program, also when the program dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipe_ends[0]);
        const std::string descriptor = std::to_string(pipe_ends[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1280x800x24", static_cast<char*>(nullptr));
        // Reached when exec fails; _exit skips the exit handlers and buffered output inherited
        // from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a server that exits early shows as end of file instead
    // of a full timeout.
    close(pipe_ends[1]);
    if (m_server < 0) {
        close(pipe_ends[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd readable{pipe_ends[0], POLLIN, 0};
    while (poll(&readable, 1, start_timeout_ms) > 0) {
        char c = 0;
        const ssize_t got = read(pipe_ends[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        number += c;
    }
    close(pipe_ends[0]);
    if (!number.empty())
        m_name = ":" + number;
}

Private_display::~Private_display()
{
    if (m_server <= 0)
        return;
    sorvane::test::signal_process(m_server, SIGTERM);
    int status = 0;
    // Reaps the child, so no zombie remains.
    waitpid(m_server, &status, 0);
}

}
