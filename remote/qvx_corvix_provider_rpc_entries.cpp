// The blocking entries of the provider bridge's and the host event receiver's exports.
#include "remote/qvx_corvix_provider_rpc.h"

#include <corvix/detail/rpc_call.h>

namespace qvx {

std::string QVX_Corvix_provider_bridge::rpc_resolve_provider_lease(std::uint64_t target,
                                                                   const std::string& token,
                                                                   const std::string& provider_namespace,
                                                                   const std::string& class_id)
{
    return rpc_dispatcher<provider_bridge_rpc::resolve_provider_lease>::sync(target, token,
                                                                             provider_namespace, class_id);
}

std::string QVX_Corvix_provider_bridge::rpc_emit_provider_event(
    std::uint64_t target, const std::string& token, const std::string& provider_namespace,
    const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
    std::uint64_t emitter, const std::string& event_type, const std::string& payload_json,
    const std::string& correlation_id)
{
    return rpc_dispatcher<provider_bridge_rpc::emit_provider_event>::sync(
        target, token, provider_namespace, class_id, instance_id, lease_generation, emitter, event_type,
        payload_json, correlation_id);
}

std::string QVX_Corvix_provider_bridge::rpc_call_provider_route(
    std::uint64_t target, const std::string& token, const std::string& route_kind,
    const std::string& provider_namespace, const std::string& class_id, const std::string& instance_id,
    std::uint32_t lease_generation, const std::string& callable, const std::string& arguments_json,
    const std::string& context_json)
{
    return rpc_dispatcher<provider_bridge_rpc::call_provider_route>::sync(
        target, token, route_kind, provider_namespace, class_id, instance_id, lease_generation, callable,
        arguments_json, context_json);
}

std::string QVX_Corvix_provider_bridge::rpc_enumerate_provider_instances(
    std::uint64_t target, const std::string& token, const std::string& provider_namespace,
    const std::string& class_id, std::int32_t limit, const std::string& cursor,
    const std::string& context_json)
{
    return rpc_dispatcher<provider_bridge_rpc::enumerate_provider_instances>::sync(
        target, token, provider_namespace, class_id, limit, cursor, context_json);
}

std::string QVX_Corvix_provider_bridge::rpc_subscribe_provider_events(
    std::uint64_t target, const std::string& token, const std::string& provider_namespace,
    const std::string& class_id, const std::string& instance_id, const std::string& event_type,
    const std::string& filter_json, std::uint32_t lease_generation)
{
    return rpc_dispatcher<provider_bridge_rpc::subscribe_provider_events>::sync(
        target, token, provider_namespace, class_id, instance_id, event_type, filter_json, lease_generation);
}

std::string QVX_Corvix_provider_bridge::rpc_unsubscribe_provider_events(std::uint64_t target,
                                                                        const std::string& token,
                                                                        std::uint64_t subscription_id)
{
    return rpc_dispatcher<provider_bridge_rpc::unsubscribe_provider_events>::sync(target, token,
                                                                                  subscription_id);
}

std::string QVX_Corvix_provider_event_receiver::rpc_deliver_provider_event(
    std::uint64_t target, const std::string& token, const std::string& provider_namespace,
    const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
    std::uint64_t subscription_id, std::uint64_t emitter, const std::string& event_type,
    const std::string& payload_json, const std::string& correlation_id)
{
    return rpc_dispatcher<provider_event_rpc::deliver_provider_event>::sync(
        target, token, provider_namespace, class_id, instance_id, lease_generation, subscription_id, emitter,
        event_type, payload_json, correlation_id);
}

}
