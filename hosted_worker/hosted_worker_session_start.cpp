// A start of the hosted worker as the owner thread asks for it: the checks in their fixed order, each with its
// refusal, then everything the rest of the start may need reserved before the session changes, the launch
// context captured and the lifecycle operation admitted, and phase 1.

#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_host_unload.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "logging/log_stream.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"

#include <QPointer>
#include <QThread>

#include <limits>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Clock = std::chrono::steady_clock;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;

const char* const release_incomplete = "ERROR: Hosted worker host custody release did not complete";

// A start state with its crash delivery and the delivery's events, so that recording a crash never allocates.
std::shared_ptr<Hosted_worker_start_state> make_start_state()
{
    auto state = std::make_shared<Hosted_worker_start_state>();
    state->crash_delivery = reserve_crash_delivery();
    if (!state->crash_delivery)
        throw std::bad_alloc();
    return state;
}

}

bool QVX_Hosted_worker_session::start_async()
{
    return start_async_impl(false, std::nullopt);
}

bool QVX_Hosted_worker_session::start_async_until(Clock::time_point deadline)
{
    return start_async_impl(false, deadline);
}

bool QVX_Hosted_worker_session::start_async_impl(bool automatic_restart, std::optional<Clock::time_point> deadline)
{
    if (QThread::currentThread() != thread()) {
        qz_warning() << "Rejecting hosted worker start_async(): it must be called on the session thread";
        return false;
    }
    if (d->destroying.load())
        return false;
    if (deadline && (*deadline == Clock::time_point{} || *deadline <= Clock::now()))
        return refuse(QStringLiteral("Hosted worker start deadline must be in the future"));
    if (const QString refusal = lifecycle_backlog_refusal(Hosted_worker_lifecycle_terminal_kind::start);
        !refusal.isEmpty())
        return refuse(refusal);
    switch (phase()) {
    case Phase::starting:
        return refuse(QStringLiteral("Hosted worker start is already in progress"));
    case Phase::running:
        return refuse(QStringLiteral("Hosted worker session is already running"));
    case Phase::stopping:
        return refuse(QStringLiteral("Hosted worker session is stopping"));
    case Phase::cleanup:
        return refuse(QStringLiteral("Hosted worker cleanup authority is retained by the runtime"));
    case Phase::idle:
        break;
    }
    if (d->cleanup_authority_retained)
        return refuse(QStringLiteral("Hosted worker cleanup authority is retained by the runtime"));
    d->close_requested.store(false, std::memory_order_release);
    if (!collect_settled_startup_operation())
        return refuse(QStringLiteral("Previous Hosted worker async start is still shutting down"));
    if (!cleanup_existing_host_before_start())
        return false;
    if (!Runtime::is_initialized())
        return refuse(QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
    if (!Runtime::detail::local_hosted_workers_available())
        return refuse(QStringLiteral(
            "QVX_RemoteRuntime was initialized for transport only; local hosted workers are unavailable"));
    ensure_adapter();
    QString host_path;
    QString library_path;
    if (!resolve_and_validate_paths(host_path, library_path))
        return false;
    if (!ensure_rpc_gate())
        return refuse(QStringLiteral("Hosted worker RPC gate reservation is unavailable"));
    set_last_error(QString());
    if (d->host_instance_id == 0) {
        Runtime::QVX_hosted_worker_host_spawn_context context;
        try {
            context = Runtime::make_hosted_worker_host_spawn_context();
        } catch (const std::exception&) {
            context = {};
        }
        if (context.process_instance_id == 0 || context.host_instance_name.empty())
            return refuse(QStringLiteral("Failed to allocate process instance id"));
        d->host_instance_id = context.process_instance_id;
        d->host_name = QString::fromStdString(context.host_instance_name);
    }
    if (d->start_generation.load() == std::numeric_limits<unsigned long long>::max())
        return refuse(QStringLiteral("Hosted worker generation is exhausted"));
    d->start_generation.fetch_add(1, std::memory_order_acq_rel);
    // From here on a refusal also takes back what the start set up.
    const auto refuse_and_reset = [this](const QString& text) {
        if (!text.isEmpty())
            set_last_error(text);
        reset_process_state({});
        return false;
    };
    try {
        d->start_state = make_start_state();
    } catch (const std::bad_alloc&) {
        return refuse_and_reset(QStringLiteral("Hosted worker owner delivery reservation is unavailable"));
    }
    if (!prepare_provider_bridge_for_start(library_path) || !prepare_worker_event_bridge_for_start())
        return refuse_and_reset(QString());
    if (d->native_admission_handler) {
        QString reason;
        bool admitted = false;
        try {
            admitted = d->native_admission_handler(session_id(), start_generation(), d->host_instance_id, &reason);
        } catch (...) {
            return refuse_and_reset(QStringLiteral("Hosted worker native admission failed"));
        }
        if (!admitted)
            return refuse_and_reset(reason.isEmpty() ? QStringLiteral("Hosted worker native admission was refused")
                                                     : reason);
    }

    const unsigned long long request_id = d->start_request_id + 1;
    const QString payload = build_start_payload_json();
    std::vector<std::string> environment = environment_overrides_to_std_strings(d->host_environment_overrides);
    std::function<qvx_ui_initial_state_t()> snapshotter =
        d->adapter ? d->adapter->make_initial_state_snapshotter() : std::function<qvx_ui_initial_state_t()>();
    const QString terminal_refusal = QStringLiteral("Hosted worker start terminal reservation is unavailable");
    std::shared_ptr<Hosted_worker_start_launch_context> context;
    std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal;
    try {
        context = std::make_shared<Hosted_worker_start_launch_context>();
        // Room for this start's host among the owed cleanups, so that recording it later cannot fail.
        d->pending_custody_cleanups.reserve(d->pending_custody_cleanups.size() + 1);
        terminal = reserve_lifecycle_terminal(Hosted_worker_lifecycle_terminal_kind::start, request_id,
                                              d->phase_publication_sequence.load() + 1);
        if (terminal)
            terminal->retained = reserve_hosted_worker_custody_cleanup(&d->native_recovery, true);
    } catch (const std::bad_alloc&) {
        terminal.reset();
    }
    if (!context || !terminal || !terminal->retained)
        return refuse_and_reset(terminal_refusal);
    d->start_state->custody_lease = terminal->retained;

    context->start_state = d->start_state;
    context->delivery_registry = d->delivery_registry;
    context->host_executable_path = host_path;
    context->worker_dll_path = library_path;
    context->start_payload = payload;
    context->host_name = d->host_name;
    context->host_name_utf8 = d->host_name.toStdString();
    context->deadline = deadline;
    context->session_id = session_id();
    context->start_generation = start_generation();
    context->host_instance_id = d->host_instance_id;
    context->start_request_id = request_id;
    context->automatic_restart = automatic_restart;
    context->initial_state_snapshotter = std::move(snapshotter);
    context->environment = std::move(environment);

    std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> operation;
    try {
        operation = admit_start_launch_operation(context);
    } catch (const std::exception&) {
        return refuse_and_reset(QStringLiteral("Hosted worker startup lifecycle admission is unavailable"));
    }
    if (!operation)
        return refuse_and_reset(Runtime::is_initialized()
                                    ? QStringLiteral("QVX_RemoteRuntime is shutting down")
                                    : QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
    QString refusal;
    if (!admit_lifecycle_terminal(terminal, &refusal)) {
        operation->settle_unlaunched();
        return refuse_and_reset(refusal);
    }
    d->start_request_id = request_id;
    d->start_operation = operation;
    context->operation = operation;
    context->owner_epoch = owner_epoch();

    const std::shared_ptr<Hosted_worker_phase_publication> publication = terminal->start_publication;
    publication->step = phase_step::hand_over_start;
    publication->launch_context = context;
    set_phase(Phase::starting, publication);
    return true;
}

std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation>
QVX_Hosted_worker_session::admit_start_launch_operation(const std::shared_ptr<Hosted_worker_start_launch_context>& context)
{
    auto admission = std::make_shared<Hosted_worker_start_admission_state>();
    admission->start_state = context->start_state;
    context->admission_state = admission;
    Runtime::Hosted_worker_lifecycle_callbacks callbacks;
    callbacks.receiver = this;
    callbacks.result_state = admission;
    callbacks.deliver_result = [this, state = context->start_state, request_id = context->start_request_id,
                                generation = context->start_generation, automatic = context->automatic_restart,
                                host = context->host_instance_id] {
        deliver_start_completion(state, request_id, generation, automatic, host);
    };
    callbacks.retained_cleanup = [admission] {
        if (admission->launched.load(std::memory_order_acquire) && admission->start_state)
            cleanup_start_completion_after_receiver_loss(*admission->start_state);
        return true;
    };
    return Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
}

bool QVX_Hosted_worker_session::collect_settled_startup_operation()
{
    if (!d->start_operation)
        return true;
    if (!d->start_operation->settled())
        return false;
    d->start_operation.reset();
    return true;
}

bool QVX_Hosted_worker_session::cancel_start_request()
{
    const bool starting = phase() == Phase::starting;
    // The delivery stays open: the cancelled start comes back through its own completion, which ends its
    // host and the phase.
    if (d->start_operation)
        d->start_operation->request_cancel();
    if (starting)
        set_phase(Phase::stopping, nullptr);
    return starting;
}

void QVX_Hosted_worker_session::quiesce_start_callbacks()
{
    if (!d->start_state)
        return;
    const std::lock_guard lock(d->delivery_registry->mutex);
    d->start_state->crash_recorded.store(false, std::memory_order_release);
}

bool QVX_Hosted_worker_session::cleanup_existing_host_before_start()
{
    if (!cleanup_pending_custodies_adversely(QStringLiteral("Previous Hosted worker host cleanup failed")))
        return false;
    if ((d->cleanup_authority_retained || !d->retained_host_leases.empty()) && !retry_retained_host_cleanups())
        return refuse(QStringLiteral("Hosted worker cleanup authority is retained by the runtime"));
    if (!d->host_custody.record()) {
        if (phase() != Phase::cleanup)
            return true;
        // Nothing of an earlier host is left any more: the session is idle again.
        const QPointer<QVX_Hosted_worker_session> guard(this);
        reset_process_state({});
        return guard && phase() == Phase::idle;
    }
    const unsigned long long target = d->host_rpc_target.load(std::memory_order_acquire);
    if (d->host_instance_id == 0 || d->host_name.isEmpty())
        return cleanup_existing_host_adversely(QStringLiteral("Previous Hosted worker host identity is unavailable"),
                                               false);
    if (d->adverse_cleanup_pending)
        return cleanup_existing_host_adversely(QStringLiteral("Previous Hosted worker host cleanup failed"), false);
    if (!detach_remote_surface_for_cleanup())
        return false;
    Hosted_worker_custody_transaction claim = claim_live_host_custody_cleanup();
    switch (claim.disposition()) {
    case Disposition::claimed:
        break;
    case Disposition::not_claimable: {
        clear_process_state_for_close();
        auto publication = std::make_shared<Hosted_worker_phase_publication>();
        publication->step = phase_step::error;
        publication->error_text = QStringLiteral("Previous Hosted worker host cleanup is retained by the runtime");
        set_phase(Phase::cleanup, publication);
        return false;
    }
    case Disposition::claimed_elsewhere:
    case Disposition::no_lease:
        return refuse(live_host_custody_cleanup_rejection(
            claim, QStringLiteral("Previous Hosted worker host cleanup is already in progress")));
    }
    if (!close_rpc_gate())
        return false;
    std::string error;
    if (target != 0) {
        const Host_unload_outcome outcome = attempt_host_unload_and_release(target, d->host_custody, true);
        if (outcome.code == 2)
            error = outcome.message;
        else if (outcome.code == 1)
            error = reap_hosted_worker_host(d->host_custody)
                        ? std::string()
                        : error_with_cleanup_failure(outcome.message, release_incomplete);
    } else if (!reap_hosted_worker_host(d->host_custody)) {
        error = release_incomplete;
    }
    if (error.empty()) {
        finish_live_host_custody_cleanup(claim, true);
        reset_process_state({});
        return true;
    }
    claim.finish(false);
    auto publication = std::make_shared<Hosted_worker_phase_publication>();
    publication->step = phase_step::error;
    publication->error_text =
        QStringLiteral("Previous Hosted worker host cleanup failed: %1").arg(QString::fromStdString(error));
    enter_adverse_cleanup_state(false, publication);
    return false;
}

}
