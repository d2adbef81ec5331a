#include "tests/control/router_fixture.h"
#include "tests/control/thread_watchdog.h"

#include <atomic>
#include <latch>
#include <stdexcept>

using namespace qvx;
using namespace control_test;

namespace {

QVX_control_provider_event event_of(const QString& type, const QVariantMap& payload = {})
{
    QVX_control_provider_event event;
    event.namespace_ = "e";
    event.provider_class = "e.x";
    event.event_type = type;
    event.payload = payload;
    event.sequence = 9;
    return event;
}

QVX_control_provider_event_subscription subscription_to(const QString& type = {})
{
    QVX_control_provider_event_subscription subscription;
    subscription.namespace_ = "e";
    subscription.provider_class = "e.x";
    subscription.event_type = type;
    return subscription;
}

QVX_control_result accept(const QVX_control_provider_delivered_event&)
{
    return QVX_control_result::success(QVariant());
}

class control_events : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(group.register_provider_class(class_descriptor("e.x")).ok); }

    quint64 subscribe(const QString& type, QVX_control_provider_event_callback callback)
    {
        quint64 id = 0;
        const QVX_control_result result =
            router.subscribe_provider_events(subscription_to(type), callback, &id);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        EXPECT_EQ(result.payload.toULongLong(), id);
        return id;
    }

    QVX_control_result publish(const QString& type, const QVariantMap& payload = {})
    {
        return router.publish_provider_event(event_of(type, payload));
    }

    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("e");
};

}

TEST_F(control_events, deliveries_carry_the_event_and_the_current_generation)
{
    QList<QVX_control_provider_delivered_event> seen;
    const quint64 id = subscribe("changed", [&seen](const QVX_control_provider_delivered_event& event) {
        seen.append(event);
        return QVX_control_result::success(QVariant());
    });
    const QVX_control_result result = publish("changed", {{"k", 1}});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.payload.toULongLong(), 1u);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].subscription_id, id);
    EXPECT_EQ(seen[0].sequence, 9u);
    EXPECT_EQ(seen[0].lease_generation, router.provider_class_lease_generation("e.x"));
    EXPECT_NE(seen[0].lease_generation, 0);
    EXPECT_EQ(seen[0].payload.value("k").toInt(), 1);
    EXPECT_EQ(publish("other").payload.toULongLong(), 0u);
}

TEST_F(control_events, refusals)
{
    quint64 id = 77;
    QVX_control_provider_event_subscription foreign = subscription_to();
    foreign.namespace_ = "z";
    expect_failure(router.subscribe_provider_events(foreign, accept, &id), "unknown_class",
                   "provider class 'e.x' is not owned by namespace 'z'");
    EXPECT_EQ(id, 0u);
    QVX_control_provider_event_subscription stale = subscription_to();
    stale.lease_generation = router.provider_class_lease_generation("e.x") + 1;
    expect_failure(
        router.subscribe_provider_events(stale, accept), "stale_target",
        QStringLiteral("subscription target for provider class 'e.x' has stale lease generation %1")
            .arg(stale.lease_generation));
    QVX_control_provider_event stale_event = event_of("x");
    stale_event.lease_generation = stale.lease_generation;
    expect_failure(router.publish_provider_event(stale_event), "stale_target",
                   QStringLiteral("event target for provider class 'e.x' has stale lease generation %1")
                       .arg(stale.lease_generation));
    QVX_control_provider_event unknown = event_of("x");
    unknown.provider_class = "e.none";
    expect_failure(router.publish_provider_event(unknown), "unknown_class",
                   "provider class 'e.none' is not registered");
    expect_failure(router.subscribe_provider_events(subscription_to(), {}), "bad_arguments",
                   "provider event subscription is missing a handler");
}

TEST_F(control_events, subscription_limit_is_1024_active_subscriptions)
{
    std::vector<quint64> ids;
    for (int i = 0; i < 1024; ++i)
        ids.push_back(subscribe({}, accept));
    expect_failure(router.subscribe_provider_events(subscription_to(), accept), "backpressure",
                   "provider event subscription limit reached");
    ASSERT_TRUE(router.unsubscribe_provider_events(ids.front()).ok);
    EXPECT_TRUE(router.subscribe_provider_events(subscription_to(), accept).ok);
    expect_failure(router.unsubscribe_provider_events(ids.front()), "unknown_subscription",
                   QStringLiteral("provider event subscription %1 is not registered").arg(ids.front()));
}

TEST_F(control_events, first_failure_wins_and_every_callback_runs)
{
    QStringList ran;
    subscribe("x", [&ran](const QVX_control_provider_delivered_event&) {
        ran.append("own_code: first");
        QVX_control_result failure = QVX_control_result::failure("first", QVariantMap{{"d", 1}});
        failure.error_code = "own_code";
        return failure;
    });
    subscribe("x", [&ran](const QVX_control_provider_delivered_event&) -> QVX_control_result {
        ran.append("handler_failed: provider event handler threw: second");
        throw std::runtime_error("second");
    });
    subscribe("x", [&ran](const QVX_control_provider_delivered_event&) {
        ran.append("handler_failed: provider event handler failed");
        return QVX_control_result::failure(QString(), {});
    });
    subscribe("x", [&ran](const QVX_control_provider_delivered_event&) {
        ran.append("ok");
        return QVX_control_result::success(QVariant());
    });
    const QVX_control_result result = publish("x");
    ASSERT_EQ(ran.size(), 4);
    ran.removeAll("ok");
    // The table's order is unspecified; the reported failure is the one that ran first, whole.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code + ": " + result.message, ran.first());
    if (result.error_code == "own_code") {
        EXPECT_EQ(result.payload.toMap().value("d").toInt(), 1);
    }
}

TEST_F(control_events, a_subscription_made_inside_a_provider_belongs_to_that_provider)
{
    QVX_control_provider_group other = router.make_provider_group("o");
    other.register_provider_class(class_descriptor("o.x"));
    quint64 id = 0;
    other.register_action("o.x", action("watch"), [&](const QVX_control_call&) {
        return router.subscribe_provider_events(subscription_to(), accept, &id);
    });
    ASSERT_TRUE(call(router, class_target("o.x"), "watch").ok);
    EXPECT_EQ(publish("x").payload.toULongLong(), 1u);
    other.clear();
    EXPECT_EQ(publish("x").payload.toULongLong(), 0u);
    EXPECT_EQ(router.unsubscribe_provider_events(id).error_code, "unknown_subscription");
}

TEST_F(control_events, a_nested_publication_reaches_its_own_subscription_at_once)
{
    QStringList order;
    subscribe({}, [&](const QVX_control_provider_delivered_event& event) {
        order.append("in " + event.event_type);
        if (event.event_type == "outer") {
            EXPECT_EQ(publish("inner").payload.toULongLong(), 1u);
        }
        order.append("out " + event.event_type);
        return QVX_control_result::success(QVariant());
    });
    ASSERT_TRUE(publish("outer").ok);
    EXPECT_EQ(order, (QStringList{"in outer", "in inner", "out inner", "out outer"}));
}

TEST_F(control_events, unsubscribing_inside_the_own_callback_returns_at_once)
{
    quint64 id = 0;
    int calls = 0;
    id = subscribe({}, [&](const QVX_control_provider_delivered_event&) {
        ++calls;
        EXPECT_TRUE(router.unsubscribe_provider_events(id).ok);
        return QVX_control_result::success(QVariant());
    });
    int others = 0;
    subscribe({}, [&others](const QVX_control_provider_delivered_event&) {
        ++others;
        return QVX_control_result::success(QVariant());
    });
    auto published = std::async(std::launch::async, [&] { return publish("x"); });
    EXPECT_TRUE(wait_or_abort(published, "the publication").ok);
    EXPECT_EQ(publish("x").payload.toULongLong(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(others, 2);
}

TEST_F(control_events, unsubscribing_from_another_thread_waits_for_the_running_callback)
{
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> unsubscribed{false};
    bool returned_early = true;
    const quint64 id = subscribe("x", [&](const QVX_control_provider_delivered_event&) {
        entered.count_down();
        release.wait();
        returned_early = unsubscribed.load();
        return QVX_control_result::success(QVariant());
    });
    for (int i = 1; i < 1024; ++i)
        subscribe("filler", accept);
    auto published = std::async(std::launch::async, [&] { return publish("x"); });
    entered.wait();
    auto unsubscribing = std::async(std::launch::async, [&] {
        const QVX_control_result result = router.unsubscribe_provider_events(id);
        unsubscribed = true;
        return result;
    });
    // The withdrawal frees a place under the subscription limit at once; the call still waits for the
    // callback.
    wait_until_or_abort(
        [&] { return router.subscribe_provider_events(subscription_to("filler"), accept).ok; },
        "the withdrawal");
    EXPECT_FALSE(unsubscribed.load());
    release.count_down();
    EXPECT_TRUE(wait_or_abort(published, "the publication").ok);
    EXPECT_TRUE(wait_or_abort(unsubscribing, "unsubscribe").ok);
    EXPECT_FALSE(returned_early);
}

TEST_F(control_events, clear_withdraws_the_class_subscriptions)
{
    int calls = 0;
    const quint64 id = subscribe({}, [&calls](const QVX_control_provider_delivered_event&) {
        ++calls;
        return QVX_control_result::success(QVariant());
    });
    group.clear();
    EXPECT_EQ(router.unsubscribe_provider_events(id).error_code, "unknown_subscription");
    QVX_control_provider_group again = router.make_provider_group("e");
    again.register_provider_class(class_descriptor("e.x"));
    EXPECT_EQ(publish("x").payload.toULongLong(), 0u);
    EXPECT_EQ(calls, 0);
}

// Two threads whose callbacks publish into each other's held subscriptions: each nested delivery is handed
// to the holder and runs after its callback, instead of both threads waiting for each other for ever.
TEST_F(control_events, crossing_nested_publications_do_not_deadlock)
{
    std::latch both_inside(2);
    QStringList a_seen;
    QStringList b_seen;
    const auto crossing = [&](QStringList& seen, const QString& other) {
        return [&, other](const QVX_control_provider_delivered_event& event) {
            seen.append(event.event_type);
            if (event.event_type == "first") {
                both_inside.arrive_and_wait();
                EXPECT_TRUE(publish("second", {{"to", other}}).ok);
                EXPECT_EQ(seen, QStringList{"first"});
            }
            return QVX_control_result::success(QVariant());
        };
    };
    QVX_control_provider_event_subscription to_a = subscription_to();
    to_a.filter = {{"to", "a"}};
    QVX_control_provider_event_subscription to_b = subscription_to();
    to_b.filter = {{"to", "b"}};
    ASSERT_TRUE(router.subscribe_provider_events(to_a, crossing(a_seen, "b")).ok);
    ASSERT_TRUE(router.subscribe_provider_events(to_b, crossing(b_seen, "a")).ok);
    auto a = std::async(std::launch::async, [&] { return publish("first", {{"to", "a"}}); });
    auto b = std::async(std::launch::async, [&] { return publish("first", {{"to", "b"}}); });
    EXPECT_TRUE(wait_or_abort(a, "publication a").ok);
    EXPECT_TRUE(wait_or_abort(b, "publication b").ok);
    EXPECT_EQ(a_seen, (QStringList{"first", "second"}));
    EXPECT_EQ(b_seen, (QStringList{"first", "second"}));
}

// Each callback unsubscribes the subscription the other thread is delivering to.
TEST_F(control_events, crossing_unsubscribes_inside_callbacks_do_not_deadlock)
{
    std::latch both_inside(2);
    quint64 a_id = 0;
    quint64 b_id = 0;
    const auto unsubscribing = [&](const quint64& other) {
        return [&](const QVX_control_provider_delivered_event&) {
            both_inside.arrive_and_wait();
            EXPECT_TRUE(router.unsubscribe_provider_events(other).ok);
            return QVX_control_result::success(QVariant());
        };
    };
    a_id = subscribe("a", unsubscribing(b_id));
    b_id = subscribe("b", unsubscribing(a_id));
    auto a = std::async(std::launch::async, [&] { return publish("a"); });
    auto b = std::async(std::launch::async, [&] { return publish("b"); });
    EXPECT_TRUE(wait_or_abort(a, "publication a").ok);
    EXPECT_TRUE(wait_or_abort(b, "publication b").ok);
    EXPECT_EQ(publish("a").payload.toULongLong(), 0u);
    EXPECT_EQ(publish("b").payload.toULongLong(), 0u);
}
