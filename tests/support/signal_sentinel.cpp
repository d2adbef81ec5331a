#include "tests/support/signal_sentinel.h"

#include "tests/support/process_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane::test {
namespace {

int sentinel_notes = -1;

void note_signal(int)
{
    const char seen = 's';
    (void)!write(sentinel_notes, &seen, 1);
}

}

Signal_sentinel::Signal_sentinel(Group group)
{
    int notes[2];
    if (pipe2(notes, O_CLOEXEC) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        close(notes[0]);
        sentinel_notes = notes[1];
        if (group == Group::its_own)
            setpgid(0, 0);
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        sigaction(sentinel_signal, &action, nullptr);
        // The first note says that the handler is in place.
        note_signal(0);
        for (;;)
            pause();
    }
    close(notes[1]);
    m_notes = notes[0];
    if (m_pid > 0 && !noted(10000))
        end();
}

Signal_sentinel::~Signal_sentinel()
{
    end();
    if (m_notes >= 0)
        close(m_notes);
}

bool Signal_sentinel::noted(int timeout_ms)
{
    pollfd entry{m_notes, POLLIN, 0};
    char seen;
    return m_notes >= 0 && poll(&entry, 1, timeout_ms) == 1 && read(m_notes, &seen, 1) == 1;
}

void Signal_sentinel::end()
{
    if (m_pid > 0) {
        signal_process(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

}
