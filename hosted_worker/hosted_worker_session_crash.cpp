// A crash of the worker host, delivered on the owner thread: the delivery stores its next stage before every
// signal and every call that may run application code, so that a slot destroying the session ends it and a
// slot moving the session lets it go on from that stage on the new owner thread. It tears down what belonged
// to the dead host, reaps the host and either schedules an automatic restart or ends for good.

#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "logging/log_stream.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"

#include <QThread>

#include <algorithm>
#include <exception>
#include <new>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Runtime = QVX_RemoteRuntime;
using Delivery = Hosted_worker_crash_delivery;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;

constexpr auto host_ended = QVX_Remote_surface_session::Disconnect_reason::host_ended;

constexpr std::size_t crash_delivery_events = 16;

// The stages of a delivery, stored as these numbers; the surface disconnect runs before the claim.
namespace stage {
// Stages 1 to 4 serve a crash of the current host that arrives when the phase is already idle but
// its start result is still owed. Stages 5 to 26 take a live host through teardown to a restart or
// a final end. The numbers are names for the switch and not a running order: each stage stores its
// own successor.
constexpr std::uint32_t classify = 0;
constexpr std::uint32_t idle_error = 1;
constexpr std::uint32_t idle_crashed = 2;
constexpr std::uint32_t idle_terminal = 3;
constexpr std::uint32_t idle_start_result = 4;
constexpr std::uint32_t invalidate_references = 5;
constexpr std::uint32_t crashed = 6;
constexpr std::uint32_t stop_observing = 7;
constexpr std::uint32_t phase = 8;
constexpr std::uint32_t starting = 9;
constexpr std::uint32_t running = 10;
constexpr std::uint32_t cancel_start = 11;
constexpr std::uint32_t claim = 12;
constexpr std::uint32_t disconnect_surface = 13;
constexpr std::uint32_t teardown = 14;
constexpr std::uint32_t close_provider_requests = 15;
constexpr std::uint32_t reset_gate = 16;
constexpr std::uint32_t after_teardown_phase = 17;
constexpr std::uint32_t start_result = 18;
constexpr std::uint32_t decide = 19;
constexpr std::uint32_t count_restart = 20;
constexpr std::uint32_t schedule_restart = 21;
constexpr std::uint32_t too_many = 22;
constexpr std::uint32_t error = 23;
constexpr std::uint32_t terminal = 24;
constexpr std::uint32_t publish_start_result = 25;
// The loop treats this like any number without a case: it releases the delivery from the registry
// and returns true.
constexpr std::uint32_t done = 26;
}

const QString too_many_crashes = QStringLiteral("Hosted worker host ended unexpectedly too many times");

// Negative settings count as zero, since a plain cast would turn -1 into 4294967295 and so into a
// nearly endless restart allowance; 3 stays 3.
std::uint32_t non_negative(int value)
{
    return static_cast<std::uint32_t>(std::max(value, 0));
}

}

// Allocates the record and its events together ahead of use. Running out of memory gives a null
// pointer instead of an exception, so callers must test the result.
std::shared_ptr<Hosted_worker_crash_delivery> reserve_crash_delivery()
{
    try {
        auto delivery = std::make_shared<Delivery>();
        delivery->events = reserve_owner_delivery_events(crash_delivery_events);
        return delivery;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Registers one delivery per session in the registry and drives it as far as it will go. A false
// result does not mean the report is lost: when called off the owner thread the delivery stays
// registered, and deliver_start_crash_from_owner_pump picks it up later.
bool QVX_Hosted_worker_session::on_host_crashed(unsigned long long host_instance_id,
                                                unsigned long long start_request_id,
                                                unsigned long long start_generation, process_exit_t exit,
                                                bool during_start)
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    std::unique_lock lock(registry.mutex);
    // A delivery under way takes the report; its own ids and exit stand.
    if (std::shared_ptr<Delivery> pending = registry.crash_delivery) {
        // The mutex must be released before the delivery runs, because its stages lock the same
        // registry mutex again, as teardown and finish_crash_delivery do.
        lock.unlock();
        return process_crash_delivery(pending,
                                      pending->owner_affinity->epoch.load(std::memory_order_acquire));
    }
    std::shared_ptr<Delivery> delivery;
    if (d->start_state && d->start_state->crash_delivery) {
        delivery = d->start_state->crash_delivery;
        // The start reserved this record in advance, so no allocation is needed here. Clearing the
        // flag under the registry mutex keeps the owner pump from claiming the same recorded crash
        // a second time.
        d->start_state->crash_recorded.store(false, std::memory_order_release);
    } else {
        delivery = reserve_crash_delivery();
    }
    if (!delivery) {
        lock.unlock();
        qz_error() << "Failed to reserve Hosted worker crash delivery";
        return false;
    }
    delivery->host_instance_id = host_instance_id;
    delivery->start_request_id = start_request_id;
    delivery->start_generation = start_generation;
    delivery->exit = exit;
    delivery->during_start = during_start;
    delivery->registry = d->delivery_registry;
    delivery->owner_affinity = d->owner_affinity;
    // From here the registry shares ownership, so the delivery survives both this call and a move
    // of the session. The ids and the exit have to be filled in before this point, since another
    // caller that finds the delivery runs it as it is.
    registry.crash_delivery = delivery;
    lock.unlock();
    return process_crash_delivery(delivery, owner_epoch());
}

// Resumes a delivery already registered, or else turns a crash recorded in the start state into
// one. Having nothing to deliver counts as success; false means the wrong thread, an outdated
// epoch, or a delivery that process_crash_delivery did not report as completed.
bool QVX_Hosted_worker_session::deliver_start_crash_from_owner_pump(unsigned long long epoch)
{
    if (QThread::currentThread() != thread() || epoch != owner_epoch())
        return false;
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    std::shared_ptr<Delivery> delivery;
    {
        const std::lock_guard lock(registry.mutex);
        delivery = registry.crash_delivery;
        const std::shared_ptr<Hosted_worker_start_state>& start = d->start_state;
        // The exchange stands last so that the recorded flag is consumed only when the crash can
        // be taken now. If exit observation is not armed yet, the flag stays set and a later pump
        // finds it.
        if (!delivery && start && start->crash_delivery &&
            start->exit_observation_armed.load(std::memory_order_acquire) &&
            start->crash_recorded.exchange(false, std::memory_order_acq_rel)) {
            delivery = start->crash_delivery;
            delivery->host_instance_id = start->crash_instance_id.load(std::memory_order_acquire);
            delivery->start_request_id = start->crash_request_id.load(std::memory_order_acquire);
            delivery->start_generation = start->crash_generation.load(std::memory_order_acquire);
            delivery->exit = start->crash_exit.load(std::memory_order_acquire);
            delivery->registry = d->delivery_registry;
            delivery->owner_affinity = d->owner_affinity;
            registry.crash_delivery = delivery;
        }
    }
    if (!delivery)
        return true;
    return process_crash_delivery(delivery, epoch);
}

// Settles who owns the host's custody before the crash is reported. For the current start the
// session takes it over, and the teardown stage reaps it; for an older start it is reaped at once
// or recorded as pending cleanup.
bool QVX_Hosted_worker_session::finish_crashed_start_request(
    unsigned long long start_request_id, unsigned long long host_instance_id,
    unsigned long long start_generation, std::shared_ptr<Hosted_worker_custody_lease> lease,
    corvix::Managed_child_custody custody, process_exit_t exit)
{
    // All three ids must match, and a zero host id never counts as current. With host 5, request 9
    // and generation 2 in the session, a report of 5, 9 and 1 belongs to an older start and must
    // not replace the session's custody.
    const bool current = host_instance_id != 0 && host_instance_id == d->host_instance_id &&
                         start_request_id == d->start_request_id &&
                         start_generation == d->start_generation.load(std::memory_order_acquire);
    if (current && custody.record()) {
        d->host_custody = custody;
        // Arming comes before the move, which leaves the local lease empty.
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);
        d->host_custody_lease = std::move(lease);
    } else if (custody.record() && !reap_hosted_worker_host(custody)) {
        // The host of an older start stays owed; the runtime can reap it through its lease meanwhile.
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);
        record_pending_custody_cleanup(
            custody, std::move(lease),
            QStringLiteral("Hosted worker crash completion custody release did not complete"));
    }
    // Passing false for during_start loses nothing, as the classify stage also recognises a start
    // in flight by the phase. A report from an older start is sorted out there by its ids.
    return on_host_crashed(host_instance_id, start_request_id, start_generation, exit, false);
}

// Tells whether the caller may still touch the session after application code has run. It works
// from its arguments alone, because the session may be gone by then, and it needs both the same
// epoch and the same thread to say yes.
bool QVX_Hosted_worker_session::continue_crash_delivery_after_outward_boundary(
    const std::shared_ptr<Delivery>& delivery, const QPointer<QVX_Hosted_worker_session>& session,
    unsigned long long owner_epoch)
{
    if (!session)
        return false;
    if (owner_epoch == delivery->owner_affinity->epoch.load(std::memory_order_acquire) &&
        QThread::currentThread() == session->thread())
        return true;
    // The session moved: the delivery resumes from its stored stage on the new owner thread, announced even
    // when it has spent all of its reserved events.
    if (const std::shared_ptr<Hosted_worker_provider_request_registry> registry = delivery->registry.lock()) {
        bool waits = false;
        {
            const std::lock_guard lock(registry->mutex);
            // Checked under the lock: a session that has left the registry, or a delivery that was
            // finished or replaced meanwhile, needs no announcement. The announcement itself is
            // made after the lock is released.
            waits = registry->session != nullptr && registry->crash_delivery == delivery;
        }
        if (waits)
            announce_waiting_owner_work(*registry, nullptr);
    }
    return false;
}

// Safe to repeat, as each slot is cleared only while it still holds this very delivery; a newer
// crash registered in the meantime stays in place.
void QVX_Hosted_worker_session::finish_crash_delivery(const std::shared_ptr<Delivery>& delivery)
{
    const std::shared_ptr<Hosted_worker_provider_request_registry> registry = delivery->registry.lock();
    if (!registry)
        return;
    const std::lock_guard lock(registry->mutex);
    if (registry->crash_delivery == delivery)
        registry->crash_delivery.reset();
    if (registry->start_crash_at_move == delivery)
        registry->start_crash_at_move.reset();
}

std::function<void()>
QVX_Hosted_worker_session::restart_body(std::shared_ptr<Hosted_worker_provider_request_registry> registry)
{
    // On the spawn thread, which may outlive the session: it holds only the registry, which names the session
    // while the session exists, and queues the start itself to the owner thread.
    return [registry = std::move(registry)] {
        // The lock covers both reading the session pointer and queueing the call. The start does
        // not run under it, because a queued call waits for the event loop of the owner thread.
        const std::lock_guard lock(registry->mutex);
        QVX_Hosted_worker_session* const session = registry->session;
        if (session == nullptr || session->thread() == nullptr)
            return;
        // The session is also the context object, so Qt discards the queued call if the session is
        // destroyed before it runs. That is what allows the raw pointer in the inner capture.
        QMetaObject::invokeMethod(
            session,
            [session] {
                // Asked again at run time, since a close may have been requested while the call
                // was waiting in the queue.
                if (session->d->close_requested.load(std::memory_order_acquire))
                    return;
                // Qt does not support exceptions passing through its event loop, so a failed
                // restart ends here as a warning.
                try {
                    session->start_async_impl(true, std::nullopt);
                } catch (const std::exception& error) {
                    qWarning("Hosted worker automatic restart failed: %s", error.what());
                } catch (...) {
                    qWarning("Hosted worker automatic restart failed");
                }
            },
            Qt::QueuedConnection);
    };
}

// Runs the stored stages one after another until the delivery is done or has to stop. True means
// it reached the end in this call. False means it was refused or interrupted, or that it ended by
// publishing a start result, after which the session may no longer exist.
bool QVX_Hosted_worker_session::process_crash_delivery(const std::shared_ptr<Delivery>& delivery,
                                                       unsigned long long owner_epoch)
{
    if (!delivery || !delivery->owner_affinity || QThread::currentThread() != thread() ||
        owner_epoch != delivery->owner_affinity->epoch.load(std::memory_order_acquire))
        return false;
    // The reference outlives the session because the callers hold their own shared pointer to the
    // delivery throughout this call.
    Delivery& crash = *delivery;
    const QPointer<QVX_Hosted_worker_session> guard(this);
    const auto may_go_on = [&] {
        return continue_crash_delivery_after_outward_boundary(delivery, guard, owner_epoch);
    };
    // Stores the next stage first: the action may run application code that moves or destroys the session.
    const auto outward = [&](std::uint32_t next, const auto& action) {
        crash.stage = next;
        action();
        return may_go_on();
    };
    const auto publish_phase = [&](Phase new_phase, std::uint32_t resume_stage) {
        crash.new_phase = new_phase;
        crash.new_starting = false;
        crash.new_running = false;
        crash.resume_stage = resume_stage;
        // The ticket is the sequence value after this publication. If the sequence stood at 7, the
        // ticket is 8; another publication raises the sequence to 9, and the mismatch makes the
        // loop skip to resume_stage.
        crash.publication_ticket = d->phase_publication_sequence.fetch_add(1) + 1;
        d->phase.store(static_cast<int>(new_phase));
        crash.stage = stage::phase;
    };
    // The stage is read afresh on every turn. If a slot re-enters and drives the same delivery
    // further, the outer loop goes on from where the inner call stopped and does not repeat its
    // signals.
    for (;;) {
        // A newer phase publication overtook this one: its remaining signals would be stale.
        if (crash.publication_ticket != 0 &&
            crash.publication_ticket != d->phase_publication_sequence.load() &&
            (crash.stage == stage::phase || crash.stage == stage::starting || crash.stage == stage::running))
            crash.stage = crash.resume_stage;
        switch (crash.stage) {
        case stage::classify: {
            const Phase current_phase = phase();
            const bool names_current_host =
                d->host_instance_id != 0 && crash.host_instance_id == d->host_instance_id &&
                crash.start_request_id == d->start_request_id &&
                crash.start_generation == d->start_generation.load(std::memory_order_acquire);
            const bool live = names_current_host && !d->host_name.isEmpty() &&
                              (current_phase == Phase::starting || current_phase == Phase::running ||
                               current_phase == Phase::stopping);
            // A report that names another host or start, or arrives in a phase other than idle,
            // starting, running or stopping, ends here without any signal.
            if (!live && !(names_current_host && current_phase == Phase::idle)) {
                crash.stage = stage::done;
                break;
            }
            crash.error_text =
                process_unexpected_exit_report(QStringLiteral("Hosted worker host"), crash.exit);
            const bool terminal_pending = start_terminal(crash.start_request_id) != nullptr;
            if (!live) {
                crash.stage = terminal_pending ? stage::idle_error : stage::done;
                break;
            }
            // A stopping session counts as starting while its request still has an unsettled
            // terminal state, so that the waiting caller gets a failed result.
            crash.start_in_flight = crash.during_start || current_phase == Phase::starting ||
                                    (current_phase == Phase::stopping && terminal_pending);
            // A snapshot taken before any signal, so slots that change the restart settings do not
            // alter the decision for this crash. A crash during a start clears the enabled flag. A
            // count of -1 enters as 0.
            crash.restart_policy = {!crash.start_in_flight && d->auto_restart_enabled,
                                    non_negative(d->auto_restart_count), non_negative(d->max_auto_restarts),
                                    std::chrono::steady_clock::now(), std::max(d->restart_cooldown_ms, 0)};
            crash.stage = stage::invalidate_references;
            break;
        }
        case stage::idle_error:
            if (!outward(stage::idle_crashed, [&] { set_last_error(crash.error_text); }))
                return false;
            break;
        case stage::idle_crashed:
            if (!outward(stage::idle_terminal, [&] { Q_EMIT crashed(crash.exit); }))
                return false;
            break;
        case stage::idle_terminal:
            if (!outward(stage::idle_start_result, [&] { Q_EMIT terminal_crash(crash.exit); }))
                return false;
            break;
        case stage::idle_start_result: {
            // The end is stored before the result goes out, and the delivery is released before
            // publishing, because application code reached by the result may destroy the session
            // or start a new host whose crash needs the registry slot. Nothing after the
            // publishing touches the session.
            crash.stage = stage::done;
            const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal =
                start_terminal(crash.start_request_id);
            arbitrate_start_result(
                terminal, make_start_result(crash.start_request_id, QVX_Hosted_worker_start_outcome::failed,
                                            QVX_Hosted_worker_start_failure_stage::crash, {},
                                            corvix::Managed_child_readiness_state::none, true,
                                            crash.error_text, crash.exit));
            finish_crash_delivery(delivery);
            publish_start_result(terminal);
            return false;
        }
        case stage::invalidate_references:
            // Done before the crashed signal, so that its slots already find references to the
            // dead host invalidated.
            d->runtime.invalidate_references();
            crash.stage = stage::crashed;
            break;
        case stage::crashed:
            if (!outward(stage::stop_observing, [&] { Q_EMIT crashed(crash.exit); }))
                return false;
            break;
        case stage::stop_observing:
            deactivate_exit_observation();
            // Only a starting session changes phase this early, to stopping; a running one keeps
            // its phase until after teardown. The flags record what was true before, and so choose
            // which signals follow phase_changed.
            if (phase() == Phase::starting) {
                crash.was_starting = true;
                crash.was_running = false;
                publish_phase(Phase::stopping, stage::cancel_start);
            } else {
                crash.stage = stage::cancel_start;
            }
            break;
        case stage::phase: {
            // For a session that was running, the order is phase_changed, then running_changed,
            // then the resume stage. With neither flag set, phase_changed is the only signal.
            const std::uint32_t next = crash.was_starting  ? stage::starting
                                       : crash.was_running ? stage::running
                                                           : crash.resume_stage;
            if (!outward(next, [&] { Q_EMIT phase_changed(crash.new_phase); }))
                return false;
            break;
        }
        case stage::starting:
            if (!outward(crash.was_running ? stage::running : crash.resume_stage,
                         [&] { Q_EMIT starting_changed(crash.new_starting); }))
                return false;
            break;
        case stage::running:
            if (!outward(crash.resume_stage, [&] { Q_EMIT running_changed(crash.new_running); }))
                return false;
            break;
        case stage::cancel_start:
            if (d->start_operation) {
                d->start_operation->request_cancel();
                d->start_operation->close_delivery();
            }
            crash.stage = stage::disconnect_surface;
            break;
        case stage::disconnect_surface:
            // Stored up front for the case without an adapter, where no outward call sets the next
            // stage.
            crash.stage = stage::claim;
            if (d->adapter &&
                !outward(stage::claim, [&] { disconnect_remote_surface_adapter(*d->adapter, host_ended); }))
                return false;
            break;
        case stage::claim:
            // The transaction is kept in the delivery because teardown completes it on a later
            // turn of the loop, and the delivery may have changed threads by then.
            crash.custody_transaction = claim_live_host_custody_cleanup();
            switch (crash.custody_transaction.disposition()) {
            case Disposition::claimed:
            case Disposition::not_claimable:
                // When the custody is not claimable, teardown still runs but does not reap, and
                // the session goes to the cleanup phase instead of idle.
                crash.cleanup_claimed = crash.custody_transaction.disposition() == Disposition::claimed;
                break;
            default:
                // Somebody else reaps the host the session still holds: no teardown and no phase change here.
                if (d->host_custody.record()) {
                    crash.stage = stage::start_result;
                    // This has to be continue: a break would leave just the inner switch, and the
                    // code below would overwrite the stage with teardown.
                    continue;
                }
                crash.cleanup_claimed = true;
                break;
            }
            // An operation that has not settled yet is kept, even though it was asked to cancel.
            if (d->start_operation && d->start_operation->settled())
                d->start_operation.reset();
            crash.stage = stage::teardown;
            break;
        case stage::teardown: {
            reset_provider_bridge();
            reset_worker_event_handler();
            if (d->start_state) {
                // The owner pump consumes this flag under the same mutex, so it cannot turn the
                // crash being torn down into a second delivery.
                const std::lock_guard lock(d->delivery_registry->mutex);
                d->start_state->crash_recorded.store(false, std::memory_order_release);
            }
            d->start_state.reset();
            // Copied because the session's own custody may be cleared below, while the start
            // result still needs the record and its readiness.
            crash.host_custody = d->host_custody;
            const bool claimed = crash.cleanup_claimed.load();
            if (crash.host_custody.record()) {
                // The claim is tested first, so a host claimed by nobody here is not reaped. The
                // transaction is finished with the actual outcome, success or not, whenever it was
                // claimed.
                const bool reaped =
                    claimed && reap_hosted_worker_host(crash.host_custody);
                crash.cleanup_succeeded = reaped;
                if (claimed)
                    finish_live_host_custody_cleanup(crash.custody_transaction, reaped);
            } else {
                crash.cleanup_succeeded = true;
                if (claimed)
                    finish_live_host_custody_cleanup(crash.custody_transaction, true);
            }
            // Claimed and reaped gives false, and the custody is dropped; claimed but not reaped
            // gives true, and the custody stays.
            const bool owed = claimed && !crash.cleanup_succeeded.load();
            d->adverse_cleanup_pending = owed;
            d->host_rpc_target.store(0, std::memory_order_release);
            d->forwarding->set_host({}, 0);
            // A host the session failed to reap stays in its custody for the adverse cleanup to retry.
            if (!owed)
                d->host_custody = {};
            crash.stage = stage::close_provider_requests;
            break;
        }
        case stage::close_provider_requests:
            // Publishing the outstanding provider results runs application code.
            if (!close_provider_request_admission() && !may_go_on())
                return false;
            crash.stage = stage::reset_gate;
            break;
        case stage::reset_gate:
            // On failure the stage stays as it is, so the next drive of the delivery tries the
            // reset again.
            if (!reset_rpc_gate())
                return false;
            crash.stage = stage::after_teardown_phase;
            break;
        case stage::after_teardown_phase:
            // Read just before the phase is overwritten. After an interrupted start both flags are
            // false, as the phase is already stopping, and so starting_changed is not sent twice.
            crash.was_starting = phase() == Phase::starting;
            crash.was_running = phase() == Phase::running;
            publish_phase(crash.cleanup_succeeded.load() && crash.cleanup_claimed.load() ? Phase::idle
                                                                                         : Phase::cleanup,
                          stage::start_result);
            break;
        case stage::start_result: {
            crash.stage = stage::decide;
            if (!crash.start_in_flight)
                break;
            crash.start_terminal = start_terminal(crash.start_request_id);
            const corvix::Managed_child_readiness_state readiness =
                crash.host_custody.record() ? crash.host_custody.status().readiness
                                            : corvix::Managed_child_readiness_state::none;
            // The outcome is put to arbitration here, before the error and the later signals reach
            // application code, but it is published only after terminal_crash. Until then the
            // delivery holds the terminal state.
            arbitrate_start_result(
                crash.start_terminal,
                make_start_result(crash.start_request_id, QVX_Hosted_worker_start_outcome::failed,
                                  QVX_Hosted_worker_start_failure_stage::crash, crash.host_custody, readiness,
                                  crash.cleanup_succeeded.load(), crash.error_text, crash.exit));
            if (!outward(stage::decide, [&] { set_last_error(crash.error_text); }))
                return false;
            break;
        }
        case stage::decide:
            if (d->runtime.should_auto_restart(crash.restart_policy))
                crash.stage = stage::count_restart;
            else if (crash.restart_policy.enabled &&
                     crash.restart_policy.restart_count >= crash.restart_policy.max_auto_restarts)
                crash.stage = stage::too_many;
            else
                crash.stage = stage::error;
            break;
        case stage::count_restart:
            // Counted before the signal, so slots see the new value. A move of the session during
            // the signal resumes at schedule_restart and does not count the same crash twice. The
            // policy passed on there still holds the earlier count.
            ++d->auto_restart_count;
            if (!outward(stage::schedule_restart, [&] { Q_EMIT auto_restart_scheduled(crash.exit); }))
                return false;
            break;
        case stage::schedule_restart: {
            crash.stage = stage::done;
            Session_restart_callbacks callbacks;
            callbacks.context = this;
            // Lets the scheduled restart notice a close request made after scheduling;
            // restart_body checks the same flag again on the owner thread.
            callbacks.should_abandon = [this] { return d->close_requested.load(std::memory_order_acquire); };
            callbacks.restart = restart_body(d->delivery_registry);
            d->runtime.schedule_restart(crash.restart_policy, std::move(callbacks));
            break;
        }
        case stage::too_many:
            if (!outward(stage::error, [&] { set_last_error(too_many_crashes); }))
                return false;
            break;
        case stage::error:
            if (!outward(stage::terminal, [&] { set_last_error(crash.error_text); }))
                return false;
            break;
        case stage::terminal:
            // A crash outside a start has no terminal state, so it finishes right after the
            // signal.
            if (!outward(crash.start_terminal ? stage::publish_start_result : stage::done,
                         [&] { Q_EMIT terminal_crash(crash.exit); }))
                return false;
            break;
        case stage::publish_start_result: {
            crash.stage = stage::done;
            const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal =
                std::move(crash.start_terminal);
            // Released before publishing, so that a start made by the receiver finds the registry
            // slot free for its own crash. The terminal state was moved out beforehand and no
            // longer depends on the delivery.
            finish_crash_delivery(delivery);
            publish_start_result(terminal);
            return false;
        }
        default:
            finish_crash_delivery(delivery);
            return true;
        }
    }
}

}
