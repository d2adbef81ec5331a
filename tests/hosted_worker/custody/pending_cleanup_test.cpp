// Hosts of older starts whose reaping is still owed: retried in order, kept while their cleanup fails or is
// held elsewhere, handed to the runtime when it keeps them, with the first failure reported.
#include "custody_fixture.h"

#include "remote/qvx_remote_runtime.h"

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;

// What a pending host's lease is: none, claimed by another party, reserved but never armed, or armed.
enum class Lease_kind { none, claimed_elsewhere, unarmed, armed };

class hosted_worker_custody_pending : public Custody_fixture {
protected:
    std::vector<const void*> pending_hosts()
    {
        std::vector<const void*> hosts;
        for (const auto& entry : state().pending_custody_cleanups)
            hosts.push_back(entry.custody.record().get());
        return hosts;
    }
};

TEST_F(hosted_worker_custody_pending, the_first_failure_is_reported_and_every_failing_host_is_kept)
{
    const corvix::Managed_child_custody first = bare_host();
    const corvix::Managed_child_custody second = bare_host();
    const corvix::Managed_child_custody third = bare_host();
    session->record_pending_custody_cleanup(first, lease_for(first), QStringLiteral("A"));
    session->record_pending_custody_cleanup(second, lease_for(second), QStringLiteral("B"));
    session->record_pending_custody_cleanup(third, lease_for(third), QString());
    reap_answers(first, false);
    reap_answers(third, false);

    EXPECT_FALSE(session->cleanup_pending_custodies_adversely(QStringLiteral("ctx")));
    EXPECT_EQ(session->last_error(), QStringLiteral("ctx: A"));
    EXPECT_EQ(trace, QStringList{"error ctx: A"});
    EXPECT_EQ(pending_hosts(), (std::vector<const void*>{first.record().get(), third.record().get()}));
    EXPECT_EQ(reaps(),
              (std::vector<const void*>{first.record().get(), second.record().get(), third.record().get()}));
    EXPECT_EQ(Runtime::detail::custody_lease_counts().armed, 2U) << "the failed ones are the runtime's again";

    // Without the first host's message, the next failure's own text.
    reap_answers(first, true);
    EXPECT_FALSE(session->cleanup_pending_custodies_adversely(QStringLiteral("ctx")));
    EXPECT_EQ(session->last_error(),
              QStringLiteral("ctx: ERROR: Hosted worker host custody release did not complete"));
    EXPECT_EQ(pending_hosts(), std::vector<const void*>{third.record().get()});

    reap_answers(third, true);
    trace.clear();
    EXPECT_TRUE(session->cleanup_pending_custodies_adversely(QStringLiteral("ctx")));
    EXPECT_TRUE(trace.isEmpty()) << "success leaves the error as it is";
    EXPECT_TRUE(state().pending_custody_cleanups.empty());
    EXPECT_EQ(Runtime::detail::custody_lease_counts().armed, 0U);
}

TEST_F(hosted_worker_custody_pending, how_the_cleanup_can_be_claimed_decides_whether_a_host_stays)
{
    const QString in_progress = QStringLiteral("ctx: Hosted worker custody cleanup is already in progress");
    const struct {
        const char* name;
        Lease_kind lease;
        bool kept;
        bool retained;
        QString error;
    } cases[] = {
        {"held elsewhere", Lease_kind::claimed_elsewhere, true, false, in_progress},
        {"no lease", Lease_kind::none, true, false, in_progress},
        {"kept by the runtime", Lease_kind::unarmed, false, true, {}},
        {"reaped", Lease_kind::armed, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state().pending_custody_cleanups.clear();
        state().cleanup_authority_retained = false;
        session->set_last_error({});
        const corvix::Managed_child_custody host = bare_host();
        std::shared_ptr<Lease> lease;
        if (c.lease != Lease_kind::none)
            lease = lease_for(host, c.lease != Lease_kind::unarmed);
        Runtime::detail::Hosted_worker_custody_transaction elsewhere;
        if (c.lease == Lease_kind::claimed_elsewhere)
            elsewhere = Runtime::detail::claim_hosted_worker_custody_cleanup(lease);
        session->record_pending_custody_cleanup(host, lease, QStringLiteral("message"));
        const std::size_t reaps_before = reaps().size();

        EXPECT_EQ(session->cleanup_pending_custodies_adversely(QStringLiteral("ctx")), !c.kept);
        EXPECT_EQ(state().pending_custody_cleanups.size(), c.kept ? 1U : 0U);
        EXPECT_EQ(state().cleanup_authority_retained, c.retained);
        EXPECT_EQ(session->last_error(), c.error);
        EXPECT_EQ(reaps().size() - reaps_before, c.lease == Lease_kind::armed ? 1U : 0U)
            << "only a claimed host is reaped";
    }
}

TEST_F(hosted_worker_custody_pending, only_a_host_is_recorded)
{
    session->record_pending_custody_cleanup({}, lease_for(bare_host(), false), QStringLiteral("A"));
    EXPECT_TRUE(state().pending_custody_cleanups.empty());
    EXPECT_TRUE(session->cleanup_pending_custodies_adversely(QStringLiteral("ctx")));
    const corvix::Managed_child_custody host = bare_host();
    session->record_pending_custody_cleanup(host, {}, {});
    ASSERT_EQ(state().pending_custody_cleanups.size(), 1U);
    EXPECT_EQ(state().pending_custody_cleanups.front().custody.record(), host.record());
    // A host dropped meanwhile leaves nothing to retry.
    state().pending_custody_cleanups.front().custody = {};
    EXPECT_TRUE(session->cleanup_pending_custodies_adversely(QStringLiteral("ctx")));
    EXPECT_TRUE(state().pending_custody_cleanups.empty());
}

}
}
