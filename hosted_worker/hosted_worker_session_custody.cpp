// Custody of the session's hosts: exactly one party reaps a host, the session after claiming the cleanup of
// its lease or the runtime, which then keeps it. Hosts whose reaping failed are retried (pending cleanups,
// the adverse cleanup state) before the session may start again.

#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "logging/log_stream.h"

#include <mutex>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;
using Publication = Hosted_worker_phase_publication;

const QString release_incomplete =
    QStringLiteral("ERROR: Hosted worker host custody release did not complete");
const QString cleanup_in_progress = QStringLiteral("Hosted worker custody cleanup is already in progress");
const QString authority_unregistered =
    QStringLiteral("Hosted worker custody cleanup authority is not yet registered");

// Emits stopped when the session was running, then sets the error, after the phase change it goes with.
std::shared_ptr<Publication> stopped_publication(bool was_running, QString error = {})
{
    auto publication = std::make_shared<Publication>();
    publication->step = phase_step::stopped;
    publication->emit_stopped = was_running;
    publication->after_stopped_step = error.isEmpty() ? phase_step::done : phase_step::error;
    publication->error_text = std::move(error);
    return publication;
}

}

std::shared_ptr<Hosted_worker_custody_lease>
reserve_hosted_worker_custody_cleanup(const Runtime::Hosted_worker_native_recovery* recovery, bool for_start)
{
    return Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody& custody) { return reap_hosted_worker_host(custody); },
        recovery, for_start);
}

Hosted_worker_custody_transaction QVX_Hosted_worker_session::claim_live_host_custody_cleanup()
{
    if (!d->host_custody_lease)
        return d->host_custody.record() ? Hosted_worker_custody_transaction()
                                        : Runtime::detail::claim_hosted_worker_custody_cleanup(nullptr);
    Hosted_worker_custody_transaction transaction =
        Runtime::detail::claim_hosted_worker_custody_cleanup(d->host_custody_lease);
    if (transaction.disposition() == Disposition::not_claimable &&
        transaction.lease() == d->host_custody_lease) {
        // The runtime reaps this host.
        d->retained_host_leases.push_back(std::move(d->host_custody_lease));
        d->cleanup_authority_retained = true;
    }
    return transaction;
}

void QVX_Hosted_worker_session::finish_live_host_custody_cleanup(
    Hosted_worker_custody_transaction& transaction, bool succeeded)
{
    transaction.finish(succeeded);
    if (succeeded && d->host_custody_lease && d->host_custody_lease == transaction.lease())
        d->host_custody_lease.reset();
}

QString QVX_Hosted_worker_session::live_host_custody_cleanup_rejection(
    const Hosted_worker_custody_transaction& transaction, QString text) const
{
    return transaction.disposition() == Disposition::no_lease ? authority_unregistered : text;
}

void QVX_Hosted_worker_session::arm_live_host_custody_cleanup(
    std::shared_ptr<Hosted_worker_custody_lease> lease)
{
    Runtime::detail::arm_hosted_worker_custody_cleanup(lease, d->host_custody);
    d->host_custody_lease = std::move(lease);
}

void QVX_Hosted_worker_session::record_pending_custody_cleanup(
    corvix::Managed_child_custody custody, std::shared_ptr<Hosted_worker_custody_lease> lease,
    QString message)
{
    if (custody.record())
        d->pending_custody_cleanups.push_back({std::move(custody), std::move(lease), std::move(message)});
}

bool QVX_Hosted_worker_session::cleanup_pending_custodies_adversely(const QString& context)
{
    std::vector<Pending_custody_cleanup>& pending = d->pending_custody_cleanups;
    // The first failure is the one reported.
    QString failure;
    const auto fail = [&failure](const QString& text) {
        if (failure.isEmpty())
            failure = text;
    };
    for (auto entry = pending.begin(); entry != pending.end();) {
        if (!entry->custody.record()) {
            entry = pending.erase(entry);
            continue;
        }
        Hosted_worker_custody_transaction transaction =
            Runtime::detail::claim_hosted_worker_custody_cleanup(entry->lease);
        switch (transaction.disposition()) {
        case Disposition::claimed: {
            const bool reaped = reap_hosted_worker_host(entry->custody);
            transaction.finish(reaped);
            if (reaped) {
                entry = pending.erase(entry);
                continue;
            }
            fail(entry->message.isEmpty() ? release_incomplete : entry->message);
            break;
        }
        case Disposition::not_claimable:
            d->retained_host_leases.push_back(entry->lease);
            d->cleanup_authority_retained = true;
            entry = pending.erase(entry);
            continue;
        default:
            fail(cleanup_in_progress);
            break;
        }
        ++entry;
    }
    if (pending.empty())
        return true;
    set_last_error(context + QStringLiteral(": ") + failure);
    return false;
}

bool QVX_Hosted_worker_session::retry_retained_host_cleanups()
{
    std::vector<std::shared_ptr<Hosted_worker_custody_lease>>& leases = d->retained_host_leases;
    for (auto lease = leases.begin(); lease != leases.end();) {
        Hosted_worker_custody_transaction transaction = Runtime::detail::claim_hosted_worker_custody_cleanup(*lease);
        bool gone = false;
        if (transaction.disposition() == Disposition::claimed) {
            gone = reap_hosted_worker_host((*lease)->custody);
            transaction.finish(gone);
        } else if (transaction.disposition() == Disposition::not_claimable) {
            // The runtime has it: gone once the runtime has reaped it.
            const corvix::Managed_child_custody& custody = (*lease)->custody;
            gone = !custody.record() || custody.status().release == 2;
        }
        lease = gone ? leases.erase(lease) : lease + 1;
    }
    if (!leases.empty())
        return false;
    d->cleanup_authority_retained = false;
    return true;
}

bool QVX_Hosted_worker_session::cleanup_existing_host_adversely(const QString& context,
                                                                bool clear_forwarded_providers)
{
    const bool was_running = phase() == Phase::running;
    if (!d->host_custody.record()) {
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        reset_process_state(stopped_publication(was_running));
        return true;
    }
    deactivate_exit_observation();
    if (!detach_remote_surface_for_cleanup())
        return false;
    Hosted_worker_custody_transaction transaction = claim_live_host_custody_cleanup();
    switch (transaction.disposition()) {
    case Disposition::claimed:
        if (!close_rpc_gate())
            return false;
        if (reap_hosted_worker_host(d->host_custody)) {
            finish_live_host_custody_cleanup(transaction, true);
            if (clear_forwarded_providers)
                clear_forwarded_provider_registrations();
            reset_process_state(stopped_publication(was_running));
            return true;
        }
        finish_live_host_custody_cleanup(transaction, false);
        enter_adverse_cleanup_state(
            clear_forwarded_providers,
            stopped_publication(was_running, context + QStringLiteral(": ") + release_incomplete));
        return false;
    case Disposition::not_claimable:
        clear_process_state_for_close();
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        set_phase(
            Phase::cleanup,
            stopped_publication(
                was_running,
                context + QStringLiteral(": hosted worker custody cleanup is retained by the runtime")));
        return false;
    default:
        set_last_error(transaction.disposition() == Disposition::no_lease ? authority_unregistered
                                                                          : cleanup_in_progress);
        return false;
    }
}

void QVX_Hosted_worker_session::hard_reset_after_unload_failure(
    Hosted_worker_custody_transaction& transaction, QString error, bool clear_forwarded_providers)
{
    const bool was_running = phase() == Phase::running;
    deactivate_exit_observation();
    if (reap_hosted_worker_host(d->host_custody)) {
        finish_live_host_custody_cleanup(transaction, true);
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        reset_process_state(stopped_publication(was_running, std::move(error)));
        return;
    }
    finish_live_host_custody_cleanup(transaction, false);
    qz_warning() << "Hosted worker host custody release remains incomplete:" << d->host_name;
    enter_adverse_cleanup_state(
        clear_forwarded_providers,
        stopped_publication(was_running, error + QStringLiteral("; host custody release did not complete")));
}

void QVX_Hosted_worker_session::enter_adverse_cleanup_state(
    bool clear_forwarded_providers, std::shared_ptr<Hosted_worker_phase_publication> publication)
{
    deactivate_exit_observation();
    reset_provider_bridge();
    reset_worker_event_handler();
    const QPointer<QVX_Hosted_worker_session> guard(this);
    // The adapter's signals may run application code that destroys the session.
    detach_remote_surface();
    if (!guard || !close_rpc_gate())
        return;
    if (d->start_state) {
        {
            const std::lock_guard lock(d->delivery_registry->mutex);
            d->start_state->crash_recorded.store(false);
        }
        d->start_state.reset();
    }
    // The host stays in custody, to be reaped by the next adverse cleanup.
    d->adverse_cleanup_pending = d->host_custody.record() != nullptr;
    if (clear_forwarded_providers)
        clear_forwarded_provider_registrations();
    set_phase(Phase::cleanup, std::move(publication));
}

void QVX_Hosted_worker_session::enter_adverse_cleanup_state_for(corvix::Managed_child_custody custody,
                                                                unsigned long long host_instance_id,
                                                                unsigned long long host_rpc_target,
                                                                const QString& host_name,
                                                                bool clear_forwarded_providers)
{
    d->host_custody = std::move(custody);
    d->host_instance_id = host_instance_id;
    d->host_rpc_target.store(host_rpc_target, std::memory_order_release);
    d->forwarding->set_host(rpc_gate_snapshot(), host_rpc_target);
    d->host_name =
        host_name.isEmpty() && host_instance_id != 0
            ? QString::fromStdString(Runtime::hosted_worker_host_name_for_instance(host_instance_id))
            : host_name;
    enter_adverse_cleanup_state(clear_forwarded_providers, {});
}

Runtime::Hosted_worker_native_recovery QVX_Hosted_worker_session::native_recovery() const
{
    return d->native_recovery;
}

void QVX_Hosted_worker_session::set_native_admission_handler(
    std::function<bool(unsigned long long, unsigned long long, unsigned long long, QString*)> handler)
{
    d->native_admission_handler = std::move(handler);
}

}
