/*
 * Admits a process from outside in exchange for the token of its invitation. A claim is checked
 * against the message being handled and against the invitation record; then the process enters the
 * registry, its per-index flags are reset and it joins the standard groups, and once all this has
 * succeeded the invitation goes. The claim holds the teardown admission mutex and then the
 * invitation lock throughout, and the registry and initialization locks are taken inside them, one
 * after the other. Admitted ids stay in m_external_processes, from which the coordinator's
 * teardown marks them as draining.
 */
#include <corvix/detail/process/name_table_coordinator.h>

#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/external_attach_token.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <chrono>

namespace corvix::detail {
namespace {

// The reader the invitation prepared is still the one for this process.
bool invited_reader_present(std::uint64_t process_instance_id, std::uint32_t occurrence)
{
    Managed_process& process = *s_mproc;
    const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(process.peer_readers_mutex);
    const auto found = process.peer_readers.find(process_instance_id);
    // The map can hold an id with an empty pointer, so the pointer is tested before it is
    // followed.
    return found != process.peer_readers.end() && found->second &&
           found->second->occurrence() == occurrence && found->second->custody() == 0;
}

bool launch_recipe_exists(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(s_mproc->launch_recipes_mutex);
    return s_mproc->launch_recipes.contains(process_instance_id);
}

} // namespace

// Enters the id only when no publication, join branch, launch recipe or running initialization
// uses it. Both entries are made under one registry lock, so no other holder of that lock sees one
// without the other.
bool Name_table_coordinator::admit_external_process(std::uint64_t process_instance_id,
                                                    std::uint32_t occurrence)
{
    {
        const std::lock_guard<std::mutex> lock(m_registry_lock);
        if (m_publications.contains(process_instance_id) ||
            m_join_branch_of_process.contains(process_instance_id))
            return false;
        // This map is keyed by branch, so the process id has to be searched for among the values.
        for (const auto& joined : m_joined_by_branch)
            if (joined.second == process_instance_id)
                return false;
        // Takes launch_recipes_mutex inside the registry lock; code that needs both must keep this
        // order.
        if (launch_recipe_exists(process_instance_id))
            return false;
        // The subscript alone creates an empty entry, which makes a second admission of the same
        // id fail at the first check above.
        m_publications[process_instance_id];
        m_external_processes[process_instance_id] = occurrence;
    }
    // Looked up only after the registry lock is released, so the two locks are not nested here; an
    // id found initializing has its fresh entries taken back.
    bool initializing = false;
    {
        const std::lock_guard<std::mutex> lock(m_initialization_lock);
        initializing = m_initializing_processes.contains(process_instance_id);
    }
    if (!initializing)
        return true;
    forget_external_process(process_instance_id);
    return false;
}

void Name_table_coordinator::forget_external_process(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    m_external_processes.erase(process_instance_id);
    m_publications.erase(process_instance_id);
}

bool Name_table_coordinator::is_admitted_external_process(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    return m_external_processes.contains(process_instance_id);
}

void Name_table_coordinator::mark_external_processes_draining()
{
    bool marked = false;
    {
        const std::lock_guard<std::mutex> lock(m_registry_lock);
        for (const auto& admitted : m_external_processes) {
            const std::uint64_t index = process_index_of(admitted.first);
            // The flag arrays have 128 places, so 127 is the last valid index; 0 is refused as
            // well.
            if (index >= 1 && index <= 127) {
                set_draining(index, true);
                marked = true;
            }
        }
    }
    if (marked)
        note_draining_state_change();
}

bool Name_table_coordinator::claim_external_process_invitation(std::uint64_t process_instance_id,
                                                               const std::string& token)
{
    using Record = External_process_invitation_record;
    const std::uint64_t index = process_index_of(process_instance_id);
    if (index < 1 || index > 127 || process_id_of(process_instance_id) != process_instance_id)
        return false;
    if (token.empty() || m_invitations_closing.load(std::memory_order_acquire))
        return false;
    // A process claims only for itself.
    const Message_prefix* const request = s_tl_current_message;
    if (!request || process_id_of(request->sender_instance_id) != process_instance_id)
        return false;
    // finalize_impl() closes admission under this same mutex, so a teardown either waits for this
    // claim to end or is seen by the check of s_teardown_admission_closed further down.
    const std::lock_guard<std::mutex> admission(s_teardown_admission_mutex);
    const std::lock_guard<std::mutex> lock(m_invitation_lock);
    const auto found = m_invitations.find(process_instance_id);
    if (found == m_invitations.end())
        return false;
    Record& record = found->second;
    // A mismatch here leaves the record untouched, so the invitation can still be claimed.
    if (request->reader_custody_identity != 0 || request->reader_occurrence != record.occurrence)
        return false;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (record.state != Record::open)
        return false;
    // A deadline equal to now has passed: with both at 500, the record is revoked and its new
    // deadline is 2,000,000,500.
    if (record.deadline <= now) {
        record.state = Record::revoked;
        record.deadline = now + invitation_revocation_grace_ns;
        m_invitation_condition.notify_all();
        return false;
    }
    // A guessed token gets no second try.
    if (!external_attach_tokens_equal(record.token, token)) {
        record.state = Record::revoked;
        // Without any grace: the woken clean-up loop finds a revoked record whose deadline is not
        // ahead and expires it at once.
        record.deadline = now;
        m_invitation_condition.notify_all();
        return false;
    }
    if (s_teardown_admission_closed.load(std::memory_order_acquire) || !s_mproc)
        return false;
    if (!invited_reader_present(process_instance_id, record.occurrence) ||
        !admit_external_process(process_instance_id, record.occurrence))
        return false;
    // The flags belong to the process index, not to the whole id, so they are reset before the
    // process joins the groups.
    set_in_collective_shutdown(index, false);
    set_draining(index, false);
    note_draining_state_change();
    if (!add_external_process_to_standard_groups(process_instance_id)) {
        // Without this the leftover entry would make a repeated claim fail as a duplicate; the
        // record itself is still open.
        forget_external_process(process_instance_id);
        return false;
    }
    // Ends the life of `record`, which refers into this entry.
    m_invitations.erase(found);
    m_invitation_condition.notify_all();
    return true;
}

} // namespace corvix::detail
