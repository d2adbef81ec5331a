#include "qvx_corvix_worker_family_event_bridge.h"

#include "native_receipt_provenance.h"
#include "worker_event_handler_registry.h"

#include <corvix/detail/rpc_target.h>

#include <exception>

namespace qvx {

using namespace worker_event_detail;

QVX_Corvix_worker_family_event_bridge::QVX_Corvix_worker_family_event_bridge()
{
    construct("", 0);
    m_event_export =
        std::make_unique<corvix::Instantiator>(export_rpc_impl<worker_event_rpc::emit_processor_event>());
    m_binary_event_export = std::make_unique<corvix::Instantiator>(
        export_rpc_impl<worker_event_rpc::emit_processor_binary_event>());
    m_receipt_export =
        std::make_unique<corvix::Instantiator>(export_rpc_impl<worker_event_rpc::publish_native_receipt>());
}

QVX_Corvix_worker_family_event_bridge::~QVX_Corvix_worker_family_event_bridge()
{
    m_receipt_export.reset();
    m_binary_event_export.reset();
    m_event_export.reset();
    destroy();
}

std::string QVX_Corvix_worker_family_event_bridge::emit_processor_event(
    std::uint64_t session_id, std::uint64_t generation, const std::string& source, const std::string& stream,
    std::int32_t stream_index, double timestamp, const std::string& payload)
{
    const auto registration = lease_handler(event_registry(), {session_id, generation});
    if (!registration)
        return {};
    const Invocation_lease<Processor_event_handlers> lease(registration);
    // An empty callback throws here, and the caller gets the failure.
    registration->payload.json(session_id, source, stream, stream_index, timestamp, payload);
    return {};
}

std::string QVX_Corvix_worker_family_event_bridge::emit_processor_binary_event(
    std::uint64_t session_id, std::uint64_t generation, const std::string& source, const std::string& stream,
    std::int32_t stream_index, double timestamp, const std::string& payload, std::uint64_t deadline_ms)
{
    if (payload.size() > worker_binary_event_payload_limit)
        return worker_event_text::binary_too_large;
    const auto registration = lease_handler(event_registry(), {session_id, generation});
    if (!registration)
        return worker_event_text::binary_not_registered;
    std::shared_ptr<QVX_Deferred_rpc_reply> reply;
    {
        const Invocation_lease<Processor_event_handlers> lease(registration);
        if (!registration->payload.binary)
            return worker_event_text::binary_unavailable;
        reply = registration->payload.replies->defer_string_reply(*this, deadline_ms);
        if (!reply)
            return worker_event_text::binary_retired;
        // A reply due already, or decided, skips the consumer.
        if (reply->still_pending()) {
            try {
                registration->payload.binary(session_id, source, stream, stream_index, timestamp, payload,
                                             reply);
            } catch (const std::exception& error) {
                reply->fail(*error.what() ? error.what() : worker_event_text::binary_failed);
            } catch (...) {
                reply->fail(worker_event_text::binary_failed);
            }
        }
    }
    // Without another holder this sends the answer now; the method's own value is never sent.
    reply.reset();
    return {};
}

std::string QVX_Corvix_worker_family_event_bridge::publish_native_receipt(std::uint64_t session_id,
                                                                          std::uint64_t generation,
                                                                          const std::string& capability_id,
                                                                          const std::string& payload)
{
    const auto registration = lease_handler(receipt_registry(), {session_id, generation});
    if (!registration)
        return worker_event_text::receipt_not_registered;
    const Invocation_lease<Native_receipt_handler> lease(registration);
    const Native_receipt_handler& handler = registration->payload;
    const corvix::Message_prefix* request = corvix::s_tl_current_message;
    Native_receipt_request provenance;
    provenance.own_process = corvix::s_mproc_id;
    provenance.bridge = instance_id();
    provenance.registered_host = handler.host_instance_id;
    provenance.capability = capability_id;
    provenance.registered_capability = handler.capability_id;
    if (request) {
        provenance.transported = true;
        provenance.receiver = request->receiver_instance_id;
        provenance.sender = request->sender_instance_id;
        provenance.message_type = request->message_type_id;
        provenance.function_instance = request->function_instance_id;
    }
    if (!native_receipt_provenance_matches(provenance))
        return worker_event_text::receipt_provenance;
    try {
        return handler.receipt(payload) ? worker_event_text::receipt_accepted
                                        : worker_event_text::receipt_refused;
    } catch (...) {
        return worker_event_text::receipt_failed;
    }
}

} // namespace qvx
