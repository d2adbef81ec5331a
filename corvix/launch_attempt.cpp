#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvix::detail {
namespace {

constexpr const char* not_owned = "Managed-child POSIX reap reservation is not owned";
constexpr const char* lookup_failed = "Managed-child exact occurrence lookup failed";
constexpr const char* not_absent = "Managed-child native authority was not absent";

bool native_absent(const Managed_child_occurrence_record& occurrence)
{
    return occurrence.native == 0 && occurrence.pid < 0 && !occurrence.start_stamp_valid &&
           occurrence.start_stamp == 0 && !occurrence.wait_status_known && occurrence.wait_status == 0;
}

void close_descriptor(int& fd) noexcept
{
    if (fd != -1)
        ::close(fd);
    fd = -1;
}

} // namespace

bool Managed_child_setup_settlement::settle() noexcept
{
    if (!record)
        return false;
    bool native = false;
    try {
        const std::shared_ptr<Managed_child_custody_record> held = std::move(record);
        record.reset();
        {
            const std::lock_guard<std::mutex> lock(held->mutex);
            Managed_child_occurrence_record* const found = find_occurrence_locked(*held, piid, occurrence);
            if (!found)
                return false;
            native = found->native != 0;
            if (found->setup == 0)
                found->setup = native ? 2 : 1;
        }
        held->change.notify_all();
    } catch (...) {
        return false;
    }
    return native;
}

Managed_child_launch_attempt::Managed_child_launch_attempt(Managed_process* process_,
                                                           std::shared_ptr<Managed_child_custody_record> record_,
                                                           std::uint64_t piid_, std::uint32_t occurrence_)
    : settlement{record_, piid_, occurrence_}, process(process_), record(std::move(record_)), piid(piid_),
      occurrence(occurrence_)
{
}

Managed_child_launch_attempt::~Managed_child_launch_attempt()
{
    end();
}

Managed_child_launch_attempt::Managed_child_launch_attempt(Managed_child_launch_attempt&& other) noexcept
{
    *this = std::move(other);
}

Managed_child_launch_attempt& Managed_child_launch_attempt::operator=(Managed_child_launch_attempt&& other) noexcept
{
    if (this == &other)
        return *this;
    end();
    settlement = std::move(other.settlement);
    other.settlement.record.reset();
    process = std::exchange(other.process, nullptr);
    record = std::move(other.record);
    other.record.reset();
    piid = other.piid;
    occurrence = other.occurrence;
    reader_state = std::exchange(other.reader_state, 0);
    initialization_state = std::exchange(other.initialization_state, 0);
    coordinator = std::exchange(other.coordinator, nullptr);
    reap_state = std::exchange(other.reap_state, 0);
    reap_slot_id = std::exchange(other.reap_slot_id, 0);
    lifeline_read = std::exchange(other.lifeline_read, -1);
    lifeline_write = std::exchange(other.lifeline_write, -1);
    return *this;
}

void Managed_child_launch_attempt::end() noexcept
{
    rollback_posix_reap_reservation();
    close_descriptor(lifeline_read);
    close_descriptor(lifeline_write);
    rollback_initialization();
    rollback_reader();
    record.reset();
    settlement.settle();
    settlement.record.reset();
}

void Managed_child_launch_attempt::reserve_posix_reap_slot()
{
    if (!process || !record || reap_state != 0)
        throw std::runtime_error("Managed-child POSIX reap reservation is not available");
    const std::lock_guard<std::mutex> lock(process->spawned_children_mutex);
    const std::uint64_t id = process->next_reap_slot_id++;
    process->spawned_child_reap_slots.push_back({id, 0, 0, false, {record, piid, occurrence}});
    reap_state = 1;
    reap_slot_id = id;
}

void Managed_child_launch_attempt::cancel_posix_native_handoff()
{
    if (!process || !record || reap_state != 1 || reap_slot_id == 0)
        throw std::runtime_error(not_owned);
    {
        const std::lock_guard<std::mutex> reap(process->spawned_children_mutex);
        const std::lock_guard<std::mutex> lock(record->mutex);
        Managed_child_occurrence_record* const found = find_occurrence_locked(*record, piid, occurrence);
        if (!found)
            throw std::runtime_error(lookup_failed);
        if (!native_absent(*found))
            throw std::runtime_error(not_absent);
        std::erase_if(process->spawned_child_reap_slots,
                      [this](const auto& slot) { return slot.slot_id == reap_slot_id; });
        reap_state = 0;
        reap_slot_id = 0;
    }
    record->change.notify_all();
}

unsigned Managed_child_launch_attempt::commit_posix_native_handoff(int pid, bool exited, bool status_known,
                                                                   int wait_status)
{
    if (!process || !record || reap_state != 1 || reap_slot_id == 0)
        throw std::runtime_error(not_owned);
    if (pid <= 0)
        throw std::runtime_error("Managed-child POSIX native identity is invalid");
    std::uint64_t stamp = 0;
    bool stamp_valid = false;
    if (!exited) {
        int error = 0;
        stamp_valid = read_process_start_stamp(pid, &stamp, &error);
        if (!stamp_valid)
            stamp = 0;
    }
    unsigned result = 0;
    {
        const std::lock_guard<std::mutex> reap(process->spawned_children_mutex);
        const std::lock_guard<std::mutex> lock(record->mutex);
        Managed_child_occurrence_record* const found = find_occurrence_locked(*record, piid, occurrence);
        if (!found)
            throw std::runtime_error(lookup_failed);
        auto& slots = process->spawned_child_reap_slots;
        auto slot = std::find_if(slots.begin(), slots.end(),
                                 [this](const auto& entry) { return entry.slot_id == reap_slot_id; });
        if (slot == slots.end()) {
            slot = std::find_if(slots.begin(), slots.end(), [this](const auto& entry) {
                return entry.token.record.lock() == record && entry.token.process_instance_id == piid &&
                       entry.token.occurrence == occurrence;
            });
            if (slot == slots.end())
                throw std::runtime_error("Managed-child POSIX reap reservation reconstruction failed");
            result |= 1u;
        }
        if (!native_absent(*found))
            throw std::runtime_error(not_absent);
        if (exited) {
            found->native = 2;
            found->pid = pid;
            found->wait_status = wait_status;
            found->wait_status_known = status_known;
            slots.erase(slot);
            reap_state = 0;
            reap_slot_id = 0;
            if (status_known)
                result |= 1u << 8;
        } else {
            slot->pid = pid;
            slot->start_stamp = stamp;
            slot->start_stamp_valid = stamp_valid;
            if (!native_absent(*found))
                throw std::runtime_error("Managed-child native authority commit failed");
            found->native = 1;
            found->pid = pid;
            found->start_stamp = stamp;
            found->start_stamp_valid = stamp_valid;
            reap_state = 2;
        }
    }
    record->change.notify_all();
    return result;
}

bool Managed_child_launch_attempt::acquire_initialization_reservation(Name_table_coordinator* coordinator_)
{
    if (!process || !record || initialization_state != 0)
        return false;
    if (coordinator_)
        coordinator_->reserve_initialization(piid);
    bool found = false;
    try {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (Managed_child_occurrence_record* const entry = find_occurrence_locked(*record, piid, occurrence)) {
            entry->initialization_reserved = true;
            found = true;
        }
    } catch (...) {
        if (coordinator_)
            coordinator_->mark_initialization_complete(piid);
        throw;
    }
    if (!found) {
        if (coordinator_)
            coordinator_->mark_initialization_complete(piid);
        return false;
    }
    initialization_state = 1;
    coordinator = coordinator_;
    record->change.notify_all();
    return true;
}

bool Managed_child_launch_attempt::create_lifeline(int* error)
{
    if (lifeline_read != -1 || lifeline_write != -1)
        return false;
    int read_end = -1;
    int write_end = -1;
    if (!process_lifetime_detail::create_lifeline_pipe(read_end, write_end, error))
        return false;
    lifeline_read = read_end;
    lifeline_write = write_end;
    return true;
}

void Managed_child_launch_attempt::close_lifeline_read_endpoint()
{
    close_descriptor(lifeline_read);
}

bool Managed_child_launch_attempt::transfer_lifeline_write()
{
    if (!process || !record || lifeline_write == -1)
        return false;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        const Managed_child_occurrence_record* const found = find_occurrence_locked(*record, piid, occurrence);
        if (found && found->native != 2) {
            const std::lock_guard<std::mutex> lifelines(process->lifelines_mutex);
            if (!process->lifelines.try_emplace({record->custody_identity, piid, occurrence}, lifeline_write).second)
                throw std::logic_error("An exact managed-child occurrence already owns its lifeline");
            lifeline_write = -1;
            return true;
        }
    }
    close_descriptor(lifeline_write);
    return false;
}

void Managed_child_launch_attempt::rollback_posix_reap_reservation() noexcept
{
    if (reap_state != 1 || !process || reap_slot_id == 0)
        return;
    const std::uint64_t id = reap_slot_id;
    reap_state = 0;
    reap_slot_id = 0;
    try {
        const std::lock_guard<std::mutex> lock(process->spawned_children_mutex);
        std::erase_if(process->spawned_child_reap_slots, [id](const auto& slot) { return slot.slot_id == id; });
    } catch (...) {
    }
}

void Managed_child_launch_attempt::rollback_initialization() noexcept
{
    if (initialization_state != 1)
        return;
    initialization_state = 0;
    try {
        if (coordinator)
            coordinator->mark_initialization_complete(piid);
    } catch (...) {
    }
    try {
        if (process)
            process->note_child_initialization_complete({record, piid, occurrence});
    } catch (...) {
    }
    coordinator = nullptr;
}

void Managed_child_launch_attempt::rollback_reader() noexcept
{
    if (reader_state != 1 || !process)
        return;
    reader_state = 0;
    Managed_process* const owner = process;
    const std::uint64_t id = piid;
    if (tl_is_req_thread) {
        try {
            // The occurrence settles once the reader is gone, after the running handler returned.
            auto shared = std::make_shared<Managed_child_setup_settlement>(std::move(settlement));
            settlement.record.reset();
            owner->run_after_current_handler([owner, id, shared] {
                try {
                    owner->remove_process_reader(id, 1.0);
                } catch (...) {
                }
                shared->settle();
            });
            return;
        } catch (...) {
        }
    }
    try {
        owner->remove_process_reader(id, 1.0);
    } catch (...) {
    }
}

} // namespace corvix::detail

namespace corvix {

void Managed_process::reap_finished_children()
{
    const std::lock_guard<std::mutex> lock(spawned_children_mutex);
    std::erase_if(spawned_child_reap_slots, [this](const Spawned_child_reap_slot& slot) {
        if (slot.pid < 1)
            return false;
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(slot.pid, &status, WNOHANG);
        } while (waited == -1 && errno == EINTR);
        if (waited == slot.pid) {
            note_child_os_exit(slot.token, status, true);
            return true;
        }
        if (waited > 0)
            return true;
        if (waited == 0 || errno != ECHILD)
            return false;
        const std::lock_guard<std::mutex> family(detail::native_process_family_mutex());
        note_child_os_exit(slot.token, 0, false);
        return true;
    });
}

} // namespace corvix
