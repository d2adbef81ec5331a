// A session's native recovery view, one process per test: entries that follow their leases from the
// reservation to the end of the cleanup, the start seal, change signals, and the native state and exact
// termination of a host that a lease started.

#include "tests/remote/runtime/runtime_fixture.h"

#include "tests/corvix/support/temp_dir.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <signal.h>

#include <chrono>
#include <memory>

namespace remote_runtime_test {
namespace {

using hosted_worker_test::Log_capture;
using Recovery = Runtime::Hosted_worker_native_recovery;
using Lease_ptr = std::shared_ptr<Runtime::detail::Hosted_worker_custody_lease>;

class remote_runtime_recovery : public Runtime_test {};

// Each lease gets the same cleanup with a 3000 ms limit and is entered in `view`. `for_start`
// marks the reservations that a sealed view refuses, in which case the returned lease is null.
Lease_ptr reserve_for(const Recovery& view, bool for_start)
{
    return Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody& custody) { return Runtime::cleanup_hosted_worker_host(custody, 3000); },
        &view, for_start);
}

struct Counts {
    unsigned long long pending;
    unsigned long long unfinished;
};

// Both numbers come from one snapshot, so they describe the same moment.
Counts counts(const Recovery& view)
{
    const Runtime::Hosted_worker_native_recovery_snapshot snapshot = view.snapshot();
    return {snapshot.pending_publications, snapshot.unfinished_custodies};
}

// The equality and the stream operator let EXPECT_EQ compare two counts and print them readably
// when they differ.
bool operator==(const Counts& left, const Counts& right)
{
    return left.pending == right.pending && left.unfinished == right.unfinished;
}

std::ostream& operator<<(std::ostream& stream, const Counts& value)
{
    return stream << "{pending " << value.pending << ", unfinished " << value.unfinished << "}";
}

TEST_F(remote_runtime_recovery, entries_follow_their_leases_and_the_seal_refuses_only_starts)
{
    ASSERT_TRUE(initialize_full());
    const Recovery view;
    const Runtime::Hosted_worker_native_recovery_snapshot fresh = view.snapshot();
    EXPECT_EQ(Counts({fresh.pending_publications, fresh.unfinished_custodies}), Counts({0, 0}));
    EXPECT_FALSE(fresh.startup_sealed);
    EXPECT_TRUE(fresh.changes_observable);
    EXPECT_TRUE(fresh.native_statuses.empty());

    const corvix::Managed_child_native_change_signal signal;
    // Read before the view is observed, because starting to observe already advances the signal,
    // as the first check of `changed` expects.
    std::uint64_t generation = signal.generation();
    EXPECT_TRUE(view.observe_changes(signal));
    // Each call also moves the baseline, so it answers for the time since the previous call.
    // Several advances within one step count as a single change.
    const auto changed = [&] {
        const bool advanced = signal.generation() != generation;
        generation = signal.generation();
        return advanced;
    };
    EXPECT_TRUE(changed());

    Lease_ptr started = reserve_for(view, true);
    ASSERT_TRUE(started);
    EXPECT_TRUE(changed());
    // A reservation counts twice from the start: its custody is still to be published, and its
    // cleanup is still to be finished.
    EXPECT_EQ(counts(view), Counts({1, 1}));
    // A spawn that failed still hands in its (empty) custody; a second publication changes nothing.
    Runtime::detail::publish_hosted_worker_native_custody(started, {});
    EXPECT_TRUE(changed());
    // Publishing settles the first number only. The custody stays unfinished until its lease is
    // dropped or its cleanup ends.
    EXPECT_EQ(counts(view), Counts({0, 1}));
    Runtime::detail::publish_hosted_worker_native_custody(started, {});
    EXPECT_FALSE(changed());

    view.seal_startup();
    EXPECT_TRUE(changed());
    // Sealing again is allowed but changes nothing, so observers are not woken for it.
    view.seal_startup();
    EXPECT_FALSE(changed());
    EXPECT_TRUE(view.snapshot().startup_sealed);
    {
        Log_capture capture;
        // A refused start gives a null lease and no log line, so the caller has to check the
        // pointer.
        EXPECT_FALSE(reserve_for(view, true));
        EXPECT_TRUE(capture.lines().empty());
    }
    // A reservation that is not for a start passes the seal, so cleanup can still be arranged
    // after startup has closed. The counts go from {0, 1} to {1, 2}.
    const Lease_ptr closing = reserve_for(view, false);
    ASSERT_TRUE(closing);
    EXPECT_EQ(counts(view), Counts({1, 2}));

    // A reservation dropped without arming finishes its entry.
    started.reset();
    EXPECT_TRUE(changed());
    // The dropped lease had already published, so only the unfinished number falls, from 2 to 1.
    // What remains in both numbers belongs to `closing`, the one lease still reserved.
    EXPECT_EQ(counts(view), Counts({1, 1}));
    EXPECT_EQ(Runtime::detail::custody_lease_counts().reserved, 1u);
}

TEST_F(remote_runtime_recovery, started_host_is_seen_natively_and_its_exact_occurrence_ended)
{
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    const Recovery view;
    const Lease_ptr lease = reserve_for(view, true);
    ASSERT_TRUE(lease);
    const auto context = Runtime::make_hosted_worker_host_spawn_context();
    // The spawn is given the lease and publishes the custody through it, so the counts reach {0,
    // 1} without a publish call here.
    corvix::Managed_child_custody custody = Runtime::detail::spawn_hosted_worker_host_with_custody(
        REMOTE_PROBE, {REMOTE_PROBE, "host", "--mode", "ready"}, context.process_instance_id,
        context.host_instance_name, 20000, {"QVX_TEST_PEER_DIR=" + directory.path()}, lease);
    ASSERT_TRUE(custody.record());
    EXPECT_EQ(counts(view), Counts({0, 1}));
    Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);

    const auto statuses = view.snapshot().native_statuses;
    ASSERT_EQ(statuses.size(), 1u);
    const corvix::Managed_child_native_status live = statuses.front();
    EXPECT_EQ(live.process_instance_id, context.process_instance_id);
    // This test sees state 2 while the host runs and waits for state 3 after its termination.
    EXPECT_EQ(live.state, 2u);
    EXPECT_EQ(live.pid, pid_of(custody));
    // An occurrence is named by all three values together, so a request meant for one host cannot
    // reach another that shares only part of them.
    const corvix::Managed_child_occurrence_identity identity{live.process_instance_id, live.occurrence,
                                                             live.custody_identity};
    EXPECT_EQ(view.custody_for_occurrence(identity).record(), custody.record());

    // A fixed point in time shared by all requests below, so that repeating a request does not
    // extend its limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Differs from the live identity only in the occurrence number, which shows that a matching
    // process id and custody identity are not enough.
    const corvix::Managed_child_occurrence_identity unknown{live.process_instance_id, live.occurrence + 1,
                                                            live.custody_identity};
    EXPECT_FALSE(view.custody_for_occurrence(unknown).record());
    const corvix::Managed_child_native_termination_request refused =
        view.request_native_termination(unknown, deadline);
    // Disposition 0 goes with a refused request; the accepted one further down answers 1.
    EXPECT_EQ(refused.disposition, 0u);
    EXPECT_EQ(refused.error.message, "hosted worker custody occurrence is unavailable");
    EXPECT_EQ(view.request_native_elevation(unknown, deadline).error.message,
              "hosted worker custody occurrence is unavailable");
    // The known identity gets past the lookup, so the refusal now names the platform and no longer
    // the occurrence.
    EXPECT_EQ(view.request_native_elevation(identity, deadline).error.message,
              "Native elevation is unavailable on this platform");

    // The launch may still be settling its ownership of the process just after the host became ready.
    corvix::Managed_child_native_termination_request ended;
    // Only the "not ready" answer is retried. Any other answer ends the wait, even a different
    // error, so the disposition is checked separately afterwards.
    EXPECT_TRUE(sorvane::test::wait_until([&] {
        ended = view.request_native_termination(identity, deadline);
        return ended.error.message != "Native child ownership is not ready";
    }));
    EXPECT_EQ(ended.disposition, 1u) << ended.error.message;
    // An accepted request does not mean that the process has ended yet, so the state is polled
    // until the view reports it.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return view.snapshot().native_statuses.front().state == 3u; }));
    EXPECT_NE(sorvane::test::signal_process(live.pid, 0), 0);

    // The test claims the lease's cleanup, runs it itself and hands the result to `finish`. The
    // termination alone leaves the entry open; the counts drop from {0, 1} to {0, 0} only through
    // these steps.
    Runtime::detail::Hosted_worker_custody_transaction claim =
        Runtime::detail::claim_hosted_worker_custody_cleanup(lease);
    // Answers true although the process is already gone, so a terminated host is cleaned up in the
    // same way as a live one.
    EXPECT_TRUE(Runtime::cleanup_hosted_worker_host(custody, 3000));
    claim.finish(true);
    EXPECT_EQ(counts(view), Counts({0, 0}));
    // The identity that resolved earlier finds nothing now: a finished entry can no longer be
    // reached through the view, even while `custody` is still held here.
    EXPECT_TRUE(view.custody_for_occurrence(identity).record() == nullptr);
}

}
}
