// Live worker hosts leaving again, one process per test: a release waits for the host to go by itself, a
// cleanup ends it within its time limit (a stopped or deaf one too), and a host that crashes is reported with
// its signal.

#include "tests/remote/runtime/runtime_fixture.h"

#include "tests/corvix/support/temp_dir.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <QObject>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace remote_runtime_test {
namespace {

class remote_runtime_release : public Runtime_test {};

// Signal 0 delivers nothing and only tests whether the pid can be signalled, so a nonzero result
// counts as gone. A child that has exited but is not yet reaped still accepts that probe, hence
// the polling instead of a single check.
bool process_gone(int pid)
{
    return sorvane::test::wait_until([pid] { return sorvane::test::signal_process(pid, 0) != 0; });
}

TEST_F(remote_runtime_release, live_host_goes_only_with_a_cleanup_within_its_time_limit)
{
    // `released` is the result expected from whichever call the row selects: release when
    // `cleanup` is false, cleanup when it is true.
    struct Row {
        const char* mode;
        bool cleanup;
        int timeout_ms;
        bool released;
    };
    // A hanging host ignores SIGTERM: only the lifeline the cleanup closes ends it.
    const Row rows[] = {
        {"ready", false, 300, false},
        {"ready", true, 3000, true},
        {"hang", true, 3000, true},
    };
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    for (const Row& row : rows) {
        const corvix::Managed_child_custody custody = spawn_probe_host(row.mode, directory.path());
        ASSERT_TRUE(custody.record()) << row.mode;
        // Kept in a local so that the process can still be probed once the custody has been
        // released or cleaned up.
        const int pid = pid_of(custody);
        ASSERT_GT(pid, 0) << row.mode;
        // Both calls take the same custody and limit. In the first row nothing asks the host to
        // leave, so the release waits out its 300 ms and answers false.
        const bool released = row.cleanup ? Runtime::cleanup_hosted_worker_host(custody, row.timeout_ms)
                                           : Runtime::release_hosted_worker_host(custody, row.timeout_ms);
        EXPECT_EQ(released, row.released) << row.mode << " cleanup " << row.cleanup;
        // A release that timed out must leave both the process and its custody usable: the host
        // still answers signal 0, and the same custody is then cleaned up, so that no live host is
        // carried into the next row.
        if (row.released) {
            EXPECT_TRUE(process_gone(pid)) << row.mode;
        } else {
            EXPECT_EQ(sorvane::test::signal_process(pid, 0), 0) << row.mode;
            EXPECT_TRUE(Runtime::cleanup_hosted_worker_host(custody, 3000)) << row.mode;
        }
    }
    // An empty custody has no host to end, and the cleanup answers false for it instead of
    // reporting success.
    EXPECT_FALSE(Runtime::cleanup_hosted_worker_host({}, 3000));
}

// Hosts that the lifeline alone does not end: one stopped, and one that ignores SIGTERM and watches no
// lifeline, stopped or not. The cleanup's ladder, SIGKILL included, ends each within the time limit, and the
// call never blocks past it.
TEST_F(remote_runtime_release, cleanup_ends_a_host_its_lifeline_does_not_move_within_its_time_limit)
{
    using namespace std::chrono;
    struct Row {
        const char* name;
        const char* mode;
        bool lifeline;
        bool stopped;
    };
    const Row rows[] = {
        {"stopped", "ready", true, true},
        {"deaf to SIGTERM and without lifeline", "hang", false, false},
        {"stopped, deaf to SIGTERM and without lifeline", "hang", false, true},
    };
    // Serves both as the limit handed to the cleanup and as the bound on the measured time, so the
    // two cannot drift apart.
    constexpr int limit_ms = 3000;
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto context = Runtime::make_hosted_worker_host_spawn_context();
        // The arguments are put together here because the row without a lifeline needs one more
        // option than the mode.
        std::vector<std::string> arguments{REMOTE_PROBE, "host", "--mode", row.mode};
        if (!row.lifeline)
            arguments.push_back("--lifeline_disable");
        const corvix::Managed_child_custody custody = Runtime::spawn_hosted_worker_host(
            context, REMOTE_PROBE, arguments, 20000, {"QVX_TEST_PEER_DIR=" + directory.path()});
        ASSERT_TRUE(custody.record());
        const int pid = pid_of(custody);
        ASSERT_GT(pid, 0);
        // The stop comes after the spawn has returned, since a stopped process could not finish
        // starting. SIGSTOP cannot be caught or ignored, and a SIGTERM sent to a stopped process
        // stays pending, whereas SIGKILL still ends it.
        if (row.stopped) {
            ASSERT_EQ(sorvane::test::signal_process(pid, SIGSTOP), 0);
        }
        // Started after the stop, so only the cleanup is timed. A cleanup that answered true after
        // 3100 ms would pass the first check and fail the second.
        const auto begun = steady_clock::now();
        EXPECT_TRUE(Runtime::cleanup_hosted_worker_host(custody, limit_ms));
        EXPECT_LT(steady_clock::now() - begun, milliseconds(limit_ms));
        EXPECT_TRUE(process_gone(pid));
    }
}

// A stopped host moves neither for its lifeline nor for SIGTERM until it is continued: its cleanup ends it,
// so that shutdown finalises and its observer hears so.
TEST_F(remote_runtime_release, stopped_host_is_killed_by_its_cleanup_and_shutdown_finalises)
{
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    QObject receiver;
    // Declared before the observation, so it outlives it: locals are destroyed in reverse order,
    // and the callback writes here by reference.
    std::vector<Runtime::Shutdown_completion> completions;
    const auto observation = Runtime::observe_shutdown_completion(
        &receiver, [&](Runtime::Shutdown_completion completion) { completions.push_back(completion); });
    ASSERT_FALSE(observation.empty());
    const auto context = Runtime::make_hosted_worker_host_spawn_context();
    // The order is reserve, spawn with the lease, arm with the custody, then drop the lease. The
    // test never calls this cleanup itself; it is what shutdown has to end the host with.
    auto lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody& custody) {
            return Runtime::cleanup_hosted_worker_host(custody, 3000);
        });
    ASSERT_TRUE(lease);
    corvix::Managed_child_custody custody = Runtime::detail::spawn_hosted_worker_host_with_custody(
        REMOTE_PROBE, {REMOTE_PROBE, "host", "--mode", "ready"}, context.process_instance_id,
        context.host_instance_name, 20000, {"QVX_TEST_PEER_DIR=" + directory.path()}, lease);
    const int pid = pid_of(custody);
    ASSERT_GT(pid, 0);
    Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);
    // Dropped only after arming, because a reservation dropped unarmed finishes its entry. The
    // host must survive this, as the SIGSTOP below still has to reach it.
    lease.reset();
    ASSERT_EQ(sorvane::test::signal_process(pid, SIGSTOP), 0);

    // False is the answer of a shutdown that has nothing left to do: the admission is finalized
    // right after it.
    EXPECT_FALSE(Runtime::shutdown());
    EXPECT_EQ(admission(), Admission::finalized);
    EXPECT_TRUE(process_gone(pid));
    // The completion may arrive after shutdown has returned, so it is awaited. The comparison with
    // a one-element list then also fails on a second completion or on a different outcome.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return !completions.empty(); }));
    EXPECT_EQ(completions,
              std::vector<Runtime::Shutdown_completion>{Runtime::Shutdown_completion::finalized});
}

TEST_F(remote_runtime_release, crashing_host_is_reported_with_its_signal_on_a_reader_thread)
{
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    // Guards `crashes` and `on_caller_thread`, which the handler writes on another thread while
    // the test waits.
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::pair<unsigned long long, int>> crashes;
    bool on_caller_thread = false;
    const std::thread::id caller = std::this_thread::get_id();
    // Registered before the spawn, so that a host crashing right after its start is not missed.
    // The returned function takes the handler out again.
    const std::function<void()> deactivate =
        Runtime::register_crash_handler([&](unsigned long long instance, int signal_number) {
            const std::lock_guard<std::mutex> lock(mutex);
            crashes.emplace_back(instance, signal_number);
            // Once true it stays true, so a single call on the test's own thread is enough to fail
            // the check below.
            on_caller_thread = on_caller_thread || std::this_thread::get_id() == caller;
            reported.notify_all();
        });
    const corvix::Managed_child_custody custody = spawn_probe_host("segv", directory.path());
    ASSERT_TRUE(custody.record());
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a crash reported before the wait began, when the notification
        // has already passed.
        EXPECT_TRUE(reported.wait_for(lock, std::chrono::seconds(20), [&] { return !crashes.empty(); }));
        // The first host gets index 3 in the bits from 56 up and 1 in the low bits. Comparing the
        // whole list also rejects a crash reported twice.
        EXPECT_EQ(crashes, (std::vector<std::pair<unsigned long long, int>>{{(3ull << 56) | 1, SIGSEGV}}));
        EXPECT_FALSE(on_caller_thread);
    }
    // The handler refers to locals of this test, so it is deactivated before they go. The block
    // above has released the mutex by now, so a handler still running can finish.
    deactivate();
    // A host that crashed still has a custody to settle, and its cleanup answers true although the
    // process ended by itself.
    EXPECT_TRUE(Runtime::cleanup_hosted_worker_host(custody, 3000));
}

}
}
