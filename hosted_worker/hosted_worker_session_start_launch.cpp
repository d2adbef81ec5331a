// The launch of an admitted start: handed over by the start's phase publication on the owner thread, it runs
// on the lifecycle operation's thread, spawns the host under the start's custody lease, watches its exit,
// resolves its endpoint, loads and starts the worker, and ends with exactly one completion in the start state.
// A host it gives up on is released or reaped before that, and the completion says whether that worked.

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_host_unload.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"

#include <QThread>

#include <algorithm>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Clock = std::chrono::steady_clock;
using Stage = QVX_Hosted_worker_start_failure_stage;
using Readiness = corvix::Managed_child_readiness_state;
using Status = QVX_hosted_worker_rpc_status;

constexpr std::chrono::milliseconds crash_record_wait{1000};
// The runtime's readiness wait does not end when the host dies first; it is taken in slices so that a host
// gone before it got ready ends the wait at once.
constexpr std::chrono::milliseconds readiness_slice{50};
const char* const release_incomplete = "ERROR: Hosted worker host custody release did not complete";

// Everything the task owns: the launch context's values and what it holds of the host.
class Launch_task {
public:
    explicit Launch_task(Hosted_worker_start_launch_context& context)
        : state(context.start_state), registry(context.delivery_registry),
          host_path(std::move(context.host_executable_path)), library_path(std::move(context.worker_dll_path)),
          payload(std::move(context.start_payload)), host_name(context.host_name_utf8),
          readiness_wait_ms(context.readiness_wait_ms), deadline(context.deadline), session_id(context.session_id),
          identity{context.host_instance_id, context.start_request_id, context.start_generation},
          host_recovery(context.host_recovery_enabled), snapshotter(context.initial_state_snapshotter),
          environment(std::move(context.environment))
    {
    }

    void run(std::shared_ptr<std::atomic<bool>> cancel_requested)
    {
        cancel = std::move(cancel_requested);
        try {
            launch();
        } catch (const std::exception& failure) {
            const bool cleaned = release();
            store(QStringLiteral("Hosted worker async start failed: %1").arg(QString::fromUtf8(failure.what())),
                  Stage::internal, false, cleaned);
        } catch (...) {
            const bool cleaned = release();
            store(QStringLiteral("Hosted worker async start failed with an unknown exception"), Stage::internal,
                  false, cleaned);
        }
    }

private:
    bool cancelled() const { return cancel->load(std::memory_order_acquire); }
    bool deadline_passed() const { return deadline && Clock::now() >= *deadline; }

    void store(const QString& error, Stage stage, bool was_cancelled, bool cleanup_complete)
    {
        Hosted_worker_start_completion completion{error,   custody,       rpc_target,      stage,
                                                  readiness, was_cancelled, cleanup_complete};
        const std::lock_guard lock(state->completion_mutex);
        if (state->cancelled_by_close && !state->close_completion)
            state->close_completion = completion;
        state->completion = std::move(completion);
    }

    bool release()
    {
        if (held) {
            unsubscribe_start_state_exit(state);
            const bool cleaned = reap_hosted_worker_host(custody);
            held = false;
            if (!cleaned)
                return false;
        }
        rpc_target = 0;
        return true;
    }

    bool unload_and_release()
    {
        if (held) {
            unsubscribe_start_state_exit(state);
            if (rpc_target != 0) {
                const Host_unload_outcome outcome = attempt_host_unload_and_release(rpc_target, custody, true);
                if (outcome.code == 2)
                    return false;
                if (outcome.code == 1)
                    return release();
            }
            held = false;
        }
        rpc_target = 0;
        return true;
    }

    static QString with_cleanup_failure(const QString& text, bool cleaned)
    {
        return cleaned ? text
                       : QString::fromStdString(error_with_cleanup_failure(text.toStdString(), release_incomplete));
    }

    void deadline_expired_with(bool cleaned)
    {
        store(with_cleanup_failure(QStringLiteral("Hosted worker start deadline expired"), cleaned), Stage::deadline,
              false, cleaned);
    }

    void deadline_expired()
    {
        bool cleaned = true;
        if (held) {
            cleaned = release();
        } else if (custody.record()) {
            cleaned = reap_hosted_worker_host(custody);
            if (cleaned)
                rpc_target = 0;
        }
        deadline_expired_with(cleaned);
    }

    void cancelled_ending(bool cleaned)
    {
        if (cleaned)
            store(QString(), Stage::none, true, true);
        else
            store(QStringLiteral("Hosted worker async start cancellation failed; host custody release did not "
                                 "complete"),
                  Stage::cleanup, true, false);
    }

    // Cancellation first, then the deadline: true when either ended the task.
    bool ended_before_next_step()
    {
        if (cancelled()) {
            cancelled_ending(unload_and_release());
            return true;
        }
        if (deadline_passed()) {
            deadline_expired();
            return true;
        }
        return false;
    }

    int readiness_wait() const
    {
        if (!deadline)
            return readiness_wait_ms;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 1, readiness_wait_ms));
    }

    // Until the host is ready or failed, its process is gone, or the wait is over.
    void await_readiness(int wait_ms)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(wait_ms);
        for (;;) {
            const corvix::Managed_child_status status =
                custody.wait_for_readiness_until(std::min(end, Clock::now() + readiness_slice));
            if (status.readiness != Readiness::pending || status.exited > 0 || Clock::now() >= end)
                return;
        }
    }

    void launch()
    {
        if (cancelled()) {
            store(QString(), Stage::none, true, true);
            return;
        }
        if (deadline && Clock::now() >= *deadline) {
            deadline_expired();
            return;
        }
        const int wait_ms = readiness_wait();
        custody = Runtime::detail::spawn_hosted_worker_host_with_custody(
            host_path.toStdString(), {}, identity.host_instance_id, host_name, 0, environment, state->custody_lease);
        if (custody.record())
            await_readiness(wait_ms);
        corvix::Managed_child_status status = custody.status();
        readiness = status.readiness;
        if (!custody.record() || readiness != Readiness::ready) {
            not_ready(status);
            return;
        }
        held = true;
        if (!observe_exit())
            return;
        rpc_target = Runtime::resolve_hosted_worker_host_transceiver({identity.host_instance_id, host_name});
        if (rpc_target == 0) {
            const bool passed = deadline_passed();
            const bool cleaned = release();
            if (passed)
                deadline_expired_with(cleaned);
            else
                store(with_cleanup_failure(QStringLiteral("Failed to resolve Hosted worker host instance"), cleaned),
                      Stage::resolve, false, cleaned);
            return;
        }
        if (ended_before_next_step())
            return;
        bool timed_out = false;
        Status load_status = Status::ok;
        const std::string load_error = hosted_worker_host_calls::request_hosted_worker_load(
            rpc_target, library_path.toStdString(), session_id, identity.start_generation, host_recovery, deadline,
            &timed_out, &load_status);
        if (!load_error.empty()) {
            failed_call(QString::fromStdString(load_error), load_status, !timed_out && !cancelled(), Stage::load);
            return;
        }
        if (ended_before_next_step())
            return;
        const qvx_ui_initial_state_t initial_state = snapshotter();
        if (ended_before_next_step())
            return;
        Status start_status = Status::ok;
        const std::string start_error = hosted_worker_host_calls::request_hosted_worker_start(
            rpc_target, payload.toStdString(), initial_state, deadline, &start_status);
        if (!start_error.empty()) {
            failed_call(QString::fromStdString(start_error), start_status,
                        start_status == Status::rejected && !cancelled() && !deadline_passed(), Stage::start);
            return;
        }
        if (ended_before_next_step())
            return;
        // The host stays: the completion hands it to the owner thread.
        store(QString(), Stage::none, false, true);
    }

    void not_ready(const corvix::Managed_child_status& status)
    {
        const bool passed = deadline_passed();
        if (custody.record() && status.created > 0) {
            held = true;
            if (!observe_exit())
                return;
            if (status.exited > 0 && !wait_for_start_state_crash(state, identity, crash_record_wait)) {
                const bool cleaned = release();
                store(with_cleanup_failure(QStringLiteral("Failed to observe Hosted worker host exit during "
                                                          "readiness"),
                                           cleaned),
                      Stage::internal, false, cleaned);
                return;
            }
        }
        bool cleaned = true;
        if (held)
            cleaned = release();
        else if (custody.record())
            cleaned = reap_hosted_worker_host(custody);
        const Stage stage = custody.record() && readiness == Readiness::pending ? Stage::readiness : Stage::spawn;
        if (cancelled())
            cancelled_ending(cleaned);
        else if (passed)
            deadline_expired_with(cleaned);
        else
            store(with_cleanup_failure(QStringLiteral("Failed to spawn Hosted worker host"), cleaned), stage, false,
                  cleaned);
    }

    // False after storing the failure when the runtime would not report the host's exit.
    bool observe_exit()
    {
        if (observe_start_state_host_exit(state, registry, custody, identity))
            return true;
        const bool cleaned = release();
        store(with_cleanup_failure(QStringLiteral("Failed to observe Hosted worker host lifecycle"), cleaned),
              Stage::internal, false, cleaned);
        return false;
    }

    // A load or start call that failed; `unload_first` when the host may still unload the worker itself.
    void failed_call(const QString& error, Status status, bool unload_first, Stage stage)
    {
        const bool passed = deadline_passed();
        // The runtime cancels a call when the host went away: that is this start's crash.
        if (status == Status::cancelled && !cancelled())
            record_inferred_start_crash_if_unobserved(state, registry, identity);
        const bool cleaned = unload_first ? unload_and_release() : release();
        if (cancelled())
            cancelled_ending(cleaned);
        else if (passed)
            deadline_expired_with(cleaned);
        else
            store(with_cleanup_failure(error, cleaned), stage, false, cleaned);
    }

    const std::shared_ptr<Hosted_worker_start_state> state;
    const std::shared_ptr<Hosted_worker_provider_request_registry> registry;
    const QString host_path;
    const QString library_path;
    const QString payload;
    const std::string host_name;
    const int readiness_wait_ms;
    const std::optional<Clock::time_point> deadline;
    const unsigned long long session_id;
    const Hosted_worker_start_identity identity;
    const bool host_recovery;
    const std::function<qvx_ui_initial_state_t()> snapshotter;
    const std::vector<std::string> environment;
    std::shared_ptr<std::atomic<bool>> cancel;

    bool held = false;
    corvix::Managed_child_custody custody;
    unsigned long long rpc_target = 0;
    Readiness readiness = Readiness::none;
};

}

bool QVX_Hosted_worker_session::fail_start_launch(const std::shared_ptr<Hosted_worker_phase_publication>& publication,
                                                  const QString& text, QVX_Hosted_worker_start_failure_stage stage,
                                                  unsigned long long owner_epoch)
{
    mark_start_launch_failed(*publication, text, stage);
    return continue_phase_publication(publication, owner_epoch);
}

void QVX_Hosted_worker_session::mark_start_launch_failed(Hosted_worker_phase_publication& publication,
                                                         const QString& text,
                                                         QVX_Hosted_worker_start_failure_stage stage)
{
    if (!publication.launch_context) {
        publication.step = phase_step::done;
        return;
    }
    arbitrate_start_result(publication.start_terminal.lock(),
                           make_start_result(publication.launch_context->start_request_id,
                                             QVX_Hosted_worker_start_outcome::failed, stage, {}, Readiness::none,
                                             true, text, std::nullopt));
    publication.error_text = text;
    publication.after_error_step = phase_step::settle_unlaunched_start;
    publication.step = phase_step::error;
}

bool QVX_Hosted_worker_session::start_launch_is_current(const Hosted_worker_start_launch_context& context) const
{
    return phase() == Phase::starting && d->start_request_id == context.start_request_id
           && d->host_instance_id == context.host_instance_id && start_generation() == context.start_generation;
}

void QVX_Hosted_worker_session::hand_over_start_launch(
    const std::shared_ptr<Hosted_worker_phase_publication>& publication)
{
    Hosted_worker_phase_publication& p = *publication;
    const std::shared_ptr<Hosted_worker_start_launch_context> context = p.launch_context;
    if (!context) {
        p.step = phase_step::done;
        return;
    }
    const auto fail = [&p, this](const QString& text) { mark_start_launch_failed(p, text, Stage::internal); };
    const unsigned long long epoch = owner_epoch();
    if (context->owner_epoch != epoch) {
        // The operation was admitted for the thread the session left; it is admitted again for this one.
        const std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> previous = std::move(context->operation);
        if (previous)
            previous->settle_unlaunched();
        std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> operation;
        try {
            operation = admit_start_launch_operation(context);
        } catch (const std::exception&) {
            operation.reset();
        }
        if (!operation) {
            fail(QStringLiteral("Failed to transfer hosted worker startup admission"));
            return;
        }
        context->operation = operation;
        context->owner_epoch = epoch;
        if (d->start_operation == previous)
            d->start_operation = operation;
    }
    if (!start_launch_is_current(*context)) {
        fail(QStringLiteral("Hosted worker startup state changed before launch"));
        return;
    }
    p.step = phase_step::clear_start_error;
    if (!d->adapter || !d->adapter->arm_start_generation(context->start_generation)) {
        // A publication overtaken meanwhile ends through its supersession instead.
        if (owner_epoch() == epoch && QThread::currentThread() == thread()
            && d->phase_publication_sequence.load() != p.sequence)
            return;
        fail(QStringLiteral("Failed to arm remote surface generation"));
    }
}

bool QVX_Hosted_worker_session::continue_start_launch(
    const std::shared_ptr<Hosted_worker_phase_publication>& publication, unsigned long long owner_epoch)
{
    const std::shared_ptr<Hosted_worker_start_launch_context> context = publication->launch_context;
    if (!context)
        return false;
    if (!start_launch_is_current(*context) || d->start_state != context->start_state
        || d->start_operation != context->operation)
        return fail_start_launch(publication, QStringLiteral("Hosted worker startup state changed before launch"),
                                 Stage::internal, owner_epoch);
    if (context->deadline && Clock::now() >= *context->deadline)
        return fail_start_launch(publication, QStringLiteral("Hosted worker start deadline expired before launch"),
                                 Stage::deadline, owner_epoch);
    auto task = std::make_shared<Launch_task>(*context);
    context->admission_state->launched.store(true, std::memory_order_release);
    const bool launched = context->operation->launch(
        [task](const std::shared_ptr<std::atomic<bool>>& cancel) { task->run(cancel); });
    if (!launched)
        return fail_start_launch(publication, QStringLiteral("Failed to launch hosted worker startup thread"),
                                 Stage::internal, owner_epoch);
    context->launched = true;
    publication->step = phase_step::done;
    publication->launch_context.reset();
    return true;
}

}
