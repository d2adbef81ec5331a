// A session's native recovery view: every worker host its leases started, from the reservation to the end
// of its cleanup, with the operating-system state of each occurrence and exact native termination of one.

#include "remote/qvx_remote_runtime.h"

#include <corvix/detail/process/child_custody.h>

#include <algorithm>

namespace qvx {
namespace {

using Detail = QVX_RemoteRuntime::detail;
using Recovery_state = Detail::Hosted_worker_native_recovery_state;

const char* const occurrence_unavailable = "hosted worker custody occurrence is unavailable";

// Advances the signal's generation under its own mutex, then wakes the waiters. A waiter that
// compares generations under that mutex cannot miss a change falling between its check and its
// wait.
void signal_change(const corvix::Managed_child_native_change_signal& signal)
{
    const std::shared_ptr<corvix::Managed_child_native_change_signal::State>& state = signal.state();
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->generation = corvix::detail::advance_change_generation(state->generation);
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
    state->changed.notify_all();
}

// With the view's mutex held.
void signal_changes(const Recovery_state& view)
{
    for (const corvix::Managed_child_native_change_signal& signal : view.change_signals)
        signal_change(signal);
}

// With the view's mutex held: false when an observation failed.
bool observe_custody(const corvix::Managed_child_custody& custody,
                     const corvix::Managed_child_native_change_signal& signal)
{
    // An exception becomes a result here, so that publishing a custody can carry on and record the
    // loss.
    try {
        custody.record()->change.observe(signal);
        return true;
    } catch (...) {
        return false;
    }
}

// All three values identify an occurrence together: the same process instance and occurrence under
// another custody identity is a different one.
bool status_known(const std::vector<corvix::Managed_child_native_status>& statuses,
                  std::uint64_t process_instance_id, std::uint32_t occurrence, std::uint64_t custody_identity)
{
    return std::any_of(statuses.begin(), statuses.end(), [&](const corvix::Managed_child_native_status& status) {
        return status.process_instance_id == process_instance_id && status.occurrence == occurrence
               && status.custody_identity == custody_identity;
    });
}

// Needs a non-null record, which callers test first. They already hold the view's mutex, so the
// lock order is view, then record; the reverse order elsewhere could deadlock.
std::vector<corvix::Managed_child_native_status> native_statuses(const corvix::Managed_child_custody& custody)
{
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    return corvix::detail::child_native_snapshot_locked(*custody.record());
}

} // namespace

// Enters this lease in the view before any custody exists, so the host counts from its reservation
// on. Without a recovery it succeeds and leaves recovery_state alone; while that is null,
// publishing and finishing do nothing. False means that startup was sealed and the caller asked to
// be refused then, with nothing changed.
bool Detail::Hosted_worker_custody_lease::reserve_native_recovery(const Hosted_worker_native_recovery* recovery,
                                                                  bool refuse_after_startup_seal)
{
    if (!recovery)
        return true;
    const std::shared_ptr<Recovery_state>& view = recovery->state();
    auto entry = std::make_shared<Hosted_worker_native_custody>();
    const std::lock_guard<std::mutex> lock(view->mutex);
    // Tested under the mutex seal_startup takes, so a reservation is either in the view before the
    // seal or sees it.
    if (refuse_after_startup_seal && view->startup_sealed)
        return false;
    // Finished entries are dropped here and not when they finish, so snapshots still show them
    // until the next reservation.
    std::erase_if(view->custodies, [](const auto& custody) { return custody->cleanup_finished; });
    view->custodies.push_back(entry);
    // Lease and view share the entry: later calls on the lease change what snapshots read.
    recovery_state = view;
    native_custody = std::move(entry);
    signal_changes(*view);
    return true;
}

void Detail::Hosted_worker_custody_lease::publish_native_custody(const corvix::Managed_child_custody& custody)
{
    if (!recovery_state)
        return;
    Recovery_state& view = *recovery_state;
    const std::lock_guard<std::mutex> lock(view.mutex);
    // The first publication clears this flag, and so does finish_native_cleanup; a second custody,
    // or one arriving after cleanup, is ignored.
    if (!native_custody->publication_pending)
        return;
    native_custody->custody = custody;
    native_custody->publication_pending = false;
    // Attaches the signals registered before this custody was published; observe_changes handles
    // the later ones. Both hold the view's mutex, so no pair falls between them.
    if (custody.record()) {
        for (const corvix::Managed_child_native_change_signal& signal : view.change_signals) {
            if (!observe_custody(custody, signal)) {
                // One failed attachment marks the whole view, since its signals no longer cover
                // every custody. Readers learn it from snapshot and observe_changes.
                view.changes_observable = false;
                break;
            }
        }
    }
    signal_changes(view);
}

// Clears the pending flag too, so a start that ended before publishing no longer counts as
// pending. custody_for_occurrence passes over the entry from now on.
void Detail::Hosted_worker_custody_lease::finish_native_cleanup()
{
    if (!recovery_state)
        return;
    Recovery_state& view = *recovery_state;
    const std::lock_guard<std::mutex> lock(view.mutex);
    native_custody->publication_pending = false;
    native_custody->cleanup_finished = true;
    signal_changes(view);
}

void Detail::publish_hosted_worker_native_custody(const std::shared_ptr<Hosted_worker_custody_lease>& lease,
                                                  const corvix::Managed_child_custody& custody)
{
    if (lease)
        lease->publish_native_custody(custody);
}

QVX_RemoteRuntime::Hosted_worker_native_recovery::Hosted_worker_native_recovery()
    : m_state(std::make_shared<Recovery_state>())
{
}

// Holds the view's mutex throughout, so the counts describe one state of the list. With one host
// reserved but unpublished, one published and one finished, it reports 1 pending publication and 2
// unfinished custodies.
QVX_RemoteRuntime::Hosted_worker_native_recovery_snapshot
QVX_RemoteRuntime::Hosted_worker_native_recovery::snapshot() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    Hosted_worker_native_recovery_snapshot snapshot;
    snapshot.startup_sealed = m_state->startup_sealed;
    snapshot.changes_observable = m_state->changes_observable;
    for (const auto& entry : m_state->custodies) {
        snapshot.pending_publications += entry->publication_pending ? 1 : 0;
        snapshot.unfinished_custodies += entry->cleanup_finished ? 0 : 1;
        // An entry without a record has no statuses to give, but is already counted above.
        if (!entry->custody.record())
            continue;
        for (const corvix::Managed_child_native_status& status : native_statuses(entry->custody)) {
            // When two entries report the same occurrence, the first report is kept.
            if (!status_known(snapshot.native_statuses, status.process_instance_id, status.occurrence,
                              status.custody_identity))
                snapshot.native_statuses.push_back(status);
        }
    }
    return snapshot;
}

// Looks through the current statuses of unfinished entries and returns the custody by value, so
// the caller can use it after the view's mutex is released. Empty when nothing matches.
corvix::Managed_child_custody QVX_RemoteRuntime::Hosted_worker_native_recovery::custody_for_occurrence(
    const corvix::Managed_child_occurrence_identity& identity) const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto& entry : m_state->custodies) {
        if (entry->cleanup_finished || !entry->custody.record())
            continue;
        if (status_known(native_statuses(entry->custody), identity.process_instance_id, identity.occurrence,
                         identity.custody_identity))
            return entry->custody;
    }
    return {};
}

corvix::Managed_child_native_termination_request
QVX_RemoteRuntime::Hosted_worker_native_recovery::request_native_termination(
    const corvix::Managed_child_occurrence_identity& identity, std::chrono::steady_clock::time_point deadline) const
{
    const corvix::Managed_child_custody custody = custody_for_occurrence(identity);
    if (!custody.record())
        return {0, 0, {1, 0, occurrence_unavailable}};
    // Called without the view's mutex. The identity goes along because the lookup may be out of
    // date by now.
    return custody.request_native_termination(identity, deadline);
}

corvix::Managed_child_native_elevation_request
QVX_RemoteRuntime::Hosted_worker_native_recovery::request_native_elevation(
    const corvix::Managed_child_occurrence_identity& identity, std::chrono::steady_clock::time_point deadline) const
{
    const corvix::Managed_child_custody custody = custody_for_occurrence(identity);
    if (!custody.record())
        return {0, 0, {1, 0, occurrence_unavailable}};
    return custody.request_native_elevation(identity, deadline);
}

// Sealing is one-way and signals once; repeated calls wake nobody. It stops only reservations made
// with refuse_after_startup_seal.
void QVX_RemoteRuntime::Hosted_worker_native_recovery::seal_startup() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->startup_sealed)
        return;
    m_state->startup_sealed = true;
    signal_changes(*m_state);
}

bool QVX_RemoteRuntime::Hosted_worker_native_recovery::observe_changes(
    const corvix::Managed_child_native_change_signal& signal) const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    // Stored before the loop, so that custodies published later attach to it as well.
    m_state->change_signals.push_back(signal);
    for (const auto& entry : m_state->custodies) {
        if (entry->custody.record())
            entry->custody.record()->change.observe(signal);
    }
    // Signalled at once, so the observer also looks at what happened before it registered.
    signal_change(signal);
    return m_state->changes_observable;
}

}
