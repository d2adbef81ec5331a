/*
 * Forks a child that records whether a signal reached it and reports this over two pipes. The
 * parent writes a byte to one pipe and reads a verdict from the other; the constructor does this
 * once before the object is usable, so the handlers are installed by then. The noted flag is not
 * reset, so one signal marks the sentinel for good.
 */
#include "tests/support/signal_sentinel.h"

#include "tests/support/process_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

namespace sorvane::test {
namespace {

volatile sig_atomic_t signalled = 0;

void note_signal(int)
{
    signalled = 1;
}

// Answers each byte on `ping` with 's' once a signal came, else 'p'; ends with the caller's end of the pipe.
[[noreturn]] void run_sentinel(int ping, int answer)
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    // Restarts a read() that a signal interrupts; otherwise it would fail with EINTR and end the
    // loop before the child could answer.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP)
            sigaction(number, &action, nullptr);
    }
    char byte;
    while (::read(ping, &byte, 1) == 1) {
        const char said = signalled ? 's' : 'p';
        if (::write(answer, &said, 1) != 1)
            break;
    }
    _exit(0);
}
}

Signal_sentinel::Signal_sentinel(Group group)
{
    int ping[2];
    int answer[2];
    if (pipe2(ping, O_CLOEXEC) != 0)
        return;
    if (pipe2(answer, O_CLOEXEC) != 0) {
        close(ping[0]);
        close(ping[1]);
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // If the child kept its own copy of the write end, its read() would not see end of file
        // when the parent goes away.
        close(ping[1]);
        close(answer[0]);
        if (group == Group::its_own)
            setpgid(0, 0);
        run_sentinel(ping[0], answer[1]);
    }
    close(ping[0]);
    close(answer[1]);
    m_ping = ping[1];
    m_answer = answer[0];
    // Its first answer says that its handlers are in place.
    if (m_pid > 0 && !untouched())
        end();
}

Signal_sentinel::~Signal_sentinel()
{
    end();
    for (const int end_of_pipe : {m_ping, m_answer}) {
        if (end_of_pipe >= 0)
            close(end_of_pipe);
    }
}

bool Signal_sentinel::untouched()
{
    const char byte = '?';
    if (m_pid <= 0 || ::write(m_ping, &byte, 1) != 1)
        return false;
    pollfd entry{m_answer, POLLIN, 0};
    char said = 0;
    return poll(&entry, 1, 10000) == 1 && ::read(m_answer, &said, 1) == 1 && said == 'p';
}

// Waiting after the kill reaps the child, leaving no zombie. Setting the pid to -1 makes a second
// call, such as the destructor's, do nothing.
void Signal_sentinel::end()
{
    if (m_pid > 0) {
        signal_process(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

}
