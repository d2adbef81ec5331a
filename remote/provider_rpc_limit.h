#pragma once

// How long a provider call across processes may wait for its answer: a host or a bridge that never answers
// must not hold the calling thread (an event publisher, possibly the GUI thread) for ever.

#include <corvix/detail/rpc_call.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace qvx::provider_bridge_detail {

// The wait of a call that carries no deadline of its own.
inline constexpr std::chrono::seconds provider_rpc_default_wait{5};
// Beyond a call's own deadline, time for the far side's answer to that deadline to come back.
inline constexpr std::chrono::seconds provider_rpc_reply_grace{1};

// The moment to give up: the deadline plus the grace, or the default wait without a deadline (0).
std::chrono::steady_clock::time_point provider_rpc_wait_end(std::uint64_t deadline_ns_from_now);

// A reply-bearing call that waits until `wait_end` and then throws corvix::rpc_timeout. A target in this
// process is called directly on this thread, which no wait can bound.
template <typename Descriptor, typename... Args>
std::string call_within(std::uint64_t target, std::chrono::steady_clock::time_point wait_end, Args&&... args)
{
    if (Descriptor::direct_local_calls && corvix::detail::same_process_target(target))
        return corvix::Transceiver::rpc_impl<Descriptor>(target, std::forward<Args>(args)...);
    return corvix::Transceiver::rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...)
        .get_until(wait_end);
}

} // namespace qvx::provider_bridge_detail
