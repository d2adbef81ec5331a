// Stand-ins for members the start and custody paths define, as small as the close and stop need them.

#include "hosted_worker/hosted_worker_session_private.h"
#include "logging/log_stream.h"

namespace qvx {
namespace {

using Runtime = QVX_RemoteRuntime;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;

constexpr int host_cleanup_ms = 3000;

std::shared_ptr<Hosted_worker_phase_publication> stopping_publication(bool was_running, const QString& error)
{
    auto publication = std::make_shared<Hosted_worker_phase_publication>();
    publication->step = phase_step::stopped;
    publication->after_stopped_step = error.isEmpty() ? phase_step::done : phase_step::error;
    publication->emit_stopped = was_running;
    publication->error_text = error;
    return publication;
}

}

std::shared_ptr<Hosted_worker_custody_lease> reserve_hosted_worker_custody_cleanup(
    const QVX_RemoteRuntime::Hosted_worker_native_recovery* recovery, bool for_start)
{
    return Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody& custody) {
            return Runtime::cleanup_hosted_worker_host(custody, host_cleanup_ms);
        },
        recovery, for_start);
}

void unsubscribe_start_state_exit(const std::shared_ptr<Hosted_worker_start_state>& state)
{
    if (!state)
        return;
    corvix::Managed_child_exit_subscription subscription;
    {
        const std::lock_guard lock(state->crash_mutex);
        subscription = std::move(state->exit_subscription);
    }
}

QVX_RemoteRuntime::Hosted_worker_native_recovery QVX_Hosted_worker_session::native_recovery() const
{
    return d->native_recovery;
}

void QVX_Hosted_worker_session::deactivate_exit_observation()
{
    if (!d->start_state)
        return;
    d->start_state->exit_observation_armed.store(false, std::memory_order_release);
    {
        const std::lock_guard lock(d->start_state->crash_mutex);
        d->start_state->crash_signal.notify_all();
    }
    unsubscribe_start_state_exit(d->start_state);
}

bool QVX_Hosted_worker_session::cleanup_existing_host_before_start()
{
    return !d->host_custody.record();
}

Hosted_worker_custody_transaction QVX_Hosted_worker_session::claim_live_host_custody_cleanup()
{
    if (!d->host_custody_lease)
        return {};
    Hosted_worker_custody_transaction claim =
        Runtime::detail::claim_hosted_worker_custody_cleanup(d->host_custody_lease);
    if (claim.disposition() == Disposition::not_claimable) {
        d->host_custody_lease.reset();
        d->cleanup_authority_retained = true;
    }
    return claim;
}

void QVX_Hosted_worker_session::finish_live_host_custody_cleanup(Hosted_worker_custody_transaction& transaction,
                                                                 bool succeeded)
{
    transaction.finish(succeeded);
    if (succeeded)
        d->host_custody_lease.reset();
}

void QVX_Hosted_worker_session::arm_live_host_custody_cleanup(std::shared_ptr<Hosted_worker_custody_lease> lease)
{
    Runtime::detail::arm_hosted_worker_custody_cleanup(lease, d->host_custody);
    d->host_custody_lease = std::move(lease);
}

void QVX_Hosted_worker_session::record_pending_custody_cleanup(corvix::Managed_child_custody custody,
                                                               std::shared_ptr<Hosted_worker_custody_lease> lease,
                                                               QString message)
{
    if (custody.record())
        d->pending_custody_cleanups.push_back({std::move(custody), std::move(lease), std::move(message)});
}

bool QVX_Hosted_worker_session::cleanup_pending_custodies_adversely(const QString& context)
{
    QString failure;
    std::erase_if(d->pending_custody_cleanups, [&](Pending_custody_cleanup& owed) {
        if (!owed.custody.record())
            return true;
        Hosted_worker_custody_transaction claim = Runtime::detail::claim_hosted_worker_custody_cleanup(owed.lease);
        if (claim.disposition() == Disposition::claimed) {
            const bool reaped = Runtime::cleanup_hosted_worker_host(owed.custody, host_cleanup_ms);
            claim.finish(reaped);
            if (!reaped && failure.isEmpty())
                failure = owed.message.isEmpty()
                              ? QStringLiteral("ERROR: Hosted worker host custody release did not complete")
                              : owed.message;
            return reaped;
        }
        if (claim.disposition() == Disposition::not_claimable) {
            d->cleanup_authority_retained = true;
            return true;
        }
        if (failure.isEmpty())
            failure = QStringLiteral("Hosted worker custody cleanup is already in progress");
        return false;
    });
    if (d->pending_custody_cleanups.empty())
        return true;
    set_last_error(context + QStringLiteral(": ") + failure);
    return false;
}

bool QVX_Hosted_worker_session::cleanup_existing_host_adversely(const QString& context,
                                                                bool clear_forwarded_providers)
{
    const bool was_running = phase() == QVX_Hosted_worker_session_phase::running;
    if (!d->host_custody.record()) {
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        reset_process_state(stopping_publication(was_running, QString()));
        return true;
    }
    set_last_error(context);
    return false;
}

void QVX_Hosted_worker_session::hard_reset_after_unload_failure(Hosted_worker_custody_transaction& transaction,
                                                                QString error, bool clear_forwarded_providers)
{
    const bool was_running = phase() == QVX_Hosted_worker_session_phase::running;
    deactivate_exit_observation();
    if (Runtime::cleanup_hosted_worker_host(d->host_custody, host_cleanup_ms)) {
        finish_live_host_custody_cleanup(transaction, true);
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        reset_process_state(stopping_publication(was_running, error));
        return;
    }
    transaction.finish(false);
    qz_warning() << "Hosted worker host custody release remains incomplete:" << d->host_name;
    enter_adverse_cleanup_state(clear_forwarded_providers,
                                stopping_publication(was_running,
                                                     error + QStringLiteral("; host custody release did not complete")));
}

void QVX_Hosted_worker_session::enter_adverse_cleanup_state(
    bool clear_forwarded_providers, std::shared_ptr<Hosted_worker_phase_publication> publication)
{
    deactivate_exit_observation();
    reset_provider_bridge();
    reset_worker_event_handler();
    detach_remote_surface();
    close_rpc_gate();
    d->start_state.reset();
    d->adverse_cleanup_pending = d->host_custody.record() != nullptr;
    if (clear_forwarded_providers)
        clear_forwarded_provider_registrations();
    set_phase(QVX_Hosted_worker_session_phase::cleanup, std::move(publication));
}

}
