/*
 * Moves native changes from the backend into a map keyed by registration id, on a thread that
 * loops in run, and hands the merged changes to the caller of wait. One mutex guards the armed
 * set, the map, the counters and the flags, and it is not held during calls into the backend.
 * Changes are kept only for ids in the armed set, so arm adds the id before it calls the backend
 * and retire removes it before. When event detail outgrows the budget, it is replaced by a rescan
 * request.
 */
#include "filesystem_observation/direct_native_drain.h"

#include "filesystem_observation/direct_native_backend.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qvx::filesystem_observation::detail {

namespace {

constexpr unsigned long long event_base_cost = 56;
constexpr unsigned long long cost_per_unit = 2;

// Charges two bytes per UTF-16 unit of both paths on top of the fixed base. A 40-unit path with an
// empty other_path costs 56 + 2 * 40 = 136.
unsigned long long event_cost(const Event& event)
{
    return event_base_cost +
           cost_per_unit * static_cast<unsigned long long>(event.path.size() + event.other_path.size());
}

}

struct Direct_native_drain::Impl {
    struct Pending {
        Direct_change change;
        // This registration's share of counts.retained_bytes, given back when its events are
        // dropped or it is retired.
        unsigned long long retained_bytes = 0;
        // Once set, later changes still merge their flags, but their events are ignored until wait
        // empties the map.
        bool detail_overflowed = false;
    };

    explicit Impl(unsigned long budget) : byte_budget(budget) {}

    Direct_native_backend backend;
    unsigned long long byte_budget;
    mutable std::mutex mutex;
    std::condition_variable changes_ready;
    std::set<unsigned long long> armed;
    std::map<unsigned long long, Pending> pending_changes;
    Native_drain_counts counts;
    bool stopping = false;
    bool wake_requested = false;
    bool loss_reported = false;
    std::thread worker;

    void run()
    {
        for (;;) {
            // Waits without the mutex, so arm, retire and wait can go on while this thread sleeps.
            // Stopping is checked first afterwards, and what was collected by then is discarded.
            Native_wait_result collected = backend.wait(std::chrono::milliseconds::max());
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            for (auto& change : collected.changes)
                retain(std::move(change));
            // Loss is sticky: it stays set through later rounds until wait reports it. A wake that
            // brought neither changes nor loss notifies nobody.
            loss_reported = loss_reported || collected.lost;
            if (!pending_changes.empty() || loss_reported)
                changes_ready.notify_all();
        }
    }

    // Merges one change into the pending entry of its registration. The caller must hold the
    // mutex.
    void retain(Direct_change change)
    {
        if (armed.count(change.registration_id) == 0)
            return;
        ++counts.retained_changes;
        auto [entry, fresh] = pending_changes.try_emplace(change.registration_id);
        Pending& pending = entry->second;
        Native_batch& batch = pending.change.batch;
        if (fresh) {
            pending.change.registration_id = change.registration_id;
            batch.root = change.batch.root;
            batch.scope = change.batch.scope;
        }
        pending.change.lost = pending.change.lost || change.lost;
        if (change.batch.rescan) {
            // A rescan stays limited to entries only if the new one is limited and no full rescan
            // is already pending. This is worked out before the batch is marked, because it
            // depends on the state before the merge.
            const bool limited = change.batch.entry_rescan && !(batch.rescan && !batch.entry_rescan);
            mark_native_rescan(batch, change.batch.detail, change.batch.reason);
            batch.entry_rescan = limited;
        }
        if (change.lost) {
            batch.reason = change.batch.reason;
            batch.detail = change.batch.detail;
        }
        if (pending.detail_overflowed)
            return;
        for (auto& event : change.batch.events) {
            if (batch.events.contains(event))
                continue;
            const unsigned long long cost = event_cost(event);
            // The shared total never exceeds the budget, so the subtraction cannot wrap. With
            // 4194304 allowed and 4194200 held, 104 bytes remain, and an event costing 136
            // triggers the overflow path. That path frees this registration's share alone; other
            // registrations keep their events.
            if (batch.events.size() >= native_event_limit || cost > byte_budget - counts.retained_bytes) {
                counts.retained_bytes -= pending.retained_bytes;
                pending.retained_bytes = 0;
                pending.detail_overflowed = true;
                batch.events.clear();
                mark_native_rescan(batch, QStringLiteral("Native handoff detail budget exceeded"),
                                   Native_reason::events_lost);
                ++counts.handoff_overflows;
                return;
            }
            batch.events.push_back(std::move(event));
            pending.retained_bytes += cost;
            counts.retained_bytes += cost;
            counts.peak_retained_bytes = std::max(counts.peak_retained_bytes, counts.retained_bytes);
        }
    }
};

Direct_native_drain::Direct_native_drain(unsigned long byte_budget)
    : m_impl(std::make_unique<Impl>(byte_budget))
{
    m_impl->worker = std::thread([impl = m_impl.get()] { impl->run(); });
}

// The flag is set before the wake, so the thread sees it when its backend wait returns. The join
// must finish before m_impl is destroyed, since the thread uses it through a raw pointer.
Direct_native_drain::~Direct_native_drain()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->backend.wake();
    m_impl->worker.join();
}

bool Direct_native_drain::arm(unsigned long long registration_id, const QString& directory, QString& error)
{
    {
        std::lock_guard lock(m_impl->mutex);
        // The id is registered first because the drain thread may receive a change before the
        // backend's arm returns, and retain would drop it as unknown. A failed arm takes the id
        // out again through retire.
        m_impl->armed.insert(registration_id);
    }
    const bool armed = m_impl->backend.arm(registration_id, directory, error);
    if (armed)
        m_impl->backend.wake();
    else
        retire(registration_id);
    return armed;
}

void Direct_native_drain::retire(unsigned long long registration_id)
{
    {
        std::lock_guard lock(m_impl->mutex);
        // With the id gone, a change the drain thread is still carrying is dropped by retain, so
        // nothing can reappear after the pending entry is erased.
        m_impl->armed.erase(registration_id);
        const auto found = m_impl->pending_changes.find(registration_id);
        if (found != m_impl->pending_changes.end()) {
            m_impl->counts.retained_bytes -= found->second.retained_bytes;
            m_impl->pending_changes.erase(found);
        }
    }
    m_impl->backend.retire(registration_id);
}

bool Direct_native_drain::identity_matches(unsigned long long registration_id) const
{
    return m_impl->backend.identity_matches(registration_id);
}

Native_wait_result Direct_native_drain::wait(std::chrono::milliseconds timeout)
{
    Impl& impl = *m_impl;
    Native_wait_result result;
    {
        std::unique_lock lock(impl.mutex);
        const auto ready = [&impl] {
            return !impl.pending_changes.empty() || impl.wake_requested || impl.loss_reported;
        };
        // Adding the maximum duration to the current time would overflow, so it has its own branch
        // without a deadline.
        if (timeout == std::chrono::milliseconds::max())
            impl.changes_ready.wait(lock, ready);
        else
            impl.changes_ready.wait_until(lock, std::chrono::steady_clock::now() + timeout, ready);
        result.lost = impl.loss_reported;
        impl.wake_requested = false;
        impl.loss_reported = false;
        for (auto& [id, pending] : impl.pending_changes)
            result.changes.push_back(std::move(pending.change));
        impl.pending_changes.clear();
        // Clearing the map releases every share at once, so the total returns to zero. The peak is
        // kept.
        impl.counts.retained_bytes = 0;
    }
    // Runs after the mutex is released, since retire locks it again. A directory whose identity no
    // longer matches is reported as lost and retired here. Lost changes carry no events and drop
    // the entry-only limit on their rescan.
    for (auto& change : result.changes) {
        if (!change.lost && !impl.backend.identity_matches(change.registration_id)) {
            change.lost = true;
            mark_native_rescan(change.batch, QStringLiteral("Watched directory identity changed"),
                               Native_reason::registration_changed);
            retire(change.registration_id);
        }
        if (change.lost) {
            change.batch.events.clear();
            change.batch.entry_rescan = false;
        }
    }
    return result;
}

void Direct_native_drain::wake()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // The flag keeps a wake that comes while nobody is waiting, so the next wait returns at
        // once.
        m_impl->wake_requested = true;
        m_impl->changes_ready.notify_all();
    }
    m_impl->backend.wake();
}

unsigned long Direct_native_drain::allocated_registrations() const
{
    return m_impl->backend.allocated_registrations();
}

unsigned long Direct_native_drain::allocated_bytes() const
{
    return m_impl->backend.allocated_bytes();
}

Native_drain_counts Direct_native_drain::resource_counts() const
{
    // The backend keeps these two totals itself; they are written over the copy of the local
    // counters.
    const auto losses = m_impl->backend.loss_counts();
    std::lock_guard lock(m_impl->mutex);
    Native_drain_counts counts = m_impl->counts;
    counts.dropped_events = losses.dropped_events;
    counts.overflowed_callbacks = losses.overflowed_callbacks;
    return counts;
}

}
