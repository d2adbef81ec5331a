#pragma once

// A session in this test process's interprocess runtime whose hosts are reaped by a stand-in: each host's
// reap answers as the test scripted it, at once, so that a failed or timed-out reap costs no real wait. The
// hosts are bare custody records unless a test spawns a real one; real hosts carry a run marker and the
// test's TMPDIR, and at the end no process may still carry the marker.

#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "tests/hosted_worker/support/session_test_access.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hosted_worker_test {

using Lease = qvx::QVX_RemoteRuntime::detail::Hosted_worker_custody_lease;

class Custody_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    qvx::QVX_Hosted_worker_session::Private& state()
    {
        return qvx::Hosted_worker_session_test_access::state(*session);
    }

    // A host that exists only as its custody record; nothing is spawned.
    static corvix::Managed_child_custody bare_host();
    // A lease of the session's recovery view, armed for the host unless asked not to.
    std::shared_ptr<Lease> lease_for(const corvix::Managed_child_custody& host, bool armed = true);
    // The session runs the host under a lease the session armed, as a completed start leaves it; the lease.
    std::shared_ptr<Lease> run_host(const corvix::Managed_child_custody& host);

    // The stand-in's answer for the host's reaps; true unless set.
    void reap_answers(const corvix::Managed_child_custody& host, bool reaped);
    // The hosts reaped so far, in order.
    std::vector<const void*> reaps() const;

    // The session's phase, running, stopped and last_error signals in order: "phase 4", "running 0",
    // "stopped", "error TEXT".
    QStringList trace;
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir tmpdir;
    std::unique_ptr<qvx::QVX_Hosted_worker_session> session;

private:
    // TMPDIR as it was before this test pointed it at its own directory, put back when the test ends.
    std::optional<std::string> previous_tmpdir;
    mutable std::mutex mutex;
    std::map<const void*, bool> answers;
    std::vector<const void*> reaped;
};

}
