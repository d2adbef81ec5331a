/*
 * Slows a waiting thread down in stages: spin hints up to a count of 1024, then 64 yields, then
 * sleeps of 100 microseconds, where the count stays at 1088.
 */
#include <corvix/detail/ipc/spin_backoff.h>

#include <qvx/platform/process_info.h>

#include <sched.h>

#include <chrono>

namespace corvix {

void Precision_sleeper::sleep_for(double seconds) const noexcept
{
    // Written this way round, the test also turns away NaN.
    if (!(seconds > 0))
        return;
    const auto whole =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    if (whole.count() <= 0)
        return;
    qvx::platform::sleep_until_ns(qvx::platform::monotonic_ns() + static_cast<std::uint64_t>(whole.count()));
}

namespace detail {

void Spin_backoff::spin() noexcept
{
    if (m_count < 1024) {
        ++m_count;
        spin_wait_hint();
    } else if (m_count < 1088) {
        ++m_count;
        sched_yield();
    } else {
        m_sleeper.sleep_for(100e-6);
    }
}

} // namespace detail
} // namespace corvix
