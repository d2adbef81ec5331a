// Stand-ins for the custody and exit-observation members the crash delivery calls, with the least behaviour
// it needs, until their own definitions land.

#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {

using Detail = QVX_RemoteRuntime::detail;

Detail::Hosted_worker_custody_transaction QVX_Hosted_worker_session::claim_live_host_custody_cleanup()
{
    if (!d->host_custody_lease)
        return {};
    Detail::Hosted_worker_custody_transaction transaction =
        Detail::claim_hosted_worker_custody_cleanup(d->host_custody_lease);
    if (transaction.disposition() == Detail::Hosted_worker_custody_claim_disposition::not_claimable) {
        d->host_custody_lease.reset();
        d->cleanup_authority_retained = true;
    }
    return transaction;
}

void QVX_Hosted_worker_session::finish_live_host_custody_cleanup(
    Detail::Hosted_worker_custody_transaction& transaction, bool succeeded)
{
    transaction.finish(succeeded);
    if (succeeded)
        d->host_custody_lease.reset();
}

void QVX_Hosted_worker_session::record_pending_custody_cleanup(
    corvix::Managed_child_custody custody, std::shared_ptr<Hosted_worker_custody_lease> lease,
    QString message)
{
    d->pending_custody_cleanups.push_back({std::move(custody), std::move(lease), std::move(message)});
}

void QVX_Hosted_worker_session::deactivate_exit_observation()
{
    const std::shared_ptr<Hosted_worker_start_state> start = d->start_state;
    if (!start)
        return;
    corvix::Managed_child_exit_subscription subscription;
    {
        const std::lock_guard lock(start->crash_mutex);
        start->exit_observation_armed.store(false, std::memory_order_release);
        subscription = std::move(start->exit_subscription);
    }
    start->crash_signal.notify_all();
}

}
