// Exit subscriptions: kind and code from the wait status, delivery on the
// dispatcher in subscription order, a throwing callback that does not stop
// the next, late subscriptions, unsubscribing before the exit, inside the
// callback and from another thread while it runs, teardown refused in a
// callback, and a queued exit that reaches the dispatcher while another
// wait sleeps on its condition.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "support/log_capture.h"
#include "support/process_fixture.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/teardown_state.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

TEST(corvix_custody_exits, the_wait_status_gives_kind_and_code)
{
    // known tells make_managed_child_exit whether the status may be interpreted at all; when it is
    // false the expected kind and code are both 0, whatever status holds.
    struct Case {
        int status;
        bool known;
        std::uint32_t kind;
        std::uint32_t code;
    };
    // Kind 1 is a normal exit with the code in the second byte, so 0x0100 gives 1. Kind 2 is death
    // by a signal in the low seven bits: 0x008b is the core flag 0x80 plus 0x0b, so the code is
    // 11. 0x137f has the low byte 0x7f of a stopped child, which is neither, so it gives 0/0.
    // 0x0300 would read as exit code 3 but is marked unknown.
    const Case cases[] = {
        {0x0100, true, 1, 1}, {0x0009, true, 2, 9},  {0x137f, true, 0, 0},
        {0x0000, true, 1, 0}, {0x0300, false, 0, 0}, {0x008b, true, 2, 11},
    };
    for (const Case& c : cases) {
        const Managed_child_exit exit = make_managed_child_exit({5ull << 56 | 1, 2, 3}, c.status, c.known);
        EXPECT_EQ(exit.kind, c.kind) << std::hex << c.status;
        EXPECT_EQ(exit.code, c.code) << std::hex << c.status;
        // The raw status is kept even where it is not interpreted: the unknown case still carries
        // 0x0300.
        EXPECT_EQ(exit.wait_status, c.status);
        EXPECT_EQ(exit.occurrence, 2u);
        EXPECT_EQ(exit.custody_identity, 3u);
    }
}

// What the callbacks saw, in order.
struct Deliveries {
    std::mutex mutex;
    std::vector<std::string> seen;
    // Atomic because the test reads it without taking the mutex. It is only ever set, so one
    // callback on the wrong thread is enough to leave it true.
    std::atomic<bool> on_caller{false};

    void add(const std::string& who, const Managed_child_exit& exit, std::thread::id caller)
    {
        if (std::this_thread::get_id() == caller)
            on_caller = true;
        const std::lock_guard<std::mutex> lock(mutex);
        // A child killed by SIGKILL is recorded by "first" as "first:2/9", the form the expected
        // list is written in.
        seen.push_back(who + ":" + std::to_string(exit.kind) + "/" + std::to_string(exit.code));
    }
    std::vector<std::string> list()
    {
        // The copy is made under the lock, so the caller can compare it while callbacks may still
        // be adding entries.
        const std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

TEST(corvix_custody_exits, subscribers_hear_the_exit_in_order_on_the_dispatcher_and_a_throw_stops_nobody)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // Has to exist before the child is killed, because the line about the throwing callback is
        // looked up in what it captured.
        const Log_capture log;
        const Managed_child_custody custody = spawn_swarm_process(child_request(0));
        if (!scenario.check(custody.wait_for_readiness_until(in_seconds(30)).readiness ==
                                Managed_child_readiness_state::ready,
                            "not ready"))
            return;
        // Each callback holds its own share, so the record stays alive for a callback that
        // outlasts this scope's pointer.
        auto deliveries = std::make_shared<Deliveries>();
        const std::thread::id caller = std::this_thread::get_id();
        // Subscribed first, so its exception comes before the other deliveries; they arrive only
        // if the throw is contained. The returned observation must be kept, since destroying it
        // would unsubscribe.
        const auto thrower = custody.observe_latest_created_exit([](const Managed_child_exit&) {
            throw std::runtime_error("x");
        });
        const auto first = custody.observe_latest_created_exit(
            [deliveries, caller](const Managed_child_exit& exit) { deliveries->add("first", exit, caller); });
        // Held through a pointer so that it can be destroyed in the middle of the scope, while its
        // neighbours in the subscription order stay subscribed.
        auto dropped = std::make_unique<Managed_child_exit_observation>(custody.observe_latest_created_exit(
            [deliveries, caller](const Managed_child_exit& exit) { deliveries->add("dropped", exit, caller); }));
        const auto second = custody.observe_latest_created_exit(
            [deliveries, caller](const Managed_child_exit& exit) { deliveries->add("second", exit, caller); });
        scenario.check(first.subscription && first.identity.process_instance_id == native_of(custody).process_instance_id &&
                           first.identity.custody_identity == custody.record()->custody_identity,
                       "no subscription for the running occurrence");
        // Unsubscribed before the exit: never runs.
        dropped.reset();
        sorvane::test::signal_process(native_of(custody).pid, SIGKILL);
        scenario.check(eventually([&deliveries] { return deliveries->list().size() >= 2; }), "not delivered");
        // The wait above ends at the second entry. This pause gives a duplicate or the dropped
        // subscriber time to show up, which the exact comparison below would then catch.
        std::this_thread::sleep_for(100ms);
        const std::vector<std::string> expected = {"first:2/9", "second:2/9"};
        scenario.check(deliveries->list() == expected, "deliveries out of order or missing");
        scenario.check(!deliveries->on_caller, "a callback ran on the subscribing thread");
        bool logged = false;
        // Matches both ends of the line and leaves out the instance id in the middle, which
        // differs between runs. The x is the text of the exception thrown above.
        for (const auto& [level, text] : log.lines())
            logged = logged || (level == log_level::error &&
                                text.starts_with("Managed-child exit callback threw for process_instance_id=") &&
                                text.ends_with(" message='x'\n"));
        scenario.check(logged, "the throw was not logged");

        // Late: the exit is delivered once, on the dispatcher; its own callback unsubscribes and returns.
        Managed_child_exit_observation late;
        std::mutex late_mutex;
        std::atomic<int> late_runs{0};
        std::atomic<bool> teardown_refused{false};
        {
            // The delivery may start before the observation is stored.
            const std::lock_guard<std::mutex> lock(late_mutex);
            // The child is already dead here, so the dispatcher may run the callback before this
            // assignment is done. The callback then blocks on late_mutex until the observation is
            // stored, and so cannot have its reset overwritten by the assignment.
            late = custody.observe_latest_created_exit(
                [&late, &late_mutex, &late_runs, &teardown_refused](const Managed_child_exit&) {
                    try {
                        // Teardown from inside a callback has to throw std::logic_error. If it
                        // returned normally, teardown_refused would stay false and the last check
                        // would fail.
                        detail::finalize_impl();
                    } catch (const std::logic_error& refused) {
                        teardown_refused = std::string(refused.what()).ends_with(
                            " must not be called from a managed-child exit callback.");
                    }
                    {
                        const std::lock_guard<std::mutex> lock(late_mutex);
                        // Drops the subscription from within its own callback. Waiting for the
                        // running callback, as a thread outside it does, would block here forever;
                        // late_runs would stay 0 and the check below would time out.
                        late.subscription = Managed_child_exit_subscription();
                    }
                    // Counted last: once the body sees the run, it may destroy the observation.
                    ++late_runs;
                });
        }
        scenario.check(eventually([&late_runs] { return late_runs == 1; }),
                       "a late subscription heard nothing or its unsubscribing did not return");
        // Leaves time for a second delivery, which would raise late_runs to 2.
        std::this_thread::sleep_for(100ms);
        scenario.check(late_runs == 1 && teardown_refused, "late delivery ran twice or teardown was admitted");
    }));
}

TEST(corvix_custody_exits, unsubscribing_from_another_thread_waits_for_the_running_callback)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = spawn_swarm_process(child_request(0));
        if (!scenario.check(custody.wait_for_readiness_until(in_seconds(30)).readiness ==
                                Managed_child_readiness_state::ready,
                            "not ready"))
            return;
        // The callback holds references to both flags, so they are declared before the observation
        // and outlive it: its destruction waits for the callback.
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        auto observation = std::make_unique<Managed_child_exit_observation>(
            custody.observe_latest_created_exit([&started, &finished](const Managed_child_exit&) {
                started = true;
                // Keeps the callback running long enough for the test thread to see started and
                // begin unsubscribing while finished is still false.
                std::this_thread::sleep_for(200ms);
                finished = true;
            }));
        sorvane::test::signal_process(native_of(custody).pid, SIGKILL);
        scenario.check(eventually([&started] { return started.load(); }), "not delivered");
        // Destroying the observation must block until the callback has returned. finished is
        // therefore read right afterwards without polling; an early return would find it false.
        observation.reset();
        scenario.check(finished, "unsubscribing returned while the callback ran");
    }));
}

// The threads of this process.
std::set<pid_t> process_threads()
{
    std::set<pid_t> threads;
    // Each entry of this directory is named after a thread id, so the set can be compared before
    // and after a thread is started.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    return threads;
}

// The thread sleeps in the kernel, as a waiter on a condition does.
bool sleeping(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may itself hold spaces or parentheses, so the last
    // one ends it. In "12 (a) b) S 1" the state is the character two places after that last
    // parenthesis. A thread that has gone gives an empty line and the answer false.
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'S';
}

TEST(corvix_custody_exits, an_exit_queued_while_a_drain_wait_sleeps_on_its_condition_still_reaches_the_dispatcher)
{
    Process_fixture runtime;
    Managed_process& process = runtime.process();
    // A wait on the dispatcher's condition for something else, as the teardown's drain waits are while an
    // exit is queued; it sleeps there before the dispatcher does.
    bool registered = false;
    bool released = false;
    std::thread drain_wait([&] {
        // registered is set under the mutex that the wait gives up only when it goes to sleep.
        // Whoever takes the mutex and reads true therefore knows that this thread has reached its
        // wait.
        std::unique_lock<std::mutex> lock(process.child_exit_mutex);
        registered = true;
        process.child_exit_changed.wait(lock, [&released] { return released; });
    });
    const auto drain_waits = [&] {
        const std::lock_guard<std::mutex> lock(process.child_exit_mutex);
        return registered;
    };
    ASSERT_TRUE(eventually(drain_waits));
    // Taken after the drain thread has started, so that thread is in the set and only the
    // dispatcher can appear as new.
    const std::set<pid_t> before = process_threads();
    ASSERT_TRUE(process.ensure_child_exit_dispatcher());
    std::set<pid_t> started;
    for (const pid_t thread : process_threads()) {
        if (!before.count(thread))
            started.insert(thread);
    }
    // With more than one new thread it would be unclear which is the dispatcher, and the sleep
    // check below could watch the wrong one.
    ASSERT_EQ(started.size(), 1u);
    const pid_t dispatcher = *started.begin();
    EXPECT_TRUE(eventually([dispatcher] { return sleeping(dispatcher); }));
    // A single reading of S can also be a short sleep on the way to the condition; the pause lets
    // the dispatcher settle there, behind the drain wait.
    std::this_thread::sleep_for(20ms);

    // Shared with the callback, so the promise still exists if the exit is delivered after the
    // wait below has timed out.
    auto heard = std::make_shared<std::promise<std::uint32_t>>();
    std::future<std::uint32_t> code = heard->get_future();
    auto state = std::make_shared<detail::Managed_child_exit_subscription_state>();
    state->callback = [heard](const Managed_child_exit& exit) { heard->set_value(exit.code); };
    // Two threads now sleep on the same condition. Waking only one could pick the drain wait,
    // whose predicate is still false; it would sleep again and the exit would stay queued. The
    // status 0x0700 is a normal exit with code 7.
    process.dispatch_child_exit_subscription(state, make_managed_child_exit({5ull << 56 | 1, 1, 1}, 0x0700, true));
    // The result is stored rather than asserted at once: leaving the test before drain_wait is
    // joined would destroy a joinable thread, which terminates the process.
    const bool delivered = code.wait_for(5s) == std::future_status::ready;
    {
        const std::lock_guard<std::mutex> lock(process.child_exit_mutex);
        // Changed under the mutex so that the drain wait cannot test its predicate, miss the
        // change and then sleep through the notification.
        released = true;
    }
    process.child_exit_changed.notify_all();
    drain_wait.join();
    // Has to come before get(), which would block without limit if nothing had been delivered.
    ASSERT_TRUE(delivered);
    EXPECT_EQ(code.get(), 7u);
}

TEST(corvix_custody_exits, a_custody_without_a_created_occurrence_or_a_callback_gives_an_empty_observation)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Spawn_options missing;
        // No program exists at this path, so the custody never gets a created occurrence. It is
        // released before the subscription is tried, so the answer does not depend on how far the
        // spawn has got.
        missing.binary_path = "/nonexistent/corvix-exit-program";
        const Managed_child_custody never = spawn_swarm_process(missing);
        never.wait_until_released(in_seconds(20));
        const auto none = never.observe_latest_created_exit([](const Managed_child_exit&) {});
        scenario.check(!none.subscription && none.identity.process_instance_id == 0, "an occurrence without a process was observed");
        const Managed_child_custody custody = spawn_swarm_process(child_request(0));
        custody.wait_for_readiness_until(in_seconds(30));
        // This custody does have a created child, so the missing callback is the reason for the
        // empty result. The next check reverses it: a real callback on a handle without a custody.
        const auto empty = custody.observe_latest_created_exit({});
        scenario.check(!empty.subscription, "an empty callback was subscribed");
        scenario.check(!Managed_child_custody().observe_latest_created_exit([](const Managed_child_exit&) {}).subscription,
                       "an empty handle was subscribed");
    }));
}

} // namespace
} // namespace corvix::test
