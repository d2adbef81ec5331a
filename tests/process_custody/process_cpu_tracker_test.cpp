/*
 * Runs the CPU tracker against real shell processes and checks that the containment class reports
 * itself unavailable. A tracker is given a root by pid and birth token, and is then asked for the
 * CPU time and a snapshot of that process and its descendants. The validity flag tells a real zero
 * from a missing root. The timing checks wait for progress up to a generous limit, because a
 * loaded machine may delay any process.
 */
#include "process_custody/native_handle.h"
#include "process_custody/process_cpu_tracker.h"
#include "process_custody/process_observers.h"
#include "process_custody/process_tree_containment.h"
#include "process_custody/spawn.h"
#include "tests/support/process_signal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using namespace qvx::process_custody;
using Clock = std::chrono::steady_clock;

// Owns one shell and everything it starts in its process group. The new session makes the shell
// the leader of its own group, whose id equals its pid. The destructor can therefore kill
// background children along with it and not hit the test process.
struct Shell {
    Spawn_result result;
    explicit Shell(const std::string& script)
    {
        Spawn_request request;
        request.executable = "/bin/sh";
        request.arguments = {std::string("sh"), std::string("-c"), script};
        request.new_session = true;
        result = spawn(request);
        EXPECT_TRUE(result.started) << result.error;
    }
    ~Shell()
    {
        if (result.pid > 0) {
            sorvane::test::signal_process_group(static_cast<pid_t>(result.pid), SIGKILL);
            // Reaps the shell after the kill. Without this it would remain as a zombie and its pid
            // would still exist, while the test of a vanished root needs it gone.
            waitpid(static_cast<pid_t>(result.pid), nullptr, 0);
        }
        close_native_handle(result.exit_handle);
    }
};

TEST(Process_cpu_tracker, roots_that_name_no_process_leave_the_tracker_empty)
{
    const std::uint64_t token = process_birth_token(getpid());
    // The first four pair a real token with a pid that cannot be a root, so the pid alone must
    // rule them out; 2147483648 does not fit a signed 32-bit pid. The last has a real pid but no
    // token.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {
        {1, token}, {0, token}, {-3, token}, {2147483648LL, token}, {getpid(), 0}};
    for (const auto& [pid, birth_token] : cases) {
        SCOPED_TRACE(pid);
        Process_cpu_tracker tracker;
        tracker.set_root(pid, birth_token);
        const Cpu_time_usec time = tracker.cpu_time_usec();
        EXPECT_FALSE(time.valid);
        EXPECT_EQ(time.microseconds, 0u);
        const auto snapshot = tracker.process_snapshot();
        // An unusable root still yields a snapshot, one with no entries and with the processor
        // count filled in.
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_TRUE(snapshot->entries.empty());
        EXPECT_GE(snapshot->processor_count, 1u);
    }
}

TEST(Process_cpu_tracker, counts_a_busy_tree_from_the_first_sample_on)
{
    // An idle root whose child burns CPU: the child is found through its parent.
    Shell shell("while :; do :; done & wait");
    Process_cpu_tracker tracker;
    tracker.set_root(shell.result.pid, shell.result.birth_token);
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::optional<Process_snapshot> snapshot;
    // The shell may not have forked its child yet when the first samples are taken, so sampling
    // repeats until both processes appear or ten seconds pass.
    while (Clock::now() < end) {
        const Cpu_time_usec first = tracker.cpu_time_usec();
        ASSERT_TRUE(first.valid);
        snapshot = tracker.process_snapshot();
        if (snapshot && snapshot->entries.size() == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->entries.size(), 2u) << "root and its busy child";
    for (const Process_snapshot_entry& entry : snapshot->entries) {
        // The background loop runs in a forked copy of the shell that executes no other program,
        // so it has the same name as the root.
        EXPECT_EQ(entry.name, "sh");
        EXPECT_TRUE(entry.cpu_time_usec.has_value());
        EXPECT_GT(entry.resident_bytes.value_or(0), 0u);
    }

    // The clock starts before the first sample, whose scan of /proc may take long on a busy machine. The
    // child burns CPU whenever it runs, but on a loaded machine it may not run at all for a while: its time
    // is awaited, never expected within a fixed interval.
    const auto started = Clock::now();
    const Cpu_time_usec before = tracker.cpu_time_usec();
    ASSERT_TRUE(before.valid);
    Cpu_time_usec after = before;
    // Also ends when a sample turns invalid, which is why validity is asserted again after the
    // loop.
    while (after.valid && after.microseconds == before.microseconds &&
           Clock::now() < started + std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = tracker.cpu_time_usec();
    }
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    ASSERT_TRUE(after.valid);
    EXPECT_GT(after.microseconds, before.microseconds);
    // The wall time encloses both samples, and the extra 20000 microseconds allow for coarse
    // accounting: 50000 of wall time permits up to 70000 of CPU time.
    EXPECT_LE(after.microseconds - before.microseconds, static_cast<std::uint64_t>(wall) + 20000)
        << "one busy process cannot use more than the wall time";
}

TEST(Process_cpu_tracker, a_root_that_is_gone_leaves_no_valid_time)
{
    Process_cpu_tracker tracker;
    {
        // With exec, sleep takes over the shell's pid, so the root is a single process that is
        // almost idle.
        Shell shell("exec sleep 30");
        tracker.set_root(shell.result.pid, shell.result.birth_token);
        // A time of 0 is a proper answer while the root lives, so callers have to look at the flag
        // and not at the number.
        EXPECT_EQ(tracker.cpu_time_usec().microseconds, 0u);
        EXPECT_TRUE(tracker.cpu_time_usec().valid);
    }
    // The shell has been killed and reaped at the end of the block above, so the tracker's root no
    // longer exists.
    EXPECT_FALSE(tracker.cpu_time_usec().valid);
    tracker.reset();
    EXPECT_FALSE(tracker.cpu_time_usec().valid);
}

TEST(Process_tree_containment, every_operation_reports_unavailability)
{
    const std::string text =
        "Darwin has no independent generation containment; final owner loss leaves cleanup unconfirmed";
    Process_tree_containment containment;
    std::string error;
    EXPECT_FALSE(containment.establish("name", &error));
    EXPECT_EQ(error, text);
    EXPECT_FALSE(containment.available());
    // Cleared so that the text left by the first call cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(containment.terminate_and_observe_empty(100, &error));
    EXPECT_EQ(error, text);
    Spawn_request request;
    // Must leave the request as it was, with neither flag switched on.
    containment.configure_spawn(request);
    EXPECT_FALSE(request.new_session);
    EXPECT_FALSE(request.new_process_group);
    containment.release();
    // The error pointer is optional: a null one still gives the plain refusal.
    EXPECT_FALSE(containment.establish("name", nullptr));
}

} // namespace
