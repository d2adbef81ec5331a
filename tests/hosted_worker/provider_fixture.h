#pragma once

#include "control/control_router.h"
#include "control/control_router_provider_transport.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"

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

// Host services with a complete identity over a router whose namespace "qvx.test" serves the class
// "qvx.test.counter": class action "echo" (answers its request id and arguments), class state "value" (answers
// 7), instance action "poke", a class action "fail" answering the failure its "code" argument names, and the
// instances "a" and "b".
struct Provider_fixture {
    explicit Provider_fixture(bool publisher_completes = false);

    const qvx_host_services_t& table() const { return *services->host_services(); }
    void register_counter();
    std::uint64_t resolve(const char* instance = nullptr);

    std::shared_ptr<qvx::QVX_control_router> router = std::make_shared<qvx::QVX_control_router>();
    std::shared_ptr<Recording_provider_transport> transport;
    qvx::QVX_control_provider_group group;
    std::unique_ptr<qvx::Qvx_neutral_worker_host_services> services;
};

// A request that passes every check for the lease: generation 1, deadline one second, payload `payload`.
qvx_provider_request_t route_request(std::uint64_t lease_handle, std::uint32_t generation, const char* name,
                                     const char* payload = "{}");

}
