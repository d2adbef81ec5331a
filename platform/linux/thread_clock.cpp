#include <qvx/platform/process_info.h>

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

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

// The scheduler's statistics line of this thread: time on a processor, time waiting for one, and the
// number of runs, each in decimal.
Thread_run_delay::Thread_run_delay() : m_descriptor(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

Thread_run_delay::~Thread_run_delay()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool Thread_run_delay::read(std::uint64_t* nanoseconds) const
{
    if (m_descriptor < 0)
        return false;
    char line[96];
    ssize_t length;
    do {
        length = pread(m_descriptor, line, sizeof line, 0);
    } while (length < 0 && errno == EINTR);
    if (length <= 0)
        return false;
    char* const end = line + length;
    const char* const space = std::find(line, end, ' ');
    if (space == end)
        return false;
    std::uint64_t value = 0;
    const auto [after, error] = std::from_chars(space + 1, end, value);
    if (error != std::errc() || after == end || *after != ' ')
        return false;
    *nanoseconds = value;
    return true;
}

} // namespace qvx::platform
