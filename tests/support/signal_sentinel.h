#pragma once

#include <signal.h>
#include <sys/types.h>

namespace sorvane::test {

// What a sentinel listens for: every process ignores it unless it asks for it, so a fault that sends it to
// every process of the user harms nothing.
inline constexpr int sentinel_signal = SIGWINCH;

// A child that notes each sentinel signal it receives, in the test's process group or leading one of its own:
// a test that must signal nothing shows that the sentinels heard nothing.
class Signal_sentinel {
public:
    enum class Group { the_tests, its_own };

    explicit Signal_sentinel(Group group = Group::the_tests);
    ~Signal_sentinel();
    Signal_sentinel(const Signal_sentinel&) = delete;
    Signal_sentinel& operator=(const Signal_sentinel&) = delete;

    // -1 when it did not start.
    pid_t pid() const { return m_pid; }

    // Whether a signal reached it within the time.
    bool noted(int timeout_ms);

private:
    void end();

    pid_t m_pid = -1;
    int m_notes = -1;
};

}
