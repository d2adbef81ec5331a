#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "control/control_provider_boundary.h"

namespace qvx {

namespace {

bool is_empty_text(const char* text)
{
    return !text || !*text;
}

bool payload_is_object(const unsigned char* bytes, unsigned int size)
{
    bool ok = false;
    const QVariant value = qvx_json_variant_from_bytes(bytes, size, &ok);
    return ok && value.typeId() == QMetaType::QVariantMap;
}

}

// These services keep no provider leases and no subscriptions, so no lease or subscription the plug-in names
// is known, and no provider can be reached (1) once the arguments, the gate and the identity pass.

bool Qvx_neutral_worker_host_services::provider_identity_complete() const
{
    return config.provider_forwarding_enabled && !config.session_id.isEmpty() && !config.package_id.isEmpty() &&
           !config.family_id.isEmpty();
}

int Qvx_neutral_worker_host_services::provider_gate(int code_when_open)
{
    std::lock_guard lock(state_mutex);
    if (const int gate = callback_gate_locked())
        return gate;
    if (!provider_identity_complete())
        return QVX_HOST_NOT_ENABLED;
    return code_when_open;
}

int Qvx_neutral_worker_host_services::resolve_provider_lease(const char* provider_namespace,
                                                             const char* provider_class_id, const char*,
                                                             std::uint64_t* out_lease_handle)
{
    if (!out_lease_handle || is_empty_text(provider_namespace) || is_empty_text(provider_class_id))
        return QVX_HOST_INVALID_ARGUMENTS;
    return provider_gate(QVX_HOST_NOT_AVAILABLE);
}

int Qvx_neutral_worker_host_services::get_provider_lease(std::uint64_t lease_handle, qvx_provider_lease_t* out_lease)
{
    if (!out_lease || lease_handle == 0 || out_lease->struct_size < sizeof(qvx_provider_lease_t))
        return QVX_HOST_INVALID_ARGUMENTS;
    return provider_gate(QVX_HOST_INVALID_ARGUMENTS);
}

int Qvx_neutral_worker_host_services::emit_provider_event(const qvx_provider_event_t* event)
{
    if (!event || event->struct_size < sizeof(qvx_provider_event_t) ||
        !payload_is_object(event->payload, event->payload_size))
        return QVX_HOST_INVALID_ARGUMENTS;
    return provider_gate(QVX_HOST_INVALID_ARGUMENTS);
}

int Qvx_neutral_worker_host_services::call_provider_route(const qvx_provider_request_t* request,
                                                          qvx_provider_response_t* response, Provider_route)
{
    if (!response || !qvx_provider_response_can_write(*response))
        return QVX_HOST_INVALID_ARGUMENTS;
    qvx_clear_provider_response(QVX_HOST_INVALID_ARGUMENTS, *response);
    if (!request || request->struct_size < qvx_provider_request_min_struct_size())
        return QVX_HOST_INVALID_ARGUMENTS;
    bool payload_ok = false;
    const QJsonValue arguments = qvx_provider_request_payload_value(*request, &payload_ok);
    // Only the plain deadline policy (1) is served; a request that asks for external cancellation is refused.
    quint32 policy = 0;
    if (!payload_ok || !arguments.isObject() || !qvx_provider_request_deadline_policy(*request, &policy) ||
        policy != 1 || !qvx_provider_deadline_ns_from_now_is_valid(request->deadline_ns_from_now))
        return QVX_HOST_INVALID_ARGUMENTS;
    const int code = provider_gate(QVX_HOST_INVALID_ARGUMENTS);
    qvx_clear_provider_response(code, *response);
    return code;
}

int Qvx_neutral_worker_host_services::subscribe_provider_events(const qvx_provider_subscription_t* subscription,
                                                                std::uint64_t* out_subscription_id,
                                                                std::uint64_t* out_lease_handle)
{
    if (!subscription || !out_subscription_id || !out_lease_handle ||
        subscription->struct_size < sizeof(qvx_provider_subscription_t) ||
        !subscription->provider_namespace || !subscription->provider_class_id ||
        !payload_is_object(subscription->filter, subscription->filter_size) ||
        is_empty_text(subscription->provider_namespace) || is_empty_text(subscription->provider_class_id))
        return QVX_HOST_INVALID_ARGUMENTS;
    return provider_gate(QVX_HOST_NOT_AVAILABLE);
}

int Qvx_neutral_worker_host_services::unsubscribe_provider_events(std::uint64_t)
{
    return provider_gate(QVX_HOST_NOT_AVAILABLE);
}

}
