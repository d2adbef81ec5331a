/*
 * Follows a process group from start to end: the owner prepares the request, spawn starts the
 * root, the owner records the result, and terminate_and_reap ends the group and reports what it
 * could prove. That order matters, because the preparation puts the root in a session of its own,
 * and the settling is judged on that group. The remaining cases cover roots that exited alone,
 * never started, or cannot be proven gone, and calls that are refused with a fixed answer.
 */
#include "process_custody/native_handle.h"
#include "process_custody/process_tree_owner.h"
#include "process_custody/spawn.h"
#include "tests/process_custody/owner_harness.h"
#include "tests/support/own_pid_namespace.h"
#include "tests/support/process_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

using namespace qvx::process_custody;
using test_support::living_group_members;
using test_support::read_line;

// What start_group learned about the running group; `detached` stays 0 unless the child names a
// process that left the group.
struct Started_group {
    Spawn_result result;
    std::vector<int> members; // root first, then the grandchildren
    int detached = 0;
};

// Starts the hard-to-stop group child in a session of its own and records it as the owner's root; called
// under ASSERT_NO_FATAL_FAILURE, so that no test goes on to end a group that never started.
void start_group(Process_tree_owner& owner, Started_group& group, int grandchildren,
                 const std::string& extra = "")
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Spawn_request request;
    request.executable = CUSTODY_GROUP_CHILD;
    request.arguments = {std::string("group_child"), std::to_string(grandchildren)};
    if (!extra.empty())
        request.arguments.emplace_back(extra);
    // The child's standard output becomes the pipe on which it announces its pids.
    request.inherited = {{ends[1], 1}};
    // Has to come before spawn, since it changes the request. The new session makes the root the
    // leader of its own group, so the root's pid also serves as the group id in
    // living_group_members.
    owner.configure_root_spawn(request);
    EXPECT_TRUE(request.new_session);
    group.result = spawn(request);
    // With the parent's write end closed, a child that dies without a word gives end of file to
    // read_line.
    close(ends[1]);
    const std::string line = group.result.started ? read_line(ends[0], 10000) : std::string();
    close(ends[0]);
    ASSERT_TRUE(group.result.started) << group.result.error;
    // Recorded before the line is parsed, so a failed assertion further down leaves the group
    // known to the owner and not forgotten.
    owner.record_root(group.result);
    std::istringstream words(line);
    std::string word;
    words >> word;
    ASSERT_EQ(word, "ready");
    // For example, "ready 100 101 detached 102" gives members {100, 101} and detached 102; a
    // number belongs to `detached` only when it directly follows that word.
    while (words >> word) {
        if (word == "detached") {
            words >> group.detached;
        } else {
            group.members.push_back(std::stoi(word));
        }
    }
    ASSERT_FALSE(group.members.empty());
}

TEST(Process_tree_owner, root_that_exits_by_itself_is_reported_once_and_settles_without_kill)
{
    Process_tree_owner owner;
    std::string error;
    ASSERT_TRUE(owner.establish(&error));
    Spawn_request request;
    request.executable = "/bin/sh";
    request.arguments = {std::string("sh"), std::string("-c"), std::string("exit 3")};
    owner.configure_root_spawn(request);
    const Spawn_result result = spawn(request);
    ASSERT_TRUE(result.started) << result.error;
    owner.record_root(result);
    EXPECT_EQ(owner.exit_wait_handles(), (std::vector<int>{result.exit_handle}));
    EXPECT_EQ(owner.coordinates().pids, (std::vector<std::int64_t>{result.pid}));

    std::vector<Exit_status> exits;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // reap_available does not wait, so it is polled until the exit shows up or ten seconds have
    // gone.
    while (exits.empty() && std::chrono::steady_clock::now() < end) {
        exits = owner.reap_available();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].pid, result.pid);
    EXPECT_EQ(exits[0].exit_code, 3);
    EXPECT_EQ(exits[0].signal, 0);
    // An exit is handed out once, but the root remains an uncollected child until
    // terminate_and_reap, which is why children_remain is still true.
    EXPECT_TRUE(owner.reap_available().empty());
    EXPECT_TRUE(owner.children_remain()) << "observed, not collected";

    const Reap_outcome outcome = owner.terminate_and_reap(250, 1000);
    EXPECT_TRUE(outcome.settled) << outcome.message;
    EXPECT_FALSE(outcome.escalated);
    // Empty because reap_available already handed this exit out; terminate_and_reap does not
    // report it a second time.
    EXPECT_TRUE(outcome.exits.empty());
    EXPECT_TRUE(outcome.pending.empty());
    EXPECT_EQ(outcome.scope, 2);
    EXPECT_FALSE(owner.children_remain());
    EXPECT_TRUE(owner.exit_wait_handles().empty());
    // With WNOHANG a child still running would give 0 and an uncollected one its pid; -1 means
    // that the pid is no longer a child of this process.
    EXPECT_EQ(waitpid(static_cast<pid_t>(result.pid), nullptr, WNOHANG), -1) << "the root was collected";
}

TEST(Process_tree_owner, group_that_ignores_sigterm_is_killed_whole_after_the_grace)
{
    // A grace of 250 must be waited out before the kill, and a grace of 0 must lead to the same
    // end without that wait.
    for (const int grace : {250, 0}) {
        SCOPED_TRACE(grace);
        Process_tree_owner owner;
        Started_group group;
        ASSERT_NO_FATAL_FAILURE(start_group(owner, group, 3));
        // Three grandchildren and the root.
        ASSERT_EQ(group.members.size(), 4u);
        const int root = group.members[0];
        EXPECT_EQ(living_group_members(root).size(), 4u);

        const Reap_outcome outcome = owner.terminate_and_reap(grace, 1000);
        EXPECT_TRUE(outcome.settled) << outcome.message;
        EXPECT_TRUE(outcome.escalated);
        // Four processes die, but only the root is reported, because it is the only one recorded
        // with the owner.
        ASSERT_EQ(outcome.exits.size(), 1u);
        EXPECT_EQ(outcome.exits[0].pid, root);
        // A death by signal has exit_code -1 and the signal's number; the root that ran "exit 3"
        // in the test above had 3 and signal 0.
        EXPECT_EQ(outcome.exits[0].exit_code, -1);
        EXPECT_EQ(outcome.exits[0].signal, SIGKILL);
        EXPECT_GE(outcome.elapsed_ms, grace);
        EXPECT_TRUE(living_group_members(root).empty());
        EXPECT_TRUE(outcome.message.empty());
    }
}

TEST(Process_tree_owner, descendant_in_a_group_of_its_own_is_outside_the_scope)
{
    Process_tree_owner owner;
    Started_group group;
    ASSERT_NO_FATAL_FAILURE(start_group(owner, group, 1, "detach"));
    // Without this check a missing pid would leave 0 here, and signalling 0 below would address
    // the test's own process group.
    ASSERT_GT(group.detached, 0);
    const Reap_outcome outcome = owner.terminate_and_reap(0, 1000);
    EXPECT_TRUE(outcome.settled) << outcome.message;
    EXPECT_TRUE(living_group_members(group.members[0]).empty());
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(sorvane::test::signal_process(group.detached, 0), 0) << "the detached process still runs";
    // The owner leaves this process alone, so the test has to end it.
    sorvane::test::signal_process(group.detached, SIGKILL);
}

TEST(Process_tree_owner, cleanup_that_cannot_be_proven_becomes_unconfirmed_and_stays_so)
{
    // A root left in this test's own process group: its group can never be
    // seen settling, so the bound runs out.
    Process_tree_owner owner;
    // configure_root_spawn is left out here, and that is what keeps the child in the test's own
    // group.
    Spawn_request request;
    request.executable = "/bin/sleep";
    request.arguments = {std::string("sleep"), std::string("30")};
    const Spawn_result result = spawn(request);
    ASSERT_TRUE(result.started) << result.error;
    owner.record_root(result);
    const Reap_outcome outcome = owner.terminate_and_reap(0, 100);
    EXPECT_FALSE(outcome.settled);
    EXPECT_TRUE(outcome.unconfirmed);
    EXPECT_EQ(outcome.message, "original root missing from its retained process group");
    // The root is still pending although its SIGKILL exit is reported below: what stays unproven
    // is the end of its group, not its death.
    EXPECT_EQ(outcome.pending, (std::vector<std::int64_t>{result.pid}));
    ASSERT_EQ(outcome.exits.size(), 1u);
    EXPECT_EQ(outcome.exits[0].signal, SIGKILL);

    // Far below the grace: the call did not wait it out, even on a slow machine.
    const auto start = std::chrono::steady_clock::now();
    // The unconfirmed verdict is kept and returned again with the same pid and an elapsed time of
    // 0; neither the grace nor the bound is spent anew.
    const Reap_outcome again = owner.terminate_and_reap(5000, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(again.unconfirmed);
    EXPECT_EQ(again.pending, (std::vector<std::int64_t>{result.pid}));
    EXPECT_EQ(again.elapsed_ms, 0);
}

TEST(Process_tree_owner, reaped_failed_root_settles_at_once)
{
    Spawn_request request;
    request.executable = "/nonexistent/program";
    request.arguments = {std::string("x")};
    const Spawn_result result = spawn(request);
    ASSERT_TRUE(result.failure.has_value());
    // spawn has already collected this child, so the owner has nothing to signal or wait for, only
    // an exit to pass on.
    ASSERT_TRUE(result.failure->reaped);
    Process_tree_owner owner;
    owner.record_failed_root(*result.failure);
    const std::vector<Exit_status> exits = owner.reap_available();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].exit_code, 127);
    const Reap_outcome outcome = owner.terminate_and_reap(5000, 1000);
    EXPECT_TRUE(outcome.settled) << outcome.message;
    EXPECT_LT(outcome.elapsed_ms, 2500) << "no grace was waited out";
    // A root that was reaped before it was recorded leaves no pid in the coordinates.
    EXPECT_TRUE(owner.coordinates().pids.empty());
}

TEST(Process_tree_owner, fixed_answers_of_this_platform)
{
    Process_tree_owner owner;
    EXPECT_FALSE(owner.enable_subreaper());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The call takes over the handle even when it refuses the descendant, so only the write end is
    // left for the test to close.
    EXPECT_FALSE(owner.record_descendant(1234, ends[0]));
    EXPECT_FALSE(native_handle_is_open(ends[0])) << "the handle is closed";
    close(ends[1]);
    EXPECT_FALSE(terminate_coordinates(owner.coordinates(), 0, 0));
    Exit_status status;
    // Neither the parent process nor pid 0 is a child of this test, so there is no exit to peek
    // at.
    EXPECT_FALSE(peek_process_exit(getppid(), 0, &status));
    EXPECT_FALSE(peek_process_exit(0, 0, &status));
    // On Linux ENOENT is 2, so the text ends in ". | openpty (2)".
    EXPECT_EQ(detail::pty_setup_error("openpty", ENOENT),
              std::string(std::strerror(ENOENT)) + ". | openpty (" + std::to_string(ENOENT) + ")");
    std::string error;
    // Refused for the negative handle, on an owner that has no root yet.
    EXPECT_FALSE(owner.establish_pty(-1, 5, &error));
    EXPECT_EQ(error, "Terminal setup state is invalid.");

    Process_tree_owner recorded;
    Started_group group;
    ASSERT_NO_FATAL_FAILURE(start_group(recorded, group, 0));
    // Both numbers are non-negative here; what differs is that this owner already has a recorded
    // root.
    EXPECT_FALSE(recorded.establish_pty(7, 8, &error));
    EXPECT_EQ(error, "Terminal setup state is invalid.");
    EXPECT_TRUE(recorded.terminate_and_reap(0, 1000).settled);
}

// A root recorded with a pid that names no child of the owner's (0, -1, or init's 1, whose group kill(-1)
// would take for every process) is ended without a signal and at once; with 0 or -1 there is nothing to
// settle. Run in a PID namespace of its own, so that a fault reaches only the sentinel there.
TEST(Process_tree_owner, a_root_recorded_with_no_child_of_its_own_is_ended_without_a_signal)
{
    const sorvane::test::Pid_namespace_run run = sorvane::test::run_in_own_pid_namespace([] {
        // Problems are gathered as text and returned by the callback, and the test judges them
        // afterwards through run.sound().
        std::string complaints;
        for (const std::int64_t pid : {0, -1, 1}) {
            const std::string what = "root " + std::to_string(pid) + ": ";
            Process_tree_owner owner;
            Spawn_result root;
            // Nothing was spawned: only the pid is set, and the other fields keep their defaults.
            root.pid = pid;
            owner.record_root(root);
            const auto began = std::chrono::steady_clock::now();
            const Reap_outcome outcome = owner.terminate_and_reap(0, 1000);
            if (std::chrono::steady_clock::now() - began >= std::chrono::seconds(1))
                complaints += what + "the end waited for it\n";
            // For pid 1 only the time is checked, since a process with that number does exist and
            // settling is not promised.
            if (pid <= 0 && !outcome.settled)
                complaints += what + "not settled: " + outcome.message + "\n";
        }
        return complaints;
    });
    if (!run.ran)
        GTEST_SKIP() << run.why_not;
    EXPECT_TRUE(run.sound()) << run.describe();
}

} // namespace
