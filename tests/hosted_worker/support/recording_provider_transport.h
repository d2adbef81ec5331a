#pragma once

#include "control/control_router.h"
#include "control/qvx_neutral_provider_transport.h"

#include <functional>
#include <memory>
#include <mutex>

namespace hosted_worker_test {

// The local transport over a router, keeping the last call and page request it forwarded, counting removals,
// throwing when told to; `publisher_completes` makes it answer as the corvix transport does, whose publisher
// removes a subscription after the delivery that asked for it.
class Recording_provider_transport : public qvx::Qvx_neutral_provider_transport {
public:
    explicit Recording_provider_transport(std::shared_ptr<qvx::QVX_control_router> router,
                                          bool publisher_completes = false);

    int provider_class_lease_generation(const QString& class_id, const QString& provider_namespace) override;
    qvx::QVX_control_result emit_provider_event(const qvx::QVX_control_provider_event& event) override;
    qvx::QVX_control_result call_provider_action(const qvx::QVX_control_call& call) override;
    qvx::QVX_control_result read_provider_state(const qvx::QVX_control_call& call) override;
    qvx::QVX_control_result enumerate_provider_instances(const QString& provider_namespace,
                                                         const qvx::QVX_control_instance_page_request& request) override;
    qvx::QVX_control_result subscribe_provider_events(const qvx::QVX_control_provider_event_subscription& subscription,
                                                      qvx::QVX_control_provider_event_callback callback,
                                                      quint64* subscription_id) override;
    qvx::QVX_control_result unsubscribe_provider_events(quint64 subscription_id) override;
    qvx::QVX_control_result unsubscribe_provider_events_after_delivery(quint64 subscription_id) override;
    bool completes_unsubscribe_after_delivery_in_publisher() const override { return publisher_completes; }

    qvx::QVX_control_call last_call() const;
    qvx::QVX_control_instance_page_request last_page() const;
    void throw_on_calls(bool enabled);
    // Runs inside each subscribe before the router takes the subscription.
    void before_subscribe(std::function<void()> hook);
    int unsubscribe_count() const;
    int unsubscribe_after_delivery_count() const;

private:
    std::shared_ptr<qvx::Qvx_neutral_provider_transport> local;
    const bool publisher_completes;
    std::function<void()> subscribe_hook;
    int unsubscribes = 0;
    int unsubscribes_after_delivery = 0;
    mutable std::mutex mutex;
    qvx::QVX_control_call call;
    qvx::QVX_control_instance_page_request page;
    bool throwing = false;
};

}
