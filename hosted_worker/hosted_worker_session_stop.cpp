// The synchronous stop of a running worker on the calling thread: its calls closed, the worker unloaded and
// the host let go, then phase 0 and stopped; a host that cannot be unloaded is reaped, and one that ended
// meanwhile only settled.

#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_host_unload.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <QThread>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Disposition = QVX_RemoteRuntime::detail::Hosted_worker_custody_claim_disposition;

}

// Before the claim, every early exit leaves the worker's host alone; the exceptions are the phases
// handed to the cleanup paths. After the unload the return value is that of the pending custody
// cleanup, so a stop can unload this host and still report a failure about an earlier one.
bool QVX_Hosted_worker_session::stop()
{
    {
        // This block must end before the detach below, which locks the same mutex. The check turns
        // away a stop() called from a slot that runs while the adapter is being disconnected.
        const std::lock_guard lock(d->delivery_registry->mutex);
        if (d->delivery_registry->cleanup_detach_in_progress)
            return refuse(QStringLiteral("Hosted worker cleanup detach is in progress"));
    }
    if (d->start_operation && d->start_operation->settled())
        d->start_operation.reset();
    switch (phase()) {
    case Phase::starting:
        return refuse(QStringLiteral("Hosted worker start is still in progress"));
    case Phase::stopping:
        return refuse(QStringLiteral("Hosted worker close is already in progress"));
    case Phase::running:
        break;
    default:
        return cleanup_existing_host_before_start();
    }
    if (d->host_name.isEmpty())
        return cleanup_existing_host_adversely(QStringLiteral("Hosted worker host identity is unavailable"), false);
    // The target is read once, so the value checked against 0 is the same one handed to the
    // unload.
    const unsigned long long target = d->host_rpc_target.load(std::memory_order_acquire);
    if (target == 0)
        return refuse(QStringLiteral("Hosted worker host instance is not resolved"));
    // False can mean that a slot destroyed the session during the detach, so the function leaves
    // here without touching a member.
    if (!detach_remote_surface_for_cleanup())
        return false;
    Hosted_worker_custody_transaction claim = claim_live_host_custody_cleanup();
    switch (claim.disposition()) {
    case Disposition::claimed:
        break;
    // Without the claim no unload is attempted. The process state is cleared and the phase goes to
    // cleanup, with a publication that carries the stopped step first and the error step after it.
    case Disposition::not_claimable: {
        clear_process_state_for_close();
        auto publication = std::make_shared<Hosted_worker_phase_publication>();
        publication->step = phase_step::stopped;
        publication->after_stopped_step = phase_step::error;
        publication->emit_stopped = true;
        publication->error_text = QStringLiteral("Hosted worker custody cleanup is retained by the runtime");
        set_phase(Phase::cleanup, publication);
        return false;
    }
    default:
        return refuse(live_host_custody_cleanup_rejection(
            claim, QStringLiteral("Hosted worker custody cleanup is already in progress")));
    }
    if (!close_rpc_gate())
        return false;
    const Host_unload_outcome outcome = attempt_host_unload_and_release(target, d->host_custody, true);
    // A host that went during the unload is what the stop is for: its end is only settled, and its crash goes
    // with the process state.
    const bool host_went = unload_ended_by_host_end(outcome, d->host_custody);
    // Code 0 goes on without reaping. A nonzero code goes on only if the host ended by itself and
    // reaping it succeeds; if it did not end, the reap is not even tried and the hard reset
    // follows.
    if (outcome.code != 0 && !(host_went && reap_hosted_worker_host(d->host_custody))) {
        hard_reset_after_unload_failure(claim, QString::fromStdString(outcome.message), false);
        return false;
    }
    finish_live_host_custody_cleanup(claim, true);
    // Epoch and guard are taken before the pending cleanup because the session may be moved or
    // destroyed during it. Once the guard is empty, only the local result may be used.
    const unsigned long long epoch = owner_epoch();
    const QPointer<QVX_Hosted_worker_session> guard(this);
    const bool clean = cleanup_pending_custodies_adversely(QStringLiteral("Previous Hosted worker host cleanup failed"));
    if (!guard)
        return clean;
    auto publication = std::make_shared<Hosted_worker_phase_publication>();
    publication->sequence = d->phase_publication_sequence.load();
    publication->step = phase_step::reset_after_stop;
    publication->emit_stopped = true;
    publication->events = reserve_phase_delivery_events();
    // With the same epoch and thread the publication continues directly. Otherwise it is retained
    // and posted through the registry, under its lock and only while the registry still names this
    // session.
    if (owner_epoch() == epoch && QThread::currentThread() == thread()) {
        continue_phase_publication(publication, owner_epoch());
        return clean;
    }
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    const std::lock_guard lock(registry.mutex);
    if (registry.session == this) {
        retain_phase_publication_locked(registry, publication);
        post_phase_delivery_event_locked(registry, *publication);
    }
    return clean;
}

}
