/*
 * Exercises provider group withdrawal while callbacks of that group are running or a deferred
 * reply is pending. Most cases hold a callback open between two latches: "entered" proves it has
 * started, and "release" lets it return once the withdrawal has been seen. A lease generation of 0
 * is the sign that the class is withdrawn. Threads are joined through watchdog helpers, so a
 * deadlock ends the run instead of hanging it.
 */
#include "tests/control/router_fixture.h"
#include "tests/control/thread_watchdog.h"

#include <atomic>
#include <latch>

using namespace qvx;
using namespace control_test;

// The handler runs on the thread that calls clear(), so a clear() that waited for all running
// handlers, its own included, would never return.
TEST(control_router_threads, a_handler_that_clears_its_own_group_returns)
{
    QVX_control_router router;
    auto group = std::make_unique<QVX_control_provider_group>(router.make_provider_group("a"));
    group->register_provider_class(class_descriptor("a.x"));
    group->register_action("a.x", action("quit"), [&group](const QVX_control_call&) {
        group->clear();
        return QVX_control_result::success(QVariant());
    });
    auto done = std::async(std::launch::async, [&] { return call(router, class_target("a.x"), "quit"); });
    EXPECT_TRUE(wait_or_abort(done, "a self-clearing handler").ok);
    EXPECT_EQ(router.provider_class_lease_generation("a.x"), 0);

    // Destroying its own handle from inside the handler works the same way.
    auto destroyed = std::make_unique<QVX_control_provider_group>(router.make_provider_group("b"));
    destroyed->register_provider_class(class_descriptor("b.x"));
    destroyed->register_action("b.x", action("quit"), [&destroyed](const QVX_control_call&) {
        // The lambda holds a reference to the local unique_ptr, not to the handle itself, and uses
        // nothing of the handle after the reset.
        destroyed.reset();
        return QVX_control_result::success(QVariant());
    });
    auto gone = std::async(std::launch::async, [&] { return call(router, class_target("b.x"), "quit"); });
    EXPECT_TRUE(wait_or_abort(gone, "a handler destroying its handle").ok);
}

TEST(control_router_threads, clear_waits_for_a_handler_running_on_another_thread)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    group.register_provider_class(class_descriptor("a.x"));
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> clear_returned{false};
    // Starts as true so that the test fails if the handler never stores a value. A plain bool is
    // enough because the main thread reads it after taking the handler's future, which orders the
    // two accesses.
    bool cleared_before_handler_returned = true;
    group.register_action("a.x", action("hold"), [&](const QVX_control_call&) {
        entered.count_down();
        release.wait();
        cleared_before_handler_returned = clear_returned.load();
        return QVX_control_result::success(QVariant());
    });
    auto handler = std::async(std::launch::async, [&] { return call(router, class_target("a.x"), "hold"); });
    // Without this wait clear() could win the race, and the call would be refused before the
    // handler had started.
    entered.wait();
    auto clearer = std::async(std::launch::async, [&] {
        group.clear();
        clear_returned = true;
    });
    // The withdrawal is visible before clear() starts waiting for the handler.
    wait_until_or_abort([&] { return router.provider_class_lease_generation("a.x") == 0; }, "the withdrawal");
    // The handler is still blocked on "release" here, so clear() must still be waiting for it.
    EXPECT_FALSE(clear_returned.load());
    release.count_down();
    EXPECT_TRUE(wait_or_abort(handler, "the held handler").ok);
    wait_or_abort(clearer, "clear()");
    EXPECT_FALSE(cleared_before_handler_returned);
}

// An enumerator that finishes normally after its class is withdrawn must not have its page
// delivered; the caller gets provider_unavailable instead.
TEST(control_router_threads, clearing_during_enumeration_discards_the_page)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    group.register_provider_class(class_descriptor("a.x"));
    std::latch entered(1);
    std::latch release(1);
    group.register_instance_enumerator("a.x", [&](const QVX_control_instance_page_request&) {
        entered.count_down();
        release.wait();
        return QVX_control_instance_page();
    });
    QVX_control_instance_page_request request;
    request.provider_class = "a.x";
    auto enumeration = std::async(std::launch::async, [&] { return router.enumerate_instances(request); });
    entered.wait();
    auto clearer = std::async(std::launch::async, [&] { group.clear(); });
    wait_until_or_abort([&] { return router.provider_class_lease_generation("a.x") == 0; }, "the withdrawal");
    // Releasing before the withdrawal is visible would let the page return while the class is
    // still registered, and the enumeration could then succeed.
    release.count_down();
    expect_failure(wait_or_abort(enumeration, "the enumeration"), "provider_unavailable",
                   "provider class 'a.x' was cleared during instance enumeration");
    wait_or_abort(clearer, "clear()");
}

// An instance-scoped call first asks the enumerator whether the instance exists, so a clear can
// land between that lookup and the action handler.
TEST(control_router_threads, clearing_during_an_instance_lookup_refuses_the_call)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    group.register_provider_class(class_descriptor("a.x"));
    std::latch entered(1);
    std::latch release(1);
    group.register_instance_enumerator("a.x", [&](const QVX_control_instance_page_request&) {
        entered.count_down();
        release.wait();
        // The page does list "i", so the refusal can come from the withdrawal alone and not from a
        // missing instance.
        return listing({"i"})({});
    });
    group.register_action("a.x", action("open", QVX_control_target_scope::instance_scope), ok_handler);
    auto routed = std::async(
        std::launch::async, [&] { return call(router, qvx_control_instance_target("a.x", "i", 0), "open"); });
    entered.wait();
    auto clearer = std::async(std::launch::async, [&] { group.clear(); });
    wait_until_or_abort([&] { return router.provider_class_lease_generation("a.x") == 0; }, "the withdrawal");
    release.count_down();
    expect_failure(wait_or_abort(routed, "the instance call"), "provider_unavailable",
                   "provider class 'a.x' was cleared while validating instance 'i'");
    wait_or_abort(clearer, "clear()");
}

// A deferred reply completed on one thread while its group is cleared on another reaches its caller once.
TEST(control_router_threads, completion_racing_clear_delivers_once)
{
    // The winner of the race varies with scheduling, so the round is repeated with a fresh router
    // and group to reach both orders.
    for (int round = 0; round < 200; ++round) {
        QVX_control_router router;
        QVX_control_provider_group group = router.make_provider_group("a");
        group.register_provider_class(class_descriptor("a.x"));
        // Filled by the handler during call_action_async. The completer dereferences it without a
        // check, so the handler must have run by the time that call returns.
        std::shared_ptr<QVX_control_deferred_reply> held;
        group.register_async_action(
            "a.x", action("later"),
            [&held](const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply> reply) {
                held = std::move(reply);
            });
        // Atomic because the callback may run on the completing thread or on the clearing thread.
        std::atomic<int> deliveries{0};
        ASSERT_TRUE(router.call_action_async(class_target("a.x"), "later", {}, {}, {}, 60'000'000'000ULL,
                                             [&deliveries](QVX_control_result) { ++deliveries; }));
        // Both threads block until the second one arrives, which makes complete() and clear()
        // start as close together as possible.
        std::latch start(2);
        auto completer = std::async(std::launch::async, [&] {
            start.arrive_and_wait();
            held->complete(QVX_control_result::success(1));
        });
        auto clearer = std::async(std::launch::async, [&] {
            start.arrive_and_wait();
            group.clear();
        });
        wait_or_abort(completer, "complete()");
        wait_or_abort(clearer, "clear()");
        // Read after both threads have finished: 0 would mean a lost reply, and 2 a reply
        // delivered by both sides.
        EXPECT_EQ(deliveries.load(), 1);
    }
}
