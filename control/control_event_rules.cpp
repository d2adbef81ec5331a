#include "control/control_event_rules.h"

#include "control/control_json.h"
#include "control/control_names.h"

#include <optional>

namespace qvx::remote_control_internal {
namespace {

using Code = QVX_control_error_code;

QVX_control_result bad(const QString& message)
{
    return event_validation_failure(Code::bad_arguments, message);
}

// The checks an event and a subscription share, in their common order.
std::optional<QVX_control_result> address_breach(const QString& namespace_, const QString& provider_class,
                                                 const QString& instance_id)
{
    if (!is_valid_provider_path(namespace_))
        return bad(QStringLiteral("invalid provider namespace '%1'").arg(namespace_));
    if (!is_valid_provider_path(provider_class))
        return bad(QStringLiteral("invalid provider class id '%1'").arg(provider_class));
    if (!instance_id.isEmpty() && !is_valid_instance_id(instance_id))
        return bad(QStringLiteral("invalid instance id '%1'").arg(instance_id));
    return std::nullopt;
}

QVX_control_result negative_generation(int lease_generation, const QString& provider_class)
{
    return bad(QStringLiteral("invalid lease generation %1 for provider class '%2'")
                   .arg(lease_generation)
                   .arg(provider_class));
}

bool filter_matches(const QVariantMap& filter, const QVariantMap& payload)
{
    for (auto it = filter.constBegin(); it != filter.constEnd(); ++it) {
        const auto found = payload.constFind(it.key());
        if (found == payload.constEnd() || found.value() != it.value())
            return false;
    }
    return true;
}

}

bool is_valid_event_type(const QString& event_type)
{
    return event_type.isEmpty() || is_valid_control_name(event_type);
}

QVX_control_result
validate_event_subscription_request(const QVX_control_provider_event_subscription& subscription,
                                    const QVX_control_provider_event_callback& handler,
                                    long long max_filter_bytes)
{
    if (!handler)
        return bad(QStringLiteral("provider event subscription is missing a handler"));
    if (auto breach =
            address_breach(subscription.namespace_, subscription.provider_class, subscription.instance_id))
        return *breach;
    if (!is_valid_event_type(subscription.event_type))
        return bad(QStringLiteral("invalid provider event type '%1'").arg(subscription.event_type));
    if (subscription.lease_generation < 0)
        return negative_generation(subscription.lease_generation, subscription.provider_class);
    return validate_event_filter_payload(subscription.filter, max_filter_bytes);
}

QVX_control_result validate_provider_event_request(const QVX_control_provider_event& event,
                                                   long long max_payload_bytes)
{
    if (auto breach = address_breach(event.namespace_, event.provider_class, event.instance_id))
        return *breach;
    if (event.event_type.isEmpty())
        return bad(QStringLiteral("provider event type is missing"));
    if (!is_valid_control_name(event.event_type))
        return bad(QStringLiteral("invalid provider event type '%1'").arg(event.event_type));
    if (event.lease_generation < 0)
        return negative_generation(event.lease_generation, event.provider_class);
    if (!is_valid_text_field(event.correlation_id))
        return event_validation_failure(
            Code::payload_too_large,
            QStringLiteral("provider event '%1' correlation id is too large").arg(event.event_type));
    return validate_provider_event_payload(event.payload, event.event_type, max_payload_bytes);
}

QVX_control_result validate_event_filter_payload(const QVariantMap& filter, long long max_bytes)
{
    if (!qvx_control_json_is_valid_payload(filter))
        return bad(QStringLiteral("provider event filter is not JSON-compatible"));
    if (!is_encoded_json_size_within(QVariant(filter), max_bytes))
        return event_validation_failure(Code::payload_too_large,
                                        QStringLiteral("provider event filter is too large"));
    return QVX_control_result::success(QVariant());
}

QVX_control_result validate_provider_event_payload(const QVariantMap& payload, const QString& event_type,
                                                   long long max_bytes)
{
    if (!qvx_control_json_is_valid_payload(payload))
        return bad(QStringLiteral("provider event '%1' payload is not JSON-compatible").arg(event_type));
    if (!is_encoded_json_size_within(QVariant(payload), max_bytes))
        return event_validation_failure(
            Code::payload_too_large,
            QStringLiteral("provider event '%1' payload is too large").arg(event_type));
    return QVX_control_result::success(QVariant());
}

bool provider_event_matches_subscription(const QVX_control_provider_event& event,
                                         const QVX_control_provider_event_subscription& subscription)
{
    if (event.namespace_ != subscription.namespace_ || event.provider_class != subscription.provider_class)
        return false;
    if (!subscription.instance_id.isEmpty() && subscription.instance_id != event.instance_id)
        return false;
    if (!event.target_session_id.isEmpty() &&
        event.target_session_id != subscription.subscriber.caller_session_id)
        return false;
    if (!subscription.event_type.isEmpty() && subscription.event_type != event.event_type)
        return false;
    return subscription.filter.isEmpty() || filter_matches(subscription.filter, event.payload);
}

}
