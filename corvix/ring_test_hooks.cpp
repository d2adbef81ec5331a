/*
 * With CORVIX_TEST_HOOKS defined, raises a signal in the process when a named point in the code is
 * passed a chosen number of times. One point can be armed at a time, by a call or from the
 * environment, which is read once at the first point passed.
 */
#include <corvix/detail/ipc/ring_test_hooks.h>

#if defined(CORVIX_TEST_HOOKS)

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace corvix::detail {
namespace {

struct Armed_point {
    char name[64] = {};
    int signal_number = 0;
    unsigned hit = 1;
    std::atomic<unsigned> passes{0};
};

Armed_point s_point;
std::once_flag s_environment_read;

void read_environment()
{
    const char* value = std::getenv("CORVIX_TEST_POINT");
    // A point already armed by a call takes precedence over the environment.
    if (!value || s_point.signal_number != 0)
        return;
    // The form is name:signal with an optional :hit, as in "guard.counted:STOP:2". A signal other
    // than KILL or STOP becomes 0, which leaves the point disarmed.
    const std::string text(value);
    const std::size_t first = text.find(':');
    if (first == std::string::npos)
        return;
    const std::size_t second = text.find(':', first + 1);
    const std::string signal_name = text.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    const int signal_number = signal_name == "KILL" ? SIGKILL : signal_name == "STOP" ? SIGSTOP : 0;
    const unsigned hit = second == std::string::npos ? 1 : static_cast<unsigned>(std::atoi(text.c_str() + second + 1));
    arm_ring_test_point(text.substr(0, first).c_str(), signal_number, hit);
}

} // namespace

void arm_ring_test_point(const char* name, int signal_number, unsigned hit)
{
    std::strncpy(s_point.name, name, sizeof s_point.name - 1);
    s_point.hit = hit == 0 ? 1 : hit;
    s_point.passes = 0;
    s_point.signal_number = signal_number;
}

void ring_test_point(const char* name)
{
    std::call_once(s_environment_read, read_environment);
    if (s_point.signal_number == 0 || std::strcmp(name, s_point.name) != 0)
        return;
    // fetch_add returns the count before this pass, so with hit 3 the signal comes on the third
    // pass, when it returns 2.
    if (s_point.passes.fetch_add(1) + 1 == s_point.hit)
        raise(s_point.signal_number);
}

} // namespace corvix::detail

#endif
