#include "tests/hosted_worker/provider_fixture.h"

#include "tests/hosted_worker/support/service_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace hosted_worker_test {

using namespace qvx;

Recording_provider_transport::Recording_provider_transport(std::shared_ptr<QVX_control_router> router,
                                                           bool publisher_completes)
    : local(qvx_make_local_provider_transport(std::move(router))), publisher_completes(publisher_completes)
{
}

int Recording_provider_transport::provider_class_lease_generation(const QString& class_id,
                                                                   const QString& provider_namespace)
{
    return local->provider_class_lease_generation(class_id, provider_namespace);
}

QVX_control_result Recording_provider_transport::emit_provider_event(const QVX_control_provider_event& event)
{
    return local->emit_provider_event(event);
}

QVX_control_result Recording_provider_transport::call_provider_action(const QVX_control_call& given)
{
    {
        std::lock_guard lock(mutex);
        if (throwing)
            throw std::runtime_error("transport failed");
        call = given;
    }
    return local->call_provider_action(given);
}

QVX_control_result Recording_provider_transport::read_provider_state(const QVX_control_call& given)
{
    {
        std::lock_guard lock(mutex);
        call = given;
    }
    return local->read_provider_state(given);
}

QVX_control_result Recording_provider_transport::enumerate_provider_instances(
    const QString& provider_namespace, const QVX_control_instance_page_request& request)
{
    {
        std::lock_guard lock(mutex);
        page = request;
    }
    return local->enumerate_provider_instances(provider_namespace, request);
}

QVX_control_result Recording_provider_transport::subscribe_provider_events(
    const QVX_control_provider_event_subscription& subscription, QVX_control_provider_event_callback callback,
    quint64* subscription_id)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex);
        hook = subscribe_hook;
    }
    if (hook)
        hook();
    return local->subscribe_provider_events(subscription, std::move(callback), subscription_id);
}

QVX_control_result Recording_provider_transport::unsubscribe_provider_events(quint64 subscription_id)
{
    {
        std::lock_guard lock(mutex);
        ++unsubscribes;
    }
    return local->unsubscribe_provider_events(subscription_id);
}

QVX_control_result Recording_provider_transport::unsubscribe_provider_events_after_delivery(quint64 subscription_id)
{
    {
        std::lock_guard lock(mutex);
        ++unsubscribes_after_delivery;
    }
    return local->unsubscribe_provider_events_after_delivery(subscription_id);
}

QVX_control_call Recording_provider_transport::last_call() const
{
    std::lock_guard lock(mutex);
    return call;
}

QVX_control_instance_page_request Recording_provider_transport::last_page() const
{
    std::lock_guard lock(mutex);
    return page;
}

void Recording_provider_transport::throw_on_calls(bool enabled)
{
    std::lock_guard lock(mutex);
    throwing = enabled;
}

void Recording_provider_transport::before_subscribe(std::function<void()> hook)
{
    std::lock_guard lock(mutex);
    subscribe_hook = std::move(hook);
}

int Recording_provider_transport::unsubscribe_count() const
{
    std::lock_guard lock(mutex);
    return unsubscribes;
}

int Recording_provider_transport::unsubscribe_after_delivery_count() const
{
    std::lock_guard lock(mutex);
    return unsubscribes_after_delivery;
}

Provider_fixture::Provider_fixture(bool publisher_completes)
    : transport(std::make_shared<Recording_provider_transport>(router, publisher_completes))
{
    register_counter();
    Qvx_neutral_worker_host_services_config config = full_services_config();
    config.provider_transport = transport;
    services = std::make_unique<Qvx_neutral_worker_host_services>(std::move(config));
}

void Provider_fixture::register_counter()
{
    group = router->make_provider_group(QStringLiteral("qvx.test"));
    group.provider_class(QStringLiteral("qvx.test.counter"))
        .class_action(QStringLiteral("echo"), {},
                      [](const QVX_control_call& call) {
                          return QVX_control_result::success(
                              QVariantMap{{QStringLiteral("request"), call.request_id},
                                          {QStringLiteral("arguments"), call.arguments}});
                      })
        .class_action(QStringLiteral("fail"), {},
                      [](const QVX_control_call& call) {
                          QVX_control_result failure =
                              QVX_control_result::failure(QStringLiteral("counter refused"), QVariant());
                          failure.error_code = call.arguments.value(QStringLiteral("code")).toString();
                          return failure;
                      })
        .class_state(QStringLiteral("value"), {},
                     [](const QVX_control_call&) { return QVX_control_result::success(7); })
        .instance_action(QStringLiteral("poke"), {},
                         [](const QVX_control_call& call) { return QVX_control_result::success(call.target.instance_id); })
        .enumerate_instances([](const QVX_control_instance_page_request&) {
            QVX_control_instance_page page;
            page.instances.append({QStringLiteral("a"), {}, {}, {}, {}});
            page.instances.append({QStringLiteral("b"), {}, {}, {}, {}});
            return page;
        });
}

std::uint64_t Provider_fixture::resolve(const char* instance)
{
    std::uint64_t handle = 0;
    EXPECT_EQ(table().resolve_provider_lease(table().context, "qvx.test", "qvx.test.counter", instance, &handle), 0);
    return handle;
}

qvx_provider_request_t route_request(std::uint64_t lease_handle, std::uint32_t generation, const char* name,
                                     const char* payload)
{
    qvx_provider_request_t request{};
    request.struct_size = sizeof request;
    request.lease_handle = lease_handle;
    request.lease_generation = generation;
    request.name = name;
    request.payload = reinterpret_cast<const unsigned char*>(payload);
    request.payload_size = std::uint32_t(std::strlen(payload));
    request.deadline_ns_from_now = 1000000000;
    return request;
}

}
