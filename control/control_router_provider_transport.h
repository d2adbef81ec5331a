#pragma once

#include "control/qvx_neutral_provider_transport.h"

#include <memory>

namespace qvx {

class QVX_control_router;

// The transport of plug-ins loaded in this process: every operation goes straight to the router.
class QVX_control_router_provider_transport : public Qvx_neutral_provider_transport {
public:
    explicit QVX_control_router_provider_transport(std::shared_ptr<QVX_control_router> router);

    int provider_class_lease_generation(const QString& class_id, const QString& provider_namespace) override;
    QVX_control_result emit_provider_event(const QVX_control_provider_event& event) override;
    QVX_control_result call_provider_action(const QVX_control_call& call) override;
    QVX_control_result read_provider_state(const QVX_control_call& call) override;
    QVX_control_result
    enumerate_provider_instances(const QString& provider_namespace,
                                 const QVX_control_instance_page_request& request) override;
    QVX_control_result subscribe_provider_events(const QVX_control_provider_event_subscription& subscription,
                                                 QVX_control_provider_event_callback callback,
                                                 quint64* subscription_id) override;
    QVX_control_result unsubscribe_provider_events(quint64 subscription_id) override;

private:
    std::shared_ptr<QVX_control_router> m_router;
};

std::shared_ptr<Qvx_neutral_provider_transport>
qvx_make_local_provider_transport(std::shared_ptr<QVX_control_router> router);

}
