#include <qvx/platform/address_wait.h>

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace qvx::platform {

// Shared futexes only: the private variants key the word by this process's
// address space and would never see a wake from another process.
int wait_on_shared_address(std::uint32_t* word, std::uint32_t expected, std::uint64_t deadline_ns)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ULL);
    deadline.tv_nsec = static_cast<long>(deadline_ns % 1000000000ULL);
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
    const long result =
        syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return result == 0 ? 0 : errno;
}

int wake_shared_address_one(std::uint32_t* word)
{
    const long result = syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    return result >= 0 ? static_cast<int>(result) : -errno;
}

} // namespace qvx::platform
