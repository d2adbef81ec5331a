/*
 * Lets one process sleep on a shared 32-bit count until another posts it. A post sets the count to
 * one and wakes a waiter; a wait takes the count down by compare-exchange and sleeps on its
 * address while it is zero. The backend reports failure through errno, which wait_for turns into a
 * return value or an exception.
 */
#include <corvix/detail/ipc/ring_semaphore.h>

#include <qvx/platform/address_wait.h>
#include <qvx/platform/process_info.h>
#include <qvx/platform/shared_memory_guard.h>

#include <errno.h>

#include <algorithm>
#include <atomic>

namespace corvix {
namespace {

using Count = std::atomic_ref<std::uint32_t>;

bool try_take(std::uint32_t& count)
{
    Count word(count);
    std::uint32_t seen = word.load();
    while (seen != 0) {
        if (word.compare_exchange_weak(seen, seen - 1))
            return true;
    }
    return false;
}

} // namespace

std::error_code corvix_ring_semaphore::post()
{
    // Stores one instead of adding, so posts do not pile up: after two posts with no wait between,
    // one wait succeeds and the next one sleeps.
    Count(count).exchange(1);
    const int woken = qvx::platform::wake_shared_address_one(&count);
    if (woken >= 0 || woken == -ENOENT)
        return {};
    return std::error_code(-woken, std::generic_category());
}

int corvix_ring_semaphore::wait_for(std::int64_t duration_ns)
{
    if (detail::ips_backend::try_wait_for(*this, duration_ns))
        return 0;
    if (errno == ETIMEDOUT)
        return 1;
    throw std::system_error(errno, std::generic_category(), "Corvix ring wakeup wait");
}

namespace detail::ips_backend {

bool try_wait_for(corvix_ring_semaphore& semaphore, std::int64_t duration_ns)
{
    if (try_take(semaphore.count))
        return true;
    // A negative duration counts as zero. The deadline is absolute, so retries do not lengthen the
    // wait.
    const std::uint64_t deadline =
        qvx::platform::monotonic_ns() + static_cast<std::uint64_t>(std::max<std::int64_t>(duration_ns, 0));
    for (;;) {
        if (try_take(semaphore.count))
            return true;
        // A count on a page of a cut file is posted by nobody any more.
        if (qvx::platform::shared_memory_access_failed(&semaphore.count)) {
            errno = EFAULT;
            return false;
        }
        if (qvx::platform::monotonic_ns() >= deadline)
            break;
        // EAGAIN (a post came meanwhile), EINTR and other failures retry.
        if (qvx::platform::wait_on_shared_address(&semaphore.count, 0, deadline) == ETIMEDOUT)
            break;
    }
    // A post may have landed just as the time ran out; this last try takes it instead of reporting
    // a timeout.
    if (try_take(semaphore.count))
        return true;
    errno = ETIMEDOUT;
    return false;
}

} // namespace detail::ips_backend
} // namespace corvix
