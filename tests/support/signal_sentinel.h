#pragma once

#include <signal.h>
#include <sys/types.h>

namespace sorvane::test {

// What tests send where a sentinel listens: every process ignores it unless it asks for it, so a fault that
// sends it to every process of the user harms nothing.
inline constexpr int sentinel_signal = SIGWINCH;

// A child that notes every signal it can catch, in the caller's process group or leading one of its own: a
// test that must signal nothing shows that its sentinels were left untouched.
class Signal_sentinel {
public:
    enum class Group { the_callers, its_own };

    explicit Signal_sentinel(Group group = Group::the_callers);
    ~Signal_sentinel();
    Signal_sentinel(const Signal_sentinel&) = delete;
    Signal_sentinel& operator=(const Signal_sentinel&) = delete;

    // -1 when it did not start.
    pid_t pid() const { return m_pid; }

    // Whether no signal has reached it since it started. It answers a ping with what it noted, and a signal
    // sent before the ping is handled before the ping is read, so the answer needs no waiting; one it cannot
    // catch (SIGKILL, SIGSTOP) leaves it without an answer, which counts as reached.
    bool untouched();

private:
    void end();

    pid_t m_pid = -1;
    int m_ping = -1;
    int m_answer = -1;
};

}
