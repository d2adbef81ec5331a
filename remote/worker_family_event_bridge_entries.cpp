// The blocking entries of the worker-family event bridge's exports.
#include "remote/qvx_corvix_worker_family_event_bridge.h"

#include <corvix/detail/rpc_call.h>

namespace qvx {

// Passes the arguments on in the order of the signature and hands back the string that `sync`
// returns. Several neighbours share a type, so swapping session_id and generation here would still
// compile.
std::string QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_event(
    std::uint64_t target, std::uint64_t session_id, std::uint64_t generation, const std::string& source,
    const std::string& stream, std::int32_t stream_index, double timestamp, const std::string& payload)
{
    return rpc_dispatcher<worker_event_rpc::emit_processor_event>::sync(
        target, session_id, generation, source, stream, stream_index, timestamp, payload);
}

// Names its subject by capability_id, with no stream or timestamp; both strings have one type, so
// their position alone tells them apart.
std::string QVX_Corvix_worker_family_event_bridge::rpc_publish_native_receipt(
    std::uint64_t target, std::uint64_t session_id, std::uint64_t generation,
    const std::string& capability_id, const std::string& payload)
{
    return rpc_dispatcher<worker_event_rpc::publish_native_receipt>::sync(target, session_id, generation,
                                                                          capability_id, payload);
}

// Differs from the plain event entry by a trailing deadline_ms, which this body hands on without
// reading it.
std::string QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_binary_event(
    std::uint64_t target, std::uint64_t session_id, std::uint64_t generation, const std::string& source,
    const std::string& stream, std::int32_t stream_index, double timestamp, const std::string& payload,
    std::uint64_t deadline_ms)
{
    return rpc_dispatcher<worker_event_rpc::emit_processor_binary_event>::sync(
        target, session_id, generation, source, stream, stream_index, timestamp, payload, deadline_ms);
}

}
