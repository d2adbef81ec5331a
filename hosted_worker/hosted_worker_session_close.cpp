// The owner-thread side of a close: the request checked, everything it may need reserved and the close
// admitted; its continuation, which takes over the live host and the owed hosts and launches the close task;
// and the end of the close, which forgets the host and publishes the result.

#include "hosted_worker/hosted_worker_session_custody.h"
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
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;
using Continuation = Hosted_worker_close_continuation;

// The reservation of a close failed: nothing may change.
struct Reservation_failed {};

// A close the session's start handed its host to no longer takes it.
void release_start_to_itself(const std::shared_ptr<Hosted_worker_start_state>& start_state)
{
    if (!start_state)
        return;
    const std::lock_guard lock(start_state->completion_mutex);
    start_state->cancelled_by_close = false;
    start_state->host_taken_by_close = false;
    start_state->close_completion.reset();
}

}

bool QVX_Hosted_worker_session::close_in_progress() const
{
    return phase() == Phase::stopping || d->close_continuation != nullptr || d->close_operation != nullptr;
}

bool QVX_Hosted_worker_session::close_async()
{
    return close_async_impl(false, 0);
}

bool QVX_Hosted_worker_session::close_async_impl(bool internal, unsigned long long retired_generation)
{
    if (QThread::currentThread() != thread()) {
        qz_warning() << "Rejecting hosted worker close_async(): it must be called on the session thread";
        return false;
    }
    if (d->destroying.load(std::memory_order_acquire))
        return false;
    // A user's close takes a running retirement close over: its result becomes the user's, and no restart.
    if (!internal && close_in_progress()) {
        const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> running = close_terminal(d->close_request_id);
        if (running && running->retired_generation != 0 && !running->user_requested) {
            running->user_requested = true;
            running->auto_restart = false;
            running->retired_generation = 0;
            return true;
        }
    }
    if (const QString refusal = lifecycle_backlog_refusal(Hosted_worker_lifecycle_terminal_kind::close);
        !refusal.isEmpty())
        return refuse(refusal);
    if (close_in_progress())
        return refuse(QStringLiteral("Hosted worker close is already in progress"));
    if (phase() == Phase::cleanup || d->cleanup_authority_retained)
        return refuse(QStringLiteral("Hosted worker cleanup authority is retained by the runtime"));
    if (!Runtime::is_initialized())
        return refuse(QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));

    const bool was_running = phase() == Phase::running;
    const bool was_starting = phase() == Phase::starting;
    const unsigned long long id = d->close_request_id + 1;
    std::shared_ptr<Hosted_worker_close_state> close_state;
    std::shared_ptr<Continuation> continuation;
    std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal;
    try {
        close_state = std::make_shared<Hosted_worker_close_state>();
        continuation = std::make_shared<Continuation>();
        // Nine, so that posting the continuation again never allocates.
        continuation->events = reserve_phase_delivery_events();
        const std::size_t owed = d->pending_custody_cleanups.size();
        continuation->pending_transactions.reserve(owed);
        continuation->pending_custodies.reserve(owed);
        continuation->pending_leases.reserve(owed);
        continuation->host_lease = reserve_hosted_worker_custody_cleanup(&d->native_recovery, false);
        if (!continuation->host_lease)
            throw Reservation_failed{};
        for (std::size_t index = 0; index < owed; ++index) {
            continuation->pending_leases.push_back(reserve_hosted_worker_custody_cleanup(&d->native_recovery, false));
            if (!continuation->pending_leases.back())
                throw Reservation_failed{};
        }
        // The live host and every owed host can be owed again without a reallocation.
        d->pending_custody_cleanups.reserve(2 * owed + 1);
        terminal = reserve_lifecycle_terminal(Hosted_worker_lifecycle_terminal_kind::close, id,
                                              d->phase_publication_sequence.load() + 1);
        if (!terminal)
            throw Reservation_failed{};
    } catch (const Reservation_failed&) {
        return refuse(QStringLiteral("Hosted worker close continuation reservation is unavailable"));
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("Hosted worker close continuation reservation is unavailable"));
    }
    terminal->user_requested = !internal;
    terminal->auto_restart = internal && d->auto_restart_enabled
                             && d->auto_restart_count < std::max(d->max_auto_restarts, 0);
    terminal->retired_generation = internal ? retired_generation : 0;
    {
        Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
        const std::lock_guard lock(registry.mutex);
        bool inserted = false;
        try {
            inserted = registry.close_terminals.emplace(id, terminal).second;
        } catch (const std::bad_alloc&) {
            inserted = false;
        }
        if (!inserted)
            return refuse(QStringLiteral("Hosted worker close terminal reservation is unavailable"));
    }
    d->close_request_id = id;
    if (!internal) {
        // The user's close ends the generation anyway: a retirement waiting for it has nothing left to do.
        const std::lock_guard lock(d->delivery_registry->mutex);
        d->delivery_registry->timeout_retirement_generation = 0;
        d->delivery_registry->timeout_retirement_event.reset();
    }
    continuation->close_request_id = id;
    continuation->was_running = was_running;
    continuation->was_starting = was_starting;
    continuation->start_state = d->start_state;
    continuation->start_operation = d->start_operation;
    continuation->close_state = close_state;
    continuation->terminal = terminal;
    continuation->delivery_claimed = true;
    const QPointer<QVX_Hosted_worker_session> session(this);
    continuation->deliver = [session, weak = std::weak_ptr<Continuation>(continuation)](unsigned long long) {
        if (const std::shared_ptr<Continuation> taken = weak.lock(); taken && session)
            session->continue_close_async(taken, false);
    };
    if (was_starting && d->start_state) {
        Hosted_worker_start_state& start = *d->start_state;
        const std::lock_guard lock(start.completion_mutex);
        start.cancelled_by_close = true;
        start.host_taken_by_close = true;
        if (start.completion && !start.close_completion)
            start.close_completion = start.completion;
    }
    d->close_requested.store(true, std::memory_order_release);
    d->close_state = close_state;
    d->close_continuation = continuation;
    {
        const std::lock_guard lock(d->delivery_registry->mutex);
        d->delivery_registry->close_continuation = continuation;
    }
    const unsigned long long epoch = owner_epoch();
    const QPointer<QVX_Hosted_worker_session> guard(this);
    set_phase(Phase::stopping, terminal->start_publication);
    if (guard && owner_epoch() != epoch) {
        Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
        const std::lock_guard lock(registry.mutex);
        continuation->delivery_claimed = false;
        if (registry.session == this && registry.close_continuation == continuation)
            ensure_any_owner_delivery_event_locked(registry);
    } else if (guard && close_is_current(*continuation)) {
        continue_close_async(continuation, true);
    }
    return true;
}

bool QVX_Hosted_worker_session::close_is_current(const Continuation& continuation) const
{
    const bool waiting = d->close_continuation.get() == &continuation && !d->close_operation;
    const bool launched = !d->close_continuation && d->close_operation
                          && d->close_operation == continuation.close_operation;
    return d->close_request_id == continuation.close_request_id && d->close_state == continuation.close_state
           && (waiting || launched) && phase() == Phase::stopping;
}

bool QVX_Hosted_worker_session::continue_close_async(std::shared_ptr<Continuation> continuation, bool claimed)
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    if (QThread::currentThread() != thread()) {
        const std::lock_guard lock(registry.mutex);
        if (registry.session != this || registry.close_continuation != continuation)
            return false;
        if (claimed)
            continuation->delivery_claimed = false;
        if (continuation->delivery_claimed)
            return true;
        if (!registry.event_posted && continuation->events.empty())
            return false;
        ensure_any_owner_delivery_event_locked(registry);
        return true;
    }
    const QPointer<QVX_Hosted_worker_session> guard(this);
    if (!close_is_current(*continuation))
        return false;
    {
        const std::lock_guard lock(registry.mutex);
        if (registry.session != this)
            return false;
        if (registry.close_continuation != continuation) {
            // The owner delivery took it out to run it: it stays registered until its operation is admitted.
            if (claimed || registry.close_continuation)
                return false;
            registry.close_continuation = continuation;
        }
        if (!claimed) {
            if (continuation->delivery_claimed)
                return false;
            continuation->delivery_claimed = true;
        }
    }
    // Hands the continuation back to the owner delivery: the rest runs on a later turn.
    const auto repost = [&] {
        const std::lock_guard lock(registry.mutex);
        continuation->delivery_claimed = false;
        if (registry.close_continuation != continuation)
            return false;
        ensure_any_owner_delivery_event_locked(registry);
        return true;
    };
    if (!close_provider_request_admission())
        return guard && repost();
    // Behind every thread still inside the registry.
    { const std::lock_guard barrier(registry.mutex); }
    if (!continuation->outward_detached) {
        const unsigned long long epoch = owner_epoch();
        continuation->outward_detached = true;
        deactivate_exit_observation();
        detach_remote_surface();
        if (!guard)
            return false;
        if (owner_epoch() != epoch) {
            repost();
            return true;
        }
        if (!close_is_current(*continuation))
            return false;
    }

    const unsigned long long id = continuation->close_request_id;
    const bool was_running = continuation->was_running;
    const bool was_starting = continuation->was_starting;
    const std::shared_ptr<Hosted_worker_close_state> close_state = continuation->close_state;
    Runtime::Hosted_worker_lifecycle_callbacks callbacks;
    callbacks.receiver = this;
    callbacks.result_state = close_state;
    callbacks.deliver_result = [this, close_state, id, was_running, was_starting] {
        deliver_close_completion(close_state, id, was_running, was_starting);
    };
    callbacks.retained_cleanup = [close_state] {
        std::optional<Hosted_worker_close_completion> completion;
        {
            const std::lock_guard lock(close_state->mutex);
            completion = std::exchange(close_state->completion, std::nullopt);
        }
        if (!completion)
            return true;
        // The session is gone: what the close left is reaped here, or left to the runtime.
        if (completion->host_custody.record() && !completion->host_cleanup_handed_off
            && completion->host_custody.status().release != 2
            && !reap_hosted_worker_host(completion->host_custody))
            Runtime::detail::arm_hosted_worker_custody_cleanup(completion->host_lease, completion->host_custody);
        for (std::size_t index = 0; index < completion->pending_custodies.size(); ++index) {
            corvix::Managed_child_custody& custody = completion->pending_custodies[index];
            if (custody.record() && !reap_hosted_worker_host(custody)
                && index < completion->pending_leases.size())
                Runtime::detail::arm_hosted_worker_custody_cleanup(completion->pending_leases[index], custody);
            custody = {};
        }
        return true;
    };
    const std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> operation =
        Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
    const auto drop_continuation = [&] {
        {
            const std::lock_guard lock(registry.mutex);
            if (registry.close_continuation == continuation)
                registry.close_continuation.reset();
            // Work that came while the continuation held the owner delivery gets its turn.
            ensure_any_owner_delivery_event_locked(registry);
        }
        if (d->close_continuation == continuation)
            d->close_continuation.reset();
    };
    const corvix::Managed_child_status no_status;
    const auto host_status = [this, &no_status] {
        return d->host_custody.record() ? d->host_custody.status() : no_status;
    };
    if (!operation) {
        drop_continuation();
        const bool present = d->host_custody.record() != nullptr;
        finish_close_request(id, was_running, was_starting, host_status(), present, Close_outcome::failed,
                             Close_stage::internal, false, present,
                             Runtime::is_initialized()
                                 ? QStringLiteral("QVX_RemoteRuntime is shutting down")
                                 : QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
        return true;
    }
    continuation->close_operation = operation;
    d->close_operation = operation;
    drop_continuation();
    // From here on the operation marks the close in progress; every way out that does not launch it settles it.
    struct Unlaunched {
        const std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation>& operation;
        bool launched = false;
        ~Unlaunched()
        {
            if (!launched)
                operation->settle_unlaunched();
        }
    } unlaunched{operation};

    Hosted_worker_custody_transaction claim = claim_live_host_custody_cleanup();
    if (!guard || !close_is_current(*continuation))
        return false;
    const bool present = d->host_custody.record() != nullptr;
    if (claim.disposition() != Disposition::claimed && claim.disposition() != Disposition::not_claimable && present) {
        d->close_operation.reset();
        d->close_state.reset();
        release_start_to_itself(continuation->start_state);
        finish_close_request(id, was_running, was_starting, host_status(), present, Close_outcome::failed,
                             Close_stage::internal, false, present,
                             live_host_custody_cleanup_rejection(
                                 claim, QStringLiteral("Hosted worker custody cleanup is already in progress")));
        return true;
    }
    std::vector<Hosted_worker_custody_transaction> transactions = std::move(continuation->pending_transactions);
    std::vector<corvix::Managed_child_custody> custodies = std::move(continuation->pending_custodies);
    bool cleanup_not_owned = claim.disposition() != Disposition::claimed && present;
    for (const Pending_custody_cleanup& owed : d->pending_custody_cleanups) {
        if (!owed.custody.record()) {
            custodies.emplace_back();
            continue;
        }
        Hosted_worker_custody_transaction owed_claim = Runtime::detail::claim_hosted_worker_custody_cleanup(owed.lease);
        if (owed_claim.disposition() == Disposition::claimed) {
            transactions.push_back(std::move(owed_claim));
            custodies.push_back(owed.custody);
        } else {
            custodies.emplace_back();
            cleanup_not_owned = true;
        }
    }
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate = rpc_gate_snapshot();
    if (!guard || !close_is_current(*continuation))
        return false;
    // No new host call is admitted from here on.
    if (gate)
        gate->close();
    unlaunched.launched = launch_close_operation(
        operation, close_state, continuation->start_operation, continuation->start_state,
        claim.disposition() == Disposition::claimed, std::move(custodies), continuation->host_lease,
        std::move(continuation->pending_leases), cleanup_not_owned);
    if (unlaunched.launched) {
        if (continuation->start_operation)
            continuation->start_operation->request_cancel();
        finish_live_host_custody_cleanup(claim, true);
        for (Hosted_worker_custody_transaction& transaction : transactions)
            transaction.finish(true);
        return true;
    }
    d->close_operation.reset();
    d->close_state.reset();
    claim.finish(false);
    release_start_to_itself(continuation->start_state);
    finish_close_request(id, was_running, was_starting, host_status(), present, Close_outcome::failed,
                         Close_stage::internal, false, present || !d->pending_custody_cleanups.empty(),
                         QStringLiteral("Failed to launch hosted worker close thread"));
    return true;
}

void QVX_Hosted_worker_session::deliver_close_completion(const std::shared_ptr<Hosted_worker_close_state>& close_state,
                                                         unsigned long long id, bool was_running, bool was_starting)
{
    std::optional<Hosted_worker_close_completion> taken;
    {
        const std::lock_guard lock(close_state->mutex);
        taken = std::exchange(close_state->completion, std::nullopt);
    }
    if (!taken)
        return;
    Hosted_worker_close_completion& completion = *taken;
    if (completion.host_custody.record() && !completion.host_cleanup_handed_off
        && completion.host_custody.status().release != 2) {
        record_pending_custody_cleanup(completion.host_custody, completion.host_lease,
                                       QStringLiteral("Hosted worker custody cleanup did not complete"));
        completion.host_released = false;
        completion.cleanup_retained = true;
        completion.host_cleanup_handed_off = true;
    }
    for (std::size_t index = 0; index < completion.pending_custodies.size(); ++index) {
        if (!completion.pending_custodies[index].record())
            continue;
        record_pending_custody_cleanup(completion.pending_custodies[index],
                                       index < completion.pending_leases.size() ? completion.pending_leases[index]
                                                                                : nullptr,
                                       QStringLiteral("Previous Hosted worker host cleanup did not complete"));
        completion.host_released = false;
        completion.cleanup_retained = true;
    }
    if (id == d->close_request_id)
        d->retained_host_leases.insert(d->retained_host_leases.end(), completion.retained_leases.begin(),
                                       completion.retained_leases.end());
    finish_close_request(id, was_running, was_starting, completion.host_status, completion.host_present,
                         completion.outcome, completion.failure_stage, completion.host_released,
                         completion.cleanup_retained, completion.error);
}

void QVX_Hosted_worker_session::finish_close_request(unsigned long long id, bool was_running, bool was_starting,
                                                     const corvix::Managed_child_status& host_status,
                                                     bool host_present, QVX_Hosted_worker_close_outcome outcome,
                                                     QVX_Hosted_worker_close_failure_stage stage, bool host_released,
                                                     bool cleanup_retained, const QString& error)
{
    if (id != d->close_request_id)
        return;
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = close_terminal(id);
    if (!terminal)
        return;
    QVX_Hosted_worker_close_result result =
        make_close_result(id, outcome, stage, host_status, host_present, host_released, error);
    if (cleanup_retained)
        result.host_disposition = 2;
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> start =
        was_starting && d->start_request_id != 0 ? start_terminal(d->start_request_id) : nullptr;
    d->start_operation.reset();
    clear_process_state_for_close();
    d->pending_custody_cleanups.clear();
    // A retirement close keeps the worker's forwarded providers for the restart.
    if (terminal->retired_generation == 0)
        clear_forwarded_provider_registrations();
    d->cleanup_authority_retained = cleanup_retained;
    if (d->close_operation)
        d->close_operation->close_delivery();
    d->close_state.reset();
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
                                                        corvix::Managed_child_readiness_state::none, host_released,
                                                        QString(), std::nullopt));
    }
    arbitrate_close_result(terminal, result);
    set_phase(cleanup_retained ? Phase::cleanup : Phase::idle, publication);
}

void QVX_Hosted_worker_session::clear_process_state_for_close()
{
    close_provider_request_admission();
    forget_host_process();
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = std::exchange(d->rpc_gate, nullptr);
        if (gate)
            gate->close();
    }
    detach_remote_surface();
}

void QVX_Hosted_worker_session::forget_host_process()
{
    deactivate_exit_observation();
    reset_provider_bridge();
    reset_worker_event_handler();
    if (d->start_state) {
        quiesce_start_callbacks();
        d->start_state.reset();
    }
    d->adverse_cleanup_pending = false;
    d->host_custody = {};
    d->host_custody_lease.reset();
    d->host_rpc_target.store(0, std::memory_order_release);
    d->forwarding->set_host({}, 0);
}

void QVX_Hosted_worker_session::quiesce_close_callbacks()
{
    if (d->close_operation)
        d->close_operation->close_delivery();
}

void QVX_Hosted_worker_session::process_provider_timeout_retirement(unsigned long long generation)
{
    if (generation == 0 || d->destroying.load(std::memory_order_acquire) || generation != start_generation()
        || phase() != Phase::running)
        return;
    if (!close_async_impl(true, generation))
        set_last_error(QStringLiteral("Hosted worker timed-out generation cleanup could not be admitted"));
}

}
