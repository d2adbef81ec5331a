#include "hosted_worker/hosted_worker_owner_delivery.h"

#include "hosted_worker/hosted_worker_session_records.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

#include <QCoreApplication>

#include <new>

namespace qvx {
namespace {

using Source = Hosted_worker_owner_delivery_source;

constexpr std::size_t phase_delivery_events = 9;

Hosted_worker_provider_request_entry* provider_entry_locked(Hosted_worker_provider_request_registry& registry,
                                                            unsigned long long request_id)
{
    for (auto& [key, entry] : registry.provider_requests) {
        if (entry && entry->request_id == request_id)
            return entry.get();
    }
    return nullptr;
}

// A crash recorded on the start state that a turn takes: one whose exit is being observed.
bool start_state_crash_waits(const Hosted_worker_start_state* start_state)
{
    return start_state && start_state->crash_delivery
           && start_state->exit_observation_armed.load(std::memory_order_acquire)
           && start_state->crash_recorded.load(std::memory_order_acquire);
}

// The reserved event a displaced source's work spent on the posted event; that event now delivers other work.
std::unique_ptr<QEvent>* displaced_event_slot_locked(Hosted_worker_provider_request_registry& registry,
                                                     std::vector<std::unique_ptr<QEvent>>** vector)
{
    *vector = nullptr;
    switch (registry.source) {
    case Source::crash:
        if (registry.crash_delivery)
            *vector = &registry.crash_delivery->events;
        return nullptr;
    case Source::provider_result:
        if (Hosted_worker_provider_request_entry* entry = provider_entry_locked(registry, registry.argument))
            *vector = &entry->events;
        return nullptr;
    case Source::close_continuation:
        if (registry.close_continuation)
            *vector = &registry.close_continuation->events;
        return nullptr;
    case Source::timeout_retirement:
        // A retirement taken meanwhile needs no event back.
        return registry.timeout_retirement_generation == 0 || registry.timeout_retirement_event
                   ? nullptr
                   : &registry.timeout_retirement_event;
    default:
        return nullptr;
    }
}

// Turns the posted event to `source`. The work it was posted for gets one of `donor`'s reserved events in
// place of the one it spent, so that it can still be announced once its turn comes; without a spare event the
// posted event keeps its source and the more urgent work follows it.
void redirect_posted_event_locked(Hosted_worker_provider_request_registry& registry, Source source,
                                  std::vector<std::unique_ptr<QEvent>>& donor)
{
    if (registry.source == source)
        return;
    std::vector<std::unique_ptr<QEvent>>* vector = nullptr;
    std::unique_ptr<QEvent>* slot = displaced_event_slot_locked(registry, &vector);
    // Work that still holds an event (the posted one was spent by work taken since) needs none.
    if (slot != nullptr || (vector != nullptr && vector->empty())) {
        if (donor.empty())
            return;
        // The emptied vector held the event it spent, so it has room for one without allocating.
        if (slot != nullptr)
            *slot = std::move(donor.back());
        else
            vector->push_back(std::move(donor.back()));
        donor.pop_back();
    }
    registry.source = source;
    registry.argument = 0;
}

}

QEvent::Type hosted_worker_owner_delivery_event_type()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

std::unique_ptr<QEvent> reserve_owner_delivery_event()
{
    return std::make_unique<QEvent>(hosted_worker_owner_delivery_event_type());
}

std::vector<std::unique_ptr<QEvent>> reserve_owner_delivery_events(std::size_t count)
{
    std::vector<std::unique_ptr<QEvent>> events;
    events.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        events.push_back(reserve_owner_delivery_event());
    return events;
}

std::vector<std::unique_ptr<QEvent>> reserve_phase_delivery_events()
{
    return reserve_owner_delivery_events(phase_delivery_events);
}

bool owner_delivery_idle_locked(const Hosted_worker_provider_request_registry& registry)
{
    return !registry.event_posted && registry.source == Source::none && !registry.close_continuation
           && !registry.crash_delivery && registry.phase_queue_head == nullptr && registry.start_terminals.empty()
           && registry.close_terminals.empty() && !registry.cleanup_detach_in_progress
           && registry.timeout_retirement_generation == 0 && registry.provider_requests.empty();
}

void post_reserved_owner_delivery_event_locked(Hosted_worker_provider_request_registry& registry,
                                               std::unique_ptr<QEvent>& event, Source source,
                                               unsigned long long argument)
{
    if (registry.event_posted || registry.session == nullptr || !event)
        return;
    registry.event_posted = true;
    registry.source = source;
    registry.argument = argument;
    QCoreApplication::postEvent(registry.session, event.release(), Qt::NormalEventPriority);
}

void post_last_reserved_event_locked(Hosted_worker_provider_request_registry& registry,
                                     std::vector<std::unique_ptr<QEvent>>& events, Source source,
                                     unsigned long long argument)
{
    if (events.empty())
        return;
    post_reserved_owner_delivery_event_locked(registry, events.back(), source, argument);
    if (!events.back())
        events.pop_back();
}

Hosted_worker_phase_publication* trim_phase_queue_locked(Hosted_worker_provider_request_registry& registry)
{
    while (registry.phase_queue_head != nullptr && registry.phase_queue_head->done()) {
        Hosted_worker_phase_publication* finished = registry.phase_queue_head;
        registry.phase_queue_head = finished->next_queued;
        if (registry.phase_queue_head == nullptr)
            registry.phase_queue_tail = nullptr;
        finished->next_queued = nullptr;
        finished->queued = false;
        // May be the last owner: nothing of it is touched after this.
        finished->self_retain.reset();
    }
    return registry.phase_queue_head;
}

void retire_owner_deliveries_locked(Hosted_worker_provider_request_registry& registry)
{
    registry.session = nullptr;
    registry.delivery_open = false;
    while (registry.phase_queue_head != nullptr)
        remove_phase_publication_locked(registry, *registry.phase_queue_head);
}

void remove_phase_publication_locked(Hosted_worker_provider_request_registry& registry,
                                     Hosted_worker_phase_publication& publication)
{
    if (!publication.queued)
        return;
    Hosted_worker_phase_publication* previous = nullptr;
    for (Hosted_worker_phase_publication* current = registry.phase_queue_head; current != nullptr;
         current = current->next_queued) {
        if (current != &publication) {
            previous = current;
            continue;
        }
        (previous ? previous->next_queued : registry.phase_queue_head) = current->next_queued;
        if (registry.phase_queue_tail == current)
            registry.phase_queue_tail = previous;
        publication.next_queued = nullptr;
        publication.queued = false;
        publication.self_retain.reset();
        return;
    }
}

void note_start_crash_at_move_locked(Hosted_worker_provider_request_registry& registry,
                                     const Hosted_worker_start_state* start_state)
{
    registry.start_crash_at_move = start_state_crash_waits(start_state) ? start_state->crash_delivery : nullptr;
}

void retain_phase_publication_locked(Hosted_worker_provider_request_registry& registry,
                                     const std::shared_ptr<Hosted_worker_phase_publication>& publication)
{
    if (!publication || publication->queued)
        return;
    publication->self_retain = publication;
    publication->next_queued = nullptr;
    publication->queued = true;
    (registry.phase_queue_tail ? registry.phase_queue_tail->next_queued : registry.phase_queue_head) =
        publication.get();
    registry.phase_queue_tail = publication.get();
}

void post_phase_delivery_event_locked(Hosted_worker_provider_request_registry& registry,
                                      Hosted_worker_phase_publication& publication)
{
    if (publication.done())
        return;
    if (registry.event_posted)
        redirect_posted_event_locked(registry, Source::phase_publications, publication.events);
    else
        post_last_reserved_event_locked(registry, publication.events, Source::phase_publications, 0);
}

void hand_turn_to_first_waiting_kind_locked(Hosted_worker_provider_request_registry& registry,
                                            const Hosted_worker_start_state* start_state)
{
    if (registry.source != Source::provider_result && registry.source != Source::timeout_retirement)
        return;
    if (registry.crash_delivery) {
        redirect_posted_event_locked(registry, Source::crash, registry.crash_delivery->events);
        return;
    }
    if (start_state_crash_waits(start_state)) {
        redirect_posted_event_locked(registry, Source::crash, start_state->crash_delivery->events);
        return;
    }
    // The result the event was posted for is taken first among the results.
    if (registry.source == Source::provider_result)
        return;
    for (auto& [key, entry] : registry.provider_requests) {
        if (entry && entry->result_ready && !entry->events.empty()) {
            redirect_posted_event_locked(registry, Source::provider_result, entry->events);
            if (registry.source == Source::provider_result)
                registry.argument = entry->request_id;
            return;
        }
    }
}

Hosted_worker_owner_delivery_target
unannounced_owner_work_locked(const Hosted_worker_provider_request_registry& registry,
                              const Hosted_worker_start_state* start_state)
{
    if (registry.event_posted || registry.session == nullptr)
        return {};
    if (registry.close_continuation && !registry.close_continuation->delivery_claimed)
        return {Source::close_continuation, 0};
    if (registry.crash_delivery || start_state_crash_waits(start_state) || registry.start_crash_at_move)
        return {Source::crash, 0};
    for (const auto& [key, entry] : registry.provider_requests) {
        if (entry && entry->result_ready)
            return {Source::provider_result, entry->request_id};
    }
    if (registry.timeout_retirement_generation != 0)
        return {Source::timeout_retirement, 0};
    return {};
}

void ensure_any_owner_delivery_event_locked(Hosted_worker_provider_request_registry& registry,
                                            const Hosted_worker_start_state* start_state)
{
    if (registry.session == nullptr)
        return;
    if (Hosted_worker_phase_publication* publication = trim_phase_queue_locked(registry)) {
        if (registry.event_posted || !publication->events.empty()) {
            post_phase_delivery_event_locked(registry, *publication);
            return;
        }
    }
    if (const std::shared_ptr<Hosted_worker_close_continuation>& continuation = registry.close_continuation) {
        // Its runner takes the rest on; it hands the continuation back when it stops.
        if (continuation->delivery_claimed)
            return;
        if (registry.event_posted) {
            if (registry.source != Source::phase_publications)
                redirect_posted_event_locked(registry, Source::close_continuation, continuation->events);
            return;
        }
        post_last_reserved_event_locked(registry, continuation->events, Source::close_continuation, 0);
        return;
    }
    if (registry.event_posted)
        return;
    if (registry.crash_delivery && !registry.crash_delivery->events.empty()) {
        post_last_reserved_event_locked(registry, registry.crash_delivery->events, Source::crash, 0);
        return;
    }
    // The event the crash was recorded with may have gone to more urgent work.
    if (start_state && start_state->crash_recorded.load(std::memory_order_acquire) && start_state->crash_delivery
        && !start_state->crash_delivery->events.empty()) {
        post_last_reserved_event_locked(registry, start_state->crash_delivery->events, Source::crash, 0);
        return;
    }
    if (registry.start_crash_at_move && !registry.start_crash_at_move->events.empty()) {
        post_last_reserved_event_locked(registry, registry.start_crash_at_move->events, Source::crash, 0);
        return;
    }
    for (auto& [key, entry] : registry.provider_requests) {
        if (entry && entry->result_ready && !entry->events.empty()) {
            post_last_reserved_event_locked(registry, entry->events, Source::provider_result, entry->request_id);
            return;
        }
    }
    if (registry.timeout_retirement_generation != 0 && registry.timeout_retirement_event)
        post_reserved_owner_delivery_event_locked(registry, registry.timeout_retirement_event,
                                                  Source::timeout_retirement, 0);
}

void announce_waiting_owner_work(Hosted_worker_provider_request_registry& registry,
                                 const Hosted_worker_start_state* start_state)
{
    {
        const std::lock_guard lock(registry.mutex);
        ensure_any_owner_delivery_event_locked(registry, start_state);
        if (unannounced_owner_work_locked(registry, start_state).source == Source::none)
            return;
    }
    std::unique_ptr<QEvent> event;
    try {
        event = reserve_owner_delivery_event();
    } catch (const std::bad_alloc&) {
        return;
    }
    const std::lock_guard lock(registry.mutex);
    const Hosted_worker_owner_delivery_target target = unannounced_owner_work_locked(registry, start_state);
    if (target.source != Source::none)
        post_reserved_owner_delivery_event_locked(registry, event, target.source, target.argument);
}

}
