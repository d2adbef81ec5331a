/*
 * Winds down the message reader of one child occurrence by moving its transport state from 0
 * (nothing captured) to 1 (reader captured), 2 (stopping) and 3 (retired).
 * retire_child_communication captures and begins on the calling thread, then stops the reader and
 * completes on a worker; a failed stop goes back to state 1 so that it can be begun again. The
 * state lives in the custody record and changes under that record's mutex, while peer_readers has
 * a lock of its own. prepare_process_reader applies the same capture to a reader before replacing
 * it.
 */
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/managed_process.h>

namespace corvix {
namespace {

using detail::Managed_child_custody_record;
using detail::Managed_child_occurrence_token;

bool release_attempt_running(const Managed_child_custody_record& record)
{
    return record.release.phase == 1 && record.release.attempt == 0;
}

} // namespace

// Returns 0 when the reader is now, or already was, the captured one, 1 when the occurrence is
// fully retired, and 2 on refusal. A null reader is a valid capture: it records that there is
// nothing to stop. Repeating a capture with the same reader in state 1 or 2 leaves the state
// alone.
std::uint8_t
Managed_process::capture_child_communication_retirement_authority(const Managed_child_occurrence_token& token,
                                                                  const std::shared_ptr<Process_message_reader>& reader)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return 2;
    // A reader of another occurrence is refused whatever became of this one; the identity is fixed at acceptance.
    if (reader && (reader->peer_instance_id() != token.process_instance_id ||
                   reader->occurrence() != token.occurrence || reader->custody() != record->custody_identity)) {
        log_raw(log_level::error, "Managed-child communication authority identity mismatch.\n");
        return 2;
    }
    const std::lock_guard<std::mutex> lock(record->mutex);
    detail::Managed_child_occurrence_record* const occurrence =
        detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
    if (!occurrence)
        return 2;
    detail::Managed_child_transport_retirement& transport = occurrence->transport;
    if (transport.state == 3 && transport.publication_retired)
        return 1;
    if (transport.state == 0) {
        transport.state = 1;
        transport.reader = reader;
    } else if (transport.state == 3 ? transport.reader || reader : transport.reader != reader) {
        // Retired but not settled: only a capture without any reader confirms it.
        log_raw(log_level::error, "Managed-child communication authority changed for an exact occurrence.\n");
        return 2;
    }
    record->change.notify_all();
    return 0;
}

// Claims the stop for one caller: only state 1 passes and it becomes 2, so a second begin fails
// until a reset puts the state back. The reader handed out may be null, and the outputs stay
// untouched on failure.
bool Managed_process::begin_child_communication_retirement(const Managed_child_occurrence_token& token,
                                                           std::uint64_t release_generation,
                                                           std::uint64_t& begun_generation,
                                                           std::shared_ptr<Process_message_reader>& reader)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return false;
    const std::lock_guard<std::mutex> lock(record->mutex);
    // Generation 0 needs phase 1 with a nonzero attempt. Any other value must match the current
    // generation while attempt is 0, so a caller left over from generation 4 is refused once the
    // record is at 5.
    const bool allowed = release_generation == 0
                             ? record->release.phase == 1 && record->release.attempt != 0
                             : release_attempt_running(*record) && record->release.generation == release_generation;
    if (!allowed)
        return false;
    detail::Managed_child_occurrence_record* const occurrence =
        detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
    if (!occurrence || occurrence->transport.state != 1)
        return false;
    occurrence->transport.state = 2;
    reader = occurrence->transport.reader;
    begun_generation = release_attempt_running(*record) ? record->release.generation : 0;
    return true;
}

// Succeeds from state 2 with the reader that begin handed out, or again in state 3 when no reader
// is given. A second call with the same non-null reader fails, because the first one dropped the
// stored pointer.
bool Managed_process::complete_child_communication_retirement(const Managed_child_occurrence_token& token,
                                                              const std::shared_ptr<Process_message_reader>& reader)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return false;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        if (!occurrence)
            return false;
        detail::Managed_child_transport_retirement& transport = occurrence->transport;
        if (transport.state == 2 && transport.reader == reader) {
            transport.state = 3;
            transport.reader.reset();
        } else if (!(transport.state == 3 && !transport.reader && !reader)) {
            return false;
        }
        record->change.notify_all();
    }
    if (reader) {
        // The record's lock is released before this one is taken, since prepare_process_reader
        // locks peer_readers_mutex first and the record second; nesting them the other way round
        // here could deadlock.
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(peer_readers_mutex);
        const auto found = peer_readers.find(token.process_instance_id);
        // A newer reader may already sit under the same process id, so the entry goes only if it
        // is still the one retired.
        if (found != peer_readers.end() && found->second == reader)
            peer_readers.erase(found);
    }
    return true;
}

void Managed_process::retire_child_communication(const Managed_child_occurrence_token& token,
                                                 std::shared_ptr<Process_message_reader> reader)
{
    if (token.record.expired() || capture_child_communication_retirement_authority(token, reader) != 0)
        return;
    std::uint64_t ticket = 0;
    std::shared_ptr<Process_message_reader> to_stop;
    if (!begin_child_communication_retirement(token, 0, ticket, to_stop))
        return;
    // The copied to_stop keeps the reader alive until the worker is done with it, even after the
    // record lets go of its own pointer.
    const auto body = [this, token, ticket, to_stop] {
        try {
            // Without a reader there is nothing to wait for and the occurrence completes at once.
            // A stop that reports failure must not complete, as state 3 would call a reader
            // retired that may still be running.
            if ((to_stop && !to_stop->stop_and_wait(1.0)) || !complete_child_communication_retirement(token, to_stop))
                reset_child_communication_retirement(token, ticket);
        } catch (...) {
            reset_child_communication_retirement(token, ticket);
            throw;
        }
    };
    try {
        start_owned_lifecycle_worker(body, "managed_child_communication_worker_start", token.process_instance_id,
                                     token.occurrence);
    } catch (...) {
        reset_child_communication_retirement(token, ticket);
    }
}

void Managed_process::reset_child_communication_retirement(const Managed_child_occurrence_token& token,
                                                           std::uint64_t retirement_ticket)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        // State 3 is final and state 0 has no capture to go back to, so neither is touched and no
        // blocker is recorded. The reader pointer is kept, which lets the next begin hand out the
        // same one.
        if (!occurrence || (occurrence->transport.state != 1 && occurrence->transport.state != 2))
            return;
        occurrence->transport.state = 1;
    }
    record->change.notify_all();
    record_release_attempt_blocker(record, retirement_ticket, token.process_instance_id, token.occurrence,
                                   "Managed-child communication retirement remained incomplete");
}

bool Managed_process::capture_replaced_child_communication_authority(
    const std::shared_ptr<Process_message_reader>& reader)
{
    if (!reader || reader->custody() == 0)
        return true;
    std::shared_ptr<Managed_child_custody_record> record;
    {
        const std::lock_guard<std::mutex> lock(custody_mutex);
        const auto found = custody_records.find(reader->custody());
        if (found == custody_records.end())
            return false;
        record = found->second;
    }
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        const detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, reader->peer_instance_id(), reader->occurrence());
        if (!occurrence)
            return false;
        // Checked before the capture, which would refuse a non-null reader in state 3 while the
        // publication is not yet retired.
        if (occurrence->transport.state == 3)
            return true;
    }
    return capture_child_communication_retirement_authority(
               {record, reader->peer_instance_id(), reader->occurrence()}, reader) != 2;
}

bool Managed_process::prepare_process_reader(std::uint64_t process_instance_id, std::uint32_t occurrence, bool replace)
{
    const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(peer_readers_mutex);
    const auto existing = peer_readers.find(process_instance_id);
    if (existing != peer_readers.end()) {
        if (!replace)
            return false;
        if (existing->second) {
            if (!capture_replaced_child_communication_authority(existing->second))
                return false;
            existing->second->stop_and_wait(1.0);
        }
        peer_readers.erase(existing);
    }
    auto progress = std::make_shared<Process_message_reader::Delivery_progress>();
    // Stays 0 unless this exact occurrence is the active one and its record is alive. A reader
    // with custody 0 is later replaced without any capture.
    std::uint64_t custody = 0;
    {
        const std::lock_guard<std::mutex> custody_lock(custody_mutex);
        const auto active = active_occurrences.find(process_instance_id);
        if (active != active_occurrences.end() && active->second.occurrence == occurrence) {
            if (const auto record = active->second.record.lock())
                custody = record->custody_identity;
        }
    }
    // The reader begins both reading sessions before its constructor returns.
    peer_readers.emplace(process_instance_id, std::make_shared<Process_message_reader>(
                                                  process_instance_id, std::move(progress), occurrence, custody));
    return true;
}

} // namespace corvix
