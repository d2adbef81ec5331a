// The session's owner-thread delivery: the one posted event that takes waiting work in its fixed order, the
// phase with its change signals, and the publications that emit a change's consequences one signal at a time
// and go on on the new owner thread when the session moves during one of them.

#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <QThread>

#include <algorithm>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;
using Source = Hosted_worker_owner_delivery_source;
using Publication = Hosted_worker_phase_publication;

// Runs work taken from the registry; whether this turn may take more: not when the session went away or moved.
bool run(const std::function<void(unsigned long long)>& deliver, unsigned long long epoch,
         const QPointer<QVX_Hosted_worker_session>& guard)
{
    if (deliver)
        deliver(epoch);
    return guard && guard->owner_epoch() == epoch && QThread::currentThread() == guard->thread();
}

}

std::shared_ptr<Hosted_worker_provider_request_registry> QVX_Hosted_worker_session::delivery_registry() const
{
    return d->delivery_registry;
}

unsigned long long QVX_Hosted_worker_session::owner_epoch() const
{
    return d->owner_affinity->epoch.load(std::memory_order_acquire);
}

bool QVX_Hosted_worker_session::event(QEvent* event)
{
    if (event->type() == hosted_worker_owner_delivery_event_type()) {
        handle_owner_delivery_event();
        return true;
    }
    if (event->type() == QEvent::ThreadChange) {
        d->owner_affinity->epoch.fetch_add(1, std::memory_order_acq_rel);
        // Sent on the thread the session leaves, while it can still read the start state. What was noted at an
        // earlier move may be the delivery's last owner: it is let go after the mutex.
        std::shared_ptr<Hosted_worker_crash_delivery> replaced;
        Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
        const std::lock_guard lock(registry.mutex);
        replaced = std::move(registry.start_crash_at_move);
        note_start_crash_at_move_locked(registry, d->start_state.get());
    }
    return QObject::event(event);
}

void QVX_Hosted_worker_session::handle_owner_delivery_event()
{
    if (QThread::currentThread() != thread())
        return;
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    Source source = Source::none;
    unsigned long long argument = 0;
    std::shared_ptr<Hosted_worker_close_continuation> continuation;
    std::shared_ptr<Hosted_worker_crash_delivery> noted_at_move;
    {
        const std::lock_guard lock(registry.mutex);
        if (registry.session != this)
            return;
        // The start state is this thread's to read now; the note is let go after the mutex.
        noted_at_move = std::move(registry.start_crash_at_move);
        hand_turn_to_first_waiting_kind_locked(registry, d->start_state.get());
        source = registry.source;
        argument = registry.argument;
        registry.event_posted = false;
        registry.source = Source::none;
        registry.argument = 0;
        continuation = registry.close_continuation;
        // A waiting close gets a turn of its own right after this one.
        if (continuation && !continuation->delivery_claimed && source != Source::close_continuation
            && source != Source::phase_publications) {
            post_last_reserved_event_locked(registry, continuation->events, Source::close_continuation, 0);
            if (!registry.event_posted)
                source = Source::close_continuation;
        }
    }
    const unsigned long long epoch = owner_epoch();
    const QPointer<QVX_Hosted_worker_session> guard(this);
    switch (source) {
    case Source::close_continuation: {
        std::shared_ptr<Hosted_worker_close_continuation> taken;
        {
            const std::lock_guard lock(registry.mutex);
            taken = std::move(registry.close_continuation);
        }
        if (taken)
            run(taken->deliver, epoch, guard);
        break;
    }
    case Source::phase_publications:
        deliver_phase_publications(epoch);
        break;
    default:
        // The less urgent kinds go in their order, whichever of them the event was posted for.
        if (deliver_start_crash_from_owner_pump(epoch)
            && deliver_provider_request_results(epoch, source == Source::provider_result ? argument : 0))
            deliver_timeout_retirement();
        break;
    }
    // Whatever waits next is announced, on the thread the session lives on now. A kind that took this turn
    // over without an event to give (a crash or a close that spent all of theirs) may have left the work the
    // event was posted for with none, and work that spent all of its own may still wait. After a move the
    // start state is the new thread's: what it had recorded was noted as the session left.
    if (!guard)
        return;
    announce_waiting_owner_work(registry, QThread::currentThread() == thread() ? d->start_state.get() : nullptr);
}

void QVX_Hosted_worker_session::deliver_timeout_retirement()
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    unsigned long long generation = 0;
    std::unique_ptr<QEvent> spent;
    {
        const std::lock_guard lock(registry.mutex);
        generation = std::exchange(registry.timeout_retirement_generation, 0);
        spent = std::move(registry.timeout_retirement_event);
    }
    if (generation != 0 && registry.retire_timeouts)
        registry.retire_timeouts(generation);
}

bool QVX_Hosted_worker_session::deliver_provider_request_results(unsigned long long epoch,
                                                                 unsigned long long first_request_id)
{
    const std::shared_ptr<Hosted_worker_provider_request_registry> registry = d->delivery_registry;
    const QPointer<QVX_Hosted_worker_session> guard(this);
    const auto is_ready = [](const auto& item) { return item.second && item.second->result_ready; };
    for (;;) {
        std::unique_ptr<Hosted_worker_provider_request_entry> entry;
        {
            const std::lock_guard lock(registry->mutex);
            auto& requests = registry->provider_requests;
            // The request the event was posted for goes first, then any ready one: each look stops at the
            // first it finds, so that a long backlog drains in linear time.
            auto ready = requests.end();
            if (first_request_id != 0)
                ready = std::find_if(requests.begin(), requests.end(), [&](const auto& item) {
                    return is_ready(item) && item.second->request_id == first_request_id;
                });
            first_request_id = 0;
            if (ready == requests.end())
                ready = std::find_if(requests.begin(), requests.end(), is_ready);
            if (ready == requests.end())
                return true;
            entry = std::move(ready->second);
            requests.erase(ready);
        }
        if (!run(entry->deliver, epoch, guard))
            return false;
    }
}

bool QVX_Hosted_worker_session::deliver_phase_publications(unsigned long long epoch)
{
    const std::shared_ptr<Hosted_worker_provider_request_registry> registry = d->delivery_registry;
    for (;;) {
        std::shared_ptr<Publication> head;
        {
            const std::lock_guard lock(registry->mutex);
            Publication* first = trim_phase_queue_locked(*registry);
            if (registry->session != this)
                return false;
            if (first == nullptr)
                return true;
            head = first->self_retain;
        }
        if (!continue_phase_publication(head, epoch))
            return false;
    }
}

void QVX_Hosted_worker_session::set_phase(Phase new_phase, std::shared_ptr<Publication> publication)
{
    const Phase old_phase = phase();
    if (new_phase == old_phase) {
        if (!publication)
            return;
        {
            const std::lock_guard lock(d->delivery_registry->mutex);
            if (publication->events.empty())
                publication->events = reserve_phase_delivery_events();
        }
        if (publication->sequence == 0)
            publication->sequence = d->phase_publication_sequence.load();
        continue_phase_publication(std::move(publication), owner_epoch());
        return;
    }
    const bool starting_changed = (old_phase == Phase::starting) != (new_phase == Phase::starting);
    const bool running_changed = (old_phase == Phase::running) != (new_phase == Phase::running);
    const unsigned long long epoch = owner_epoch();
    if (!publication && (starting_changed || running_changed))
        publication = std::make_shared<Publication>();
    const unsigned long long sequence = d->phase_publication_sequence.fetch_add(1) + 1;
    if (publication) {
        publication->sequence = sequence;
        publication->superseded = false;
        publication->resume_step = publication->step.load();
        if (starting_changed)
            publication->step = phase_step::starting;
        else if (running_changed)
            publication->step = phase_step::running;
        publication->running_changed = running_changed;
        publication->new_starting = new_phase == Phase::starting;
        publication->new_running = new_phase == Phase::running;
        const std::lock_guard lock(d->delivery_registry->mutex);
        if (publication->events.empty())
            publication->events = reserve_phase_delivery_events();
    }
    d->phase.store(static_cast<int>(new_phase));
    const QPointer<QVX_Hosted_worker_session> guard(this);
    Q_EMIT phase_changed(new_phase);
    if (!guard || !publication)
        return;
    if (owner_epoch() == epoch && QThread::currentThread() == thread()) {
        continue_phase_publication(std::move(publication), epoch);
        return;
    }
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    const std::lock_guard lock(registry.mutex);
    if (registry.session != this || publication->done())
        return;
    retain_phase_publication_locked(registry, publication);
    post_phase_delivery_event_locked(registry, *publication);
}

void QVX_Hosted_worker_session::supersede(Publication& publication)
{
    publication.superseded = true;
    publication.launch_context.reset();
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> start = publication.start_terminal.lock();
    const bool close = !publication.close_terminal.expired();
    const std::int32_t after_start = close ? phase_step::close_terminal : phase_step::done;
    if (!start) {
        publication.step = after_start;
        return;
    }
    if (!start->settled.load())
        arbitrate_start_result(start, make_start_result(start->request_id, QVX_Hosted_worker_start_outcome::cancelled,
                                                        QVX_Hosted_worker_start_failure_stage::none, {},
                                                        corvix::Managed_child_readiness_state::none, false,
                                                        QString(), std::nullopt));
    publication.step = phase_step::start_terminal;
    publication.after_start_terminal_step = after_start;
}

bool QVX_Hosted_worker_session::may_go_on(const QPointer<QVX_Hosted_worker_session>& guard,
                                          const std::shared_ptr<Publication>& publication, unsigned long long epoch)
{
    if (!guard)
        return false;
    if (guard->owner_epoch() == epoch && QThread::currentThread() == guard->thread())
        return true;
    Hosted_worker_provider_request_registry& registry = *guard->d->delivery_registry;
    {
        const std::lock_guard lock(registry.mutex);
        if (!publication->done()) {
            retain_phase_publication_locked(registry, publication);
            post_phase_delivery_event_locked(registry, *publication);
            return false;
        }
        remove_phase_publication_locked(registry, *publication);
    }
    announce_waiting_owner_work(registry, nullptr);
    return false;
}

bool QVX_Hosted_worker_session::continue_phase_publication(std::shared_ptr<Publication> publication,
                                                           unsigned long long epoch)
{
    if (!publication)
        return true;
    Publication& p = *publication;
    const QPointer<QVX_Hosted_worker_session> guard(this);
    for (;;) {
        if (d->phase_publication_sequence.load() != p.sequence && !p.superseded)
            supersede(p);
        switch (p.step.load()) {
        case phase_step::starting:
            p.step = p.running_changed ? phase_step::running : p.resume_step;
            Q_EMIT starting_changed(p.new_starting);
            break;
        case phase_step::running:
            p.step = p.resume_step;
            Q_EMIT running_changed(p.new_running);
            break;
        case phase_step::hand_over_start:
            hand_over_start_launch(publication);
            break;
        case phase_step::clear_start_error:
            p.step = phase_step::continue_start_launch;
            set_last_error(QString());
            break;
        case phase_step::continue_start_launch:
            return continue_start_launch(publication, epoch);
        case phase_step::settle_unlaunched_start:
            p.step = p.start_terminal.expired() ? phase_step::done : phase_step::start_terminal;
            if (const auto context = std::exchange(p.launch_context, nullptr); context && context->operation)
                context->operation->settle_unlaunched();
            reset_process_state(publication);
            return guard && p.done();
        case phase_step::reset_after_failure:
            p.step = p.error_text.isEmpty() ? phase_step::start_terminal : phase_step::error;
            p.after_error_step = phase_step::start_terminal;
            // The reset's own phase change carries the publication on; report whether it got to the end.
            reset_process_state(publication);
            return guard && p.done();
        case phase_step::started:
            p.step = phase_step::start_terminal;
            Q_EMIT started();
            break;
        case phase_step::start_terminal:
            p.step = p.after_start_terminal_step;
            publish_start_result(p.start_terminal.lock());
            break;
        case phase_step::reset_after_stop:
            p.step = phase_step::stopped;
            reset_process_state(publication);
            return guard && p.done();
        case phase_step::stopped:
            p.step = p.after_stopped_step;
            if (p.emit_stopped)
                Q_EMIT stopped();
            break;
        case phase_step::error:
            p.step = p.after_error_step;
            set_last_error(std::exchange(p.error_text, QString()));
            break;
        case phase_step::close_terminal:
            p.step = phase_step::done;
            publish_close_result(p.close_terminal.lock());
            break;
        default:
            p.step = phase_step::done;
            return true;
        }
        if (!may_go_on(guard, publication, epoch))
            return false;
    }
}

void QVX_Hosted_worker_session::reset_process_state(const std::shared_ptr<Publication>& publication)
{
    forget_host_process();
    if (!reset_rpc_gate())
        return;
    const QPointer<QVX_Hosted_worker_session> guard(this);
    detach_remote_surface();
    if (guard)
        set_phase(Phase::idle, publication);
}

}
