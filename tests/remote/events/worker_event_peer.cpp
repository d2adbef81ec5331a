/*
 * Plays the worker's side of the event bridge: a transceiver whose exported calls make it send
 * events and receipts to a bridge found by name. Most calls send once, wait for the answer and
 * return it, with exceptions turned into "error: " texts. A binary series instead runs on a thread
 * of its own; starting it returns at once, and fetching its replies joins that thread before
 * reading what it stored. Sending and timing share one helper for binary events, so both use the
 * same arguments.
 */
#include "worker_event_peer.h"

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "tests/corvix/support/call_timing.h"

#include <corvix/detail/rpc_call.h>

#include <chrono>
#include <cstring>
#include <exception>

namespace qvx::test {
namespace {

using namespace std::chrono_literals;

// Longer than any reply the tests wait for; a reply that never comes fails instead of hanging.
constexpr auto reply_limit = 20s;

template <typename Descriptor>
void export_into(Worker_event_peer& peer, std::vector<std::function<void()>>& list)
{
    // The export hands back a function that withdraws it, which the destructor runs later.
    list.push_back(peer.export_rpc_impl<Descriptor>());
}

// Takes a callable rather than a finished handle, so that an exception thrown while sending is
// caught here just like one thrown while waiting for the reply.
template <typename Make_call> std::string reply_or_error(Make_call&& make_call)
{
    try {
        return make_call().get_until(std::chrono::steady_clock::now() + reply_limit);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

// 0 when the name cannot be resolved; a call to 0 then fails with the transport's text. Asked afresh each
// time: the tests make a new bridge under the same name while this peer lives.
std::uint64_t bridge_id(const std::string& bridge)
{
    try {
        // Without this the cache could answer with the id of an earlier bridge of the same name.
        corvix::s_mproc->instance_name_cache.invalidate_name(bridge);
        return corvix::get_instance_id(bridge);
    } catch (...) {
        return 0;
    }
}

auto send_binary(std::uint64_t bridge, std::uint64_t session_id, std::uint64_t generation,
                 const std::string& payload, std::uint64_t deadline)
{
    return corvix::Transceiver::rpc_async_impl<worker_event_rpc::emit_processor_binary_event>(
        bridge, session_id, generation, std::string("peer"), std::string("frames"), std::int32_t{3}, 1.5,
        payload, deadline);
}

} // namespace

std::uint64_t wall_clock_ms()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t series_index_of(const std::string& payload)
{
    std::uint64_t index = 0;
    // A payload shorter than the 8 bytes of the index gives 0, the same as a true index 0. The
    // bytes are copied in the machine's own order, matching how the series writes them.
    if (payload.size() >= sizeof index)
        std::memcpy(&index, payload.data(), sizeof index);
    return index;
}

Worker_event_peer::Worker_event_peer(const std::string& name)
{
    construct("", 0);
    export_into<worker_event_peer_rpc::emit_json>(*this, m_withdrawals);
    export_into<worker_event_peer_rpc::emit_binary>(*this, m_withdrawals);
    export_into<worker_event_peer_rpc::publish_receipt>(*this, m_withdrawals);
    export_into<worker_event_peer_rpc::start_binary_series>(*this, m_withdrawals);
    export_into<worker_event_peer_rpc::binary_series_replies>(*this, m_withdrawals);
    export_into<worker_event_peer_rpc::measure_events>(*this, m_withdrawals);
    // The name comes last, so that whoever finds the peer by name also finds its calls exported.
    assign_name(name);
}

Worker_event_peer::~Worker_event_peer()
{
    // The series thread uses this object to send its events and store its replies, so it must end
    // before anything is withdrawn or destroyed.
    if (m_series.joinable())
        m_series.join();
    // Withdraws the exports in the reverse of the order they were made, while the transceiver
    // still exists.
    for (auto it = m_withdrawals.rbegin(); it != m_withdrawals.rend(); ++it)
        (*it)();
    destroy();
}

std::string Worker_event_peer::emit_json(const std::string& bridge, std::uint64_t session_id,
                                         std::uint64_t generation, const std::string& payload)
{
    return reply_or_error([&] {
        return rpc_async_impl<worker_event_rpc::emit_processor_event>(
            bridge_id(bridge), session_id, generation, std::string("peer"), std::string("log"),
            std::int32_t{0}, 2.5, payload);
    });
}

std::string Worker_event_peer::emit_binary(const std::string& bridge, std::uint64_t session_id,
                                           std::uint64_t generation, const std::string& payload,
                                           std::int64_t deadline_offset_ms)
{
    // A negative offset becomes a huge unsigned number, and the addition wraps modulo 2^64 back to
    // the wanted time: an offset of -1000 gives a deadline one second ago.
    const std::uint64_t deadline = wall_clock_ms() + static_cast<std::uint64_t>(deadline_offset_ms);
    return reply_or_error(
        [&] { return send_binary(bridge_id(bridge), session_id, generation, payload, deadline); });
}

std::string Worker_event_peer::publish_receipt(const std::string& bridge, std::uint64_t session_id,
                                               std::uint64_t generation, const std::string& capability_id,
                                               const std::string& payload)
{
    return reply_or_error([&] {
        return rpc_async_impl<worker_event_rpc::publish_native_receipt>(bridge_id(bridge), session_id,
                                                                        generation, capability_id, payload);
    });
}

std::string Worker_event_peer::start_binary_series(const std::string& bridge, std::uint64_t session_id,
                                                   std::uint64_t generation, std::uint64_t count,
                                                   std::uint64_t payload_bytes, std::uint64_t expired)
{
    // Assigning to a std::thread that is still joinable terminates the process, so an earlier
    // series is waited for first.
    if (m_series.joinable())
        m_series.join();
    // The arguments are captured by value because this call returns, and its references end, while
    // the thread is still running.
    m_series = std::thread([this, bridge, session_id, generation, count, payload_bytes, expired] {
        const std::uint64_t target = bridge_id(bridge);
        const auto payload_of = [payload_bytes](std::uint64_t index) {
            // The index needs 8 bytes, so a smaller size is raised: 0 or 5 gives 8 bytes, 64 stays
            // 64.
            std::string payload(std::max<std::uint64_t>(payload_bytes, sizeof index), '\xa5');
            std::memcpy(payload.data(), &index, sizeof index);
            return payload;
        };
        // Computed anew at each send, so that a long series does not use up the time of its later
        // events.
        const auto deadline = [expired] { return expired ? wall_clock_ms() - 1000 : wall_clock_ms() + 5000; };
        std::vector<std::string> replies;
        // The first event is sent and answered alone before the others start, which makes it
        // certain that the bridge handles index 0 first.
        if (count > 0)
            replies.push_back(reply_or_error(
                [&] { return send_binary(target, session_id, generation, payload_of(0), deadline()); }));
        // The remaining calls are all started before any is waited for, so many can be in flight
        // together.
        std::vector<corvix::Rpc_handle<std::string>> calls;
        std::vector<std::string> failures;
        for (std::uint64_t index = 1; index < count; ++index) {
            try {
                calls.push_back(send_binary(target, session_id, generation, payload_of(index), deadline()));
            } catch (const std::exception& error) {
                failures.push_back(std::string("error: ") + error.what());
            }
        }
        // Replies are collected in the order of sending, whatever order they arrive in. Moving the
        // handle out lets the helper wait on it and turn an error into text.
        for (auto& call : calls)
            replies.push_back(reply_or_error([&] { return std::move(call); }));
        // Calls that could not be started come last, so a position equals the index only when
        // there were none: with three events and a failure at index 1, the list holds replies 0
        // and 2, then the error.
        replies.insert(replies.end(), failures.begin(), failures.end());
        // The lock is taken only for the final store, not while waiting for replies.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_series_replies = std::move(replies);
    });
    return {};
}

std::string Worker_event_peer::binary_series_replies()
{
    // Waits for the series to finish, so the caller gets complete replies. Without a series the
    // result is an empty array.
    if (m_series.joinable())
        m_series.join();
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::string json = "[";
    for (const std::string& reply : m_series_replies) {
        // Longer than the opening bracket means that an element was already written; even an empty
        // reply adds its two quotes.
        if (json.size() > 1)
            json += ',';
        json += '"';
        for (const char c : reply) {
            if (c == '"' || c == '\\')
                json += '\\';
            json += c;
        }
        json += '"';
    }
    return json + "]";
}

std::string Worker_event_peer::measure_events(const std::string& bridge, std::uint64_t session_id,
                                              std::uint64_t generation, std::uint64_t binary,
                                              std::uint64_t calls, std::uint64_t bytes,
                                              std::uint64_t interval_us)
{
    // The bridge is looked up and the payload built once, before the calls are timed, so neither
    // is repeated for each call.
    const std::uint64_t target = bridge_id(bridge);
    const std::string payload(bytes, 'p');
    const corvix::test::Call_timing timing = corvix::test::time_calls(calls, interval_us, [&](std::uint64_t) {
        const auto limit = std::chrono::steady_clock::now() + reply_limit;
        // Each branch waits for its reply before returning, and an empty reply counts as success.
        // Unlike the single sends, an exception is not turned into text here.
        if (binary)
            return send_binary(target, session_id, generation, payload, wall_clock_ms() + 5000)
                .get_until(limit)
                .empty();
        return rpc_async_impl<worker_event_rpc::emit_processor_event>(target, session_id, generation,
                                                                      std::string("peer"), std::string("log"),
                                                                      std::int32_t{0}, 2.5, payload)
            .get_until(limit)
            .empty();
    });
    return "{\"p50_ns\":" + std::to_string(timing.p50_ns) + ",\"p99_ns\":" + std::to_string(timing.p99_ns) +
           ",\"calls_per_s\":" + std::to_string(timing.calls_per_s) + "}";
}

} // namespace qvx::test
