// A release runs as attempts numbered by generation on release workers. Each
// attempt plans the next action from the custody's state under the record's
// lock, carries it out without the lock and plans again, until the custody is
// released or the attempt is blocked, failed or superseded.

#include <corvix/detail/instance_id.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/child_release.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/test_hold.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace corvix {

namespace detail {

// Returns the generation the caller must start a worker for, or 0 when no new worker is needed.
// The first request opens generation 1. In phase 1, a later request opens a new generation if the
// last attempt has ended (attempt 2); otherwise it leaves a note for the attempt under way. In
// other phases nothing changes. The caller holds the record's mutex.
std::uint64_t Managed_child_release_state::request(Release_mode mode)
{
    if (phase == 0) {
        cleanup_requested = mode == Release_mode::cleanup;
        rerun_requested = false;
        generation = 1;
        attempt = 0;
        phase = 1;
        return 1;
    }
    if (phase != 1)
        return 0;
    // Cleanup can be added to a release under way but not taken back: a passive request after a
    // cleanup one leaves the flag set. A running attempt sees the flag at its next plan.
    if (mode == Release_mode::cleanup)
        cleanup_requested = true;
    if (attempt == 2) {
        generation = advance_change_generation(generation);
        attempt = 0;
        return generation;
    }
    // With attempt 0 or 1 a worker may still be busy, so a second one is not started beside it.
    // stop_or_rerun_locked reads this flag when that attempt stops or fails.
    rerun_requested = true;
    return 0;
}

// True while the attempt may still act. A blocker sets attempt to 1 and so makes this false too,
// which is how a blocked worker is told to stop. Zero is refused because request() uses it for no
// new attempt.
bool Managed_child_release_state::current(std::uint64_t attempt_generation) const
{
    return attempt_generation != 0 && generation == attempt_generation && phase == 1 && attempt == 0;
}

// The order of the tests is the priority: an outdated attempt stops first, a finished custody
// completes even if cleanup was asked for but not done, and cleanup goes before retirement. The
// caller holds the record's mutex and passes the occurrences gathered at the start of the attempt.
Managed_child_release_action
plan_managed_child_release_action_locked(const Managed_child_custody_record& record,
                                         const std::vector<Managed_child_release_occurrence>& occurrences,
                                         std::uint64_t generation, bool cleanup_done)
{
    namespace action = managed_child_release_action;
    if (!record.release.current(generation))
        return action::stop_attempt{};
    // This also holds for an empty list, so a custody without occurrences completes at once.
    if (std::all_of(record.occurrences.begin(), record.occurrences.end(),
                    [](const auto& occurrence) { return occurrence_finished(occurrence); }))
        return action::complete_release{};
    if (record.release.cleanup_requested && !cleanup_done)
        return action::apply_cleanup{occurrences};
    std::vector<Managed_child_release_occurrence> current;
    std::vector<Managed_child_release_occurrence> historical;
    for (const Managed_child_release_occurrence& owned : occurrences) {
        const Managed_child_occurrence_record* const found =
            find_occurrence_locked(const_cast<Managed_child_custody_record&>(record), owned.process_instance_id,
                                   owned.occurrence);
        if (!found)
            continue;
        const Managed_child_transport_retirement& transport = found->transport;
        // The slot's transport is left alone until native is 2 or this attempt has done its
        // cleanup. State 2 is skipped. State 3 is skipped once publication is retired and no
        // initialization is reserved; with initialization still reserved, the same state 3 is
        // listed.
        if (owned.current_slot && (found->native == 2 || cleanup_done) && transport.state != 2 &&
            (found->initialization_reserved || transport.state != 3 || !transport.publication_retired))
            current.push_back(owned);
        // An occurrence can enter both lists: current slot, native 2, transport state 1 and
        // publication retired meets both tests. The current list is returned first, and the
        // historical one is built afresh on a later plan.
        if (transport.publication_retired && transport.state == 1)
            historical.push_back(owned);
    }
    if (!current.empty())
        return action::retire_current_transport{std::move(current)};
    if (!historical.empty())
        return action::retire_historical_communication{std::move(historical)};
    return action::wait_for_change{};
}

#if defined(CORVIX_TEST_HOOKS)
namespace {
Test_hold s_draining_hold;
}

void set_release_draining_hold(std::function<void()> hold)
{
    s_draining_hold.set(std::move(hold));
}
#endif

} // namespace detail

namespace {

using detail::Managed_child_custody_record;
using detail::Managed_child_occurrence_token;
using detail::Managed_child_release_occurrence;
using detail::Release_mode;

// Null both without a coordinator and when s_coord has another type, so callers test the result.
detail::Name_table_coordinator* registry()
{
    return dynamic_cast<detail::Name_table_coordinator*>(s_coord);
}

// Locks the record's mutex, so it must not be called with that mutex held. The answer can be
// outdated as soon as it returns.
bool generation_current(Managed_child_custody_record& record, std::uint64_t generation)
{
    const std::lock_guard<std::mutex> lock(record.mutex);
    return record.release.current(generation);
}

// Ends a stopped or failed attempt: the rerun a request asked for meanwhile starts at once.
std::uint64_t stop_or_rerun_locked(detail::Managed_child_release_state& release)
{
    // Advancing the generation makes current() false for the old number, so the old worker cannot
    // act for the new attempt. The caller must start a worker for the returned value once it has
    // dropped the lock.
    if (release.rerun_requested) {
        release.rerun_requested = false;
        release.generation = detail::advance_change_generation(release.generation);
        release.attempt = 0;
        return release.generation;
    }
    // Attempt 2 lets the next request() open a new generation straight away.
    release.attempt = 2;
    return 0;
}

// The withdrawal's identity from the message this thread handles, when it came from that process.
std::optional<detail::Process_reader_identity> handled_identity(std::uint64_t process_instance_id)
{
    const Message_prefix* const message = s_tl_current_message;
    // The process indices are compared, not the full ids, so another instance in the same process
    // matches too. One nonzero reader field is enough for an identity.
    if (!message || process_index_of(message->sender_instance_id) != process_index_of(process_instance_id) ||
        (message->reader_custody_identity == 0 && message->reader_occurrence == 0))
        return std::nullopt;
    return detail::Process_reader_identity{message->reader_custody_identity, process_instance_id,
                                           message->reader_occurrence};
}

constexpr const char* native_incomplete = "Managed-child native cleanup remained incomplete";

} // namespace

// Repeated calls are merged by request(). The state changes under the record's mutex, while the
// worker is started after it is dropped, because start_child_custody_release_worker locks it
// again.
void Managed_process::request_child_custody_release(const std::shared_ptr<Managed_child_custody_record>& record,
                                                    Release_mode mode)
{
    if (!record)
        return;
    std::uint64_t generation = 0;
    bool was_requested;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        generation = record->release.request(mode);
        was_requested = record->release_requested.exchange(true, std::memory_order_acq_rel);
    }
    // Done even when no new worker is due, since a worker asleep in its wait must plan again to
    // see a newly set cleanup flag.
    record->change.notify_all();
    // The exchange returned the old value, so the waiters are woken here for the first request;
    // each attempt wakes them again when it begins.
    if (!was_requested) {
        if (detail::Name_table_coordinator* const coordinator = registry())
            coordinator->wake_publication_waiters();
    }
    if (generation != 0)
        start_child_custody_release_worker(record, generation);
}

// The first occurrence merely labels the worker and its failures; the attempt gathers the full
// list itself. Without occurrences both values stay 0.
void Managed_process::start_child_custody_release_worker(const std::shared_ptr<Managed_child_custody_record>& record,
                                                         std::uint64_t generation)
{
    std::uint64_t piid = 0;
    std::uint32_t occurrence = 0;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (!record->occurrences.empty()) {
            piid = record->occurrences.front().process_instance_id;
            occurrence = record->occurrences.front().occurrence;
        }
    }
    try {
        start_owned_lifecycle_worker(
            [this, record, generation, piid, occurrence] {
                execute_child_custody_release_attempt(record, generation, piid, occurrence);
            },
            "managed_child_release_worker_start", piid, occurrence);
    } catch (const std::exception& failure) {
        // If the start failure were not recorded, the attempt would stay at 0 with no worker, and
        // later requests would just set the rerun flag. Failing it moves it to attempt 2 or starts
        // the rerun already asked for.
        fail_release_attempt(record, generation, {11, occurrence, 0, failure.what()}, piid);
    } catch (...) {
        fail_release_attempt(record, generation,
                             {11, occurrence, 0, "Unknown exception while starting managed-child release worker"},
                             piid);
    }
}

// Waits for launches to settle, lists the occurrences, then alternates plan and action. An
// exception from a step reaches the catch blocks, which end the attempt through
// fail_release_attempt.
void Managed_process::execute_child_custody_release_attempt(std::shared_ptr<Managed_child_custody_record> record,
                                                            std::uint64_t generation,
                                                            std::uint64_t process_instance_id,
                                                            std::uint32_t occurrence)
{
    namespace action = detail::managed_child_release_action;
    try {
        if (detail::Name_table_coordinator* const coordinator = registry())
            coordinator->wake_publication_waiters();
        std::vector<Managed_child_release_occurrence> owned;
        {
            std::unique_lock<std::mutex> lock(record->mutex);
            // No release step runs while a launch attempt is unsettled.
            record->change.changed.wait(lock, [&record] {
                return std::none_of(record->occurrences.begin(), record->occurrences.end(),
                                    [](const auto& entry) { return entry.setup == 0; });
            });
            // Occurrences with another settled setup value get no release steps, though the
            // planner's completion test still looks at them.
            for (const auto& entry : record->occurrences)
                if (entry.setup == 2)
                    owned.push_back({entry.process_instance_id, entry.occurrence, false});
        }
        for (Managed_child_release_occurrence& entry : owned) {
            // The record's mutex has been dropped, so the two locks are not nested here. The slot
            // is current if the active entry for this process id names this same record and
            // occurrence number; if it names occurrence 3, say, occurrence 2 gets false. The
            // answer is kept for the whole attempt.
            const std::lock_guard<std::mutex> lock(custody_mutex);
            const auto active = active_occurrences.find(entry.process_instance_id);
            entry.current_slot = active != active_occurrences.end() && active->second.record.lock() == record &&
                                 active->second.occurrence == entry.occurrence;
        }
        // Belongs to this attempt: a rerun begins with false and carries out the cleanup again.
        bool cleanup_done = false;
        for (;;) {
            std::unique_lock<std::mutex> lock(record->mutex);
            detail::Managed_child_release_action planned =
                detail::plan_managed_child_release_action_locked(*record, owned, generation, cleanup_done);
            if (std::holds_alternative<action::complete_release>(planned)) {
                const bool current = record->release.current(generation);
                // Set under the same lock as the plan, so no request can come between the
                // completion test and phase 2. The retirement below locks the record again and so
                // has to wait for the unlock.
                if (current)
                    record->release.phase = 2;
                lock.unlock();
                record->change.notify_all();
                if (current)
                    retire_child_custody_if_complete(record);
                return;
            }
            if (std::holds_alternative<action::stop_attempt>(planned)) {
                std::uint64_t next = 0;
                detail::Managed_child_release_state& release = record->release;
                // A superseded worker carries an older generation and must leave the newer
                // attempt's state alone. A blocked one still owns its generation with attempt 1,
                // and moves on to attempt 2 or to a rerun here.
                if (generation != 0 && release.generation == generation && release.phase == 1 &&
                    (release.attempt == 0 || release.attempt == 1))
                    next = stop_or_rerun_locked(release);
                lock.unlock();
                record->change.notify_all();
                if (next != 0)
                    start_child_custody_release_worker(record, next);
                return;
            }
            if (std::holds_alternative<action::wait_for_change>(planned)) {
                // The plan was made under the lock that this wait gives up, so a change made under
                // that lock cannot slip in between unseen. A spurious wake costs just one more
                // plan.
                record->change.changed.wait(lock);
                continue;
            }
            // The steps lock the record themselves and may wait for a reader to stop. The two
            // retirement results are ignored because the next plan reads the state they left in
            // the record.
            lock.unlock();
            if (auto* historical = std::get_if<action::retire_historical_communication>(&planned)) {
                execute_exact_historical_child_communication(record, historical->occurrences, generation);
            } else if (auto* current = std::get_if<action::retire_current_transport>(&planned)) {
                execute_current_slot_child_retirement(record, current->occurrences, generation, Release_mode::passive);
            } else if (auto* cleanup = std::get_if<action::apply_cleanup>(&planned)) {
                // If the retirement or the sweep fails, cleanup_done stays false and the next plan
                // asks for cleanup again, unless a blocker or a newer generation has made the
                // attempt outdated.
                if (execute_current_slot_child_retirement(record, cleanup->occurrences, generation,
                                                          Release_mode::cleanup))
                    cleanup_done = run_child_release_cleanup_sweep(record, cleanup->occurrences, generation, cleanup_done);
            }
        }
    } catch (const std::exception& failure) {
        fail_release_attempt(record, generation, {12, occurrence, 0, failure.what()}, process_instance_id);
    } catch (...) {
        fail_release_attempt(record, generation,
                             {12, occurrence, 0, "Unknown exception in managed-child release worker"},
                             process_instance_id);
    }
}

// Ends the native side of each listed occurrence, including those outside the current slot, which
// the retirement step skips, and retires communication left in transport state 1. The result
// becomes cleanup_done: a value already true stays true, while an outdated attempt or a missing
// occurrence hands the old value back.
bool Managed_process::run_child_release_cleanup_sweep(const std::shared_ptr<Managed_child_custody_record>& record,
                                                      const std::vector<Managed_child_release_occurrence>& list,
                                                      std::uint64_t generation, bool cleanup_done)
{
    if (list.empty())
        return true;
    if (generation == 0)
        return cleanup_done;
    bool ok = true;
    for (const Managed_child_release_occurrence& entry : list) {
        const Managed_child_occurrence_token token{record, entry.process_instance_id, entry.occurrence};
        std::uint32_t native = 0;
        bool retired = false;
        std::uint32_t transport = 0;
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            const detail::Managed_child_release_state& release = record->release;
            if (release.phase != 1 || release.attempt != 0)
                return cleanup_done;
            if (release.generation != generation)
                return cleanup_done;
            const detail::Managed_child_occurrence_record* const found =
                detail::find_occurrence_locked(*record, entry.process_instance_id, entry.occurrence);
            if (!found)
                return cleanup_done;
            native = found->native;
            retired = found->transport.publication_retired;
            transport = found->transport.state;
        }
        if (native != 2 && !cleanup_child_native(token)) {
            // The blocker sets attempt to 1, so the next plan stops this attempt instead of
            // repeating the sweep.
            record_release_attempt_blocker(record, generation, entry.process_instance_id, entry.occurrence,
                                           native_incomplete);
            ok = false;
            break;
        }
        // The copied values may be old by now; the called method checks them again under the lock.
        if (transport == 1 && retired && !execute_exact_historical_child_communication(record, {entry}, generation)) {
            ok = false;
            break;
        }
    }
    return cleanup_done || ok;
}

// For occurrences in the current slot: flags draining, asks the coordinator to withdraw them and,
// if it does not, tries to stop the reader and retire the communication here. Cleanup mode
// releases the lifeline before that and ends the process after it. True means the list was gone
// through and the attempt is still current.
bool Managed_process::execute_current_slot_child_retirement(
    const std::shared_ptr<Managed_child_custody_record>& record, const std::vector<Managed_child_release_occurrence>& list,
    std::uint64_t generation, Release_mode mode)
{
    const bool cleanup = mode == Release_mode::cleanup;
    // In cleanup mode the process must end even when its transport could not be retired.
    const auto native_cleanup_holds = [&](const Managed_child_release_occurrence& entry,
                                          const Managed_child_occurrence_token& token) {
        // Passive mode passes without doing anything. A cleanup failure is recorded here as a
        // blocker, so paths that fail anyway can ignore the result.
        if (!cleanup || cleanup_child_native(token))
            return true;
        record_release_attempt_blocker(record, generation, entry.process_instance_id, entry.occurrence,
                                       native_incomplete);
        return false;
    };
    for (const Managed_child_release_occurrence& entry : list) {
        if (!entry.current_slot)
            continue;
        if (!generation_current(*record, generation))
            return false;
        const Managed_child_occurrence_token token{record, entry.process_instance_id, entry.occurrence};
        detail::Name_table_coordinator* const coordinator = registry();
        const std::uint64_t index = process_index_of(entry.process_instance_id);
#if defined(CORVIX_TEST_HOOKS)
        detail::s_draining_hold.run();
#endif
        // An index outside 1 to 127, such as 128, gets no draining flag, but its withdrawal below
        // is still asked for.
        if (coordinator && index >= 1 && index <= 127) {
            coordinator->set_draining_flag(index);
            coordinator->note_draining_state_change();
        }
        if (cleanup)
            release_lifeline({entry.process_instance_id, entry.occurrence, record->custody_identity});
        const std::optional<detail::Process_reader_identity> identity = handled_identity(entry.process_instance_id);
        bool withdrawn_by_coordinator = !coordinator;
        if (coordinator)
            withdrawn_by_coordinator = coordinator->unpublish_transceiver_exact(entry.process_instance_id, identity);
        if (!withdrawn_by_coordinator) {
            // The copied shared_ptr keeps the reader alive once the lock is dropped, so the lock
            // is not held while the reader stops.
            std::shared_ptr<Process_message_reader> reader;
            {
                const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(peer_readers_mutex);
                const auto found = peer_readers.find(entry.process_instance_id);
                if (found != peer_readers.end())
                    reader = found->second;
            }
            const std::uint8_t authority = capture_child_communication_retirement_authority(token, reader);
            if (authority == 2) {
                record_release_attempt_blocker(record, generation, entry.process_instance_id, entry.occurrence,
                                               "Managed-child communication retirement authority unavailable");
                return false;
            }
            // The value 0 lets this attempt retire the communication itself. Values other than 0
            // and 2 go straight to the generation check and, in cleanup mode, to ending the
            // process.
            if (authority == 0) {
                std::uint64_t begun = 0;
                std::shared_ptr<Process_message_reader> to_stop;
                if (begin_child_communication_retirement(token, generation, begun, to_stop)) {
                    bool retired = false;
                    try {
                        // A null to_stop counts as stopped. If the reader does not stop,
                        // completion is not tried and the retirement is reset below.
                        retired = (!to_stop || to_stop->stop_and_wait(1.0)) &&
                                  complete_child_communication_retirement(token, to_stop);
                    } catch (...) {
                        // The value from the begin call tells the reset which retirement is meant.
                        // Native cleanup has to come before the rethrow, because the exception
                        // leaves this method and ends the attempt.
                        reset_child_communication_retirement(token, begun);
                        native_cleanup_holds(entry, token);
                        throw;
                    }
                    if (!retired) {
                        reset_child_communication_retirement(token, begun);
                        native_cleanup_holds(entry, token);
                        return false;
                    }
                    if (coordinator) {
                        // Asked again now that the reader has stopped. If the coordinator still
                        // does not withdraw the child, the publication is noted as retired and the
                        // group membership dropped from here.
                        if (!coordinator->unpublish_transceiver_exact(entry.process_instance_id, identity)) {
                            note_child_publication_retired(token);
                            coordinator->drop_released_child_from_groups(entry.process_instance_id);
                        }
                        coordinator->mark_initialization_complete(entry.process_instance_id);
                    } else {
                        note_child_publication_retired(token);
                    }
                    note_child_initialization_complete(token);
                } else if (!generation_current(*record, generation)) {
                    // A refused begin counts as a failure just when the attempt is outdated;
                    // otherwise the entry goes on to the process cleanup.
                    native_cleanup_holds(entry, token);
                    return false;
                }
            }
        }
        if (!generation_current(*record, generation)) {
            native_cleanup_holds(entry, token);
            return false;
        }
        if (!native_cleanup_holds(entry, token))
            return false;
    }
    return generation_current(*record, generation);
}

// Retires communication whose publication is already retired, without a coordinator call or native
// cleanup. Entries no longer in transport state 1 are passed over, so a repeated list does not
// redo finished ones. False means an outdated attempt, a missing occurrence or a retirement that
// did not finish.
bool Managed_process::execute_exact_historical_child_communication(
    const std::shared_ptr<Managed_child_custody_record>& record, const std::vector<Managed_child_release_occurrence>& list,
    std::uint64_t generation)
{
    if (list.empty())
        return generation_current(*record, generation);
    if (generation == 0)
        return false;
    for (const Managed_child_release_occurrence& entry : list) {
        const Managed_child_occurrence_token token{record, entry.process_instance_id, entry.occurrence};
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            const detail::Managed_child_occurrence_record* const found =
                detail::find_occurrence_locked(*record, entry.process_instance_id, entry.occurrence);
            if (!record->release.current(generation) || !found)
                return false;
            if (!found->transport.publication_retired || found->transport.state != 1)
                continue;
        }
        std::uint64_t begun = 0;
        std::shared_ptr<Process_message_reader> to_stop;
        if (!begin_child_communication_retirement(token, generation, begun, to_stop))
            continue;
        bool retired = false;
        try {
            retired = (!to_stop || to_stop->stop_and_wait(1.0)) && complete_child_communication_retirement(token, to_stop);
        } catch (...) {
            reset_child_communication_retirement(token, begun);
            throw;
        }
        if (!retired) {
            reset_child_communication_retirement(token, begun);
            return false;
        }
    }
    return generation_current(*record, generation);
}

// Marks the attempt as blocked but does not end it: the worker's next plan turns attempt 1 into a
// stop or a rerun. As current() needs attempt 0, the first blocker of a generation is kept and
// later ones are dropped.
void Managed_process::record_release_attempt_blocker(const std::shared_ptr<Managed_child_custody_record>& record,
                                                     std::uint64_t generation, std::uint64_t process_instance_id,
                                                     std::uint32_t occurrence, const char* message)
{
    if (!record)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (!record->release.current(generation))
            return;
        record->release.attempt = 1;
        record->failure = {12, occurrence, 0, message};
    }
    record->change.notify_all();
    Log_stream(log_level::warning) << "Managed-child release attempt blocked: custody=" << record->custody_identity
                                   << " generation=" << generation << " process_instance_id=" << process_instance_id
                                   << " occurrence=" << occurrence << " message='" << message << "'\n";
}

// Ends an attempt after an exception in the worker or while starting it. Unlike a blocker it also
// accepts attempt 1, so an exception that follows a blocker replaces the recorded failure. Kind 0,
// another generation or an attempt already ended is ignored.
void Managed_process::fail_release_attempt(const std::shared_ptr<Managed_child_custody_record>& record,
                                           std::uint64_t generation, const Managed_child_failure& failure,
                                           std::uint64_t process_instance_id)
{
    if (!record || failure.kind == 0)
        return;
    std::uint64_t next = 0;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_release_state& release = record->release;
        if (generation == 0 || release.generation != generation || release.phase != 1 ||
            (release.attempt != 0 && release.attempt != 1))
            return;
        next = stop_or_rerun_locked(release);
        record->failure = failure;
    }
    record->change.notify_all();
    if (next != 0)
        start_child_custody_release_worker(record, next);
    Log_stream(log_level::warning) << "Managed-child release attempt failed: custody=" << record->custody_identity
                                   << " generation=" << generation << " process_instance_id=" << process_instance_id
                                   << " occurrence=" << failure.occurrence << " kind=" << failure.kind
                                   << " native_error=" << failure.native_error << " message='" << failure.message
                                   << "'\n";
}

// Takes a completed custody out of the process's maps once its readiness is no longer pending. A
// second call for the same custody finds no entry and does nothing.
void Managed_process::retire_child_custody_if_complete(const std::shared_ptr<Managed_child_custody_record>& record)
{
    if (!record)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (record->release.phase != 2 || record->readiness == Managed_child_readiness_state::pending)
            return;
    }
    {
        // Both mutexes are taken together without risk of deadlock between them, so the maps
        // change as one step for a thread that holds both.
        std::scoped_lock lock(custody_mutex, launch_recipes_mutex);
        const auto found = custody_records.find(record->custody_identity);
        // A different record under the same identity must stay.
        if (found == custody_records.end() || found->second != record)
            return;
        std::erase_if(launch_recipes, [&record](const auto& entry) { return entry.second.custody == record; });
        std::erase_if(active_occurrences,
                      [&record](const auto& entry) { return entry.second.record.lock() == record; });
        custody_records.erase(found);
    }
    // Wakes wait_for_laggard_releases, which waits for the record to leave custody_records.
    custody_changed.notify_all();
}

} // namespace corvix
