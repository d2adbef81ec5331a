#include "tests/hosted_worker/provider_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hosted_worker_test {
namespace {

TEST(hosted_worker_provider_leases, one_handle_per_lease_until_the_provider_registers_again)
{
    Provider_fixture f;
    const auto& t = f.table();
    const std::uint64_t first = f.resolve("a");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(f.resolve("a"), first);
    EXPECT_NE(f.resolve(nullptr), first);
    EXPECT_EQ(f.resolve(""), f.resolve(nullptr));
    const std::uint32_t old_generation = std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter"));

    f.group.clear();
    f.register_counter();
    ASSERT_GT(std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter")), old_generation);
    const std::uint64_t renewed = f.resolve("a");
    EXPECT_GT(renewed, first);

    qvx_provider_lease_t lease{};
    lease.struct_size = sizeof lease;
    EXPECT_EQ(t.get_provider_lease(t.context, first, &lease), 4);
    EXPECT_EQ(t.get_provider_lease(t.context, renewed, &lease), 0);
    const qvx_provider_request_t stale = route_request(first, old_generation, "poke");
    qvx_provider_response_t response{};
    response.struct_size = sizeof response;
    EXPECT_EQ(t.call_provider_action(t.context, &stale, &response), 4);
    EXPECT_EQ(response.host_code, 4u);
}

TEST(hosted_worker_provider_leases, reading_a_lease)
{
    Provider_fixture f;
    const auto& t = f.table();
    const std::uint64_t class_lease = f.resolve(nullptr);
    const std::uint64_t instance_lease = f.resolve("b");

    qvx_provider_lease_t lease{};
    lease.struct_size = sizeof lease;
    EXPECT_EQ(t.get_provider_lease(t.context, 0, &lease), 3);
    EXPECT_EQ(t.get_provider_lease(t.context, 99, &lease), 3);
    lease.struct_size = sizeof lease - 1;
    EXPECT_EQ(t.get_provider_lease(t.context, class_lease, &lease), 3);

    // A caller's larger record: only the 32 bytes of the lease are written.
    unsigned char bytes[40];
    std::memset(bytes, 0xAB, sizeof bytes);
    const std::uint32_t declared = 40;
    std::memcpy(bytes, &declared, sizeof declared);
    ASSERT_EQ(t.get_provider_lease(t.context, class_lease, reinterpret_cast<qvx_provider_lease_t*>(bytes)), 0);
    qvx_provider_lease_t class_record{};
    std::memcpy(&class_record, bytes, sizeof class_record);
    EXPECT_EQ(class_record.struct_size, 32u);
    EXPECT_EQ(class_record.lease_generation,
              std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter")));
    for (int at = 32; at < 40; ++at)
        EXPECT_EQ(bytes[at], 0xAB) << at;

    qvx_provider_lease_t instance_record{};
    instance_record.struct_size = sizeof instance_record;
    ASSERT_EQ(t.get_provider_lease(t.context, instance_lease, &instance_record), 0);
    EXPECT_EQ(instance_record.namespace_number, class_record.namespace_number);
    EXPECT_EQ(instance_record.class_number, class_record.class_number);
    EXPECT_NE(instance_record.instance_number, class_record.instance_number);
    EXPECT_NE(class_record.namespace_number, class_record.class_number);
}

TEST(hosted_worker_provider_leases, refusals)
{
    Provider_fixture f;
    const auto& t = f.table();
    std::uint64_t handle = 5;
    EXPECT_EQ(t.resolve_provider_lease(t.context, "qvx.test", "qvx.test.other", nullptr, &handle), 1);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(t.resolve_provider_lease(t.context, "qvx.elsewhere", "qvx.test.counter", nullptr, &handle), 1);
    EXPECT_EQ(t.resolve_provider_lease(t.context, "", "qvx.test.counter", nullptr, &handle), 3);
    EXPECT_EQ(t.resolve_provider_lease(t.context, "qvx.test", nullptr, nullptr, &handle), 3);

    const std::uint64_t lease = f.resolve();
    f.services->invalidate_generation();
    EXPECT_EQ(t.resolve_provider_lease(t.context, "qvx.test", "qvx.test.counter", nullptr, &handle), 4);
    qvx_provider_lease_t record{};
    record.struct_size = sizeof record;
    EXPECT_EQ(t.get_provider_lease(t.context, lease, &record), 4);
    f.services->begin_teardown();
    EXPECT_EQ(t.get_provider_lease(t.context, lease, &record), 5);
}

}
}
