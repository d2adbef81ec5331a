/*
 * Supplies ready arguments for calling the host services table directly. The configuration turns
 * on wakes, provider forwarding and events, and the list pairs each function's name with a lambda
 * that calls it through a given table and context. A test can walk the list and compare the
 * returned codes; values written to out parameters are dropped.
 */
#include "tests/hosted_worker/support/service_calls.h"

#include "control/control_router_provider_transport.h"
#include "tests/hosted_worker/support/fake_event_transport.h"

namespace hosted_worker_test {

namespace {

const unsigned char payload[] = "{}";
// The array holds three bytes with its closing zero; only the two of the JSON text are sent.
constexpr unsigned int payload_size = 2;

void ignore_credit(void*, int) {}

qvx_provider_request_t valid_request()
{
    // Zeroed first, so the fields not set below are null or 0. struct_size carries the size of the
    // struct as compiled here. The deadline of 1000000000 ns is one second.
    qvx_provider_request_t request{};
    request.struct_size = sizeof request;
    request.lease_handle = 1;
    request.lease_generation = 1;
    request.name = "refresh";
    request.deadline_ns_from_now = 1000000000;
    return request;
}

// Three table functions share this signature, so one helper serves action, state and instance
// calls. The response is local and is gone when the code is returned.
int call_route(int (*route)(void*, const qvx_provider_request_t*, qvx_provider_response_t*), void* context)
{
    const qvx_provider_request_t request = valid_request();
    qvx_provider_response_t response{};
    response.struct_size = sizeof response;
    return route(context, &request, &response);
}

}

qvx::Qvx_neutral_worker_host_services_config full_services_config()
{
    qvx::Qvx_neutral_worker_host_services_config config;
    config.wake_enabled = true;
    config.provider_forwarding_enabled = true;
    config.provider_transport = qvx::qvx_make_local_provider_transport(nullptr);
    // A new one for each configuration, so two configurations do not share a transport object.
    config.event_transport = std::make_shared<Fake_event_transport>();
    config.package_id = QStringLiteral("qvx.test.worker");
    config.family_id = QStringLiteral("qvx.test");
    config.session_id = QStringLiteral("7");
    config.worker_generation = 3;
    return config;
}

const std::vector<Service_call>& service_calls()
{
    // Built once, on first use, and handed out by reference afterwards. The lambdas capture
    // nothing, which lets them convert to plain function pointers; the table and the context come
    // in as arguments.
    static const std::vector<Service_call> calls = {
        {"log", [](const qvx_host_services_t& t, void* c) { return t.log(c, 1, "hello"); }},
        {"request_wake_after", [](const qvx_host_services_t& t, void* c) { return t.request_wake_after(c, 1000, 1); }},
        {"cancel_wake", [](const qvx_host_services_t& t, void* c) { return t.cancel_wake(c, 1); }},
        {"resolve_provider_lease",
         [](const qvx_host_services_t& t, void* c) {
             uint64_t handle = 0;
             return t.resolve_provider_lease(c, "qvx.test", "counter", nullptr, &handle);
         }},
        {"get_provider_lease",
         [](const qvx_host_services_t& t, void* c) {
             qvx_provider_lease_t lease{};
             lease.struct_size = sizeof lease;
             return t.get_provider_lease(c, 1, &lease);
         }},
        {"emit_provider_event",
         [](const qvx_host_services_t& t, void* c) {
             qvx_provider_event_t event{};
             event.struct_size = sizeof event;
             event.lease_generation = 1;
             event.payload = payload;
             event.payload_size = payload_size;
             return t.emit_provider_event(c, &event);
         }},
        {"call_provider_action", [](const qvx_host_services_t& t, void* c) { return call_route(t.call_provider_action, c); }},
        {"read_provider_state", [](const qvx_host_services_t& t, void* c) { return call_route(t.read_provider_state, c); }},
        {"enumerate_provider_instances",
         [](const qvx_host_services_t& t, void* c) { return call_route(t.enumerate_provider_instances, c); }},
        {"subscribe_provider_events",
         [](const qvx_host_services_t& t, void* c) {
             // Both numbers go to locals, so a caller that wants to remove this subscription later
             // cannot learn its id from here.
             qvx_provider_subscription_t subscription{};
             subscription.struct_size = sizeof subscription;
             subscription.provider_namespace = "qvx.test";
             subscription.provider_class_id = "counter";
             uint64_t id = 0;
             uint64_t lease = 0;
             return t.subscribe_provider_events(c, &subscription, &id, &lease);
         }},
        {"unsubscribe_provider_events",
         [](const qvx_host_services_t& t, void* c) { return t.unsubscribe_provider_events(c, 1); }},
        {"emit_event_json",
         [](const qvx_host_services_t& t, void* c) {
             return t.emit_event_json(c, "worker", "status", 0, 1.5, payload, payload_size);
         }},
        {"emit_event_binary",
         [](const qvx_host_services_t& t, void* c) {
             return t.emit_event_binary(c, "worker", "frames", 1, 2.5, payload, payload_size);
         }},
        {"request_event_binary_credit",
         [](const qvx_host_services_t& t, void* c) {
             // Passes a callback that does nothing, so credit may be granted during the call
             // without effect.
             return t.request_event_binary_credit(c, 4096, ignore_credit, nullptr);
         }},
    };
    return calls;
}

}
