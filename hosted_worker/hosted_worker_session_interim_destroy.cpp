// Claiming, finishing and arming the live host's cleanup lease: exactly one party reaps a host, the session
// after claiming the lease, or the runtime, which then keeps it.

#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {

using Disposition = QVX_RemoteRuntime::detail::Hosted_worker_custody_claim_disposition;

Hosted_worker_custody_transaction QVX_Hosted_worker_session::claim_live_host_custody_cleanup()
{
    if (!d->host_custody_lease)
        return QVX_RemoteRuntime::detail::claim_hosted_worker_custody_cleanup(nullptr);
    Hosted_worker_custody_transaction claim =
        QVX_RemoteRuntime::detail::claim_hosted_worker_custody_cleanup(d->host_custody_lease);
    if (claim.disposition() == Disposition::not_claimable) {
        d->host_custody_lease.reset();
        d->cleanup_authority_retained = true;
    }
    return claim;
}

void QVX_Hosted_worker_session::finish_live_host_custody_cleanup(Hosted_worker_custody_transaction& transaction,
                                                                 bool succeeded)
{
    const bool claimed_own_lease = transaction.disposition() == Disposition::claimed;
    transaction.finish(succeeded);
    if (succeeded && claimed_own_lease)
        d->host_custody_lease.reset();
}

void QVX_Hosted_worker_session::arm_live_host_custody_cleanup(std::shared_ptr<Hosted_worker_custody_lease> lease)
{
    QVX_RemoteRuntime::detail::arm_hosted_worker_custody_cleanup(lease, d->host_custody);
    d->host_custody_lease = std::move(lease);
}

}
