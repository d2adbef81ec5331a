// Managed children launched by a coordinator: their readiness and exact
// command lines, the refused requests, and the rollback of a launch that
// fails or whose custody is released while it runs.

#include "support/launch_scenario.h"
#include "support/log_capture.h"
#include "support/swarm_node_run.h"
#include "support/test_seed.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

// Deadlines are taken from the steady clock, so a change of the system time neither stretches nor
// cuts a wait. A value of 0 gives a deadline that has already come, which turns a wait into a look
// at the present state.
std::chrono::steady_clock::time_point in_seconds(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// stat follows a link such as /proc/<pid>/fd/<n> to the open file behind it, and both ends of one
// pipe share an inode. Two processes' ends can therefore be matched by number. A failed stat gives
// 0, so two failed lookups would compare equal, and a caller has to know that one of its paths is
// open.
ino_t inode_of(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Copies the newest occurrence out while the record's mutex is held, which the _locked function
// expects. A custody with no occurrence yields a default status. The custody must have a record,
// so this does not suit the empty handle of a refused request.
Managed_child_native_status native_of(const Managed_child_custody& custody)
{
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    const auto snapshot = detail::child_native_snapshot_locked(*custody.record());
    return snapshot.empty() ? Managed_child_native_status{} : snapshot.back();
}

// The binary path is repeated as the first argument, since the argument list holds the whole
// command line from argv[0] on. The awaited name carries the same index as the child's own
// argument: index 7 runs with --index=7 and is awaited as node-7. No process instance id is set,
// so the launcher draws one.
Spawn_options child_request(int index)
{
    Spawn_options options;
    options.binary_path = CORVIX_SWARM_NODE;
    options.args = {CORVIX_SWARM_NODE, "child", "--index=" + std::to_string(index)};
    options.wait_for_instance_name = "node-" + std::to_string(index);
    return options;
}

// The launcher's lifeline end of the occurrence; -1 when it holds none.
int lifeline_of(const Managed_child_native_status& child)
{
    Managed_process& process = *s_mproc;
    const std::lock_guard<std::mutex> lock(process.lifelines_mutex);
    // The key includes the occurrence, so a relaunch under the same process instance id has an
    // entry of its own.
    const auto found = process.lifelines.find({child.custody_identity, child.process_instance_id, child.occurrence});
    return found == process.lifelines.end() ? -1 : found->second;
}

TEST(corvix_launch_children, sixteen_children_from_four_threads_are_ready_with_their_exact_command_lines)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // All sixteen elements exist before a thread starts. Each thread assigns only its own
        // four, so the vector never reallocates and needs no lock.
        std::vector<Managed_child_custody> children(16);
        std::vector<std::thread> launchers;
        for (int thread = 0; thread < 4; ++thread) {
            // The thread number is captured by value because the loop changes it while the
            // launchers run. Thread 2, for example, fills elements 8 to 11.
            launchers.emplace_back([thread, &children] {
                for (int index = thread * 4; index < thread * 4 + 4; ++index)
                    children[static_cast<std::size_t>(index)] = spawn_swarm_process(child_request(index));
            });
        }
        // The handles are read only after each launcher has been joined, so the assignments above
        // are complete and visible here.
        for (std::thread& launcher : launchers)
            launcher.join();
        // Only children that became ready are entered here. The check for 16 ids further down
        // therefore also fails when the loop has skipped one.
        std::vector<std::uint64_t> piids;
        for (int index = 0; index < 16; ++index) {
            const std::string name = "child " + std::to_string(index);
            const Managed_child_status status = children[static_cast<std::size_t>(index)].wait_for_readiness_until(in_seconds(60));
            if (!scenario.check(status.readiness == Managed_child_readiness_state::ready && status.failure.kind == 0,
                                name + " not ready: " + status.failure.message))
                continue;
            const Managed_child_native_status child = native_of(children[static_cast<std::size_t>(index)]);
            piids.push_back(child.process_instance_id);
            // The kernel shows a process's arguments here, each ended by a null byte. The child
            // has to be running still, or there is nothing to read.
            const std::vector<std::string> line = read_null_separated("/proc/" + std::to_string(child.pid) + "/cmdline");
            // The first three entries come from the request and the launcher adds the other
            // sixteen. The lifeline handle is a descriptor number that cannot be foretold, so
            // entry 14 is taken from the line itself and checked by inode below. A line too short
            // to have that entry gets an empty text and compares unequal.
            const std::vector<std::string> expected = {CORVIX_SWARM_NODE,
                                                       "child",
                                                       "--index=" + std::to_string(index),
                                                       "--swarm_id",
                                                       std::to_string(s_mproc->swarm_id),
                                                       "--instance_id",
                                                       std::to_string(child.process_instance_id),
                                                       "--coordinator_id",
                                                       std::to_string(s_coord_id),
                                                       "--recovery_occurrence",
                                                       "0",
                                                       "--managed_child_custody_identity",
                                                       std::to_string(child.custody_identity),
                                                       "--lifeline_handle",
                                                       line.size() > 14 ? line[14] : "",
                                                       "--lifeline_exit_code",
                                                       "99",
                                                       "--lifeline_timeout_ms",
                                                       "100"};
            // Past this check the line has all 19 entries, so line[14] is within range below.
            if (!scenario.check(line == expected, name + ": command line differs"))
                continue;
            // The handle names the read end of the pipe whose write end the launcher keeps.
            const int launcher_end = lifeline_of(child);
            // The -1 test comes first because it rules out a match of two failed lookups, both of
            // which would give inode 0.
            scenario.check(launcher_end != -1 &&
                               inode_of("/proc/" + std::to_string(child.pid) + "/fd/" + line[14]) ==
                                   inode_of("/proc/self/fd/" + std::to_string(launcher_end)),
                           name + ": the handle is not its lifeline");
        }
        // Sorting puts equal ids side by side, which adjacent_find needs to see a duplicate. It
        // also puts the lowest and the highest process index at the ends, as the index fills the
        // bits from 56 up.
        std::sort(piids.begin(), piids.end());
        // The range 3 to 18 has exactly 16 places, so sixteen different process ids with these two
        // ends leave no gap. Threads that launch at the same time thus neither share an index nor
        // waste one.
        scenario.check(std::adjacent_find(piids.begin(), piids.end()) == piids.end() && piids.size() == 16 &&
                           process_index_of(piids.front()) == 3 && process_index_of(piids.back()) == 18,
                       "process indexes are not 3 to 18");

        // Refusals: each returns an empty handle and logs its text.
        Log_capture log;
        // This id belongs to a child launched above whose release nobody has requested, so its
        // custody is still unresolved when the id is asked for again.
        const std::uint64_t live = piids.front();
        struct Refusal {
            const char* name;
            std::uint64_t id;
            std::string text;
        };
        const std::string not_a_process = "spawn_swarm_process: process_instance_id must identify a process\n";
        // The first three ids each break one part of the form: a valid index with low bits other
        // than 1, low bits of 1 with no index, and an index one above the largest, 127. The last
        // id is well formed and fails only because it is in use.
        const Refusal refusals[] = {
            {"low bits 2", (std::uint64_t{3} << 56) | 2, not_a_process},
            {"index 0", 1, not_a_process},
            {"index 128", (std::uint64_t{128} << 56) | 1, not_a_process},
            {"a live id", live,
             "spawn_swarm_process: rejected because process instance id " + std::to_string(live) +
                 " already has unresolved custody\n"},
        };
        for (const Refusal& refusal : refusals) {
            Spawn_options options = child_request(99);
            options.process_instance_id = refusal.id;
            // The count is taken anew for each refusal, so the check below demands exactly one new
            // line from this request.
            const auto before = log.lines().size();
            const Managed_child_custody custody = spawn_swarm_process(options);
            const auto lines = log.lines();
            scenario.check(!custody.record() && lines.size() == before + 1 && lines.back().second == refusal.text,
                           std::string(refusal.name) + ": not refused with its text");
        }
        // The draw of index 127 still launches; 128 and every later draw throw.
        detail::s_process_index_counter.store(127);
        Spawn_options last = child_request(127);
        // The index is drawn although the program does not exist, so the end of the range is
        // reached without another child running.
        last.binary_path = "/nonexistent/corvix-launch-program";
        // With no name to wait for, the launch has only its missing program to fail on.
        last.wait_for_instance_name.clear();
        // The id is still readable from the custody of a failed launch. The temporary handle lives
        // until the whole expression ends, so its record outlasts the read.
        scenario.check(process_index_of(native_of(spawn_swarm_process(last)).process_instance_id) == 127,
                       "index 127 not drawn");
        // The second attempt shows that the first refusal did not wrap the counter or free an
        // index: both have to throw the same error. If nothing is thrown, the text stays empty and
        // the check fails.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string thrown;
            try {
                spawn_swarm_process(last);
            } catch (const std::runtime_error& error) {
                thrown = error.what();
            }
            scenario.check(thrown == "Corvix process index space exhausted", "index 128 drawn: " + thrown);
        }
    }));
}

// One launch that cannot succeed is followed through each place where a launch leaves a mark: the
// custody's status, the coordinator's initialising entry, the reap slots, the lifelines, the
// message readers and at last the table of custody records.
TEST(corvix_launch_children, a_missing_program_rolls_every_reservation_back_and_releases_the_custody)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Spawn_options options;
        options.binary_path = "/nonexistent/corvix-launch-program";
        const Managed_child_custody custody = spawn_swarm_process(options);
        // The rollback is examined only after the release has been reported. In these tests
        // release reads 0 when none was requested, 1 once it is requested and 2 when it is
        // complete.
        const Managed_child_status status = custody.wait_until_released(in_seconds(20));
        scenario.check(status.release == 2, "not released");
        // ENOENT is 2 on Linux, the same number that the message quotes.
        scenario.check(status.failure.kind == 6 && status.failure.native_error == ENOENT &&
                           status.failure.message ==
                               "Failed to spawn process (generic error 2: No such file or directory)",
                       "failure: " + status.failure.message);
        // The occurrence was admitted and so counts, but no native process was created for it.
        scenario.check(status.occurrences == 1 && status.created == 0, "a native process was recorded");
        const Managed_child_native_status child = native_of(custody);
        Managed_process& process = *s_mproc;
        // The cast is to a reference, so a coordinator of another type would throw std::bad_cast
        // here and no null check is needed.
        auto& coordinator = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
        // State 1 is an occurrence settled without a process. The tests below expect 3 for one
        // that settled after its child had exited.
        scenario.check(child.state == 1 && !coordinator.initializing(child.process_instance_id),
                       "the occurrence is not settled without a process or still initialises");
        {
            // Each table is read under its own mutex in a block of its own, so this thread never
            // holds two of them at once.
            const std::lock_guard<std::mutex> lock(process.spawned_children_mutex);
            scenario.check(process.spawned_child_reap_slots.empty(), "a reap slot is left");
        }
        {
            const std::lock_guard<std::mutex> lock(process.lifelines_mutex);
            scenario.check(process.lifelines.empty(), "a lifeline is left");
        }
        {
            const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
            scenario.check(!process.peer_readers.contains(child.process_instance_id), "the reader is left");
        }
        const auto deadline = in_seconds(10);
        // The record may leave the table a little after the release is reported, so this waits on
        // the condition. The predicate is tested before the first sleep, so a record already gone
        // is not missed. The test still holds its handle, which shows that the retirement does not
        // wait for the handle to go.
        std::unique_lock<std::mutex> lock(process.custody_mutex);
        scenario.check(process.custody_changed.wait_until(lock, deadline,
                                                          [&process] { return process.custody_records.empty(); }),
                       "the custody was not retired");
    }));
}

// The steps of a launch are called one by one here, on a single thread, so the release falls at a
// known place: once before the occurrence is admitted and once between the admission and the
// launch step.
TEST(corvix_launch_children, a_release_before_the_launch_step_ends_it_at_its_checkpoint)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Managed_process& process = *s_mproc;
        struct Case {
            const char* name;
            bool release_before_admission;
            std::string text;
        };
        // A release before the admission leaves the launch without an admitted occurrence and
        // gives the first text. A release after it is noticed at the first checkpoint of the
        // launch step and gives the second.
        const Case cases[] = {
            {"released before admission", true, "Managed child custody is closed"},
            {"released after admission", false, "Managed child custody closed before setup"},
        };
        // The ids are built by hand instead of drawn, 40 for the first case and 41 for the second,
        // so neither case can meet what the other left behind.
        std::uint64_t index = 40;
        for (const Case& c : cases) {
            Managed_process::Spawn_swarm_process_args args;
            args.binary_path = CORVIX_SWARM_NODE;
            args.piid = (index++ << 56) | 1;
            args.custody = process.accept_child_custody();
            if (c.release_before_admission)
                process.request_child_custody_release(args.custody);
            detail::Managed_child_launch_attempt attempt =
                process.admit_child_custody_occurrence(args.custody, args.piid, 0);
            if (!c.release_before_admission)
                process.request_child_custody_release(args.custody);
            const Managed_process::Spawn_result result = process.spawn_swarm_process(args, attempt);
            // Assigning an empty attempt ends the real one now. Otherwise it would live to the end
            // of the loop body, and its occurrence would still be unsettled during the wait below.
            attempt = detail::Managed_child_launch_attempt();
            const Managed_child_status status = Managed_child_custody(args.custody).wait_until_released(in_seconds(20));
            // The caller's result and the custody's status have to tell the same story. Kind 2 is
            // the closed custody, while the missing program above was kind 6.
            scenario.check(!result.success && result.failure_kind == 2 && result.message == c.text &&
                               status.failure.kind == 2 && status.failure.message == c.text,
                           std::string(c.name) + ": " + result.message);
            scenario.check(status.release == 2 && status.created == 0, std::string(c.name) + ": not released");
        }
    }));
}

TEST(corvix_launch_children, a_release_at_a_random_moment_of_the_launch_ends_it_cleanly_at_a_checkpoint)
{
    // The same seed gives the same row of delays. The scheduling of the threads still varies, so a
    // repeated run may stop at other checkpoints.
    const unsigned seed = announced_test_seed();
    expect_scenario_passed(run_launch_scenario([seed](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Managed_process& process = *s_mproc;
        // The text for a custody closed before admission is not in this set, because the releasing
        // thread starts only after the occurrence has been admitted.
        const std::set<std::string> checkpoints = {
            "Managed child custody closed before setup", "Managed child custody closed during reader setup",
            "Managed child custody closed before OS creation"};
        std::minstd_rand random(seed);
        for (std::uint64_t index = 20; index < 60; ++index) {
            Managed_process::Spawn_swarm_process_args args;
            // This program exits at once and is no swarm node, so launches that win the race leave
            // nothing running for long. The lifeline is turned off to match.
            args.binary_path = "/bin/true";
            args.args = {"/bin/true"};
            args.piid = (index << 56) | 1;
            args.lifetime.enable_lifeline = false;
            args.custody = process.accept_child_custody();
            detail::Managed_child_launch_attempt attempt =
                process.admit_child_custody_occurrence(args.custody, args.piid, 0);
            // Delays run from 0 to 7999 microseconds; a draw of 16,123, for example, gives 123.
            // The spread lets the release fall before, between or after the checkpoints.
            const auto delay = std::chrono::microseconds(random() % 8000);
            std::thread releaser([&process, &args, delay] {
                std::this_thread::sleep_for(delay);
                process.request_child_custody_release(args.custody);
            });
            const Managed_process::Spawn_result result = process.spawn_swarm_process(args, attempt);
            attempt = detail::Managed_child_launch_attempt();
            // The join comes before either way out of the loop body. The thread refers to args,
            // and destroying a thread that is still joinable would end the program. It also makes
            // sure that the release has been requested before the wait for it.
            releaser.join();
            const std::string name = "launch " + std::to_string(index);
            // The release came after the last checkpoint, so the launch stands and has to name a
            // real process.
            if (result.failure_kind == 0) {
                scenario.check(result.success && result.pid > 0, name + ": launched without a process");
                continue;
            }
            const Managed_child_status status =
                Managed_child_custody(args.custody).wait_until_released(in_seconds(20));
            // Any of the three checkpoints is accepted, as the delay decides which one sees the
            // release, but the result and the custody must name the same one.
            scenario.check(result.failure_kind == 2 && checkpoints.contains(result.message) &&
                               status.failure.message == result.message,
                           name + ": " + result.message);
            scenario.check(status.release == 2 && status.created == 0 &&
                               !dynamic_cast<detail::Name_table_coordinator&>(*s_coord).initializing(args.piid),
                           name + ": a closed launch left a process or a reservation");
        }
        // Children that did launch may still have slots, each with their pid. A slot without a
        // positive pid would be a reservation that was neither committed nor rolled back.
        const std::lock_guard<std::mutex> lock(process.spawned_children_mutex);
        for (const auto& slot : process.spawned_child_reap_slots)
            scenario.check(slot.pid > 0, "a reserved reap slot is left");
    }));
}

namespace {

// A child whose launch waits for a name it never publishes, once it has published its own "node-0" (or 30 s
// went by without it).
Managed_child_custody spawn_waiting_for_a_name_never_published()
{
    Spawn_options options = child_request(0);
    // The child still publishes node-0, since its --index argument is unchanged. Only the name
    // that the launch waits for is replaced.
    options.wait_for_instance_name = "never-published";
    Managed_child_custody custody = spawn_swarm_process(options);
    const auto published = in_seconds(30);
    // The readiness wait cannot tell when node-0 appears, as it looks for the other name, so the
    // coordinator is polled. Running out of time is not reported, and callers have to resolve the
    // name again themselves.
    while (!s_coord->resolve_instance("node-0") && std::chrono::steady_clock::now() < published)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return custody;
}

}

TEST(corvix_launch_children, a_readiness_wait_for_a_name_never_published_lasts_until_a_release_is_requested)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = spawn_waiting_for_a_name_never_published();
        scenario.check(s_coord->resolve_instance("node-0") != 0, "the child did not publish");
        // The deadline has already come, so this only looks. The child has published its own name
        // by now, and pending shows that this does not count as the awaited one.
        scenario.check(custody.wait_for_readiness_until(in_seconds(0)).readiness == Managed_child_readiness_state::pending,
                       "the wait ended without its name");
        s_mproc->request_child_custody_release(custody.record());
        const Managed_child_status status = custody.wait_for_readiness_until(in_seconds(20));
        // The wait ends as soon as the release is requested: 1 means requested, not yet complete.
        scenario.check(status.readiness == Managed_child_readiness_state::failed && status.release == 1,
                       "the release request did not end the wait as failed");
    }));
}

// A child that leaves the swarm without having published the name ends the wait as failed: its launch settles,
// and nothing waits for a release to end it.
TEST(corvix_launch_children, a_readiness_wait_ends_as_failed_when_its_child_departs_before_the_name)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = spawn_waiting_for_a_name_never_published();
        // Without a published child there may be no process to signal, so the test stops here.
        if (!scenario.check(s_coord->resolve_instance("node-0") != 0, "the child did not publish"))
            return;
        const auto snapshot = [&custody] {
            const std::lock_guard<std::mutex> lock(custody.record()->mutex);
            return detail::child_native_snapshot_locked(*custody.record());
        };
        // SIGKILL cannot be caught, so the child has no chance to publish anything more or to
        // leave the swarm in an orderly way.
        sorvane::test::signal_process(snapshot().front().pid, SIGKILL);
        const Managed_child_status status = custody.wait_for_readiness_until(in_seconds(20));
        // A release of 0 shows that the departure alone ended the wait.
        scenario.check(status.readiness == Managed_child_readiness_state::failed && status.release == 0,
                       "readiness " + std::to_string(static_cast<int>(status.readiness)) + " release " +
                           std::to_string(status.release));
        // The launch settles as its worker ends, a moment after the readiness.
        const auto settled = [&snapshot] {
            const auto occurrences = snapshot();
            // Exactly one occurrence also means that the crash did not lead to a relaunch.
            return occurrences.size() == 1 && occurrences.front().owned && occurrences.front().state == 3;
        };
        const auto deadline = in_seconds(20);
        while (!settled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scenario.check(settled(), "the launch did not settle with its exited child");
    }));
}

// A child that published its name and crashed before its launch's worker looked was ready all the same.
TEST(corvix_launch_children, a_child_that_published_and_crashed_before_the_wait_looked_was_ready)
{
    std::promise<void> departed;
    // A shared future can be copied along with the lambda that captures it, which a plain future
    // cannot.
    std::shared_future<void> looked_late = departed.get_future().share();
    // The hold is set before the launch, so the worker cannot look too early. Its limit of 30
    // seconds lets the worker go on even if the promise is never fulfilled.
    detail::set_readiness_observation_hold([looked_late] { looked_late.wait_for(std::chrono::seconds(30)); });
    expect_scenario_passed(run_launch_scenario([&departed](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = spawn_swarm_process(child_request(0));
        const auto published = in_seconds(30);
        while (!s_coord->resolve_instance("node-0") && std::chrono::steady_clock::now() < published)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!scenario.check(s_coord->resolve_instance("node-0") != 0, "the child did not publish")) {
            // The held worker is let go on this way out too, so that it does not sit out the rest
            // of its limit.
            departed.set_value();
            return;
        }
        const auto native = [&custody] {
            const std::lock_guard<std::mutex> lock(custody.record()->mutex);
            return detail::child_native_snapshot_locked(*custody.record());
        };
        sorvane::test::signal_process(native().front().pid, SIGKILL);
        const auto gone = in_seconds(20);
        // The worker must stay held until the name is gone. If it were let go earlier, it could
        // still find node-0 in the coordinator, and the test would not show that an earlier
        // publication is remembered.
        while (s_coord->resolve_instance("node-0") && std::chrono::steady_clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scenario.check(!s_coord->resolve_instance("node-0"), "the child's name outlived it");
        departed.set_value();
        const Managed_child_status status = custody.wait_for_readiness_until(in_seconds(20));
        scenario.check(status.readiness == Managed_child_readiness_state::ready,
                       "readiness " + std::to_string(static_cast<int>(status.readiness)));
    }));
    // The hold is not tied to the scenario, so it is taken off here lest it delay the launches of
    // later tests.
    detail::set_readiness_observation_hold({});
}

TEST(corvix_launch_children, a_coordinator_past_the_last_process_index_reports_the_children_it_launched)
{
    // Each launch fails at once and takes its index; the 126th child would need index 128. 130 launches take
    // far longer than the usual limit on a busy machine.
    const Swarm_node_run run =
        run_swarm_node({"coordinator", "--children=130", "--program=/nonexistent"}, std::chrono::seconds(90));
    EXPECT_EQ(run.exit_status, 1) << run.standard_error;
    // The failure of the extra launch is reported as an event of its own, beside the events of the
    // children launched before it.
    EXPECT_EQ(run.event("spawn_failed").value("error").toString(), "Corvix process index space exhausted");
    const auto children = std::count_if(run.lines.begin(), run.lines.end(), [](const QJsonObject& line) {
        return line.value("event").toString() == "child";
    });
    // Children take the indexes 3 to 127, and 127 - 3 + 1 = 125.
    EXPECT_EQ(children, 125);
    // The default of true makes a missing done event or a missing ok value fail, and not pass as
    // false.
    EXPECT_EQ(run.event("done").value("ok").toBool(true), false);
}

} // namespace
} // namespace corvix::test
