// The live host's cleanup: who may reap it (the session after claiming its lease, or the runtime, which then
// keeps it), what a failed reap leaves (the host in custody, phase 4, retried later; a host a close left to
// the runtime is reaped again by stop), the reset after a failed unload and the adverse cleanup state entered
// for a given host.
#include "custody_fixture.h"

#include "hosted_worker/hosted_worker_session_custody.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/event_wait.h"

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;
using Phase = qvx::QVX_Hosted_worker_session_phase;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;

// The tail common to these errors; a cleanup puts its context in front, giving "ctx: ERROR: ...".
const QString release_incomplete =
    QStringLiteral("ERROR: Hosted worker host custody release did not complete");

// The counts belong to the runtime, not to one session, so the exact numbers expected below hold
// because each test keeps at most one lease armed at a time.
Runtime::detail::Custody_lease_counts lease_counts()
{
    return Runtime::detail::custody_lease_counts();
}

class hosted_worker_custody_live : public Custody_fixture {};

// Without the cleanup the session reaps nothing and keeps host, lease and phase; only the error says why, and
// saying it again is silent.
struct Unclaimable {
    const char* name;
    // True leaves the lease with the session while another transaction holds the claim; false
    // takes the lease away from the session altogether.
    bool leased;
    const char* text;
};

// Prints the case's name; GoogleTest would otherwise dump the struct's bytes in a failure message.
void PrintTo(const Unclaimable& c, std::ostream* out)
{
    *out << c.name;
}

class hosted_worker_custody_unclaimable : public Custody_fixture,
                                          public ::testing::WithParamInterface<Unclaimable> {};

// Blocks the claim in one of two ways and tries the cleanup twice. Everything the session holds
// must be as before, so that a later attempt can still succeed.
TEST_P(hosted_worker_custody_unclaimable, changes_nothing_but_the_error)
{
    const corvix::Managed_child_custody host = bare_host();
    std::shared_ptr<Lease> lease;
    // Declared outside the branch so that the claim is still held during both attempts below.
    Runtime::detail::Hosted_worker_custody_transaction elsewhere;
    if (GetParam().leased) {
        lease = run_host(host);
        // As a close task holding the cleanup does.
        elsewhere = Runtime::detail::claim_hosted_worker_custody_cleanup(lease);
        ASSERT_EQ(elsewhere.disposition(), Disposition::claimed);
    } else {
        run_host(host);
        // The lease that run_host returned is dropped as well, and the local one stays null, so
        // the later comparison expects the session to have none.
        state().host_custody_lease.reset();
    }
    trace.clear();
    // Both attempts fail with the same text, but the trace holds a single error entry: an
    // unchanged error is not signalled again.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_FALSE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
    EXPECT_EQ(trace, QStringList{QStringLiteral("error ") + GetParam().text});
    EXPECT_EQ(state().host_custody.record(), host.record());
    EXPECT_EQ(state().host_custody_lease, lease);
    EXPECT_EQ(session->phase(), Phase::running);
    EXPECT_FALSE(state().adverse_cleanup_pending);
    EXPECT_FALSE(state().cleanup_authority_retained);
    EXPECT_TRUE(reaps().empty());
}

INSTANTIATE_TEST_SUITE_P(
    cases, hosted_worker_custody_unclaimable,
    ::testing::Values(
        Unclaimable{"claimed_elsewhere", true, "Hosted worker custody cleanup is already in progress"},
        Unclaimable{"no_lease", false, "Hosted worker custody cleanup authority is not yet registered"}),
    [](const ::testing::TestParamInfo<Unclaimable>& info) { return std::string(info.param.name); });

// Fails the first reap and lets the second succeed, checking after each who holds the host and the
// lease.
TEST_F(hosted_worker_custody_live, a_host_whose_reap_times_out_stays_in_custody_until_a_later_reap_succeeds)
{
    const corvix::Managed_child_custody host = bare_host();
    const std::shared_ptr<Lease> lease = run_host(host);
    reap_answers(host, false);
    EXPECT_FALSE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
    // Phase 4 is Phase::cleanup. The phase changes first, then running ends, and the error comes
    // last, with the caller's context in front.
    EXPECT_EQ(trace, QStringList({"phase 4", "running 0", "stopped", "error ctx: " + release_incomplete}));
    EXPECT_TRUE(state().adverse_cleanup_pending);
    EXPECT_FALSE(state().cleanup_authority_retained);
    EXPECT_EQ(state().host_custody.record(), host.record());
    // The session keeps the very same lease, which is what lets the second attempt claim it again.
    EXPECT_EQ(state().host_custody_lease, lease);
    // The runtime took the lease back: it would reap the host at its shutdown.
    EXPECT_EQ(lease_counts().armed, 1U);
    EXPECT_EQ(lease_counts().claimed, 0U);

    trace.clear();
    reap_answers(host, true);
    EXPECT_TRUE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
    // Running and stopped were already signalled by the failed attempt, so the retry reports only
    // the return to idle, phase 0.
    EXPECT_EQ(trace, QStringList{"phase 0"});
    EXPECT_FALSE(state().adverse_cleanup_pending);
    EXPECT_FALSE(state().host_custody.record());
    EXPECT_FALSE(state().host_custody_lease);
    EXPECT_EQ(lease_counts().armed, 0U);
    // Two entries for one host: the refused reap and the one that succeeded.
    EXPECT_EQ(reaps(), (std::vector<const void*>{host.record().get(), host.record().get()}));
}

TEST_F(hosted_worker_custody_live, a_host_the_runtime_keeps_is_reaped_by_the_runtime_alone)
{
    const corvix::Managed_child_custody host = bare_host();
    // Held weakly so that the test does not keep the lease alive itself; its expiry at the end
    // then shows that the session and the runtime have both let go.
    const std::weak_ptr<Lease> lease = run_host(host);
    // The runtime began to shut down: it admits no more claims and reaps the armed leases itself.
    Runtime::detail::begin_hosted_worker_lifecycle_runtime_drain();
    EXPECT_FALSE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
    EXPECT_EQ(trace, QStringList({"phase 4", "running 0", "stopped",
                                  "error ctx: hosted worker custody cleanup is retained by the runtime"}));
    // Handing over means the session forgets the host, the lease and the RPC target, and keeps
    // just this flag. Nothing has been reaped at this point.
    EXPECT_TRUE(state().cleanup_authority_retained);
    EXPECT_FALSE(state().host_custody.record());
    EXPECT_FALSE(state().host_custody_lease);
    EXPECT_EQ(state().host_rpc_target.load(), 0U);
    EXPECT_TRUE(reaps().empty());

    session.reset();
    Runtime::shutdown();
    EXPECT_TRUE(hosted_worker_test::runtime_finalized());
    EXPECT_EQ(reaps(), std::vector<const void*>{host.record().get()});
    EXPECT_TRUE(lease.expired());
}

// The close fails to reap and leaves the host to the runtime; one stop then fails and the next
// succeeds, and only that one ends phase 4.
TEST_F(hosted_worker_custody_live, a_host_a_close_left_to_the_runtime_is_reaped_again_by_stop_before_phase_4_ends)
{
    const corvix::Managed_child_custody host = bare_host();
    run_host(host);
    reap_answers(host, false);
    ASSERT_TRUE(session->close_async()) << session->last_error().toStdString();
    // The close runs asynchronously, so its outcome is awaited through the phase; the trace is
    // printed if it never gets there.
    ASSERT_TRUE(sorvane::test::wait_until([this] { return session->phase() == Phase::cleanup; }, 20000))
        << trace.join(" / ").toStdString();
    EXPECT_TRUE(state().cleanup_authority_retained);
    EXPECT_EQ(lease_counts().armed, 1U);

    // While the host cannot be reaped, stop says so and the session stays where it is.
    EXPECT_FALSE(session->stop());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker cleanup authority is retained by the runtime"));
    EXPECT_EQ(session->phase(), Phase::cleanup);
    // A new close is refused as long as the runtime retains the cleanup.
    EXPECT_FALSE(session->close_async());

    trace.clear();
    reap_answers(host, true);
    EXPECT_TRUE(session->stop());
    EXPECT_EQ(trace, QStringList{"phase 0"});
    EXPECT_FALSE(state().cleanup_authority_retained);
    EXPECT_EQ(lease_counts().armed, 0U);
    // Three reaps of the same host: one by the close, one by the stop that failed and one by the
    // stop that succeeded.
    EXPECT_EQ(reaps(), std::vector<const void*>(3, host.record().get()));
    // The session takes a close again.
    EXPECT_TRUE(session->close_async()) << session->last_error().toStdString();
    EXPECT_TRUE(sorvane::test::wait_until([this] { return session->phase() == Phase::idle; }, 20000));
}

// Puts the session into each phase by hand with no host in custody. The cleanup then succeeds
// without a reap, and its signals depend on the phase it started from.
TEST_F(hosted_worker_custody_live,
       without_a_host_the_session_resets_and_says_stopped_only_when_it_was_running)
{
    // From running, the phase, running and stopped signals all fire; from cleanup only the phase
    // changes; from idle nothing changes, so nothing is signalled, yet the pending flag is still
    // cleared.
    const struct {
        Phase phase;
        QStringList trace;
    } cases[] = {
        {Phase::running, {"phase 0", "running 0", "stopped"}},
        {Phase::cleanup, {"phase 0"}},
        {Phase::idle, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        // Stored directly, which emits no signal, so the trace holds only what the cleanup itself
        // reports.
        state().phase.store(int(c.phase));
        state().adverse_cleanup_pending = true;
        trace.clear();
        EXPECT_TRUE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(session->phase(), Phase::idle);
        EXPECT_FALSE(state().adverse_cleanup_pending);
    }
    EXPECT_TRUE(reaps().empty());
}

// After an unload the host refused: the host is reaped and the session reset with the unload's error, or it
// stays in custody in phase 4 with the error saying so.
TEST_F(hosted_worker_custody_live, a_reset_after_a_failed_unload_reaps_the_host_or_keeps_it_in_custody)
{
    // Both outcomes signal the same sequence of changes and differ in the phase reached and in the
    // text added to the unload's error.
    const struct {
        bool reaped;
        QStringList trace;
        Phase phase;
    } cases[] = {
        {true, {"phase 0", "running 0", "stopped", "error ERROR: unload refused"}, Phase::idle},
        {false,
         {"phase 4", "running 0", "stopped",
          "error ERROR: unload refused; host custody release did not complete"},
         Phase::cleanup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reaped);
        const corvix::Managed_child_custody host = bare_host();
        const std::shared_ptr<Lease> lease = run_host(host);
        // Stands for a start whose host has already been seen to crash. The test keeps its own
        // reference, so it can inspect the state after the session has dropped it.
        auto start = std::make_shared<qvx::Hosted_worker_start_state>();
        start->crash_recorded.store(true);
        state().start_state = start;
        reap_answers(host, c.reaped);
        Log_capture log;
        trace.clear();
        // The reset works on a claim its caller already holds, so the claim comes first. The reset
        // finishes the transaction whether or not the reap succeeds.
        Runtime::detail::Hosted_worker_custody_transaction transaction =
            session->claim_live_host_custody_cleanup();
        ASSERT_EQ(transaction.disposition(), Disposition::claimed);
        session->hard_reset_after_unload_failure(transaction, QStringLiteral("ERROR: unload refused"), false);
        EXPECT_EQ(transaction.disposition(), Disposition::no_lease) << "the transaction is finished";
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(session->phase(), c.phase);
        EXPECT_EQ(state().host_custody.record() != nullptr, !c.reaped);
        EXPECT_EQ(state().adverse_cleanup_pending, !c.reaped);
        EXPECT_EQ(state().host_custody_lease != nullptr, !c.reaped);
        // After a failed reap the lease is armed again, so the runtime can still reap the host at
        // its shutdown.
        EXPECT_EQ(lease_counts().armed, c.reaped ? 0U : 1U);
        // A host left in custody is logged once under its name; a reaped one leaves no such entry.
        EXPECT_EQ(
            log.count_containing(QStringLiteral("Hosted worker host custody release remains incomplete:") +
                                 state().host_name),
            c.reaped ? 0 : 1);
        // Watching for the host's exit ends in both cases.
        EXPECT_FALSE(start->exit_observation_armed.load());
        if (!c.reaped) {
            // A crash of the host kept in custody is no longer delivered.
            EXPECT_FALSE(start->crash_recorded.load());
            EXPECT_FALSE(state().start_state);
            // Reaped by the next adverse cleanup, back to idle.
            reap_answers(host, true);
            trace.clear();
            EXPECT_TRUE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
            EXPECT_EQ(trace, QStringList{"phase 0"});
        }
    }
}

// Enters the adverse state directly with different combinations of host, instance and name, and
// checks which identity the session ends up with.
TEST_F(hosted_worker_custody_live, the_adverse_state_for_a_given_host_takes_its_identity)
{
    const corvix::Managed_child_custody host = bare_host();
    const unsigned long long instance = Runtime::make_process_instance_id();
    // A given name wins; without one the name is derived from the instance; with neither, 0 and an
    // empty name, it stays empty. In the last case there is no host, yet the instance and the name
    // are still taken over.
    const struct {
        const char* name;
        corvix::Managed_child_custody custody;
        unsigned long long instance;
        QString host_name;
        QString expected_name;
    } cases[] = {
        {"no name and no instance", host, 0, {}, {}},
        {"no name",
         host,
         instance,
         {},
         QString::fromStdString(Runtime::hosted_worker_host_name_for_instance(instance))},
        {"a name", host, instance, "given", "given"},
        {"no host", {}, instance, "given", "given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover name that each case must replace, even where the new name is empty.
        state().host_name = QStringLiteral("earlier");
        session->enter_adverse_cleanup_state_for(c.custody, c.instance, 5, c.host_name, false);
        EXPECT_EQ(state().host_name, c.expected_name);
        EXPECT_EQ(state().host_instance_id, c.instance);
        EXPECT_EQ(state().host_rpc_target.load(), 5U);
        EXPECT_EQ(state().host_custody.record(), c.custody.record());
        // Only a real custody record leaves a cleanup pending, although the phase becomes cleanup
        // without one too.
        EXPECT_EQ(state().adverse_cleanup_pending, c.custody.record() != nullptr);
        EXPECT_EQ(session->phase(), Phase::cleanup);
    }
    // Entering the state only records the host; reaping is left to a later cleanup.
    EXPECT_TRUE(reaps().empty());
}

// Seals start-up through one copy of the recovery view and sees the effect through the session's
// own. A lease asked for with true is then refused, while one asked for with false is still
// granted.
TEST_F(hosted_worker_custody_live,
       a_start_lease_is_refused_once_start_up_is_sealed_and_every_lease_reaps_through_the_session)
{
    const Runtime::Hosted_worker_native_recovery recovery = session->native_recovery();
    EXPECT_EQ(recovery.state(), session->native_recovery().state()) << "copies share the session's view";
    // The lease is a temporary, dropped at once and never armed; only the fact that it was granted
    // matters.
    EXPECT_TRUE(qvx::reserve_hosted_worker_custody_cleanup(&recovery, true));
    recovery.seal_startup();
    EXPECT_TRUE(session->native_recovery().snapshot().startup_sealed);
    EXPECT_FALSE(qvx::reserve_hosted_worker_custody_cleanup(&recovery, true));
    const std::shared_ptr<Lease> close_lease = qvx::reserve_hosted_worker_custody_cleanup(&recovery, false);
    ASSERT_TRUE(close_lease);
    const corvix::Managed_child_custody host = bare_host();
    reap_answers(host, false);
    EXPECT_FALSE(close_lease->cleanup(host));
    EXPECT_EQ(reaps(), std::vector<const void*>{host.record().get()});
}

}
}
