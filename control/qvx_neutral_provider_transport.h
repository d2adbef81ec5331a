/*
 * Abstract interface that turns leases, events, actions, state reads, instance listing and
 * subscriptions into virtual calls, leaving the route to the implementation. Deferred
 * unsubscribing is the one optional part, with defaults that fall back to the plain call.
 */
#pragma once

#include "control/control_event_rules.h"

namespace qvx {

// How a plug-in's host reaches provider routes, whether the router is in this process or behind a bridge.
class Qvx_neutral_provider_transport {
public:
    virtual ~Qvx_neutral_provider_transport() = default;

    virtual int provider_class_lease_generation(const QString& class_id,
                                                const QString& provider_namespace) = 0;
    virtual QVX_control_result emit_provider_event(const QVX_control_provider_event& event) = 0;
    virtual QVX_control_result call_provider_action(const QVX_control_call& call) = 0;
    virtual QVX_control_result read_provider_state(const QVX_control_call& call) = 0;
    virtual QVX_control_result
    enumerate_provider_instances(const QString& provider_namespace,
                                 const QVX_control_instance_page_request& request) = 0;
    // Success or failure comes back as the result, while the id goes out through the pointer; that
    // id is what the unsubscribe calls take.
    virtual QVX_control_result
    subscribe_provider_events(const QVX_control_provider_event_subscription& subscription,
                              QVX_control_provider_event_callback callback, quint64* subscription_id) = 0;
    virtual QVX_control_result unsubscribe_provider_events(quint64 subscription_id) = 0;

    // Unless overridden, this is an immediate unsubscribe with no waiting for a delivery added.
    virtual QVX_control_result unsubscribe_provider_events_after_delivery(quint64 subscription_id)
    {
        return unsubscribe_provider_events(subscription_id);
    }
    // The default answer fits the fallback above; an implementation that overrides one should
    // consider the other.
    virtual bool completes_unsubscribe_after_delivery_in_publisher() const { return false; }
};

}
