// Native termination of one exact occurrence: SIGKILL at once, a second
// request joining the pending action, an exited occurrence answering so, no
// signal to a pid whose start stamp changed, and the refused requests.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "support/swarm_node_run.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives native termination of managed children through their custody handles, for the most part
// against real processes started inside a launch scenario. A test that launches children founds
// the coordinator first, reads a child's native snapshot, turns it into an occurrence identity and
// passes that with a deadline to the request. The answer only says whether an action started,
// joined, came too late or was refused; the result is polled from the snapshot and the occurrence
// record. Tests reach into s_mproc directly and hold the matching mutex while they touch its reap
// slots or custody records.
TEST(corvix_custody_termination, action_ids_never_take_zero)
{
    // The last pair is the wrap: after the largest 64-bit id comes 1, not 0. Zero has to stay free
    // because a refused request answers with action_id 0.
    for (const auto& [previous, next] :
         {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {5, 6}, {std::numeric_limits<std::uint64_t>::max(), 1}}) {
        detail::Managed_child_occurrence_record occurrence;
        occurrence.action_id = previous;
        // A leftover error is planted so that the kind check below proves that beginning an action
        // clears it.
        occurrence.error = {1, 0, "earlier"};
        // The record is local to this test, so no lock is needed although the name asks for one.
        EXPECT_EQ(detail::begin_child_native_action_locked(occurrence), next);
        EXPECT_EQ(occurrence.outcome, native_outcome_pending);
        EXPECT_EQ(occurrence.stage, native_stage_begun);
        EXPECT_EQ(occurrence.error.kind, 0u);
    }
}

// The pid is left out on purpose of matching: a request is matched by these three values, and a
// difference in custody_identity alone gets it refused.
Managed_child_occurrence_identity identity_of(const Managed_child_native_status& child)
{
    return {child.process_instance_id, child.occurrence, child.custody_identity};
}

TEST(corvix_custody_termination, a_request_kills_at_once_a_second_joins_and_an_exited_occurrence_answers_so)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // The request's release also closes the lifeline: a long grace keeps a loaded machine's late
        // SIGKILL, not the lifeline, the end of the child.
        Spawn_options request = child_request(0);
        // Ten seconds lies far above the 3 s bound checked below, so a child that ended through
        // the lifeline would fail the test by its time as well as by its wait status.
        request.lifetime.hard_exit_timeout_ms = 10000;
        const Managed_child_custody custody = launch_ready_child(scenario, request);
        if (!custody.record())
            return;
        // Taken while the child lives and kept: the third request uses the same identity after the
        // exit and must still find the occurrence.
        const Managed_child_native_status child = native_of(custody);
        const auto start = Clock::now();
        Managed_child_native_termination_request first;
        Managed_child_native_termination_request second;
        {
            // The action cannot signal while the reap slots are held: it stays pending.
            const std::lock_guard<std::mutex> hold(s_mproc->spawned_children_mutex);
            // Both requests are made under one hold of the mutex. If it were released between
            // them, the first action could settle and the second request would be told 3 (exited)
            // instead of 2 (joined).
            first = custody.request_native_termination(identity_of(child), Clock::now() + 20s);
            second = custody.request_native_termination(identity_of(child), Clock::now() + 20s);
        }
        // Disposition 1 means this request started the action. Its id is 1 because the occurrence
        // is fresh and counts up from 0.
        scenario.check(first.disposition == 1 && first.action_id == 1 && first.error.kind == 0,
                       "first: " + std::to_string(first.disposition) + " " + first.error.message);
        // Joining hands back the first action's id; no second action is begun.
        scenario.check(second.disposition == 2 && second.action_id == first.action_id,
                       "second: " + std::to_string(second.disposition));
        // State 3 is awaited before wait_status is read, since the status means something only
        // once the child has been reaped.
        scenario.check(eventually([&] { return native_of(custody).state == 3; }), "not reaped");
        const auto took = Clock::now() - start;
        scenario.check(took < 3s, "took " + std::to_string(took / 1ms) + " ms");
        const int status = native_of(custody).wait_status;
        scenario.check(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "status " + std::to_string(status));
        // Settling is polled apart from reaping, and the outcome is read only after the stage says
        // the action is over.
        scenario.check(eventually([&] { return occurrence_of(custody, child).stage == native_stage_settled; }),
                       "the action did not settle");
        scenario.check(occurrence_of(custody, child).outcome == native_outcome_exited, "outcome");
        // A request after the exit begins nothing: it answers 3 and still names the first action's
        // id.
        const auto third = custody.request_native_termination(identity_of(child), Clock::now() + 20s);
        scenario.check(third.disposition == 3 && third.action_id == first.action_id,
                       "third: " + std::to_string(third.disposition));
        // The request also released the custody: its name is withdrawn and it is retired.
        const Managed_child_status released = custody.wait_until_released(in_seconds(20));
        scenario.check(released.release == 2, "not released");
        scenario.check(!published("node-0"), "the name stayed published");
        // Each poll takes custody_mutex afresh and drops it again, so the runtime can get the lock
        // to erase the record between two looks.
        scenario.check(eventually([] {
                           const std::lock_guard<std::mutex> lock(s_mproc->custody_mutex);
                           return s_mproc->custody_records.empty();
                       }),
                       "the custody was not retired");
    }));
}

// Imitates a reused pid by altering the recorded start stamp while the real child keeps running.
// The pid still matches, so only the stamp comparison can stop the signal, and the way the child
// ends shows whether one was sent.
TEST(corvix_custody_termination, a_pid_whose_start_stamp_changed_is_never_signalled)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // The release the request begins closes the lifeline: a grace of seconds keeps the child alive until
        // the action has looked at it, also on a loaded machine.
        Spawn_options request = child_request(0);
        request.lifetime.hard_exit_timeout_ms = 2000;
        const Managed_child_custody custody = launch_ready_child(scenario, request);
        if (!custody.record())
            return;
        const Managed_child_native_status child = native_of(custody);
        {
            // The slots are shared with the runtime, so the edit needs their mutex. One step on
            // the stamp is enough to make it differ from the live process.
            const std::lock_guard<std::mutex> lock(s_mproc->spawned_children_mutex);
            for (auto& slot : s_mproc->spawned_child_reap_slots)
                if (slot.pid == child.pid)
                    ++slot.start_stamp;
        }
        // The request is still accepted with disposition 1. The mismatch comes to light when the
        // action runs, so it is found in the occurrence and not in this answer.
        const auto started = custody.request_native_termination(identity_of(child), Clock::now() + 20s);
        scenario.check(started.disposition == 1,
                       "not started: " + std::to_string(started.disposition) + " " + started.error.message);
        scenario.check(eventually([&] { return occurrence_of(custody, child).stage == native_stage_settled; }),
                       "the action did not settle");
        const auto action = occurrence_of(custody, child);
        scenario.check(action.outcome == native_outcome_failed &&
                           action.error.message == "Native process creation identity mismatch",
                       "settled as " + std::to_string(action.outcome) + " " + action.error.message);
        // The native snapshot shows the action as the occurrence holds it.
        const Managed_child_native_status seen = native_of(custody);
        scenario.check(seen.action_id == started.action_id && seen.stage == action.stage &&
                           seen.outcome == action.outcome && seen.error.kind == action.error.kind &&
                           seen.error.code == action.error.code && seen.error.message == action.error.message,
                       "the snapshot shows action " + std::to_string(seen.action_id) + " as " +
                           std::to_string(seen.outcome) + " " + seen.error.message);
        // The release the request began closes the lifeline: the child ends itself, unsignalled.
        scenario.check(eventually([&] { return native_of(custody).state == 3; }), "not reaped");
        // WIFEXITED is false for a process ended by a signal, so this check proves that no SIGKILL
        // arrived.
        const int status = native_of(custody).wait_status;
        scenario.check(WIFEXITED(status), "status " + std::to_string(status));
    }));
}

// Runs a table of requests that each break one precondition and compares the exact message. The
// child must come through all of them untouched.
TEST(corvix_custody_termination, requests_are_refused_with_their_reason)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Spawn_options missing;
        // No such program exists, which yields a custody without a process for the last case of
        // the table. Waiting for its release first keeps a launch in progress from blurring that
        // case.
        missing.binary_path = "/nonexistent/corvix-termination-program";
        const Managed_child_custody never = spawn_swarm_process(missing);
        never.wait_until_released(in_seconds(20));
        const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
        if (!custody.record())
            return;
        const Managed_child_native_status child = native_of(custody);
        Managed_child_occurrence_identity other_custody = identity_of(child);
        // Only this field is changed; process instance and occurrence still match, so the refusal
        // must come from the custody identity.
        ++other_custody.custody_identity;
        struct Case {
            const char* name;
            Managed_child_custody custody;
            Managed_child_occurrence_identity identity;
            Clock::time_point deadline;
            std::string message;
        };
        // Deadlines are computed when the table is built, so 20 s has to outlast the whole loop.
        // The "no process" row uses the failed custody's own identity, so it gets past the
        // mismatch check and fails on ownership.
        const Case cases[] = {
            {"empty handle", {}, identity_of(child), Clock::now() + 20s, "Native action runtime unavailable"},
            {"unbounded", custody, identity_of(child), Clock::time_point::max(),
             "Native action requires a finite future deadline"},
            {"past", custody, identity_of(child), Clock::now() - 1s, "Native action requires a finite future deadline"},
            {"other custody", custody, other_custody, Clock::now() + 20s, "Native action occurrence mismatch"},
            {"no process", never, identity_of(native_of(never)), Clock::now() + 20s,
             "Native child ownership is not ready"},
        };
        for (const Case& c : cases) {
            const auto answer = c.custody.request_native_termination(c.identity, c.deadline);
            // A refusal has a fixed shape: disposition 0, action id 0, error kind 1 and code 0,
            // with the message as the only difference between cases.
            scenario.check(answer.disposition == 0 && answer.action_id == 0 && answer.error.kind == 1 &&
                               answer.error.code == 0 && answer.error.message == c.message,
                           std::string(c.name) + ": " + answer.error.message);
        }
        const auto elevation = custody.request_native_elevation(identity_of(child), Clock::now() + 20s);
        scenario.check(elevation.disposition == 0 && elevation.action_id == 0 &&
                           elevation.error.message == "Native elevation is unavailable on this platform",
                       "elevation: " + elevation.error.message);
        // An empty handle gets a different message from a live custody, so a caller can tell a
        // missing runtime from a platform without elevation.
        scenario.check(Managed_child_custody().request_native_elevation(identity_of(child), Clock::now() + 20s)
                               .error.message == "Native elevation runtime unavailable",
                       "elevation without a runtime");
        // An accepted termination also begins the custody's release. State 2 with release 0 shows
        // that no refusal got that far.
        scenario.check(native_of(custody).state == 2 && custody.status().release == 0,
                       "a refused request touched the child");
    }));
}

// Mixes requested kills with outside crashes from sixteen threads at once, then counts departures
// to catch both a lost and a doubled report.
TEST(corvix_custody_termination, eight_children_terminated_while_eight_others_crash_all_leave_once_and_are_reaped)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // The handler keeps its own share of the counter, so a late event cannot touch a dead
        // local of this scenario. It is atomic because events and checks may run on different
        // threads.
        auto departures = std::make_shared<std::atomic<int>>(0);
        // The cast is to a reference, so a coordinator of another type throws std::bad_cast. The
        // handler is set before the first launch so that no departure goes uncounted.
        dynamic_cast<detail::Name_table_coordinator&>(*s_coord)
            .set_lifecycle_handler([departures](const detail::process_lifecycle_event&) { ++*departures; });
        constexpr int pairs = 8;
        std::vector<Managed_child_custody> terminated;
        std::vector<Managed_child_custody> crashing;
        for (int index = 0; index < pairs; ++index) {
            terminated.push_back(launch_ready_child(scenario, child_request(index)));
            // Offsetting by pairs keeps the child numbers distinct: at index 3 the terminated
            // child is 3 and the crashing one is 11.
            crashing.push_back(launch_ready_child(scenario, child_request(pairs + index)));
        }
        for (const auto& custody : terminated)
            if (!custody.record())
                return;
        std::vector<std::thread> threads;
        std::atomic<int> started{0};
        for (int index = 0; index < pairs; ++index) {
            // The index is captured by value because the loop goes on changing it. The vectors are
            // captured by reference and must not grow until the threads are joined.
            threads.emplace_back([&, index] {
                const Managed_child_native_status child = native_of(terminated[static_cast<std::size_t>(index)]);
                if (terminated[static_cast<std::size_t>(index)]
                        .request_native_termination(identity_of(child), Clock::now() + 20s)
                        .disposition == 1)
                    ++started;
            });
            threads.emplace_back([&, index] {
                const auto& custody = crashing[static_cast<std::size_t>(index)];
                if (custody.record() && native_of(custody).state == 2)
                    sorvane::test::signal_process(native_of(custody).pid, SIGSEGV);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        scenario.check(started == pairs, std::to_string(started) + " terminations started");
        std::vector<Managed_child_custody> all = terminated;
        all.insert(all.end(), crashing.begin(), crashing.end());
        for (const auto& custody : all)
            scenario.check(!custody.record() || eventually([&custody] { return native_of(custody).state == 3; }, 20s),
                           "a child was not reaped");
        // Waits for at least 16 departures first, then pauses and asks for exactly 16, so that a
        // seventeenth report arriving late still fails the test.
        scenario.check(eventually([&departures] { return *departures >= 2 * pairs; }, 20s),
                       std::to_string(*departures) + " departures");
        std::this_thread::sleep_for(300ms);
        scenario.check(*departures == 2 * pairs, std::to_string(*departures) + " departures in the end");
        for (const auto& custody : terminated)
            scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, "a terminated custody stayed");
    }));
}

// Runs a whole coordinator node as a separate program and judges it by its exit status and the
// JSON lines it printed.
TEST(corvix_custody_termination, a_coordinator_node_terminates_every_child_reports_each_and_returns_from_main)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run = run_swarm_node({"coordinator", "--children=2", "--terminate-all"});
        int terminated = 0;
        int killed = 0;
        int departed = 0;
        // The children print on the same output; the coordinator's "done" comes after every exit.
        bool done = false;
        for (const QJsonObject& line : run.lines) {
            const QString event = line.value("event").toString();
            if (event == "done")
                done = line.value("ok").toBool();
            // Each condition adds 0 or 1. A missing number reads as 0 and a missing error as an
            // empty string, so only a line with disposition 1, outcome 2 and no error text counts.
            terminated += event == "terminate" && line.value("disposition").toInt() == 1 &&
                          line.value("outcome").toInt() == 2 && line.value("error").toString().isEmpty();
            // Code 9 is the number of SIGKILL, so an ordinary exit is not counted here.
            killed += event == "exit" && line.value("kind").toInt() == 2 && line.value("code").toInt() == 9;
            // The shift binds before the or, giving 144115188075855873. It is compared as decimal
            // text because a JSON number held as a double cannot represent it exactly.
            departed += event == "lifecycle" && line.value("piid").toString() != QString::number(2ull << 56 | 1);
        }
        scenario.check(run.exit_status == 0 && done,
                       "status " + std::to_string(run.exit_status) + "\n" + run.standard_output);
        scenario.check(terminated == 2 && killed == 2 && departed == 2, run.standard_output);
    }));
}

} // namespace
} // namespace corvix::test
