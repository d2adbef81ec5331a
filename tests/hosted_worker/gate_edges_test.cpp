/*
 * Tests a gate that admits calls meant for an owner thread and runs a drained action once it is
 * closed and the last call is released. A call passes through admit, commit_dispatch and release;
 * close ends admission, while close_for_owner_drain also reserves the action for
 * wait_until_drained on the owner. The table takes these steps in different orders, and the
 * parameterised test then checks that the action ran once and on which thread. The tests after it
 * use gated_blocking_call and the destructor, with promises and counters fixing the order between
 * threads.
 */
#include "tests/hosted_worker/gate_fixture.h"
#include "tests/hosted_worker/support/gated_blocking_call.h"

#include <gtest/gtest.h>

#include <thread>

namespace hosted_worker_test {
namespace {

using Counters = qvx::Owner_thread_call_gate::Counters;

// The thread expected to run the drained action.
enum class Role { test_thread, helper_thread, owner_thread };

// run is a plain function pointer, so a case's lambda captures nothing and gets its fixture as a
// parameter. With empty_action set, runner is not looked at.
struct Edge_case {
    const char* name;
    Role runner;
    bool empty_action;
    // Drives the gate; sets helper to the id of any helper thread it used.
    void (*run)(Gate_fixture& fixture, std::thread::id& helper);
};

// A call leaves admitted_calls with its release. It leaves undispatched_calls with
// commit_dispatch, or with release(false) if it was never committed.
void expect_counters(const qvx::Owner_thread_call_gate& gate, int admitted, int undispatched)
{
    const Counters counters = gate.counters();
    EXPECT_EQ(counters.admitted_calls, admitted);
    EXPECT_EQ(counters.undispatched_calls, undispatched);
}

// Runs the function on a helper thread of its own and waits for it.
template <typename Function> void on_helper(std::thread::id& helper, Function function)
{
    // The thread stores its own id, and the join lets the caller read it without a lock.
    std::thread thread([&] {
        helper = std::this_thread::get_id();
        function();
    });
    thread.join();
}

const Edge_case edge_cases[] = {
    {"admit_after_close_counts_nothing", Role::test_thread, false,
     [](Gate_fixture& f, std::thread::id&) {
         // close returns true when it ran the action itself, as it can here with no call open.
         EXPECT_TRUE(f.gate->close());
         EXPECT_EQ(f.gate->admit(), nullptr);
         expect_counters(*f.gate, 0, 0);
         EXPECT_TRUE(f.gate->is_closed());
     }},
    {"release_after_close_runs_action_on_releasing_thread", Role::helper_thread, false,
     [](Gate_fixture& f, std::thread::id& helper) {
         ASSERT_EQ(f.gate->admit(), f.owner.get());
         f.gate->commit_dispatch();
         // One call is still open, so close returns false and leaves the action to the last
         // release.
         EXPECT_FALSE(f.gate->close());
         EXPECT_EQ(f.action_runs(), 0);
         on_helper(helper, [&] { f.gate->release(true); });
         expect_counters(*f.gate, 0, 0);
     }},
    {"abandoned_call_released_after_close", Role::helper_thread, false,
     [](Gate_fixture& f, std::thread::id& helper) {
         ASSERT_NE(f.gate->admit(), nullptr);
         EXPECT_FALSE(f.gate->close());
         // The call was admitted but never committed, so this release has to take it off both
         // counters.
         on_helper(helper, [&] { f.gate->release(false); });
         expect_counters(*f.gate, 0, 0);
     }},
    {"close_on_empty_gate_runs_action_once", Role::test_thread, false,
     [](Gate_fixture& f, std::thread::id&) {
         EXPECT_TRUE(f.gate->close());
         // False, because the action has already run.
         EXPECT_FALSE(f.gate->close());
     }},
    {"owner_drain_keeps_action_from_releasing_thread", Role::owner_thread, false,
     [](Gate_fixture& f, std::thread::id& helper) {
         ASSERT_NE(f.gate->admit(), nullptr);
         f.gate->commit_dispatch();
         // The action is now reserved for the owner: the last release on the helper leaves it
         // alone, and wait_until_drained runs it and returns true.
         f.gate->close_for_owner_drain();
         on_helper(helper, [&] { f.gate->release(true); });
         EXPECT_EQ(f.action_runs(), 0);
         EXPECT_TRUE(f.on_owner([&] { return f.gate->wait_until_drained(); }));
     }},
    {"owner_drain_after_action_ran_returns_false", Role::test_thread, false,
     [](Gate_fixture& f, std::thread::id&) {
         EXPECT_TRUE(f.gate->close());
         f.gate->close_for_owner_drain();
         // The action ran in close, so the owner has nothing left to run.
         EXPECT_FALSE(f.on_owner([&] { return f.gate->wait_until_drained(); }));
     }},
    {"close_cancels_owner_reservation", Role::test_thread, false,
     [](Gate_fixture& f, std::thread::id&) {
         // No call is open, yet the action is held back for the owner until the plain close drops
         // the reservation and runs it on this thread.
         f.gate->close_for_owner_drain();
         EXPECT_EQ(f.action_runs(), 0);
         EXPECT_TRUE(f.gate->close());
     }},
    {"close_cancels_owner_reservation_for_last_release", Role::helper_thread, false,
     [](Gate_fixture& f, std::thread::id& helper) {
         ASSERT_NE(f.gate->admit(), nullptr);
         f.gate->commit_dispatch();
         f.gate->close_for_owner_drain();
         // False because a call is open, but the reservation is gone, so the helper's release runs
         // the action.
         EXPECT_FALSE(f.gate->close());
         on_helper(helper, [&] { f.gate->release(true); });
     }},
    {"drain_of_open_gate_waits_for_another_thread_to_close", Role::helper_thread, false,
     [](Gate_fixture& f, std::thread::id& helper) {
         auto drained = f.start_on_owner([&] { return f.gate->wait_until_drained(); });
         // An open gate without calls does not count as drained; no result within 50 ms is taken
         // as blocking.
         EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
         on_helper(helper, [&] { EXPECT_TRUE(f.gate->close()); });
         // False, since the close on the helper ran the action.
         EXPECT_FALSE(wait_or_abort(drained, "the drain after close"));
     }},
    {"empty_action_still_ends_owner_drain", Role::owner_thread, true,
     [](Gate_fixture& f, std::thread::id&) {
         f.gate->close_for_owner_drain();
         // True tells that the owner did the drain, even though there was no action to run.
         EXPECT_TRUE(f.on_owner([&] { return f.gate->wait_until_drained(); }));
     }},
};

// Named in test listings by its case name.
void PrintTo(const Edge_case& edge, std::ostream* out)
{
    *out << edge.name;
}

class hosted_worker_gate_edges : public ::testing::TestWithParam<Edge_case> {};

TEST_P(hosted_worker_gate_edges, action_runs_once_on_the_expected_thread)
{
    const Edge_case& edge = GetParam();
    Gate_fixture fixture(edge.empty_action);
    std::thread::id helper;
    // An ASSERT that fails inside a case leaves only its lambda, so the checks below still run.
    edge.run(fixture, helper);
    if (edge.empty_action)
        return;
    EXPECT_EQ(fixture.action_runs(), 1);
    switch (edge.runner) {
    case Role::test_thread:
        EXPECT_EQ(fixture.action_thread(), std::this_thread::get_id());
        break;
    case Role::helper_thread:
        EXPECT_EQ(fixture.action_thread(), helper);
        break;
    case Role::owner_thread:
        EXPECT_EQ(fixture.action_thread(), fixture.owner_id);
        break;
    }
}

// GoogleTest wants these names unique and made of letters, digits and underscores, so the names in
// the table have to keep to that.
INSTANTIATE_TEST_SUITE_P(cases, hosted_worker_gate_edges, ::testing::ValuesIn(edge_cases),
                         [](const ::testing::TestParamInfo<Edge_case>& info) { return std::string(info.param.name); });

// A call posted to the owner but not yet run when the owner drains never runs; its blocking caller is woken
// by the discarded call and releases.
TEST(hosted_worker_gate_calls, queued_call_is_discarded_by_owner_drain)
{
    Gate_fixture fixture;
    std::atomic<bool> body_ran{false};
    std::promise<void> release_owner;
    auto owner_busy = release_owner.get_future().share();
    // The owner stays inside this function until the drain, so its event loop cannot run the
    // posted call first.
    auto drained = fixture.start_on_owner([&] {
        owner_busy.wait();
        wait_until_or_abort([&] { return fixture.gate->counters().undispatched_calls == 0; }, "the call's post");
        fixture.gate->close_for_owner_drain();
        return fixture.gate->wait_until_drained();
    });
    auto outcome = std::async(std::launch::async, [&] {
        return gated_blocking_call(*fixture.gate, [&] { body_ran = true; });
    });
    // Must come before the owner is let go: without an admitted call undispatched_calls is 0 as
    // well, and the owner would drain an empty gate.
    wait_until_or_abort([&] { return fixture.gate->counters().admitted_calls == 1; }, "the call's admission");
    release_owner.set_value();
    EXPECT_TRUE(wait_or_abort(drained, "the owner drain"));
    EXPECT_EQ(wait_or_abort(outcome, "the blocking caller"), Gated_call_outcome::cancelled);
    EXPECT_FALSE(body_ran);
    EXPECT_EQ(fixture.action_runs(), 1);
    EXPECT_EQ(fixture.action_thread(), fixture.owner_id);
    // The caller was woken by the discarded call and has released it.
    EXPECT_EQ(fixture.gate->counters().admitted_calls, 0);
}

TEST(hosted_worker_gate_calls, call_runs_on_owner_and_in_place_there)
{
    Gate_fixture fixture;
    std::thread::id ran_on;
    EXPECT_EQ(gated_blocking_call(*fixture.gate, [&] { ran_on = std::this_thread::get_id(); }),
              Gated_call_outcome::ran);
    EXPECT_EQ(ran_on, fixture.owner_id);
    // On the owner thread the call runs in place, inside the caller.
    const bool nested = fixture.on_owner([&] {
        bool inside = false;
        // Posting the call and waiting for it here would leave the owner waiting for itself.
        gated_blocking_call(*fixture.gate, [&] { inside = true; });
        return inside;
    });
    EXPECT_TRUE(nested);
    expect_counters(*fixture.gate, 0, 0);
    fixture.gate->close();
    EXPECT_EQ(gated_blocking_call(*fixture.gate, [] {}), Gated_call_outcome::refused);
}

// The destructor waits for a last release that is still running the drained action.
TEST(hosted_worker_gate_calls, destruction_waits_for_release_running_the_action)
{
    QObject owner;
    std::promise<void> action_entered;
    std::promise<void> finish_action;
    auto finish = finish_action.get_future().share();
    std::atomic<bool> action_done{false};
    auto gate = std::make_unique<qvx::Owner_thread_call_gate>(owner, [&] {
        action_entered.set_value();
        finish.wait();
        action_done = true;
    });
    ASSERT_NE(gate->admit(), nullptr);
    gate->commit_dispatch();
    // The open call makes close return false, so the action is left to the releaser thread.
    EXPECT_FALSE(gate->close());
    std::thread releaser([&] { gate->release(true); });
    auto entered = action_entered.get_future();
    // Once the action has started, the releaser has already read the gate pointer, so the reset on
    // another thread cannot race with that read.
    wait_or_abort(entered, "the drained action");
    auto destroyed = std::async(std::launch::async, [&] { gate.reset(); });
    // The action is still held by finish, so the destructor must not have returned.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    finish_action.set_value();
    wait_or_abort(destroyed, "the destruction");
    // Set as the action's last step, so it shows that the destructor waited for the action to end.
    EXPECT_TRUE(action_done);
    releaser.join();
}

}
}
