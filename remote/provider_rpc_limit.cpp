/*
 * Turns a relative deadline into the steady-clock moment at which waiting for a reply ends,
 * keeping the sum from overflowing.
 */
#include "remote/provider_rpc_limit.h"

namespace qvx::provider_bridge_detail {

std::chrono::steady_clock::time_point provider_rpc_wait_end(std::uint64_t deadline_ns_from_now)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (deadline_ns_from_now == 0)
        return now + provider_rpc_default_wait;
    // The grace is set aside first, so a deadline below room can be added together with it; a
    // larger one waits until the clock's last moment.
    const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now) -
                      std::chrono::nanoseconds(provider_rpc_reply_grace);
    if (room.count() <= 0 || deadline_ns_from_now >= static_cast<std::uint64_t>(room.count()))
        return Clock::time_point::max();
    // A deadline of 2000000000 ns ends the wait 3 s from now.
    return now + std::chrono::nanoseconds(deadline_ns_from_now) + provider_rpc_reply_grace;
}

} // namespace qvx::provider_bridge_detail
