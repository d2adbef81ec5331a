/*
 * Reports and waits on the custody record of a child, and holds small helpers that other custody
 * code runs under that record's mutex. Status calls copy the state out under the lock; waits sleep
 * on the record's change condition and copy it out at the end. A change reaches two kinds of
 * listener through notify_all: waiters on the record itself, and attached signals whose generation
 * number moves on.
 */
#include <corvix/detail/log.h>
#include <corvix/detail/process/child_custody.h>

#include <limits>

namespace corvix {
namespace {

using detail::Managed_child_custody_record;

Managed_child_status status_locked(const Managed_child_custody_record& record)
{
    Managed_child_status status;
    status.readiness = static_cast<std::uint32_t>(record.readiness) > 3 ? Managed_child_readiness_state::none
                                                                        : record.readiness;
    const std::uint32_t phase = record.release.phase;
    status.release = phase == 0 || phase == 2 ? phase : 1;
    status.occurrences = record.occurrences.size();
    for (const detail::Managed_child_occurrence_record& occurrence : record.occurrences) {
        // Native 2 counts in both totals: natives 0, 1 and 2 give created 2 and exited 1.
        if (occurrence.native != 0)
            ++status.created;
        if (occurrence.native == 2)
            ++status.exited;
    }
    status.failure = record.failure;
    return status;
}

template <typename Done>
Managed_child_status wait_locked(Managed_child_custody_record& record,
                                 std::chrono::steady_clock::time_point deadline, Done done)
{
    std::unique_lock<std::mutex> lock(record.mutex);
    while (!done()) {
        // The largest time point means waiting without limit; it takes the plain wait, so no clock
        // arithmetic is done on it.
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            record.change.changed.wait(lock);
        } else if (record.change.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A timeout is not an error: the caller gets the status of that moment and must look
            // at it to see whether the condition was met.
            break;
        }
    }
    return status_locked(record);
}

} // namespace

std::uint64_t Managed_child_native_change_signal::generation() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->generation;
}

Managed_child_status Managed_child_custody::status() const
{
    if (!m_record)
        return {};
    const std::lock_guard<std::mutex> lock(m_record->mutex);
    return status_locked(*m_record);
}

Managed_child_status
Managed_child_custody::wait_for_readiness_until(std::chrono::steady_clock::time_point deadline) const
{
    if (!m_record)
        return {};
    Managed_child_custody_record& record = *m_record;
    return wait_locked(record, deadline,
                       [&record] { return record.readiness != Managed_child_readiness_state::pending; });
}

Managed_child_status Managed_child_custody::wait_until_released(std::chrono::steady_clock::time_point deadline) const
{
    if (!m_record)
        return {};
    Managed_child_custody_record& record = *m_record;
    return wait_locked(record, deadline, [&record] { return record.release.phase == 2; });
}

namespace detail {

// The result is never 0: 41 gives 42, and the largest value wraps to 1.
std::uint64_t advance_change_generation(std::uint64_t generation)
{
    if (generation == 0 || generation == std::numeric_limits<std::uint64_t>::max())
        return 1;
    return generation + 1;
}

namespace {

void advance(Managed_child_native_change_signal::State& state)
{
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.generation = advance_change_generation(state.generation);
    }
    state.changed.notify_all();
}

} // namespace

// May run with the record's mutex held, so the lock order is record, then observers, then signal
// state. Signals that have gone are skipped and then pruned.
void Managed_child_change_condition::notify_all()
{
    changed.notify_all();
    const std::lock_guard<std::mutex> lock(observers_mutex);
    for (const auto& observer : observers) {
        if (const auto state = observer.lock())
            advance(*state);
    }
    std::erase_if(observers, [](const auto& observer) { return observer.expired(); });
}

void Managed_child_change_condition::observe(const Managed_child_native_change_signal& signal)
{
    const std::shared_ptr<Managed_child_native_change_signal::State>& state = signal.state();
    if (!state)
        return;
    const std::lock_guard<std::mutex> lock(observers_mutex);
    for (const auto& observer : observers) {
        if (observer.lock() == state)
            return;
    }
    observers.push_back(state);
    // A signal attached now may have missed earlier changes, so its generation moves on straight
    // away; attaching it a second time has no effect.
    advance(*state);
}

// The pointer leads into the record's own list, so it must not be used after the mutex is
// released. Process id and occurrence must both match, or the result is null.
Managed_child_occurrence_record* find_occurrence_locked(Managed_child_custody_record& record,
                                                        std::uint64_t process_instance_id,
                                                        std::uint32_t occurrence)
{
    for (Managed_child_occurrence_record& entry : record.occurrences) {
        if (entry.process_instance_id == process_instance_id && entry.occurrence == occurrence)
            return &entry;
    }
    return nullptr;
}

std::mutex& native_process_family_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Native_family_change_publication::Native_family_change_publication(const Native_family_status& status,
                                                                   Managed_child_change_condition& condition)
    : m_status(status), m_before(status), m_condition(condition)
{
}

Native_family_change_publication::~Native_family_change_publication()
{
    // Comparing at the end of the scope wakes waiters once for several changes, and not at all
    // when the status ends up equal to the start.
    if (m_status != m_before)
        m_condition.notify_all();
}

std::vector<Managed_child_native_status> child_native_snapshot_locked(const Managed_child_custody_record& record)
{
    std::vector<Managed_child_native_status> snapshot;
    snapshot.reserve(record.occurrences.size());
    for (const Managed_child_occurrence_record& occurrence : record.occurrences) {
        Managed_child_native_status status;
        status.process_instance_id = occurrence.process_instance_id;
        status.occurrence = occurrence.occurrence;
        status.custody_identity = record.custody_identity;
        // Native progress outranks setup: native 2 gives 3 and native 1 gives 2 whatever setup
        // says. Setup 2 with native 0 gives 0 and shows only in owned.
        status.state = occurrence.native == 2 ? 3 : occurrence.native == 1 ? 2 : occurrence.setup == 1 ? 1 : 0;
        status.owned = occurrence.setup == 2;
        status.pid = occurrence.pid;
        status.action_id = occurrence.action_id;
        status.stage = occurrence.stage;
        status.outcome = occurrence.outcome;
        status.error = occurrence.error;
        status.wait_status = occurrence.wait_status;
        status.wait_status_known = occurrence.wait_status_known;
        snapshot.push_back(status);
    }
    return snapshot;
}

// Setup 1 needs nothing more once the reservation is gone, while setup 2 needs a retired
// publication, transport state 3 and native 2 together. With setup 0 the answer is false.
bool occurrence_finished(const Managed_child_occurrence_record& occurrence)
{
    if (occurrence.initialization_reserved)
        return false;
    if (occurrence.setup == 1)
        return true;
    return occurrence.setup == 2 && occurrence.transport.publication_retired && occurrence.transport.state == 3 &&
           occurrence.native == 2;
}

void store_failure_locked(Managed_child_custody_record& record, const Managed_child_failure& failure)
{
    // Kind 0 means nothing is stored yet. With a failure of occurrence 3 stored, one of occurrence
    // 2 is dropped and another of occurrence 3 replaces it.
    if (record.failure.kind == 0 || failure.occurrence >= record.failure.occurrence)
        record.failure = failure;
}

} // namespace detail
} // namespace corvix
