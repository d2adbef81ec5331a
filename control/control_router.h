#pragma once

#include "control/control_provider_group.h"

namespace qvx {

// A handle on the shared router state: groups and routes in flight keep the state alive after it is gone.
class QVX_control_router {
public:
    QVX_control_router();

    QVX_control_provider_group make_provider_group(const QString& provider_namespace);
    QVX_control_provider_group mount_forwarded_provider(const QString& provider_namespace,
                                                        QVX_control_forwarded_provider_export provider_export,
                                                        QVX_control_forwarded_provider_callbacks callbacks);
    int provider_class_lease_generation(const QString& class_id) const;
    int provider_class_lease_generation(const QString& class_id, const QString& provider_namespace) const;

    QVX_control_result call_action(const QVX_control_target& target, const QString& name,
                                   const QVariantMap& arguments, const QString& request_id,
                                   const QVX_control_call_context& context,
                                   quint64 deadline_ns_from_now) const;
    QVX_control_result read_state(const QVX_control_target& target, const QString& name,
                                  const QVariantMap& arguments, const QString& request_id,
                                  const QVX_control_call_context& context,
                                  quint64 deadline_ns_from_now) const;
    std::shared_ptr<QVX_control_deferred_reply>
    call_action_async(const QVX_control_target& target, const QString& name, const QVariantMap& arguments,
                      const QString& request_id, const QVX_control_call_context& context,
                      quint64 deadline_ns_from_now, QVX_control_completion completion) const;

    QVX_control_result enumerate_instances(const QVX_control_instance_page_request& request) const;

    QVX_control_result subscribe_provider_events(const QVX_control_provider_event_subscription& subscription,
                                                 QVX_control_provider_event_callback callback,
                                                 quint64* subscription_id = nullptr) const;
    QVX_control_result unsubscribe_provider_events(quint64 subscription_id) const;
    QVX_control_result publish_provider_event(const QVX_control_provider_event& event) const;
    // The hook runs once after the deliveries are collected and the lock released, before the first one.
    QVX_control_result publish_provider_event_impl(const QVX_control_provider_event& event,
                                                   const std::function<void()>& hook) const;

    QVariantMap discover() const;
    // The hook runs once after the snapshot is taken and the lock released.
    QVariantMap discover_impl(const std::function<void()>& hook) const;

private:
    QVX_control_provider_group make_group(const QString& provider_namespace, const QString& mode,
                                          const QVX_control_forwarded_provider_export* provider_export,
                                          const QVX_control_forwarded_provider_callbacks* callbacks);

    std::shared_ptr<QVX_control_router_state> m_state;
};

}
