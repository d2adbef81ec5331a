#include <qvx/platform/process_info.h>

#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace qvx::platform {

std::uint64_t thread_id()
{
    return static_cast<std::uint64_t>(gettid());
}

std::uint64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

void sleep_until_ns(std::uint64_t deadline_ns)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ULL);
    deadline.tv_nsec = static_cast<long>(deadline_ns % 1000000000ULL);
    // An absolute deadline: a signal's interruption resumes without drifting.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace qvx::platform
