// Until native processes are ended and their transport retired by the
// release, a release completes only a custody whose occurrences are all
// finished; one that still owns a child process stays releasing, with its
// attempt stopped.

#include <corvix/detail/log.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

#include <algorithm>

namespace corvix {
namespace {

using detail::Managed_child_custody_record;

void wake_readiness_waiters()
{
    if (auto* const coordinator = dynamic_cast<detail::Name_table_coordinator*>(s_coord))
        coordinator->wake_publication_waiters();
}

bool attempt_current(const Managed_child_custody_record& record, std::uint64_t generation)
{
    return generation != 0 && record.release.generation == generation && record.release.phase == 1 &&
           record.release.attempt == 0;
}

} // namespace

void Managed_process::request_child_custody_release(const std::shared_ptr<Managed_child_custody_record>& record)
{
    if (!record)
        return;
    std::uint64_t generation = 0;
    bool was_requested;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_release_state& release = record->release;
        if (release.phase == 0) {
            release.generation = 1;
            release.attempt = 0;
            release.phase = 1;
            generation = 1;
        } else if (release.phase == 1 && release.attempt == 2) {
            release.generation = detail::advance_change_generation(release.generation);
            release.attempt = 0;
            generation = release.generation;
        }
        was_requested = record->release_requested.exchange(true, std::memory_order_acq_rel);
        record->change.notify_all();
    }
    if (!was_requested)
        wake_readiness_waiters();
    if (generation == 0)
        return;
    std::uint64_t piid = 0;
    std::uint32_t occurrence = 0;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (!record->occurrences.empty()) {
            piid = record->occurrences.front().process_instance_id;
            occurrence = record->occurrences.front().occurrence;
        }
    }
    const auto attempt = [this, record, generation] {
        std::unique_lock<std::mutex> lock(record->mutex);
        // No release step runs while a launch attempt is unsettled.
        record->change.changed.wait(lock, [&record] {
            return std::none_of(record->occurrences.begin(), record->occurrences.end(),
                                [](const auto& occurrence) { return occurrence.setup == 0; });
        });
        if (!attempt_current(*record, generation))
            return;
        const bool complete = std::all_of(record->occurrences.begin(), record->occurrences.end(),
                                          [](const auto& occurrence) { return detail::occurrence_finished(occurrence); });
        if (complete)
            record->release.phase = 2;
        else
            record->release.attempt = 2;
        lock.unlock();
        record->change.notify_all();
        if (complete)
            retire_child_custody_if_complete(record);
    };
    try {
        start_owned_lifecycle_worker(attempt, "managed_child_release_worker_start", piid, occurrence);
    } catch (const std::exception& failure) {
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            if (!attempt_current(*record, generation))
                return;
            record->release.attempt = 2;
            record->failure = {11, occurrence, 0, failure.what()};
        }
        record->change.notify_all();
        Log_stream(log_level::warning) << "Managed-child release attempt failed: custody=" << record->custody_identity
                                       << " generation=" << generation << " process_instance_id=" << piid
                                       << " occurrence=" << occurrence << " kind=11 native_error=0 message='"
                                       << failure.what() << "'\n";
    }
}

void Managed_process::record_release_attempt_blocker(const std::shared_ptr<Managed_child_custody_record>& record,
                                                     std::uint64_t generation, std::uint64_t process_instance_id,
                                                     std::uint32_t occurrence, const char* message)
{
    if (!record)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (!attempt_current(*record, generation))
            return;
        record->release.attempt = 1;
        record->failure = {12, occurrence, 0, message};
    }
    record->change.notify_all();
    Log_stream(log_level::warning) << "Managed-child release attempt blocked: custody=" << record->custody_identity
                                   << " generation=" << generation << " process_instance_id=" << process_instance_id
                                   << " occurrence=" << occurrence << " message='" << message << "'\n";
}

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
        std::scoped_lock lock(custody_mutex, launch_recipes_mutex);
        const auto found = custody_records.find(record->custody_identity);
        if (found == custody_records.end() || found->second != record)
            return;
        std::erase_if(launch_recipes, [&record](const auto& entry) { return entry.second.custody == record; });
        std::erase_if(active_occurrences,
                      [&record](const auto& entry) { return entry.second.record.lock() == record; });
        custody_records.erase(found);
    }
    custody_changed.notify_all();
}

} // namespace corvix
