/*
 * Keeps the tables that tie a process id to its child occurrences, and records the facts that move
 * an occurrence towards its end. Accepting creates a record under a fresh custody identity,
 * admitting adds an occurrence to it and makes that the active one for its process, and later
 * calls find it again through a token. The first exit report marks the occurrence, publishes to
 * subscribers and starts a worker that tells the coordinator. custody_mutex guards the maps and
 * each record's mutex its contents; the two are taken in turn, not nested.
 */
#include <corvix/detail/instance_id.h>
#include <corvix/detail/log.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace corvix {
namespace {

using detail::Managed_child_custody_record;
using detail::Managed_child_occurrence_record;
using detail::Managed_child_occurrence_token;

// Runs the change on the token's occurrence (null when missing) under the record's lock and wakes the
// record's waiters; nothing when the record has gone.
template <typename Change>
void change_occurrence(const Managed_child_occurrence_token& token, Change change)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return;
    const std::lock_guard<std::mutex> lock(record->mutex);
    change(detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence));
    record->change.notify_all();
}

} // namespace

std::shared_ptr<Managed_child_custody_record> Managed_process::accept_child_custody()
{
    // The identity is set and the signals are attached before the record enters the map, so nobody
    // can look it up half prepared. The map shares ownership of the record, whereas tokens refer
    // to it weakly.
    auto record = std::make_shared<Managed_child_custody_record>();
    record->lifetime = lifetime;
    const std::lock_guard<std::mutex> lock(custody_mutex);
    record->custody_identity = next_custody_identity++;
    for (const Managed_child_native_change_signal& signal : native_change_signals)
        record->change.observe(signal);
    custody_records.try_emplace(record->custody_identity, record);
    return record;
}

// A process id is free when it has no active occurrence, when that occurrence's record is gone, or
// when its release has reached phase 2. A live record in any other phase still blocks it.
bool Managed_process::can_accept_child_custody(std::uint64_t piid)
{
    std::shared_ptr<Managed_child_custody_record> record;
    {
        const std::lock_guard<std::mutex> lock(custody_mutex);
        const auto found = active_occurrences.find(piid);
        if (found == active_occurrences.end())
            return true;
        record = found->second.record.lock();
    }
    if (!record)
        return true;
    const std::lock_guard<std::mutex> lock(record->mutex);
    return record->release.phase == 2;
}

// Gives an empty attempt when the record is null, has left phase 0, or already holds this
// occurrence of the process.
detail::Managed_child_launch_attempt
Managed_process::admit_child_custody_occurrence(const std::shared_ptr<Managed_child_custody_record>& record,
                                                std::uint64_t process_instance_id, std::uint32_t occurrence)
{
    if (!record)
        return {};
    {
        // The family mutex is taken before the record's; code that needs both must keep this order
        // or risk a deadlock.
        const std::lock_guard<std::mutex> family(detail::native_process_family_mutex());
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (record->release.phase != 0 ||
            detail::find_occurrence_locked(*record, process_instance_id, occurrence))
            return {};
        Managed_child_occurrence_record admitted;
        admitted.occurrence = occurrence;
        admitted.process_instance_id = process_instance_id;
        admitted.admitted_at = std::chrono::steady_clock::now();
        record->occurrences.push_back(std::move(admitted));
    }
    try {
        const std::lock_guard<std::mutex> lock(custody_mutex);
        // Overwrites the entry of an earlier occurrence, so active_child_occurrence_token finds
        // the newest one. An earlier one has to be asked for by its custody identity.
        active_occurrences.insert_or_assign(process_instance_id,
                                            detail::Managed_child_active_occurrence{record, occurrence});
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            record->occurrences.pop_back();
        }
        record->change.notify_all();
        throw;
    }
    record->change.notify_all();
    return detail::Managed_child_launch_attempt(this, record, process_instance_id, occurrence);
}

Managed_child_occurrence_token Managed_process::child_custody_occurrence_token_exact(std::uint64_t custody_identity,
                                                                                     std::uint64_t process_instance_id,
                                                                                     std::uint32_t occurrence)
{
    std::shared_ptr<Managed_child_custody_record> record;
    {
        const std::lock_guard<std::mutex> lock(custody_mutex);
        const auto found = custody_records.find(custody_identity);
        if (found == custody_records.end())
            return {};
        record = found->second;
    }
    const std::lock_guard<std::mutex> lock(record->mutex);
    // The token promises only that the entry existed at this moment. It does not keep the record
    // alive, so its users lock it and search again.
    if (!detail::find_occurrence_locked(*record, process_instance_id, occurrence))
        return {};
    return {record, process_instance_id, occurrence};
}

Managed_child_occurrence_token Managed_process::active_child_occurrence_token(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(custody_mutex);
    const auto found = active_occurrences.find(process_instance_id);
    if (found == active_occurrences.end())
        return {};
    // Taken from the map without a look at the record, which may already be gone; users learn that
    // when they lock the token.
    return {found->second.record, process_instance_id, found->second.occurrence};
}

// occurrence_finished answers false for as long as the reservation stands, whatever else has been
// recorded.
void Managed_process::note_child_initialization_complete(const Managed_child_occurrence_token& token)
{
    change_occurrence(token, [](Managed_child_occurrence_record* occurrence) {
        if (occurrence)
            occurrence->initialization_reserved = false;
    });
}

// In transport state 3 this makes a later capture answer 1 instead of 0, and an occurrence with
// setup 2 cannot count as finished without it.
void Managed_process::note_child_publication_retired(const Managed_child_occurrence_token& token)
{
    change_occurrence(token, [](Managed_child_occurrence_record* occurrence) {
        if (occurrence)
            occurrence->transport.publication_retired = true;
    });
}

// Native goes from 1 to 2 once, and only that first report stores the wait status. A repeat is
// compared with the stored facts and does not change them; a report for native 0 is logged as a
// conflict.
void Managed_process::note_child_os_exit(const Managed_child_occurrence_token& token, int wait_status,
                                         bool wait_status_known)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return;
    bool first_fact = false;
    bool released = false;
    // Custody identity 0 marks a report that was not the first. It stays 0 unless the branch below
    // fills it in, and the dispatch then leaves the lifeline alone.
    Managed_child_occurrence_identity identity{token.process_instance_id, token.occurrence, 0};
    detail::Managed_child_exit_publication publication;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        if (!occurrence)
            return;
        if (occurrence->native == 1) {
            occurrence->native = 2;
            occurrence->wait_status = wait_status;
            occurrence->wait_status_known = wait_status_known;
            identity.custody_identity = record->custody_identity;
            first_fact = true;
            released = record->release_requested.load();
            // Taking the subscribers in the same locked step that sets native to 2 leaves no gap:
            // observe_latest_created_exit either got in before and is in this list, or sees the
            // exit and queues it itself.
            publication.subscribers.swap(occurrence->exit_subscribers);
        } else {
            // Two reports without a known status agree whatever their numbers are, since the
            // number means nothing then.
            const bool agrees = occurrence->native == 2 && occurrence->wait_status_known == wait_status_known &&
                                (!wait_status_known || occurrence->wait_status == wait_status);
            if (!agrees)
                log_raw(log_level::error,
                        "Managed-child exact native-exit fact conflicted with retained authority.\n");
        }
        record->change.notify_all();
    }
    // The child is gone: its lifeline has nothing left to tie, its subscribers hear of it, and the
    // swarm no longer counts it.
    publication.exit = make_managed_child_exit(identity, wait_status, wait_status_known);
    dispatch_child_exit_publication(std::move(publication));
    if (first_fact)
        start_child_exit_departure(identity, wait_status, wait_status_known, released);
}

void Managed_process::start_child_exit_departure(const Managed_child_occurrence_identity& identity,
                                                 int wait_status, bool wait_status_known, bool released)
{
    if (!coordinator || identity.custody_identity == 0)
        return;
    std::optional<detail::Crash_info> crash;
    // Only an unrequested death by signal counts as a crash: wait status 9 gives signal 9, while a
    // normal exit, an unknown status or a released child leaves crash empty.
    if (!released && wait_status_known && WIFSIGNALED(wait_status))
        crash = detail::Crash_info{identity.process_instance_id,
                                   static_cast<std::uint32_t>(process_index_of(identity.process_instance_id)),
                                   WTERMSIG(wait_status)};
    const detail::Process_reader_identity reader{identity.custody_identity, identity.process_instance_id,
                                                 identity.occurrence};
    try {
        // Off the reaping thread, which holds the reap slots' lock.
        start_owned_lifecycle_worker(
            [reader, crash, released] {
                // Looked up when the worker runs, not when it is started. The cast gives null when
                // there is no coordinator here or it is of another type, and the worker then has
                // nothing to do.
                auto* const registry = dynamic_cast<detail::Name_table_coordinator*>(s_coord);
                if (!registry)
                    return;
                if (released)
                    registry->depart_released_child(reader);
                else
                    registry->depart_exited_child(reader, crash);
            },
            "managed_child_exit_departure_worker_start", identity.process_instance_id, identity.occurrence);
    } catch (const detail::Lifecycle_worker_admission_closed&) {
        // Teardown withdraws every process itself.
    } catch (const std::exception& failure) {
        Log_stream(log_level::warning) << "Managed-child exit departure worker failed to start: " << failure.what()
                                       << "\n";
    }
}

void Managed_process::note_child_custody_failure(const std::shared_ptr<Managed_child_custody_record>& record,
                                                 const Managed_child_failure& failure)
{
    if (!record || failure.kind == 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::store_failure_locked(*record, failure);
    }
    // Waiters are woken even when store_failure_locked kept the failure of a later occurrence.
    record->change.notify_all();
}

bool Managed_process::release_lifeline(const Managed_child_occurrence_identity& identity)
{
    const std::lock_guard<std::mutex> lock(lifelines_mutex);
    // The key starts with the custody identity, whereas Managed_child_occurrence_identity has it
    // last, so the fields have to be reordered here.
    const auto found =
        lifelines.find({identity.custody_identity, identity.process_instance_id, identity.occurrence});
    if (found == lifelines.end())
        return false;
    // Closing and erasing under one lock means the descriptor is closed once; a second close could
    // hit a number the system has since reused. An entry of -1 has no descriptor and is only
    // erased.
    if (found->second != -1)
        ::close(found->second);
    lifelines.erase(found);
    return true;
}

} // namespace corvix
