/*
 * Decides whether a throttled log call may go through, counts the calls held back, and words that
 * count as a suffix for the next record. The caller owns both atomics, so each pair is a throttle
 * of its own.
 */
#include "logging/qvx_logger.h"

#include <chrono>
#include <cstdio>
#include <limits>

namespace qvx_log_detail {

std::uint64_t throttle_seconds_counted(std::atomic<long long>& last, std::atomic<unsigned int>& suppressed,
                                       double interval)
{
    const auto allow = [&suppressed]() {
        // The low 32 bits say "allowed" and the high 32 bits carry the suppressed count: 3
        // held-back calls give 12884901889, and 0 is left to mean suppressed.
        const std::uint64_t count = suppressed.exchange(0, std::memory_order_acq_rel);
        return (count << 32) + 1;
    };
    const auto suppress = [&suppressed]() -> std::uint64_t {
        suppressed.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    };

    // Written as a negation so that NaN, like zero and negative intervals, turns throttling off.
    if (!(interval > 0))
        return allow();
    // Converting a larger value to long long nanoseconds would overflow.
    constexpr double longest_interval_seconds = 9223372036.854776;
    const long long interval_ns = interval >= longest_interval_seconds
                                      ? std::numeric_limits<long long>::max()
                                      : static_cast<long long>(interval * 1000000000.0);
    if (interval_ns < 1)
        return allow();

    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    long long previous = last.load(std::memory_order_acquire);
    if (previous != 0 && now - previous < interval_ns)
        return suppress();
    // Of several threads that read the same previous time, one stores its own; the rest count as
    // suppressed.
    if (!last.compare_exchange_strong(previous, now, std::memory_order_acq_rel))
        return suppress();
    return allow();
}

std::string make_suppressed_suffix(unsigned int suppressed)
{
    if (suppressed == 0)
        return {};
    constexpr unsigned int largest_shown = 1000000000;
    char text[48];
    std::snprintf(text, sizeof text, " (+%u suppressed)",
                  suppressed < largest_shown ? suppressed : largest_shown);
    return text;
}

}
