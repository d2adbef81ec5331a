// Custody leases of worker hosts, one process per test: the lease's steps with the runtime's counts, how
// shutdown waits for leases in flight and cleans up the ones still armed exactly once, and the claimant rule.

#include "tests/remote/runtime/lifecycle_admission_double.h"
#include "tests/remote/runtime/runtime_fixture.h"

#include "tests/hosted_worker/support/log_capture.h"
#include "tests/support/event_wait.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace remote_runtime_test {
namespace {

using hosted_worker_test::Log_capture;
using Lease_ptr = std::shared_ptr<Runtime::detail::Hosted_worker_custody_lease>;
using Transaction = Runtime::detail::Hosted_worker_custody_transaction;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;
using Lease_state = Runtime::detail::Custody_lease_state;

// Takes custody leases through reserve, arm, claim and finish and checks the state, the claim's
// disposition and the runtime's counts along the way. A live lease is counted as reserved, armed
// or claimed, and leaves the counts when it is cleaned up or dropped unarmed. The other tests
// start a shutdown or drain with leases at different stages: a reserved one holds shutdown up, an
// armed one is cleaned up by it, and a failed cleanup leaves work for a second call. Cleanups here
// ignore the child custody they are given and mostly count their calls, which is how the tests
// prove that each ran once or not at all.
Lease_ptr reserve(std::function<bool()> cleanup = [] { return true; })
{
    return Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [cleanup = std::move(cleanup)](const corvix::Managed_child_custody&) { return cleanup(); });
}

// A successful claim belongs to the returned transaction. Finishing it with true ends the lease,
// while finishing with false or overwriting the transaction puts the lease back to armed.
Transaction claim(const Lease_ptr& lease)
{
    return Runtime::detail::claim_hosted_worker_custody_cleanup(lease);
}

// Totals over the whole runtime, not for one lease, so a test has to know about all leases alive
// at that moment. {0, 1, 0} means a single armed one.
struct Counts {
    unsigned long long reserved;
    unsigned long long armed;
    unsigned long long claimed;
};

void expect_counts(const Counts& expected, const char* step)
{
    const auto counts = Runtime::detail::custody_lease_counts();
    EXPECT_EQ(counts.reserved, expected.reserved) << step;
    EXPECT_EQ(counts.armed, expected.armed) << step;
    EXPECT_EQ(counts.claimed, expected.claimed) << step;
}

class remote_runtime_leases : public Runtime_test {};

TEST_F(remote_runtime_leases, steps_of_one_lease_move_it_between_the_runtime_counts)
{
    ASSERT_TRUE(initialize_full());
    Lease_ptr lease;
    Lease_ptr second;
    Transaction transaction;
    Transaction other;
    struct Step {
        const char* name;
        std::function<Disposition()> act; // the disposition the step's claim yields, no_lease when none
        Disposition disposition;
        Lease_state state;
        Counts counts;
    };
    // Lets steps that make no claim share the table's function type. Their no_lease is a filler,
    // so for them the state and counts carry the check.
    const auto no_claim = [](std::function<void()> act) {
        return [act] {
            act();
            return Disposition::no_lease;
        };
    };
    // The rows depend on their order, since they share the lease and both transactions; the
    // lambdas run in the loop below, not while the table is built. For example, the claim moves
    // from transaction to other, so finishing transaction changes nothing, and overwriting other
    // then returns the lease to armed.
    const Step steps[] = {
        {"reserve", no_claim([&] { lease = reserve(); }), Disposition::no_lease, Lease_state::reserved, {1, 0, 0}},
        {"claim reserved", [&] { return claim(lease).disposition(); }, Disposition::not_claimable,
         Lease_state::reserved, {1, 0, 0}},
        {"arm", no_claim([&] { Runtime::detail::arm_hosted_worker_custody_cleanup(lease, {}); }),
         Disposition::no_lease, Lease_state::armed, {0, 1, 0}},
        {"claim", [&] { return (transaction = claim(lease)).disposition(); }, Disposition::claimed,
         Lease_state::claimed, {0, 0, 1}},
        {"claim again", [&] { return claim(lease).disposition(); }, Disposition::claimed_elsewhere,
         Lease_state::claimed, {0, 0, 1}},
        {"move the claim", [&] { return (other = std::move(transaction)).disposition(); }, Disposition::claimed,
         Lease_state::claimed, {0, 0, 1}},
        {"finish the moved-from", no_claim([&] { transaction.finish(true); }), Disposition::no_lease,
         Lease_state::claimed, {0, 0, 1}},
        {"roll back by overwriting", no_claim([&] { other = Transaction(); }), Disposition::no_lease,
         Lease_state::armed, {0, 1, 0}},
        {"claim after rollback", [&] { return (transaction = claim(lease)).disposition(); },
         Disposition::claimed, Lease_state::claimed, {0, 0, 1}},
        {"finish not cleaned", no_claim([&] { transaction.finish(false); }), Disposition::no_lease,
         Lease_state::armed, {0, 1, 0}},
        {"claim and finish cleaned",
         [&] {
             // The disposition is saved before finish, so the row checks what the claim gave and
             // not what a finished transaction reports.
             transaction = claim(lease);
             const Disposition disposition = transaction.disposition();
             transaction.finish(true);
             return disposition;
         },
         Disposition::claimed, Lease_state::done, {0, 0, 0}},
        {"finish twice", no_claim([&] { transaction.finish(false); }), Disposition::no_lease, Lease_state::done,
         {0, 0, 0}},
        {"claim done", [&] { return claim(lease).disposition(); }, Disposition::not_claimable, Lease_state::done,
         {0, 0, 0}},
        {"claim none", [&] { return claim(nullptr).disposition(); }, Disposition::no_lease, Lease_state::done,
         {0, 0, 0}},
        {"reserve another", no_claim([&] { second = reserve(); }), Disposition::no_lease, Lease_state::done,
         {1, 0, 0}},
        {"drop it unarmed", no_claim([&] { second.reset(); }), Disposition::no_lease, Lease_state::done,
         {0, 0, 0}},
    };
    for (const Step& step : steps) {
        // Has to come before the state check: the lease is null until the first row's action has
        // reserved it.
        EXPECT_EQ(step.act(), step.disposition) << step.name;
        // This looks at the first lease in the rows about the second one too, which shows that it
        // stays done.
        EXPECT_EQ(lease->state, step.state) << step.name;
        expect_counts(step.counts, step.name);
    }
    // The lease the session cleaned up itself is nothing for shutdown to do.
    EXPECT_FALSE(Runtime::shutdown());
}

struct Shutdown_thread {
    std::atomic<bool> returned{false};
    std::atomic<bool> result{true};
    // Declared last because the thread starts during construction and writes the two flags, which
    // must exist by then. The result is stored before returned, so whoever sees returned set can
    // also read the result.
    std::thread thread{[this] {
        result = Runtime::shutdown();
        returned = true;
    }};
    // The thread writes into this object, so it has to end before the flags go; destroying a
    // std::thread that was not joined would also terminate the program.
    ~Shutdown_thread() { thread.join(); }
};

class remote_runtime_lease_wait : public Runtime_test, public ::testing::WithParamInterface<bool> {};

TEST_P(remote_runtime_lease_wait, shutdown_waits_for_a_reserved_lease_until_it_is_armed_or_dropped)
{
    const bool arm = GetParam();
    ASSERT_TRUE(initialize_full());
    std::atomic<int> cleanups{0};
    // The count is at least 1 after the increment, so this cleanup succeeds whenever it is called.
    Lease_ptr lease = reserve([&] { return ++cleanups > 0; });
    Shutdown_thread shutdown;
    // Arming or dropping the lease before shutdown has begun to drain would not test the wait, so
    // the test first sees the drain under way.
    ASSERT_TRUE(sorvane::test::wait_until([] { return admission() == Admission::draining; }));
    // Gives a shutdown that ignored the reserved lease time to return and be caught by the next
    // check.
    sorvane::test::pump_events(100);
    EXPECT_FALSE(shutdown.returned);
    if (arm)
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, {});
    // For a lease never armed this drops the last reference, which ends the reservation with no
    // cleanup. An armed one is still cleaned up after it, so the runtime does not depend on the
    // caller's pointer.
    lease.reset();
    ASSERT_TRUE(sorvane::test::wait_until([&] { return shutdown.returned && admission() == Admission::finalized; }));
    EXPECT_EQ(cleanups, arm ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(, remote_runtime_lease_wait, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "armed" : "dropped";
                         });

TEST_F(remote_runtime_leases, failed_cleanup_leaves_a_retry_that_cleans_up_each_host_once)
{
    ASSERT_TRUE(initialize_full());
    std::atomic<int> failing_once{0};
    std::atomic<int> succeeding{0};
    std::atomic<int> session_cleaned{0};
    Lease_ptr cleaned_by_session = reserve([&] { return ++session_cleaned > 0; });
    Runtime::detail::arm_hosted_worker_custody_cleanup(cleaned_by_session, {});
    Runtime::detail::arm_hosted_worker_custody_cleanup(reserve([&] { return ++succeeding > 0; }), {});
    // Fails once and then succeeds: the first call compares 1 > 1, the second 2 > 1.
    Runtime::detail::arm_hosted_worker_custody_cleanup(reserve([&] { return ++failing_once > 1; }), {});
    // Finished before shutdown, so its own cleanup must never run; the count of 0 at the end
    // proves it.
    claim(cleaned_by_session).finish(true);
    QObject receiver;
    std::vector<Runtime::Shutdown_completion> completions;
    const auto observation = Runtime::observe_shutdown_completion(
        &receiver, [&](Runtime::Shutdown_completion completion) { completions.push_back(completion); });
    ASSERT_FALSE(observation.empty());

    {
        const Log_capture capture;
        // True reports that a cleanup is still owed. The later calls, which leave nothing pending,
        // return false.
        EXPECT_TRUE(Runtime::shutdown());
        EXPECT_EQ(
            capture.count_containing("QVX_RemoteRuntime shutdown kept a worker host without a live process: "
                                     "its cleanup failed; finalization remains pending for a retry"),
            1);
    }
    EXPECT_EQ(admission(), Admission::retry_pending);
    EXPECT_FALSE(Runtime::is_initialized());
    EXPECT_EQ(failing_once, 1);
    // The failing lease was armed last but ran first, and its failure ended the pass before this
    // one was tried. That is why two leases are still armed.
    EXPECT_EQ(succeeding, 0);
    expect_counts({0, 2, 0}, "after the failed cleanup");
    // The notice need not have arrived when shutdown returns, so the test waits for it.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return !completions.empty(); }))
        << "the observer hears the end";
    EXPECT_EQ(completions,
              std::vector<Runtime::Shutdown_completion>{Runtime::Shutdown_completion::retry_pending});

    // A second call resumes from retry_pending and runs both remaining cleanups, the failed one
    // for the second time.
    EXPECT_FALSE(Runtime::shutdown());
    EXPECT_EQ(admission(), Admission::finalized);
    // The same observation hears both ends, so a retry needs no new registration.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions.back(), Runtime::Shutdown_completion::finalized);
    // Once finalized, a further call runs no cleanup: the counts below stay at 2 and 1.
    EXPECT_FALSE(Runtime::shutdown());
    EXPECT_EQ(failing_once, 2);
    EXPECT_EQ(succeeding, 1);
    EXPECT_EQ(session_cleaned, 0);
    expect_counts({0, 0, 0}, "after the retry");
}

TEST_F(remote_runtime_leases, draining_refuses_reservations_and_claims)
{
    ASSERT_TRUE(initialize_full());
    Lease_ptr armed = reserve();
    Runtime::detail::arm_hosted_worker_custody_cleanup(armed, {});
    // Starts the drain without a full shutdown, so the armed lease is not cleaned up and can still
    // be examined.
    Runtime::detail::begin_hosted_worker_lifecycle_runtime_drain();
    Log_capture capture;
    EXPECT_FALSE(reserve());
    EXPECT_EQ(capture.count_containing("Cannot reserve hosted worker custody cleanup after runtime cleanup "
                                       "reservation admission has closed"),
              1);
    // The same claim succeeds on an armed lease while the runtime is running. During the drain it
    // is refused and the lease stays armed.
    EXPECT_EQ(claim(armed).disposition(), Disposition::not_claimable);
    expect_counts({0, 1, 0}, "while draining");
}

TEST(remote_runtime_leases_death, finishing_a_claim_off_the_claimant_thread_is_fatal)
{
    // This style runs the test program afresh for the child instead of continuing from a bare
    // fork, which matters because the statement starts a runtime and a thread. The parent never
    // initializes the runtime, hence a plain TEST without the fixture.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ASSERT_TRUE(initialize_full());
            Lease_ptr lease = reserve();
            Runtime::detail::arm_hosted_worker_custody_cleanup(lease, {});
            Transaction transaction = claim(lease);
            std::thread([&] { transaction.finish(true); }).join();
        },
        "must be finished by its claimant");
}

}
}
