/*
 * Decides for one request frame read from a peer's ring whether it is handled in this process,
 * relayed by the coordinator or dropped. route_request sorts frames by receiver: single targets go
 * to deliver, which looks up the handler for the message type, and broadcasts go to
 * dispatch_event_handlers. True means the frame went to a handler or to that dispatch; relayed and
 * dropped frames give false.
 */
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/reader_shared.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

namespace corvix {
namespace {

constexpr std::uint64_t first_process_message_type = 0x80000001;

bool is_service_id(std::uint64_t id)
{
    // The top 8 bits are masked away: 0x0300000000000002 leaves 2 and passes, while a remainder of
    // 1 or 4098 fails.
    const std::uint64_t local = id & ((std::uint64_t{1} << 56) - 1);
    return local >= 2 && local <= 4097;
}

// Broadcasts from this process itself, or from the other side of a bridge, are not for its handlers.
bool excluded(const Message_prefix& frame)
{
    if (frame.receiver_instance_id != wildcard_remote)
        return false;
    const std::uint64_t sender = process_index_of(frame.sender_instance_id);
    const std::uint64_t own = process_index_of(s_mproc_id);
    if (sender == 0xff || sender == 1 || sender == own)
        return true;
    // With own equal to 3, own ^ 0xff is 0xfc: sender 0x85 is excluded, while 0xfc, 0xfe and a
    // plain 5 are not.
    return sender >= 0x80 && sender < 0xff && sender != 0xfe && sender != (own ^ 0xff);
}

} // namespace

bool Process_message_reader::Shared::route_request(const Message_prefix& frame, Ring_wait_hint& hint)
{
    if (!validate_relay_sender(frame, peer, "request"))
        return false;
    if (frame.message_type_id == ~std::uint64_t{0}) {
        log_raw(log_level::verbose, "Dropped request message with an undefined message type.\n");
        return false;
    }
    const bool coordinator = s_coord != nullptr;
    if (coordinator)
        hint = Ring_wait_hint::normal;
    const std::uint64_t receiver = frame.receiver_instance_id;
    const std::uint64_t index = process_index_of(receiver);
    if (receiver != wildcard_local && (index == 1 || index == process_index_of(s_mproc_id))) {
        hint = Ring_wait_hint::normal;
        // A service request found on another process's ring is relayed; one from the coordinator's
        // own rings is delivered below.
        if (coordinator && !own_rings() && is_service_id(receiver)) {
            relay(frame, true);
            return false;
        }
        return deliver(frame);
    }
    if (receiver == wildcard_local) {
        if (!own_rings())
            return false;
        hint = Ring_wait_hint::normal;
        // While not running, only the coordinator still takes these broadcasts, and only types
        // from first_process_message_type up.
        if (!running_now() && !(coordinator && frame.message_type_id >= first_process_message_type))
            return false;
        dispatch_event_handlers(frame, {frame.sender_instance_id, wildcard_local, wildcard_all});
        return true;
    }
    if (receiver == wildcard_remote || receiver == wildcard_all) {
        const bool not_for_us = excluded(frame);
        if (!not_for_us)
            hint = Ring_wait_hint::normal;
        // The relay comes before the tests for this process, so a frame excluded here is still
        // passed on. The coordinator itself dispatches such broadcasts only from its own rings.
        if (coordinator && !own_rings()) {
            relay(frame, true);
            return false;
        }
        const bool admitted = coordinator
                                  ? running_now() || frame.message_type_id >= first_process_message_type
                                  : running_now();
        if (not_for_us || !admitted)
            return false;
        dispatch_event_handlers(frame, {frame.sender_instance_id, wildcard_remote, wildcard_all});
        return true;
    }
    if (coordinator && !own_rings())
        relay(frame, true);
    return false;
}

bool Process_message_reader::Shared::deliver(const Message_prefix& frame)
{
    const std::uint64_t receiver = frame.receiver_instance_id;
    if (!s_mproc->instance_map.contains_key(receiver)) {
        // With 0 there is no call id to answer under, so the frame is dropped without a reply.
        if (frame.function_instance_id != 0)
            detail::write_failure_reply(frame.sender_instance_id, frame.function_instance_id, receiver,
                                        exception_ids::unavailable, "RPC target is no longer available.");
        return false;
    }
    if (!running_now() && frame.sender_instance_id != s_coord_id && !(s_coord && is_service_id(receiver)))
        return false;
    // Copied out of the map, so that the map access ends with the block and is not held while the
    // handler runs.
    Rpc_request_handler handler = nullptr;
    {
        auto handlers = rpc_handler_map().scoped();
        const auto found = handlers->find(frame.message_type_id);
        if (found != handlers->end())
            handler = found->second;
    }
    if (!handler) {
        Log_stream(log_level::verbose) << "Received RPC for unknown message type " << frame.message_type_id
                                       << "; rejecting the request.\n";
        if (frame.function_instance_id != 0)
            detail::write_failure_reply(frame.sender_instance_id, frame.function_instance_id, receiver,
                                        exception_ids::unavailable, "RPC function is not available.");
        return false;
    }
    handler(frame);
    return true;
}

} // namespace corvix
