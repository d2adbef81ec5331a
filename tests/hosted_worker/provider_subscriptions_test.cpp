#include "tests/hosted_worker/provider_fixture.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/hosted_worker/support/scrubbed_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace hosted_worker_test {
namespace {

struct Seen {
    qvx_provider_delivered_event_t record{};
    QByteArray event_type;
    QByteArray payload;
    bool correlation_null = false;
    QByteArray correlation_id;
};

// The plug-in's receiver: records each event and answers what `answer` gives.
struct Receiver {
    static int receive(void* instance, const qvx_provider_delivered_event_t* event)
    {
        auto* self = static_cast<Receiver*>(instance);
        Seen seen;
        seen.record = *event;
        seen.event_type = event->event_type;
        seen.payload = QByteArray(event->payload, event->payload_size);
        seen.correlation_null = !event->correlation_id;
        seen.correlation_id = event->correlation_id;
        self->seen.push_back(seen);
        return self->answer(*event);
    }

    std::function<int(const qvx_provider_delivered_event_t&)> answer = [](const auto&) { return 0; };
    std::vector<Seen> seen;
};

int subscribe(const qvx_host_services_t& t, const char* filter, std::uint64_t* id, std::uint64_t* lease,
              const char* provider_class = "qvx.test.counter")
{
    qvx_provider_subscription_t subscription{};
    subscription.struct_size = sizeof subscription;
    subscription.provider_namespace = "qvx.test";
    subscription.provider_class_id = provider_class;
    subscription.filter = reinterpret_cast<const unsigned char*>(filter);
    subscription.filter_size = std::uint32_t(std::strlen(filter));
    return t.subscribe_provider_events(t.context, &subscription, id, lease);
}

qvx::QVX_control_provider_event counter_event(const QVariantMap& payload = {})
{
    qvx::QVX_control_provider_event event;
    event.namespace_ = "qvx.test";
    event.provider_class = "qvx.test.counter";
    event.instance_id = "a";
    event.event_type = "changed";
    event.sequence = 41;
    event.payload = payload;
    return event;
}

qvx::QVX_control_provider_delivered_event delivered(std::uint64_t subscription_id)
{
    qvx::QVX_control_provider_delivered_event event;
    event.namespace_ = "qvx.test";
    event.provider_class = "qvx.test.counter";
    event.subscription_id = subscription_id;
    event.event_type = "changed";
    return event;
}

struct Subscribed : Provider_fixture {
    explicit Subscribed(bool publisher_completes = false) : Provider_fixture(publisher_completes)
    {
        services->set_provider_event_receiver(&receiver, Receiver::receive);
        EXPECT_EQ(subscribe(table(), "", &id, &lease), 0);
    }
    int deliveries_of_next_publish() { return router->publish_provider_event(counter_event()).payload.toInt(); }

    Receiver receiver;
    std::uint64_t id = 0;
    std::uint64_t lease = 0;
};

TEST(hosted_worker_provider_subscriptions, subscribing_and_removing)
{
    Provider_fixture f;
    const auto& t = f.table();
    std::uint64_t id = 9;
    std::uint64_t lease = 9;
    EXPECT_EQ(subscribe(t, "", &id, &lease), 1) << "no receiver";
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(lease, 0u);

    Receiver receiver;
    f.services->set_provider_event_receiver(&receiver, Receiver::receive);
    EXPECT_EQ(subscribe(t, "[]", &id, &lease), 3);
    EXPECT_EQ(subscribe(t, "{}", &id, &lease, "qvx.test.other"), 1);
    std::uint64_t first = 0;
    std::uint64_t first_lease = 0;
    ASSERT_EQ(subscribe(t, "", &first, &first_lease), 0);
    std::uint64_t second = 0;
    std::uint64_t second_lease = 0;
    ASSERT_EQ(subscribe(t, R"({"k":1})", &second, &second_lease), 0);
    EXPECT_NE(first, second);
    EXPECT_NE(first_lease, second_lease);
    EXPECT_NE(first_lease, f.resolve());
    qvx_provider_lease_t record{};
    record.struct_size = sizeof record;
    EXPECT_EQ(t.get_provider_lease(t.context, second_lease, &record), 0);

    EXPECT_EQ(t.unsubscribe_provider_events(t.context, first), 0);
    EXPECT_EQ(t.unsubscribe_provider_events(t.context, first), 1);
    EXPECT_EQ(t.get_provider_lease(t.context, first_lease, &record), 3) << "the subscription's lease goes with it";
    EXPECT_EQ(f.services->deliver_provider_event_from_transport(delivered(first), nullptr), 1);
    EXPECT_EQ(f.router->publish_provider_event(counter_event({{"k", 1}})).payload.toInt(), 1);
    EXPECT_EQ(receiver.seen.size(), 1u);

    f.services->begin_teardown();
    EXPECT_EQ(f.router->publish_provider_event(counter_event({{"k", 1}})).payload.toInt(), 0);
    EXPECT_EQ(t.unsubscribe_provider_events(t.context, second), 5);
}

TEST(hosted_worker_provider_subscriptions, delivered_events_carry_the_lease_numbers)
{
    Subscribed s;
    qvx_provider_lease_t lease{};
    lease.struct_size = sizeof lease;
    ASSERT_EQ(s.table().get_provider_lease(s.table().context, s.resolve("a"), &lease), 0);

    ASSERT_EQ(s.deliveries_of_next_publish(), 1);
    qvx::QVX_control_provider_event event = counter_event({{"n", 5}});
    event.correlation_id = "c-9";
    event.sequence = 0x8000000000000000ull;
    ASSERT_EQ(s.router->publish_provider_event(event).payload.toInt(), 1);
    ASSERT_EQ(s.receiver.seen.size(), 2u);
    const Seen& empty = s.receiver.seen[0];
    EXPECT_EQ(empty.record.struct_size, 80u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&empty.record) + 4, reinterpret_cast<const char*>(&lease) + 4, 28), 0);
    EXPECT_EQ(empty.record.subscription_id, s.id);
    EXPECT_EQ(empty.record.sequence, 41u);
    EXPECT_EQ(empty.payload, "{}");
    EXPECT_EQ(empty.event_type, "changed");
    EXPECT_TRUE(empty.correlation_null);
    const Seen& full = s.receiver.seen[1];
    EXPECT_EQ(full.payload, R"({"n":5})");
    EXPECT_EQ(full.correlation_id, "c-9");
    EXPECT_EQ(full.record.sequence, 0x8000000000000000ull);
}

TEST(hosted_worker_provider_subscriptions, receiver_answers_reach_the_transport)
{
    Subscribed s;
    Log_capture capture;
    const struct {
        int answer;
        int reported;
        std::uint64_t dropped;
    } cases[] = {{0, 0, 0}, {6, 6, 1}, {6, 6, 2}, {2, 7, 2}, {5, 1, 2}, {4, 4, 2}, {3, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        s.receiver.answer = [&c](const auto&) { return c.answer; };
        EXPECT_EQ(s.services->deliver_provider_event_from_transport(delivered(s.id), nullptr), c.reported);
        EXPECT_EQ(s.services->dropped_provider_event_count(), c.dropped);
    }
    // The text is read while the exception lives.
    s.receiver.answer = [](const auto&) -> int { throw Scrubbed_error("queue broke"); };
    EXPECT_EQ(s.services->deliver_provider_event_from_transport(delivered(s.id), nullptr), 7);
    EXPECT_EQ(capture.count_containing("provider event callback qvx_on_provider_event threw: queue broke"), 1);
    EXPECT_FALSE(s.services->holds_entrypoint_lock_on_this_thread());

    s.services->invalidate_generation();
    EXPECT_EQ(s.services->deliver_provider_event_from_transport(delivered(s.id), nullptr), 4);
}

TEST(hosted_worker_provider_subscriptions, removing_itself_inside_its_own_delivery)
{
    {
        SCOPED_TRACE("in-process transport");
        Subscribed s;
        int code = -1;
        s.receiver.answer = [&](const auto& event) {
            code = s.table().unsubscribe_provider_events(s.table().context, event.subscription_id);
            return 0;
        };
        EXPECT_EQ(s.deliveries_of_next_publish(), 1);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(s.transport->unsubscribe_after_delivery_count(), 1);
        EXPECT_EQ(s.transport->unsubscribe_count(), 0);
        EXPECT_EQ(s.deliveries_of_next_publish(), 0);
    }
    {
        SCOPED_TRACE("transport whose publisher completes the removal");
        Subscribed s(true);
        int code = -1;
        s.receiver.answer = [&](const auto& event) {
            code = s.table().unsubscribe_provider_events(s.table().context, event.subscription_id);
            return 0;
        };
        bool remove_after = false;
        EXPECT_EQ(s.services->deliver_provider_event_from_transport(delivered(s.id), &remove_after), 0);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(remove_after);
        EXPECT_EQ(s.transport->unsubscribe_after_delivery_count(), 0);
        EXPECT_EQ(s.transport->unsubscribe_count(), 0);
        EXPECT_EQ(s.services->deliver_provider_event_from_transport(delivered(s.id), &remove_after), 1);
        EXPECT_FALSE(remove_after);
    }
}

TEST(hosted_worker_provider_subscriptions, teardown_while_the_transport_subscribes)
{
    Provider_fixture f;
    Receiver receiver;
    f.services->set_provider_event_receiver(&receiver, Receiver::receive);
    f.transport->before_subscribe([&f] { f.services->begin_teardown(); });
    std::uint64_t id = 0;
    std::uint64_t lease = 0;
    EXPECT_EQ(subscribe(f.table(), "", &id, &lease), 5);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(lease, 0u);
    EXPECT_EQ(f.transport->unsubscribe_count(), 1);
    EXPECT_EQ(f.router->publish_provider_event(counter_event()).payload.toInt(), 0);
    EXPECT_TRUE(receiver.seen.empty());
}

}
}

#include "tests/hosted_worker/support/provider_race.h"

namespace hosted_worker_test {
namespace {

// Removing B from inside A's delivery while B's delivery waits for the plug-in on another thread must not
// wait for it: that delivery waits for this one.
TEST(hosted_worker_provider_subscriptions, removal_inside_a_delivery_leaves_other_deliveries_running)
{
    const Provider_race_result result = run_provider_race(5);
    // A removal that waited would never return; the race's watchdog gives up after 10 s.
    EXPECT_LT(result.max_return_ms, 3000.0);
    EXPECT_EQ(result.drain_skipped_logs, 5);
    EXPECT_EQ(result.late_subscribe_codes, std::vector<int>(5, 5));
    EXPECT_EQ(result.subscriptions_left, 0);
}

}
}
