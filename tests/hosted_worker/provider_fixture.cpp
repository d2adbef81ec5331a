#include "tests/hosted_worker/provider_fixture.h"

#include "tests/hosted_worker/support/service_calls.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hosted_worker_test {

using namespace qvx;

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
