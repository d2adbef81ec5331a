#pragma once

// A worker host's way to the application's provider router: each operation is one call of the provider
// bridge, led by the bridge token, and the bridge's JSON answer read back into a result. It holds no
// connection and no subscription: the bridge is looked up by name at every call.

#include "control/qvx_neutral_provider_transport.h"

#include <QJsonObject>

#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

class QVX_Corvix_provider_transport : public Qvx_neutral_provider_transport {
public:
    QVX_Corvix_provider_transport(std::string bridge_name, std::string bridge_token);

    // 0 when the bridge is not published, cannot be reached or does not answer ok.
    int provider_class_lease_generation(const QString& class_id, const QString& provider_namespace) override;
    QVX_control_result emit_provider_event(const QVX_control_provider_event& event) override;
    QVX_control_result call_provider_action(const QVX_control_call& call) override;
    QVX_control_result read_provider_state(const QVX_control_call& call) override;
    QVX_control_result
    enumerate_provider_instances(const QString& provider_namespace,
                                 const QVX_control_instance_page_request& request) override;
    // The callback is not kept: the events come through the host's receiver, found by subscription id.
    QVX_control_result subscribe_provider_events(const QVX_control_provider_event_subscription& subscription,
                                                 QVX_control_provider_event_callback callback,
                                                 quint64* subscription_id) override;
    QVX_control_result unsubscribe_provider_events(quint64 subscription_id) override;
    // The host reports such an unsubscription in its delivery reply; the application completes it.
    bool completes_unsubscribe_after_delivery_in_publisher() const override { return true; }

    std::uint64_t bridge_instance_id() const;

    static QVX_control_result provider_unavailable();
    static QVX_control_result control_result_from_string(const std::string& reply);
    static QVX_control_result control_result_from_object(const QJsonObject& reply);
    // "lease_generation" of a reply that is ok, else 0.
    static int lease_generation_from_reply(const std::string& reply);
    // "subscription_id" as a decimal text (0 when it is not one) or a number.
    static std::uint64_t subscription_id_from_object(const QJsonObject& reply);

private:
    QVX_control_result call_route(const char* route, const QVX_control_call& call);

    const std::string m_bridge_name;
    const std::string m_bridge_token;
};

std::shared_ptr<QVX_Corvix_provider_transport> qvx_make_corvix_provider_transport(std::string bridge_name,
                                                                                  std::string bridge_token);

} // namespace qvx
