// The end of a start on the owner thread: the launch's one completion becomes the running host (phase 2), a
// failure, a cancellation, the crash of its host or the end of a start a close took over. A completion the
// session can no longer receive never leaks its host: it is reaped, or handed to the runtime.

#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"

#include <QThread>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Stage = QVX_Hosted_worker_start_failure_stage;
using Outcome = QVX_Hosted_worker_start_outcome;


}

void cleanup_start_completion_after_receiver_loss(Hosted_worker_start_state& state)
{
    std::optional<Hosted_worker_start_completion> completion;
    bool taken_by_close = false;
    {
        const std::lock_guard lock(state.completion_mutex);
        completion = std::exchange(state.completion, std::nullopt);
        taken_by_close = state.host_taken_by_close;
    }
    if (!completion || !completion->host_custody.record())
        return;
    if (taken_by_close || !reap_hosted_worker_host(completion->host_custody))
        Runtime::detail::arm_hosted_worker_custody_cleanup(state.custody_lease, completion->host_custody);
}

Hosted_worker_start_state::~Hosted_worker_start_state()
{
    cleanup_start_completion_after_receiver_loss(*this);
    corvix::Managed_child_exit_subscription taken = std::move(exit_subscription);
}

void QVX_Hosted_worker_session::deliver_start_completion(const std::shared_ptr<Hosted_worker_start_state>& state,
                                                         unsigned long long request_id,
                                                         unsigned long long generation, bool automatic_restart,
                                                         unsigned long long host_instance_id)
{
    std::optional<Hosted_worker_start_completion> completion;
    bool taken_by_close = false;
    {
        const std::lock_guard lock(state->completion_mutex);
        completion = std::exchange(state->completion, std::nullopt);
        taken_by_close = state->host_taken_by_close;
    }
    if (d->start_state == state)
        d->start_operation.reset();
    if (!completion)
        return;
    if (!taken_by_close && !(completion->error.isEmpty() && completion->cancelled)
        && start_state_records_crash_of(*state, {host_instance_id, request_id, generation})) {
        finish_crashed_start_request(request_id, host_instance_id, generation, state->custody_lease,
                                     completion->host_custody, state->crash_exit.load(std::memory_order_acquire));
        return;
    }
    finish_start_request(request_id, automatic_restart, host_instance_id, std::move(*completion));
}

void QVX_Hosted_worker_session::finish_start_request(unsigned long long request_id, bool automatic_restart,
                                                     unsigned long long host_instance_id,
                                                     Hosted_worker_start_completion completion)
{
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = start_terminal(request_id);
    if (!terminal)
        return;
    const QPointer<QVX_Hosted_worker_session> guard(this);
    const std::shared_ptr<Hosted_worker_custody_lease>& lease = terminal->retained;
    const bool no_longer_wanted = completion.cancelled || phase() != Phase::starting;
    QString error = std::move(completion.error);
    d->host_custody = completion.host_custody;
    const corvix::Managed_child_custody custody = d->host_custody;
    const std::shared_ptr<Hosted_worker_start_state> state = d->start_state;
    const auto record = [&](Outcome outcome, Stage stage, bool cleaned, const QString& text) {
        arbitrate_start_result(terminal, make_start_result(request_id, outcome, stage, custody, completion.readiness,
                                                           cleaned, text, std::nullopt));
    };
    // The lease now covers the host the completion carries, so that the runtime can reap it.
    const auto arm_lease_for_host = [&] {
        if (d->host_custody.record() && !d->host_custody_lease)
            arm_live_host_custody_cleanup(lease);
    };
    const std::shared_ptr<Hosted_worker_phase_publication> publication = terminal->close_publication;

    if (!error.isEmpty() && phase() == Phase::starting && d->host_instance_id != 0
        && d->host_instance_id == host_instance_id && state
        && start_state_records_crash_of(*state, {host_instance_id, request_id, start_generation()})) {
        arm_lease_for_host();
        on_host_crashed(d->host_instance_id, request_id, start_generation(),
                        state->crash_exit.load(std::memory_order_acquire), false);
        return;
    }

    bool taken_by_close = false;
    if (state) {
        const std::lock_guard lock(state->completion_mutex);
        taken_by_close = state->cancelled_by_close;
    }
    if (taken_by_close) {
        arm_lease_for_host();
        disarm_start_state_exit(state);
        reset_provider_bridge();
        reset_worker_event_handler();
        {
            const std::lock_guard lock(d->delivery_registry->mutex);
            state->crash_recorded.store(false, std::memory_order_release);
        }
        d->start_state.reset();
        d->host_custody = {};
        d->host_rpc_target.store(0, std::memory_order_release);
        d->forwarding->set_host({}, 0);
        publication->sequence = d->phase_publication_sequence.load();
        publication->error_text = error;
        publication->step = error.isEmpty() ? phase_step::start_terminal : phase_step::error;
        publication->after_error_step = phase_step::start_terminal;
        record(Outcome::cancelled, completion.failure_stage, completion.cleanup_complete, error);
        continue_phase_publication(publication, owner_epoch());
        return;
    }

    if (!error.isEmpty()) {
        publication->error_text = error;
        publication->step = phase_step::error;
        publication->after_error_step = phase_step::start_terminal;
        record(no_longer_wanted ? Outcome::cancelled : Outcome::failed, completion.failure_stage,
               completion.cleanup_complete, error);
        if (completion.cleanup_complete) {
            reset_process_state(publication);
            return;
        }
        arm_lease_for_host();
        d->host_rpc_target.store(completion.host_rpc_target, std::memory_order_release);
        enter_adverse_cleanup_state(false, publication);
        return;
    }

    if (no_longer_wanted) {
        const unsigned long long epoch = owner_epoch();
        bool cleaned = completion.cleanup_complete;
        if (d->host_custody.record()) {
            arm_live_host_custody_cleanup(lease);
            d->host_rpc_target.store(completion.host_rpc_target, std::memory_order_release);
            cleaned = cleanup_existing_host_before_start();
            if (!guard)
                return;
        }
        publication->sequence = d->phase_publication_sequence.load();
        publication->step = phase_step::reset_after_failure;
        publication->error_text = error;
        record(Outcome::cancelled, completion.failure_stage, cleaned, error);
        deliver_start_publication(publication, epoch);
        return;
    }

    arm_live_host_custody_cleanup(lease);
    d->host_rpc_target.store(completion.host_rpc_target, std::memory_order_release);
    d->forwarding->set_host(rpc_gate_snapshot(), completion.host_rpc_target);
    d->adverse_cleanup_pending = false;
    const unsigned long long generation = start_generation();
    const bool ready = d->adapter && d->adapter->set_transport_ready(generation, completion.host_rpc_target);
    if (!guard || d->start_request_id != request_id || start_generation() != generation)
        return;
    if (phase() != Phase::starting) {
        bool closing = false;
        if (d->start_state) {
            const std::lock_guard lock(d->start_state->completion_mutex);
            closing = d->start_state->cancelled_by_close;
        }
        if (closing) {
            record(Outcome::cancelled, completion.failure_stage, completion.cleanup_complete, QString());
            publish_start_result(terminal);
        }
        return;
    }
    if (ready) {
        open_provider_request_admission(generation);
        if (!automatic_restart)
            d->auto_restart_count = 0;
        stage_start_result(terminal, make_start_result(request_id, Outcome::started, Stage::none, custody,
                                                       completion.readiness, true, QString(), std::nullopt));
        publication->step = phase_step::started;
        publication->after_start_terminal_step = phase_step::done;
        set_phase(Phase::running, publication);
        return;
    }
    set_last_error(QStringLiteral("Hosted worker remote surface transport was retired during startup"));
    if (close_async_impl(false, 0))
        return;
    const QString transport_error = last_error();
    publication->sequence = d->phase_publication_sequence.load();
    publication->step = phase_step::start_terminal;
    if (d->cleanup_authority_retained) {
        record(Outcome::failed, Stage::start, false, transport_error);
        set_phase(Phase::cleanup, publication);
        return;
    }
    const unsigned long long epoch = owner_epoch();
    const bool cleaned = cleanup_existing_host_adversely(transport_error, false);
    if (!guard)
        return;
    record(Outcome::failed, Stage::start, cleaned, transport_error);
    deliver_start_publication(publication, epoch);
}

void QVX_Hosted_worker_session::deliver_start_publication(
    const std::shared_ptr<Hosted_worker_phase_publication>& publication, unsigned long long epoch)
{
    if (owner_epoch() == epoch && QThread::currentThread() == thread()) {
        continue_phase_publication(publication, epoch);
        return;
    }
    // The session moved during a cleanup: the publication goes on on its new owner thread.
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    const std::lock_guard lock(registry.mutex);
    if (registry.session == this) {
        retain_phase_publication_locked(registry, publication);
        post_phase_delivery_event_locked(registry, *publication);
    }
}

}
