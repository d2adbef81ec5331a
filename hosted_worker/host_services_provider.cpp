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

// These services keep no subscriptions yet, so none the plug-in names is known, and no provider events can be
// subscribed to (1) once the arguments, the gate and the identity pass.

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
