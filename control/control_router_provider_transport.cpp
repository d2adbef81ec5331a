#include "control/control_router_provider_transport.h"

#include "control/control_router.h"

namespace qvx {
namespace {

QVX_control_result no_router()
{
    return QVX_control_result::failure(QVX_control_error_code::provider_unavailable,
                                       QStringLiteral("provider router is not available"), QVariant());
}

}

QVX_control_router_provider_transport::QVX_control_router_provider_transport(
    std::shared_ptr<QVX_control_router> router)
    : m_router(std::move(router))
{
}

int QVX_control_router_provider_transport::provider_class_lease_generation(const QString& class_id,
                                                                           const QString& provider_namespace)
{
    return m_router ? m_router->provider_class_lease_generation(class_id, provider_namespace) : 0;
}

QVX_control_result
QVX_control_router_provider_transport::emit_provider_event(const QVX_control_provider_event& event)
{
    return m_router ? m_router->publish_provider_event(event) : no_router();
}

QVX_control_result QVX_control_router_provider_transport::call_provider_action(const QVX_control_call& call)
{
    if (!m_router)
        return no_router();
    return m_router->call_action(call.target, call.name, call.arguments, call.request_id, call.context,
                                 call.deadline_ns_from_now);
}

QVX_control_result QVX_control_router_provider_transport::read_provider_state(const QVX_control_call& call)
{
    if (!m_router)
        return no_router();
    return m_router->read_state(call.target, call.name, call.arguments, call.request_id, call.context,
                                call.deadline_ns_from_now);
}

QVX_control_result QVX_control_router_provider_transport::enumerate_provider_instances(
    const QString&, const QVX_control_instance_page_request& request)
{
    return m_router ? m_router->enumerate_instances(request) : no_router();
}

QVX_control_result QVX_control_router_provider_transport::subscribe_provider_events(
    const QVX_control_provider_event_subscription& subscription, QVX_control_provider_event_callback callback,
    quint64* subscription_id)
{
    if (!m_router) {
        if (subscription_id)
            *subscription_id = 0;
        return no_router();
    }
    return m_router->subscribe_provider_events(subscription, std::move(callback), subscription_id);
}

QVX_control_result QVX_control_router_provider_transport::unsubscribe_provider_events(quint64 subscription_id)
{
    return m_router ? m_router->unsubscribe_provider_events(subscription_id) : no_router();
}

std::shared_ptr<Qvx_neutral_provider_transport>
qvx_make_local_provider_transport(std::shared_ptr<QVX_control_router> router)
{
    return std::make_shared<QVX_control_router_provider_transport>(std::move(router));
}

}
