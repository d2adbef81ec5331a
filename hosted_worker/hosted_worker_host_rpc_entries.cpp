// The blocking entries of the worker host's remote calls.
#include "hosted_worker/hosted_worker_host_rpc.h"

#include <corvix/detail/rpc_call.h>

namespace qvx {

namespace rpc = hosted_worker_host_rpc;

std::string QVX_Hosted_worker_host::rpc_load_worker(std::uint64_t target, const std::string& library_path,
                                                    std::uint64_t session_id, std::uint64_t generation,
                                                    bool enable_recovery)
{
    return rpc_dispatcher<rpc::load_worker>::sync(target, library_path, session_id, generation,
                                                  enable_recovery);
}

std::string QVX_Hosted_worker_host::rpc_load_family_worker(std::uint64_t target,
                                                           const std::string& adapter_path,
                                                           const std::string& worker,
                                                           const std::string& load_config_json,
                                                           std::uint64_t session_id, std::uint64_t generation,
                                                           bool enable_recovery)
{
    return rpc_dispatcher<rpc::load_family_worker>::sync(target, adapter_path, worker, load_config_json,
                                                         session_id, generation, enable_recovery);
}

std::string QVX_Hosted_worker_host::rpc_start(std::uint64_t target, const std::string& envelope,
                                              std::uint32_t flags, std::int32_t width, std::int32_t height,
                                              float scale)
{
    return rpc_dispatcher<rpc::start>::sync(target, envelope, flags, width, height, scale);
}

std::string QVX_Hosted_worker_host::rpc_stop(std::uint64_t target)
{
    return rpc_dispatcher<rpc::stop>::sync(target);
}

std::string QVX_Hosted_worker_host::rpc_unload(std::uint64_t target)
{
    return rpc_dispatcher<rpc::unload>::sync(target);
}

void QVX_Hosted_worker_host::rpc_finish_unload(std::uint64_t target)
{
    rpc_dispatcher<rpc::finish_unload>::sync(target);
}

std::string QVX_Hosted_worker_host::rpc_set_runtime_control(
    std::uint64_t target, const std::string& name, std::uint32_t type, std::uint32_t reserved,
    std::uint8_t bool_value, std::int64_t integer_value, double float_value, const std::string& string_value,
    std::int32_t enum_index, const std::string& enum_value)
{
    return rpc_dispatcher<rpc::set_runtime_control>::sync(target, name, type, reserved, bool_value,
                                                          integer_value, float_value, string_value,
                                                          enum_index, enum_value);
}

std::string QVX_Hosted_worker_host::rpc_deliver_provider_request(
    std::uint64_t target, const std::string& token, const std::string& call_context_json,
    const std::string& namespace_id, const std::string& class_id, const std::string& instance_id,
    std::uint32_t lease_generation, std::uint32_t request_kind, const std::string& callable_name,
    const std::string& arguments_json)
{
    return rpc_dispatcher<rpc::deliver_provider_request>::sync(target, token, call_context_json, namespace_id,
                                                               class_id, instance_id, lease_generation,
                                                               request_kind, callable_name, arguments_json);
}

std::string QVX_Hosted_worker_host::rpc_deliver_provider_event(
    std::uint64_t target, const std::string& token, const std::string& namespace_id,
    const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
    std::uint64_t subscription_id, std::uint64_t sequence, const std::string& event_type,
    const std::string& payload_json, const std::string& correlation_id)
{
    return rpc_dispatcher<rpc::deliver_provider_event>::sync(
        target, token, namespace_id, class_id, instance_id, lease_generation, subscription_id, sequence,
        event_type, payload_json, correlation_id);
}

std::string QVX_Hosted_worker_host::rpc_submit_message(std::uint64_t target, std::uint64_t session_id,
                                                       std::uint64_t generation, const std::string& message,
                                                       const std::string& correlation_id,
                                                       std::uint64_t deadline_unix_ms)
{
    return rpc_dispatcher<rpc::submit_message>::sync(target, session_id, generation, message, correlation_id,
                                                     deadline_unix_ms);
}

}
