// Stand-ins for the custody, crash and close members the start calls, with the plain behaviour the start
// relies on: the host is reaped under a claimed lease, a crash ends the start as failed, a close is a close.

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;

constexpr int host_release_ms = 3000;
constexpr int host_cleanup_ms = 3000;
const char* const release_incomplete = "ERROR: Hosted worker host custody release did not complete";

}

Host_unload_outcome attempt_host_unload_and_release(unsigned long long host_rpc_target,
                                                    const corvix::Managed_child_custody& custody, bool release)
{
    if (host_rpc_target != 0) {
        std::string error = hosted_worker_host_calls::request_hosted_worker_unload(host_rpc_target);
        if (!error.empty())
            return {1, std::move(error)};
    }
    if (release && !Runtime::release_hosted_worker_host(custody, host_release_ms))
        return {2, release_incomplete};
    return {};
}

std::string error_with_cleanup_failure(std::string error, const std::string& cleanup_error)
{
    if (!cleanup_error.empty())
        error += "; cleanup failed: " + cleanup_error;
    return error;
}

bool QVX_Hosted_worker_session::close_async_impl(bool internal, unsigned long long retired_generation)
{
    Q_UNUSED(internal);
    Q_UNUSED(retired_generation);
    return close_async();
}

Hosted_worker_custody_transaction QVX_Hosted_worker_session::claim_live_host_custody_cleanup()
{
    Hosted_worker_custody_transaction transaction =
        Runtime::detail::claim_hosted_worker_custody_cleanup(d->host_custody_lease);
    if (transaction.disposition() == Disposition::not_claimable && d->host_custody_lease) {
        d->host_custody_lease.reset();
        d->cleanup_authority_retained = true;
    }
    return transaction;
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

bool QVX_Hosted_worker_session::cleanup_pending_custodies_adversely(const QString& context)
{
    auto& pending = d->pending_custody_cleanups;
    for (auto entry = pending.begin(); entry != pending.end();) {
        if (!entry->custody.record() || Runtime::cleanup_hosted_worker_host(entry->custody, host_cleanup_ms))
            entry = pending.erase(entry);
        else
            ++entry;
    }
    if (pending.empty())
        return true;
    set_last_error(QStringLiteral("%1: %2").arg(context, QString::fromUtf8(release_incomplete)));
    return false;
}

bool QVX_Hosted_worker_session::cleanup_existing_host_adversely(const QString& context,
                                                                 bool clear_forwarded_providers)
{
    const bool was_running = phase() == Phase::running;
    const auto publication = [was_running](const QString& error) {
        auto made = std::make_shared<Hosted_worker_phase_publication>();
        made->step = phase_step::stopped;
        made->emit_stopped = was_running;
        made->after_stopped_step = error.isEmpty() ? phase_step::done : phase_step::error;
        made->error_text = error;
        return made;
    };
    if (!d->host_custody.record()) {
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        reset_process_state(publication(QString()));
        return true;
    }
    deactivate_exit_observation();
    if (!detach_remote_surface_for_cleanup())
        return false;
    Hosted_worker_custody_transaction claim = claim_live_host_custody_cleanup();
    if (claim.disposition() != Disposition::claimed) {
        set_last_error(claim.disposition() == Disposition::claimed_elsewhere
                           ? QStringLiteral("Hosted worker custody cleanup is already in progress")
                           : QStringLiteral("Hosted worker custody cleanup authority is not yet registered"));
        return false;
    }
    close_rpc_gate();
    if (Runtime::cleanup_hosted_worker_host(d->host_custody, host_cleanup_ms)) {
        finish_live_host_custody_cleanup(claim, true);
        if (clear_forwarded_providers)
            clear_forwarded_provider_registrations();
        reset_process_state(publication(QString()));
        return true;
    }
    claim.finish(false);
    enter_adverse_cleanup_state(clear_forwarded_providers,
                                publication(QStringLiteral("%1: %2").arg(context, QString::fromUtf8(release_incomplete))));
    return false;
}

void QVX_Hosted_worker_session::enter_adverse_cleanup_state(bool clear_forwarded_providers,
                                                            std::shared_ptr<Hosted_worker_phase_publication> publication)
{
    deactivate_exit_observation();
    reset_provider_bridge();
    reset_worker_event_handler();
    detach_remote_surface();
    close_rpc_gate();
    if (d->start_state) {
        quiesce_start_callbacks();
        d->start_state.reset();
    }
    d->adverse_cleanup_pending = d->host_custody.record() != nullptr;
    if (clear_forwarded_providers)
        clear_forwarded_provider_registrations();
    set_phase(Phase::cleanup, std::move(publication));
}

void QVX_Hosted_worker_session::set_native_admission_handler(
    std::function<bool(unsigned long long, unsigned long long, unsigned long long, QString*)> handler)
{
    d->native_admission_handler = std::move(handler);
}

bool QVX_Hosted_worker_session::on_host_crashed(unsigned long long host_instance_id,
                                                unsigned long long start_request_id,
                                                unsigned long long start_generation, process_exit_t exit,
                                                bool during_start)
{
    Q_UNUSED(during_start);
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = this->start_terminal(start_request_id);
    if (!terminal || host_instance_id != d->host_instance_id || start_generation != this->start_generation())
        return true;
    // The host is gone: the start ends failed and the session idle.
    Runtime::cleanup_hosted_worker_host(d->host_custody, host_cleanup_ms);
    const QString error = process_unexpected_exit_report(QStringLiteral("Hosted worker host"), exit);
    arbitrate_start_result(terminal,
                           make_start_result(start_request_id, QVX_Hosted_worker_start_outcome::failed,
                                             QVX_Hosted_worker_start_failure_stage::crash, d->host_custody,
                                             corvix::Managed_child_readiness_state::none, true, error, exit));
    const std::shared_ptr<Hosted_worker_phase_publication> publication = terminal->close_publication;
    publication->error_text = error;
    publication->step = phase_step::error;
    publication->after_error_step = phase_step::start_terminal;
    reset_process_state(publication);
    return false;
}

bool QVX_Hosted_worker_session::finish_crashed_start_request(unsigned long long start_request_id,
                                                             unsigned long long host_instance_id,
                                                             unsigned long long start_generation,
                                                             std::shared_ptr<Hosted_worker_custody_lease> lease,
                                                             corvix::Managed_child_custody custody,
                                                             process_exit_t exit)
{
    if (custody.record() && !Runtime::cleanup_hosted_worker_host(custody, host_cleanup_ms))
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);
    return on_host_crashed(host_instance_id, start_request_id, start_generation, exit, false);
}

}
