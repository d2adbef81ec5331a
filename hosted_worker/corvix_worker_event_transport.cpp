/*
 * Sends a worker's events to the application's bridge over RPC, in two ways. JSON events are sent
 * synchronously and judged by their reply at once. Binary events go through a queue bounded by
 * calls and bytes, so their reply comes later and a failed delivery is remembered in a flag that
 * the next binary emit reports. Callers can ask the queue to notify them of credit, and can cancel
 * that request.
 */
#include "hosted_worker/corvix_worker_event_transport.h"

#include "remote/binary_rpc_diagnostics.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/rpc_call.h>

namespace qvx {

namespace {

constexpr std::size_t max_events_in_flight = 8;
// 512 KiB. Only payload sizes are counted against it, not the source or stream names.
constexpr std::size_t max_event_bytes_in_flight = 524288;
constexpr auto binary_deadline = std::chrono::seconds(5);
constexpr const char* native_receipt_stream = "qvx.native_receipt";
constexpr const char* native_receipt_accepted = "qvx.native_receipt.accepted";

}

// Turns a timeout into an absolute wall-clock deadline. The sum is rounded up, so that a fraction
// of a millisecond never shortens the timeout: 1000.2 ms plus 5 s gives 6001. Without a positive
// timeout the result is the current time rounded down, here 1000. A clock before the epoch gives
// 0, since the unsigned result cannot hold a negative time.
std::uint64_t hosted_worker_request_deadline_unix_ms(std::chrono::nanoseconds timeout,
                                                     std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const nanoseconds since_epoch = duration_cast<nanoseconds>(now.time_since_epoch());
    if (since_epoch.count() < 0)
        return 0;
    if (timeout.count() <= 0)
        return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
    return static_cast<std::uint64_t>(ceil<milliseconds>(since_epoch + timeout).count());
}

Corvix_worker_event_transport::Corvix_worker_event_transport(std::string bridge_name,
                                                             std::uint64_t bridge_instance_id,
                                                             std::uint64_t session_id,
                                                             std::uint64_t generation)
    : bridge_name(std::move(bridge_name)), bridge_instance_id(bridge_instance_id), session_id(session_id),
      generation(generation), queue(max_events_in_flight, max_event_bytes_in_flight,
                                    binary_rpc_detail::Binary_rpc_diagnostics::create("queue", this))
{
}

Corvix_worker_event_transport::~Corvix_worker_event_transport() = default;

std::uint64_t Corvix_worker_event_transport::bridge_id() const
{
    // An instance id of 0 means that only the name is known. The resolved id is not stored, so the
    // coordinator is asked again for each event.
    return bridge_instance_id != 0 ? bridge_instance_id
                                   : corvix::detail::resolve_instance_at_coordinator(bridge_name);
}

// Without `emit_mutex`: the call waits for the application's answer, and a binary event of another thread must
// not wait behind it. Each thread's events still leave in its own order, since every call has written its
// request before it returns; events of threads that emit at once had no order to keep.
int Corvix_worker_event_transport::emit_event_json(const Qvx_neutral_worker_event& event)
{
    const std::uint64_t bridge = bridge_id();
    const std::string source = event.source.toStdString();
    const std::string payload = event.payload.toStdString();
    if (event.stream == QLatin1String(native_receipt_stream)) {
        const std::string reply = QVX_Corvix_worker_family_event_bridge::rpc_publish_native_receipt(
            bridge, session_id, generation, source, payload);
        // The two calls signal success differently: a receipt needs this exact text, so an empty
        // reply is a failure, whereas for ordinary events below an empty reply is success.
        return reply == native_receipt_accepted ? 0 : 7;
    }
    const std::string reply = QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_event(
        bridge, session_id, generation, source, event.stream.toStdString(), event.stream_index,
        event.timestamp, payload);
    return reply.empty() ? 0 : 7;
}

int Corvix_worker_event_transport::emit_event_binary(const QVX_Neutral_worker_binary_event& event)
{
    // Held through the submission, so that the checks and the queueing of one binary event are not
    // interleaved with another's.
    const std::lock_guard lock(emit_mutex);
    if (queue.is_closed())
        return QVX_Bounded_rpc_queue::queue_closed;
    // Reading the flag also clears it, so one report covers all failures since the last. The event
    // passed to this call is not sent; the following emit goes ahead again unless another delivery
    // has failed.
    if (binary_delivery_failed.exchange(false))
        return QVX_Bounded_rpc_queue::submission_failed;
    const std::uint64_t bridge = bridge_id();
    // The receiver gets a wall-clock deadline, which means the same in another process, while the
    // queue below gets one on its own clock. Both lie five seconds ahead.
    const std::uint64_t deadline_ms =
        hosted_worker_request_deadline_unix_ms(binary_deadline, std::chrono::system_clock::now());
    // Everything is captured by value, so the closure needs neither the event nor this object when
    // it runs.
    auto send = [bridge, session = session_id, generation = generation, source = event.source.toStdString(),
                 stream = event.stream.toStdString(), stream_index = std::int32_t{event.stream_index},
                 timestamp = event.timestamp, payload = event.payload.toStdString(), deadline_ms] {
        return corvix::Transceiver::rpc_async_impl<worker_event_rpc::emit_processor_binary_event>(
            bridge, session, generation, source, stream, stream_index, timestamp, payload, deadline_ms);
    };
    // Captures this, so it must not run once the transport is gone. It can only set the flag, as
    // the emit call that queued the event may have returned long before.
    auto complete = [this](const std::string& reply) {
        if (!reply.empty())
            binary_delivery_failed = true;
    };
    return queue.try_submit(static_cast<std::size_t>(event.payload.size()), std::move(send),
                            std::move(complete), QVX_Bounded_rpc_queue::Clock::now() + binary_deadline);
}

int Corvix_worker_event_transport::request_event_binary_credit(unsigned long bytes,
                                                               std::function<void(int)> on_credit)
{
    return queue.request_credit_notification(bytes, std::move(on_credit));
}

void Corvix_worker_event_transport::cancel_event_binary_credit()
{
    queue.cancel_credit_notification();
}

}
