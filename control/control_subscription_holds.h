#pragma once

#include "control/control_router_state.h"

namespace qvx::remote_control_internal {

enum class Delivery_hold : int { taken, handed_over, withdrawn };

// Holds a subscription for one delivery on this thread. A thread already inside a delivery never waits for
// another thread's hold: it hands the delivery to that holder, which runs it after its own callback.
Delivery_hold take_delivery_hold(const std::shared_ptr<QVX_control_router_state>& state,
                                 const std::shared_ptr<QVX_control_provider_subscription_entry>& entry,
                                 const std::function<void()>& delivery);
// Runs deliveries handed over meanwhile, then releases; the last hold of a withdrawn subscription removes it.
void release_delivery_hold(const std::shared_ptr<QVX_control_router_state>& state,
                           const std::shared_ptr<QVX_control_provider_subscription_entry>& entry);

// Marks the group's subscriptions inactive and uncounted; the caller holds the router lock.
QList<std::shared_ptr<QVX_control_provider_subscription_entry>>
withdraw_group_subscriptions_locked(QVX_control_router_state& state,
                                    const QVX_control_provider_group_state& group);
// Stops new deliveries and waits for the running one, except inside a delivery, where it never waits.
void drain_subscription(const std::shared_ptr<QVX_control_router_state>& state,
                        const std::shared_ptr<QVX_control_provider_subscription_entry>& entry);
void drain_subscriptions(const std::shared_ptr<QVX_control_router_state>& state,
                         const QList<std::shared_ptr<QVX_control_provider_subscription_entry>>& entries);

}
