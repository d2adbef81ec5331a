// Provider events the application's provider bridge delivers for a subscription of the running plug-in:
// checked, then handed to the host services, which find the subscription and call qvx_on_provider_event.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "control/control_provider_boundary.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "remote/qvx_corvix_provider_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qvx {

namespace {

constexpr int unavailable = 1;
constexpr int bad_arguments = 3;

std::string provider_delivery_result_string(int host_code, bool unsubscribe_after_delivery)
{
    const QJsonObject result{{QStringLiteral("host_code"), host_code},
                             {QStringLiteral("unsubscribe_after_delivery"), unsubscribe_after_delivery}};
    return QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString();
}

}

std::string QVX_Hosted_worker_host::deliver_provider_event_in_process(
    const std::string& token, const std::string& namespace_id, const std::string& class_id,
    const std::string& instance_id, std::uint32_t lease_generation, std::uint64_t subscription_id,
    std::uint64_t sequence, const std::string& event_type, const std::string& payload_json,
    const std::string& correlation_id)
{
    if (m_worker_state.load() != Hosted_worker_state::running || !m_host_services || m_adapter_instance != 0)
        return provider_delivery_result_string(unavailable, false);
    // The bridge's credential, compared as the requests compare it.
    if (!provider_bridge_detail::token_matches(m_provider_bridge_token, token))
        return provider_delivery_result_string(bad_arguments, false);
    bool parsed = false;
    QVariantMap payload = qvx_json_object_from_string(payload_json, &parsed);
    if (!parsed)
        return provider_delivery_result_string(bad_arguments, false);

    QVX_control_provider_delivered_event event;
    event.namespace_ = QString::fromStdString(namespace_id);
    event.provider_class = QString::fromStdString(class_id);
    event.instance_id = QString::fromStdString(instance_id);
    event.lease_generation = static_cast<int>(lease_generation);
    event.subscription_id = subscription_id;
    event.sequence = sequence;
    event.event_type = QString::fromStdString(event_type);
    event.payload = std::move(payload);
    event.correlation_id = QString::fromStdString(correlation_id);
    bool unsubscribe = false;
    const int code = m_host_services->deliver_provider_event_from_transport(event, &unsubscribe);
    return provider_delivery_result_string(code, unsubscribe);
}

}
