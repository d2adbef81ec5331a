/*
 * Serialises the deliveries of a subscription and takes a withdrawn one apart once its last hold
 * ends. A delivery is bracketed by take_delivery_hold and release_delivery_hold; one thread may
 * nest holds on an entry, while others wait or hand their delivery over. Withdrawal has two steps:
 * entries are marked inactive under the router lock, then drained after it is dropped, because
 * removal takes that lock itself. Whoever gives up the last hold once accepting is false destroys
 * the callback and erases the entry.
 */
#include "control/control_subscription_holds.h"

namespace qvx::remote_control_internal {
namespace {

// Counts this thread's delivery holds across all subscriptions, not per entry. Blocking while it
// is above zero could close a circle: one thread holds A and wants B while another holds B and
// wants A.
thread_local int s_delivery_depth = 0;

bool same_group(const std::shared_ptr<QVX_control_provider_group_state>& a,
                const QVX_control_provider_group_state& b)
{
    // Compares ids, not pointers; an entry without a group matches none.
    return a && a->id == b.id;
}

void remove_withdrawn_entry(const std::shared_ptr<QVX_control_router_state>& state,
                            const std::shared_ptr<QVX_control_provider_subscription_entry>& entry,
                            std::unique_lock<std::mutex>& delivery_lock)
{
    // Moved out under the lock but destroyed after unlocking, since destroying captured objects
    // may run code that comes back to this entry.
    QVX_control_provider_event_callback callback = std::exchange(entry->callback, {});
    delivery_lock.unlock();
    callback = nullptr;
    {
        std::lock_guard lock(state->lock);
        // The pointer comparison spares a different entry stored under this id, and a repeated
        // removal finds nothing to erase.
        const auto found = state->subscriptions.constFind(entry->id);
        if (found != state->subscriptions.constEnd() && *found == entry)
            state->subscriptions.erase(found);
    }
    delivery_lock.lock();
}

void release_hold_locked(const std::shared_ptr<QVX_control_router_state>& state,
                         const std::shared_ptr<QVX_control_provider_subscription_entry>& entry,
                         std::unique_lock<std::mutex>& delivery_lock)
{
    // The count stays at 1 while the removal runs unlocked, so a drain waiting on another thread
    // does not return before the entry is gone. Deliveries still queued are dropped, not run.
    if (entry->holds == 1 && !entry->accepting) {
        entry->handed_over.clear();
        remove_withdrawn_entry(state, entry, delivery_lock);
    }
    if (--entry->holds == 0)
        entry->holding_thread = std::thread::id();
    entry->delivery_condition.notify_all();
}

}

Delivery_hold take_delivery_hold(const std::shared_ptr<QVX_control_router_state>& state,
                                 const std::shared_ptr<QVX_control_provider_subscription_entry>& entry,
                                 const std::function<void()>& delivery)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock delivery_lock(entry->delivery_lock);
    while (entry->accepting) {
        if (entry->holds == 0 || entry->holding_thread == self) {
            entry->holding_thread = self;
            ++entry->holds;
            ++s_delivery_depth;
            return Delivery_hold::taken;
        }
        if (s_delivery_depth > 0) {
            // No hold is taken on this path, so the caller must not pair it with
            // release_delivery_hold; the same goes for withdrawn.
            entry->handed_over.append(delivery);
            return Delivery_hold::handed_over;
        }
        entry->delivery_condition.wait(delivery_lock);
    }
    return Delivery_hold::withdrawn;
}

void release_delivery_hold(const std::shared_ptr<QVX_control_router_state>& state,
                           const std::shared_ptr<QVX_control_provider_subscription_entry>& entry)
{
    std::unique_lock delivery_lock(entry->delivery_lock);
    // The check for handed-over deliveries and the release happen under one lock, so none is lost.
    while (entry->accepting && !entry->handed_over.isEmpty()) {
        // Swapped out and run unlocked, so these deliveries may take the entry again and other
        // threads may queue more for the next pass.
        const QList<std::function<void()>> handed_over = std::exchange(entry->handed_over, {});
        delivery_lock.unlock();
        for (const std::function<void()>& delivery : handed_over)
            delivery();
        delivery_lock.lock();
    }
    --s_delivery_depth;
    release_hold_locked(state, entry, delivery_lock);
}

QList<std::shared_ptr<QVX_control_provider_subscription_entry>>
withdraw_group_subscriptions_locked(QVX_control_router_state& state,
                                    const QVX_control_provider_group_state& group)
{
    QList<std::shared_ptr<QVX_control_provider_subscription_entry>> withdrawn;
    for (const auto& entry : std::as_const(state.subscriptions)) {
        if (!same_group(entry->owner_group, group) && !same_group(entry->class_group, group))
            continue;
        // An entry that is already inactive is still returned for draining, but not counted down
        // twice.
        if (entry->active) {
            entry->active = false;
            --state.subscription_count;
        }
        withdrawn.append(entry);
    }
    return withdrawn;
}

void drain_subscription(const std::shared_ptr<QVX_control_router_state>& state,
                        const std::shared_ptr<QVX_control_provider_subscription_entry>& entry)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock delivery_lock(entry->delivery_lock);
    entry->accepting = false;
    entry->delivery_condition.notify_all();
    for (;;) {
        // With no holder, the drain claims a hold itself, so that release_hold_locked sees one
        // hold on a closed entry and removes it by the same path a delivery uses.
        if (entry->holds == 0) {
            entry->holding_thread = self;
            entry->holds = 1;
            release_hold_locked(state, entry, delivery_lock);
            return;
        }
        // The holder's last release removes the entry; waiting here could wait for ourselves or for a
        // thread that waits for us.
        if (entry->holding_thread == self || s_delivery_depth > 0)
            return;
        entry->delivery_condition.wait(delivery_lock);
    }
}

void drain_subscriptions(const std::shared_ptr<QVX_control_router_state>& state,
                         const QList<std::shared_ptr<QVX_control_provider_subscription_entry>>& entries)
{
    // Entries are closed one after another: a later one goes on accepting until its turn.
    for (const auto& entry : entries)
        drain_subscription(state, entry);
}

}
