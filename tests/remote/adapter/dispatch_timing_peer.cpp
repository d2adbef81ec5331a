/*
 * Measures how fast another process serves one-way calls. Both timing methods look up their target
 * by name and hand a one-way call and an answered call to the same loop, which alternates batches
 * of the first with single round trips of the second. Since both run through that loop, their
 * results differ by the calls and not by the way of measuring. The target is looked up before the
 * clock starts.
 */
#include "dispatch_timing_peer.h"

#include "empty_one_way_export.h"

#include "remote/qvx_corvix_ui_rpc.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_target.h>

#include <chrono>
#include <exception>

namespace qvx::test {
namespace {

constexpr std::uint64_t round_trip_every = 1024;

// Writes `count` one-way calls with `one_way(index)`, a `round_trip()` after every round_trip_every of them
// and one at the end; the nanoseconds from the first write until the last answer, 0 when a call failed.
template <typename One_way, typename Round_trip>
std::uint64_t timed(std::uint64_t count, One_way one_way, Round_trip round_trip)
{
    try {
        const auto start = std::chrono::steady_clock::now();
        // Counting from 1 puts a round trip behind each full batch: 2,048 calls get one after
        // 1,024, one after 2,048 and the closing one.
        for (std::uint64_t index = 1; index <= count; ++index) {
            one_way(index);
            if (index % round_trip_every == 0)
                round_trip();
        }
        // One-way calls return before they are served, so without this answer the time would cover
        // the writing alone.
        round_trip();
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count());
    } catch (const std::exception&) {
        return 0;
    }
}

// Blocks until the reply is there or 20 seconds have passed, so a dead target cannot stall the
// measurement for good.
template <typename Descriptor, typename... Args> void answered(std::uint64_t target, Args&&... args)
{
    corvix::Transceiver::rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...)
        .get_until(std::chrono::steady_clock::now() + std::chrono::seconds(20));
}

std::uint64_t instance_named(const std::string& name)
{
    // Drops a remembered id first, so that a name taken over by a new object leads to that one.
    corvix::s_mproc->instance_name_cache.invalidate_name(name);
    return corvix::get_instance_id(name);
}

}

Dispatch_timing_peer::Dispatch_timing_peer(const std::string& name)
{
    construct("", 0);
    m_withdrawals.push_back(export_rpc_impl<dispatch_timing_peer_rpc::time_frame_notices>());
    m_withdrawals.push_back(export_rpc_impl<dispatch_timing_peer_rpc::time_empty_calls>());
    // The name comes last: whoever finds the peer by name finds both calls exported.
    assign_name(name);
}

Dispatch_timing_peer::~Dispatch_timing_peer()
{
    // Withdraws the exports in reverse order, before destroy.
    for (auto it = m_withdrawals.rbegin(); it != m_withdrawals.rend(); ++it)
        (*it)();
    destroy();
}

std::uint64_t Dispatch_timing_peer::time_frame_notices(const std::string& bridge, std::uint64_t session_id,
                                                       std::uint64_t start_generation, std::uint64_t count)
{
    const std::uint64_t target = instance_named(bridge);
    return timed(
        count,
        [&](std::uint64_t index) {
            QVX_Corvix_ui_bridge::rpc_frame_ready(target, session_id, start_generation, index);
        },
        [&] {
            answered<ui_bridge_rpc::cursor_changed>(target, session_id, start_generation, std::int32_t{0});
        });
}

std::uint64_t Dispatch_timing_peer::time_empty_calls(const std::string& export_name, std::uint64_t count)
{
    const std::uint64_t target = instance_named(export_name);
    return timed(
        count,
        [&](std::uint64_t index) {
            rpc_impl<Empty_one_way_export::nothing_call>(target, std::uint64_t{1}, std::uint64_t{1}, index);
        },
        [&] { answered<Empty_one_way_export::answer_call>(target); });
}

}
