// Ending the hosted worker: the asynchronous close, whose unload and reaping run on a lifecycle operation's
// thread, and the synchronous stop of a running worker.

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "logging/log_stream.h"

#include <QThread>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Close_stage = QVX_Hosted_worker_close_failure_stage;
using Close_outcome = QVX_Hosted_worker_close_outcome;

constexpr int host_release_ms = 5000;
constexpr int host_cleanup_ms = 3000;
constexpr auto start_settle_wait = std::chrono::seconds(60);

// What the close task works on and what it hands back.
struct Close_work {
    corvix::Managed_child_custody custody;
    unsigned long long rpc_target = 0;
    std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> start_operation;

    Close_stage stage = Close_stage::none;
    QString error;
    bool released = false;
};

struct Unload_outcome {
    Close_stage stage = Close_stage::none;
    QString error;
    bool released = false;
};

// Unloads the worker and lets the host go; a host that refuses or does not go is reaped.
Unload_outcome unload_and_release(unsigned long long rpc_target, const corvix::Managed_child_custody& custody)
{
    Unload_outcome outcome;
    if (!custody.record())
        return outcome;
    if (rpc_target != 0) {
        const std::string error = hosted_worker_host_calls::request_hosted_worker_unload(rpc_target);
        if (error.empty()) {
            outcome.released = Runtime::release_hosted_worker_host(custody, host_release_ms);
            if (outcome.released)
                return outcome;
            outcome.stage = Close_stage::release;
            outcome.error = QStringLiteral("ERROR: Hosted worker host custody release did not complete");
        } else {
            outcome.stage = Close_stage::unload;
            outcome.error = QString::fromStdString(error);
        }
    }
    if (!Runtime::cleanup_hosted_worker_host(custody, host_cleanup_ms)) {
        const QString failure = QStringLiteral("ERROR: Hosted worker host custody release did not complete");
        outcome.error = outcome.error.isEmpty() ? failure : outcome.error + QStringLiteral("; cleanup failed: ") + failure;
        outcome.stage = outcome.stage == Close_stage::none ? Close_stage::cleanup : outcome.stage;
    }
    return outcome;
}

void close_task(Close_work& work)
{
    // A start the close took over ends by itself, reaping its host; the close waits for that.
    if (work.start_operation)
        work.start_operation->wait_for_settled(start_settle_wait);
    Unload_outcome outcome = unload_and_release(work.rpc_target, work.custody);
    work.stage = outcome.stage;
    work.error = outcome.error;
    work.released = outcome.released;
}

}

bool QVX_Hosted_worker_session::close_in_progress() const
{
    return phase() == Phase::stopping || d->close_operation != nullptr;
}

bool QVX_Hosted_worker_session::close_async()
{
    if (QThread::currentThread() != thread()) {
        qz_warning() << "Rejecting hosted worker close_async(): it must be called on the session thread";
        return false;
    }
    if (d->destroying.load())
        return false;
    if (const QString refusal = lifecycle_backlog_refusal(Hosted_worker_lifecycle_terminal_kind::close);
        !refusal.isEmpty())
        return refuse(refusal);
    if (close_in_progress())
        return refuse(QStringLiteral("Hosted worker close is already in progress"));
    if (phase() == Phase::cleanup)
        return refuse(QStringLiteral("Hosted worker cleanup authority is retained by the runtime"));
    if (!Runtime::is_initialized())
        return refuse(QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
    const unsigned long long id = d->close_request_id + 1;
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = reserve_lifecycle_terminal(
        Hosted_worker_lifecycle_terminal_kind::close, id, d->phase_publication_sequence.load() + 1);
    if (!terminal)
        return refuse(QStringLiteral("Hosted worker close continuation reservation is unavailable"));
    terminal->user_requested = true;
    QString refusal;
    if (!admit_lifecycle_terminal(terminal, &refusal))
        return refuse(refusal);
    d->close_request_id = id;
    const bool was_running = phase() == Phase::running;
    const bool was_starting = phase() == Phase::starting;

    auto work = std::make_shared<Close_work>();
    work->custody = d->host_custody;
    work->rpc_target = d->host_rpc_target.load(std::memory_order_acquire);
    work->start_operation = d->start_operation;
    Runtime::Hosted_worker_lifecycle_callbacks callbacks;
    callbacks.receiver = this;
    callbacks.result_state = work;
    callbacks.deliver_result = [this, work, id, was_running, was_starting] {
        finish_close_request(id, was_running, was_starting, work->stage, work->error);
    };
    callbacks.retained_cleanup = [work] {
        if (work->custody.record())
            Runtime::cleanup_hosted_worker_host(work->custody, host_cleanup_ms);
        return true;
    };
    d->close_operation = Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
    const QPointer<QVX_Hosted_worker_session> guard(this);
    set_phase(Phase::stopping, terminal->start_publication);
    if (!guard)
        return true;
    if (!d->close_operation) {
        finish_close_request(id, was_running, was_starting, Close_stage::internal,
                             Runtime::is_initialized()
                                 ? QStringLiteral("QVX_RemoteRuntime is shutting down")
                                 : QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
        return true;
    }
    // No new host call is admitted once the close runs.
    close_provider_request_admission();
    close_rpc_gate();
    mark_start_taken_by_close(d->start_state);
    if (d->start_operation)
        d->start_operation->request_cancel();
    if (!d->close_operation->launch([work](const std::shared_ptr<std::atomic<bool>>&) { close_task(*work); })) {
        d->close_operation.reset();
        finish_close_request(id, was_running, was_starting, Close_stage::internal,
                             QStringLiteral("Failed to launch hosted worker close thread"));
    }
    return true;
}

void QVX_Hosted_worker_session::finish_close_request(unsigned long long id, bool was_running, bool was_starting,
                                                     QVX_Hosted_worker_close_failure_stage stage,
                                                     const QString& error)
{
    if (id != d->close_request_id)
        return;
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = close_terminal(id);
    if (!terminal)
        return;
    const corvix::Managed_child_custody custody = d->host_custody;
    const QVX_Hosted_worker_close_result result =
        make_close_result(id, stage == Close_stage::none ? Close_outcome::closed : Close_outcome::failed, stage,
                          custody.record() ? custody.status() : corvix::Managed_child_status{},
                          custody.record() != nullptr, stage == Close_stage::none, error);
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> start =
        was_starting && d->start_request_id != 0 ? start_terminal(d->start_request_id) : nullptr;
    d->start_operation.reset();
    clear_process_state_for_close();
    clear_forwarded_provider_registrations();
    if (d->close_operation)
        d->close_operation->close_delivery();
    d->close_operation.reset();

    const std::shared_ptr<Hosted_worker_phase_publication> publication = terminal->close_publication;
    publication->step = phase_step::stopped;
    publication->after_stopped_step = phase_step::error;
    publication->after_error_step = start ? phase_step::start_terminal : phase_step::close_terminal;
    publication->after_start_terminal_step = phase_step::close_terminal;
    publication->emit_stopped = was_running;
    publication->error_text = error;
    if (start) {
        publication->start_terminal = start;
        arbitrate_start_result(start, make_start_result(start->request_id, QVX_Hosted_worker_start_outcome::cancelled,
                                                        QVX_Hosted_worker_start_failure_stage::none, {},
                                                        corvix::Managed_child_readiness_state::none,
                                                        stage == Close_stage::none, QString(), std::nullopt));
    }
    arbitrate_close_result(terminal, result);
    set_phase(Phase::idle, publication);
}

void QVX_Hosted_worker_session::clear_process_state_for_close()
{
    close_provider_request_admission();
    reset_provider_bridge();
    reset_worker_event_handler();
    d->host_custody = {};
    d->host_rpc_target.store(0, std::memory_order_release);
    d->forwarding->set_host({}, 0);
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = std::exchange(d->rpc_gate, nullptr);
    }
    if (gate)
        gate->close();
    detach_remote_surface();
}

bool QVX_Hosted_worker_session::stop()
{
    {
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
        return !d->host_custody.record();
    }
    const unsigned long long target = d->host_rpc_target.load(std::memory_order_acquire);
    if (target == 0)
        return refuse(QStringLiteral("Hosted worker host instance is not resolved"));
    // The host's surface callbacks wait for this thread, which waits for the unload.
    if (!detach_remote_surface_for_cleanup())
        return false;
    close_rpc_gate();
    const Unload_outcome outcome = unload_and_release(target, d->host_custody);
    const QPointer<QVX_Hosted_worker_session> guard(this);
    clear_process_state_for_close();
    auto publication = std::make_shared<Hosted_worker_phase_publication>();
    publication->sequence = d->phase_publication_sequence.load();
    publication->step = phase_step::reset_after_stop;
    publication->emit_stopped = true;
    continue_phase_publication(publication, owner_epoch());
    if (!guard)
        return outcome.stage == Close_stage::none;
    if (outcome.stage != Close_stage::none)
        set_last_error(outcome.error);
    return outcome.stage == Close_stage::none;
}

}
