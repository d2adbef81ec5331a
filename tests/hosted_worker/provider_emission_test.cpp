#include "tests/hosted_worker/provider_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hosted_worker_test {
namespace {

qvx_provider_event_t event_of(const qvx_provider_lease_t& lease, const char* payload)
{
    qvx_provider_event_t event{};
    std::memcpy(&event, &lease, sizeof lease);
    event.struct_size = sizeof event;
    event.payload = reinterpret_cast<const unsigned char*>(payload);
    event.payload_size = payload ? std::uint32_t(std::strlen(payload)) : 0;
    return event;
}

TEST(hosted_worker_provider_emission, an_event_addressed_by_its_lease_reaches_subscribers)
{
    Provider_fixture f;
    const auto& t = f.table();
    std::vector<qvx::QVX_control_provider_delivered_event> seen;
    qvx::QVX_control_provider_event_subscription subscription;
    subscription.namespace_ = "qvx.test";
    subscription.provider_class = "qvx.test.counter";
    ASSERT_TRUE(f.router
                    ->subscribe_provider_events(subscription,
                                                [&seen](const qvx::QVX_control_provider_delivered_event& event) {
                                                    seen.push_back(event);
                                                    return qvx::QVX_control_result::success(QVariant());
                                                })
                    .ok);

    qvx_provider_lease_t lease{};
    lease.struct_size = sizeof lease;
    ASSERT_EQ(t.get_provider_lease(t.context, f.resolve("a"), &lease), 0);
    qvx_provider_event_t event = event_of(lease, R"({"count":3})");
    event.sequence = 0xFFFFFFFF00000001ull;
    event.event_type = "changed";
    event.correlation_id = "c-1";
    ASSERT_EQ(t.emit_provider_event(t.context, &event), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sequence, 0xFFFFFFFF00000001ull);
    EXPECT_EQ(seen[0].instance_id, "a");
    EXPECT_EQ(seen[0].event_type, "changed");
    EXPECT_EQ(seen[0].correlation_id, "c-1");
    EXPECT_EQ(seen[0].payload.value("count").toInt(), 3);

    qvx_provider_event_t empty = event_of(lease, nullptr);
    empty.event_type = "changed";
    EXPECT_EQ(t.emit_provider_event(t.context, &empty), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].payload.isEmpty());
}

TEST(hosted_worker_provider_emission, refusals)
{
    Provider_fixture f;
    const auto& t = f.table();
    qvx_provider_lease_t lease{};
    lease.struct_size = sizeof lease;
    ASSERT_EQ(t.get_provider_lease(t.context, f.resolve(), &lease), 0);

    const qvx_provider_event_t accepted = event_of(lease, "{}");
    qvx_provider_event_t off_by_one = accepted;
    off_by_one.lease_generation += 1;
    EXPECT_EQ(t.emit_provider_event(t.context, &off_by_one), 3);
    qvx_provider_event_t other_instance = accepted;
    other_instance.instance_number += 1;
    EXPECT_EQ(t.emit_provider_event(t.context, &other_instance), 3);
    EXPECT_EQ(t.emit_provider_event(t.context, nullptr), 3);
    qvx_provider_event_t array = event_of(lease, "[1]");
    EXPECT_EQ(t.emit_provider_event(t.context, &array), 3);
    qvx_provider_event_t missing = event_of(lease, nullptr);
    missing.payload_size = 2;
    EXPECT_EQ(t.emit_provider_event(t.context, &missing), 3);
    qvx_provider_event_t short_record = accepted;
    short_record.struct_size = sizeof short_record - 1;
    EXPECT_EQ(t.emit_provider_event(t.context, &short_record), 3);

    // The receiving router validates the event: an event type that is not a control name is its refusal.
    qvx_provider_event_t bad_type = accepted;
    bad_type.event_type = "not a name!";
    EXPECT_EQ(t.emit_provider_event(t.context, &bad_type), 3);
}

}
}
