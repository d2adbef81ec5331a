// A start of the hosted worker: the request checked and admitted on the owner thread, the launch (spawn, load,
// start) on a lifecycle operation's thread, and its completion taken back on the owner thread.

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "logging/log_stream.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"

#include <QThread>

#include <algorithm>
#include <limits>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Clock = std::chrono::steady_clock;
using Stage = QVX_Hosted_worker_start_failure_stage;
using Outcome = QVX_Hosted_worker_start_outcome;

constexpr int readiness_wait_ms = 15000;
constexpr int host_cleanup_ms = 3000;

// What the launch needs, captured on the owner thread, and what it leaves for the owner thread.
struct Launch {
    QString host_path;
    QString library_path;
    QString payload;
    std::vector<std::string> environment;
    std::function<qvx_ui_initial_state_t()> initial_state;
    Runtime::QVX_hosted_worker_host_spawn_context spawn_context;
    unsigned long long session_id = 0;
    unsigned long long generation = 0;
    std::optional<Clock::time_point> deadline;

    std::mutex mutex;
    QString error;
    Stage stage = Stage::none;
    corvix::Managed_child_custody custody;
    corvix::Managed_child_readiness_state readiness = corvix::Managed_child_readiness_state::none;
    unsigned long long rpc_target = 0;
};

bool deadline_passed(const Launch& launch)
{
    return launch.deadline && Clock::now() >= *launch.deadline;
}

int readiness_wait(const Launch& launch)
{
    if (!launch.deadline)
        return readiness_wait_ms;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*launch.deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 1, readiness_wait_ms));
}

// The launch's outcome: empty with the host's endpoint, or the text and stage where it failed.
std::pair<QString, Stage> run_launch(Launch& launch, const std::atomic<bool>& cancelled)
{
    const std::string host = launch.host_path.toStdString();
    const int wait_ms = readiness_wait(launch);
    launch.custody =
        Runtime::spawn_hosted_worker_host(launch.spawn_context, host, {host}, wait_ms, launch.environment);
    if (!launch.custody.record())
        return {QStringLiteral("Failed to spawn Hosted worker host"), Stage::spawn};
    launch.readiness = launch.custody.status().readiness;
    const bool ready = launch.readiness == corvix::Managed_child_readiness_state::ready;
    // A wait cut short by the deadline ends at the deadline, even when the clock has not quite reached it.
    if (deadline_passed(launch) || (!ready && wait_ms < readiness_wait_ms))
        return {QStringLiteral("Hosted worker start deadline expired"), Stage::deadline};
    if (!ready)
        return {QStringLiteral("Hosted worker host did not become ready"), Stage::readiness};
    const unsigned long long target = Runtime::resolve_hosted_worker_host_transceiver(launch.spawn_context);
    if (target == 0)
        return {QStringLiteral("Failed to resolve Hosted worker host instance"), Stage::resolve};
    if (cancelled.load())
        return {QString(), Stage::none};
    QVX_hosted_worker_rpc_status status = QVX_hosted_worker_rpc_status::ok;
    std::string error = hosted_worker_host_calls::request_hosted_worker_load(
        target, launch.library_path.toStdString(), launch.session_id, launch.generation, false, launch.deadline,
        nullptr, &status);
    if (!error.empty())
        return {QString::fromStdString(error), Stage::load};
    if (cancelled.load())
        return {QString(), Stage::none};
    const qvx_ui_initial_state_t initial_state = launch.initial_state ? launch.initial_state()
                                                                      : qvx_ui_initial_state_t{};
    error = hosted_worker_host_calls::request_hosted_worker_start(target, launch.payload.toStdString(),
                                                                  initial_state, launch.deadline, &status);
    if (!error.empty())
        return {QString::fromStdString(error), Stage::start};
    launch.rpc_target = target;
    return {QString(), Stage::none};
}

void launch_task(Launch& launch, const std::atomic<bool>& cancelled)
{
    auto [error, stage] = run_launch(launch, cancelled);
    // A host that did not start is not kept: nothing is left to reap once the start has failed.
    if ((!error.isEmpty() || cancelled.load() || launch.rpc_target == 0) && launch.custody.record())
        Runtime::cleanup_hosted_worker_host(launch.custody, host_cleanup_ms);
    const std::lock_guard lock(launch.mutex);
    launch.error = std::move(error);
    launch.stage = stage;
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
    if (d->start_operation) {
        if (!d->start_operation->settled())
            return refuse(QStringLiteral("Previous Hosted worker async start is still shutting down"));
        d->start_operation.reset();
    }
    if (!Runtime::is_initialized())
        return refuse(QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
    if (!Runtime::detail::local_hosted_workers_available())
        return refuse(QStringLiteral(
            "QVX_RemoteRuntime was initialized for transport only; local hosted workers are unavailable"));
    ensure_adapter();
    auto launch = std::make_shared<Launch>();
    if (!resolve_and_validate_paths(launch->host_path, launch->library_path))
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
    if (!prepare_provider_bridge_for_start(launch->library_path) || !prepare_worker_event_bridge_for_start()) {
        reset_process_state({});
        return false;
    }
    const unsigned long long request_id = d->start_request_id + 1;
    launch->payload = build_start_payload_json();
    launch->environment = environment_overrides_to_std_strings(d->host_environment_overrides);
    launch->initial_state = d->adapter ? d->adapter->make_initial_state_snapshotter()
                                       : std::function<qvx_ui_initial_state_t()>();
    launch->spawn_context = {d->host_instance_id, d->host_name.toStdString()};
    launch->session_id = session_id();
    launch->generation = start_generation();
    launch->deadline = deadline;
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = reserve_lifecycle_terminal(
        Hosted_worker_lifecycle_terminal_kind::start, request_id, d->phase_publication_sequence.load() + 1);
    if (!terminal) {
        set_last_error(QStringLiteral("Hosted worker start terminal reservation is unavailable"));
        reset_process_state({});
        return false;
    }
    Runtime::Hosted_worker_lifecycle_callbacks callbacks;
    callbacks.receiver = this;
    callbacks.result_state = launch;
    callbacks.deliver_result = [this, launch, terminal, automatic_restart] {
        finish_start_request(terminal, launch->custody, launch->rpc_target, launch->readiness, launch->stage,
                             launch->error, automatic_restart);
    };
    callbacks.retained_cleanup = [launch] {
        // The session is gone: its host goes with it.
        if (launch->custody.record())
            Runtime::cleanup_hosted_worker_host(launch->custody, host_cleanup_ms);
        return true;
    };
    std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> operation;
    try {
        operation = Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
    } catch (const std::exception&) {
        set_last_error(QStringLiteral("Hosted worker startup lifecycle admission is unavailable"));
        reset_process_state({});
        return false;
    }
    if (!operation) {
        set_last_error(Runtime::is_initialized() ? QStringLiteral("QVX_RemoteRuntime is shutting down")
                                                 : QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
        reset_process_state({});
        return false;
    }
    QString refusal;
    if (!admit_lifecycle_terminal(terminal, &refusal)) {
        operation->settle_unlaunched();
        set_last_error(refusal);
        reset_process_state({});
        return false;
    }
    d->start_request_id = request_id;
    d->start_operation = operation;
    const QPointer<QVX_Hosted_worker_session> guard(this);
    set_phase(Phase::starting);
    if (!guard)
        return true;
    if (phase() != Phase::starting || d->start_request_id != request_id) {
        operation->settle_unlaunched();
        return true;
    }
    if (!operation->launch([launch](const std::shared_ptr<std::atomic<bool>>& cancelled) {
            launch_task(*launch, *cancelled);
        })) {
        const std::lock_guard lock(launch->mutex);
        launch->error = QStringLiteral("Failed to launch hosted worker startup thread");
        launch->stage = Stage::internal;
    }
    return true;
}

void QVX_Hosted_worker_session::finish_start_request(
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal,
    const corvix::Managed_child_custody& custody, unsigned long long rpc_target,
    corvix::Managed_child_readiness_state readiness, QVX_Hosted_worker_start_failure_stage stage,
    const QString& error, bool automatic_restart)
{
    Q_UNUSED(automatic_restart);
    if (phase() != Phase::starting || d->start_request_id != terminal->request_id) {
        // A close took this start over: the start ends cancelled and its host, if any, goes.
        if (custody.record() && rpc_target != 0)
            Runtime::cleanup_hosted_worker_host(custody, host_cleanup_ms);
        arbitrate_start_result(terminal, make_start_result(terminal->request_id, Outcome::cancelled, Stage::none,
                                                           custody, readiness, true, QString(), std::nullopt));
        return;
    }
    const std::shared_ptr<Hosted_worker_phase_publication> publication = terminal->start_publication;
    publication->sequence = d->phase_publication_sequence.load();
    if (rpc_target != 0 && error.isEmpty()) {
        d->host_custody = custody;
        arm_live_host_custody_cleanup(reserve_hosted_worker_custody_cleanup(&d->native_recovery, true));
        d->host_rpc_target.store(rpc_target, std::memory_order_release);
        d->forwarding->set_host(rpc_gate_snapshot(), rpc_target);
        open_provider_request_admission(start_generation());
        arbitrate_start_result(terminal, make_start_result(terminal->request_id, Outcome::started, Stage::none,
                                                           custody, readiness, false, QString(), std::nullopt));
        publication->step = phase_step::started;
        publication->after_start_terminal_step = phase_step::done;
        set_phase(Phase::running, publication);
        return;
    }
    const Outcome outcome = error.isEmpty() ? Outcome::cancelled : Outcome::failed;
    const bool reaped = custody.record() != nullptr;
    arbitrate_start_result(terminal, make_start_result(terminal->request_id, outcome, stage, custody, readiness,
                                                       reaped, error, std::nullopt));
    publication->step = phase_step::reset_after_failure;
    publication->error_text = error;
    continue_phase_publication(publication, owner_epoch());
}

}
