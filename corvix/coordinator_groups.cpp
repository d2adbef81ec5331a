/*
 * Keeps the named process groups and a reverse index from each process to the groups it belongs
 * to, both under m_groups_lock. A group is filled, indexed and then published under its name, and
 * a failed publication is rolled back. When a process leaves, the barrier completions this causes
 * are collected under the lock and sent in a second step. The two standard groups, for all and for
 * external processes, have their own functions for joining and leaving.
 */
#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/branching.h>

#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvix {

std::uint64_t Coordinator::make_process_group(const std::string& name,
                                              const std::unordered_set<std::uint64_t>& members)
{
    // Held until the group is published or rolled back, so other users of m_groups see no
    // half-made group. The publication called below must therefore not take this lock.
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    // A name in use returns 0 and leaves the existing group and its members as they are.
    if (m_groups.contains(name))
        return 0;
    // Builds the group inside its map node, without a copy or move. The reference stays valid
    // while other groups come and go.
    Process_group& group =
        m_groups.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple())
            .first->second;
    // Members are set before publication, so that whoever finds the group by name finds it filled.
    group.set(members);
    const std::uint64_t group_id = group.instance_id();
    for (const std::uint64_t member : members)
        m_groups_of_process[member].insert(group_id);
    if (publish_process_group(group, name))
        return group_id;
    // Undoes the index first, then destroys the group, so no process keeps the id of a group that
    // has gone.
    for (const std::uint64_t member : members)
        forget_membership_unlocked(member, group_id);
    m_groups.erase(name);
    return 0;
}

// The caller holds m_groups_lock. A process left without groups loses its entry, so the index does
// not grow with empty sets; an unknown process changes nothing.
void Coordinator::forget_membership_unlocked(std::uint64_t process_iid, std::uint64_t group_iid)
{
    const auto entry = m_groups_of_process.find(process_iid);
    if (entry == m_groups_of_process.end())
        return;
    entry->second.erase(group_iid);
    if (entry->second.empty())
        m_groups_of_process.erase(entry);
}

bool Coordinator::publish_process_group(Process_group& group, const std::string& name)
{
    const std::uint64_t type_id = group.resolved_type_id();
    // The waiters of the name are answered here; the handler of this thread keeps its own answers.
    const detail::Deferred_reply_scope scope;
    // Success means getting the group's own id back; any other value is a failed publication.
    if (publish_transceiver(type_id, group.instance_id(), name) != group.instance_id())
        return false;
    if (s_tl_common_function_iid != 0) {
        // Copies the waiting processes and clears the thread's deferred state before the first
        // answer goes out, so the same waiters are not answered again from that state.
        const std::vector<std::uint64_t> waiting(s_tl_additional_piids,
                                                 s_tl_additional_piids + s_tl_additional_piids_size);
        const std::uint64_t common_function_iid = s_tl_common_function_iid;
        s_tl_common_function_iid = 0;
        s_tl_additional_piids_size = 0;
        for (const std::uint64_t process : waiting)
            detail::complete_rpc_response(group.instance_id(), process, common_function_iid, instance_id());
    }
    // Reached only after a successful publication, so a group that is rolled back is not marked as
    // published.
    group.note_published();
    return true;
}

// The caller holds m_groups_lock. Results carry the group's name and not a pointer, because the
// group may be destroyed before they are sent. If a process is in two groups and its drop
// completes a barrier in just one, the result has one entry.
std::vector<Coordinator::Pending_completion>
Coordinator::collect_pending_barrier_completions_unlocked(std::uint64_t process_iid, bool remove_from_groups,
                                                          Barrier_scope scope)
{
    std::vector<Pending_completion> pending;
    pending.reserve(m_groups.size());
    for (auto& [name, group] : m_groups) {
        std::vector<Process_group::Barrier_completion> completions;
        group.drop_from_inflight_barriers(process_iid, completions, scope);
        if (!completions.empty())
            pending.push_back(Pending_completion{name, std::move(completions)});
        // Follows the barrier drop, so the group handles its running barriers while the process is
        // still a member.
        if (remove_from_groups)
            group.remove_member(process_iid);
    }
    if (remove_from_groups)
        m_groups_of_process.erase(process_iid);
    return pending;
}

// Takes m_groups_lock itself, so the caller must have released it. A group that has vanished since
// the collection is skipped, and without a process object nothing is sent.
void Coordinator::emit_pending_barrier_completions(const std::vector<Pending_completion>& pending)
{
    if (pending.empty() || !s_mproc)
        return;
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    for (const Pending_completion& completion : pending) {
        const auto group = m_groups.find(completion.group_name);
        if (group != m_groups.end())
            group->second.emit_barrier_completions(completion.completions);
    }
}

void Coordinator::drop_from_barriers(std::uint64_t process_iid, bool remove_from_groups, Barrier_scope scope)
{
    std::vector<Pending_completion> pending;
    {
        // The scope ends before the sending step, which locks the same non-recursive mutex and
        // would otherwise deadlock.
        const std::lock_guard<std::mutex> lock(m_groups_lock);
        pending = collect_pending_barrier_completions_unlocked(process_iid, remove_from_groups, scope);
    }
    emit_pending_barrier_completions(pending);
}

bool Coordinator::group_has_non_external_peer(const std::string& group_name, std::uint64_t own)
{
    // Works on a copy of the members, so m_groups_lock is free while each one is checked. A group
    // that does not exist has no peers.
    const std::optional<std::unordered_set<std::uint64_t>> members = process_group_members(group_name);
    if (!members)
        return false;
    for (const std::uint64_t member : *members)
        if (member != own && !is_admitted_external_process(member))
            return true;
    return false;
}

std::vector<std::uint64_t> Coordinator::barrier_laggards(const std::string& group_name,
                                                         const std::string& barrier_name)
{
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    const auto group = m_groups.find(group_name);
    // An unknown group yields an empty list, which the caller cannot tell from a barrier with no
    // laggards.
    if (group == m_groups.end())
        return {};
    return group->second.barrier_laggards(barrier_name);
}

// An absent value means there is no such group, while an empty set means a group without members.
// The set is a copy and may be out of date once the lock is released.
std::optional<std::unordered_set<std::uint64_t>> Coordinator::process_group_members(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    const auto group = m_groups.find(name);
    if (group == m_groups.end())
        return std::nullopt;
    return group->second.members();
}

std::unordered_set<std::uint64_t> Coordinator::groups_of_process(std::uint64_t process_iid)
{
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    const auto entry = m_groups_of_process.find(process_iid);
    return entry == m_groups_of_process.end() ? std::unordered_set<std::uint64_t>{} : entry->second;
}

void Coordinator::destroy_process_groups()
{
    // Declared outside the locked scope, so the swapped-out groups are destroyed after the lock is
    // released. Their destructors withdraw published names, which should not happen under
    // m_groups_lock here.
    std::map<std::string, Process_group> groups;
    {
        const std::lock_guard<std::mutex> lock(m_groups_lock);
        m_groups_of_process.clear();
        groups.swap(m_groups);
    }
}

void Coordinator::add_to_standard_groups(std::uint64_t process_iid)
{
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    add_to_standard_groups_unlocked(process_iid);
}

// The caller holds m_groups_lock. A standard group that does not exist is skipped and not created.
void Coordinator::add_to_standard_groups_unlocked(std::uint64_t process_iid)
{
    for (const char* const name : {all_processes_group_name, external_processes_group_name}) {
        const auto group = m_groups.find(name);
        if (group == m_groups.end())
            continue;
        group->second.add_member(process_iid);
        m_groups_of_process[process_iid].insert(group->second.instance_id());
    }
}

namespace {

// One change of an external admission to a standard group, kept so that the whole admission can be undone.
struct Group_update {
    std::string group_name;
    std::uint64_t group_iid = 0;
    // The processes whose index entries must be removed if the group was created by this
    // admission.
    std::unordered_set<std::uint64_t> added_members;
    // Decides the rollback: a created group is erased, while an existing one just loses the new
    // process.
    bool created = false;
};

} // namespace

// Admits a process to both standard groups or to neither, creating a group that is missing. The
// lock is held throughout, so other users of the groups do not see a partial admission.
bool Coordinator::add_external_process_to_standard_groups(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    std::vector<Group_update> updates;
    const auto make_sure_of = [&](const char* name, const std::unordered_set<std::uint64_t>& members) {
        const auto existing = m_groups.find(name);
        if (existing != m_groups.end()) {
            existing->second.add_member(process_instance_id);
            m_groups_of_process[process_instance_id].insert(existing->second.instance_id());
            // An existing group is already published, so joining it cannot fail here.
            updates.push_back({name, existing->second.instance_id(), {process_instance_id}, false});
            return true;
        }
        Process_group& group =
            m_groups.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple())
                .first->second;
        group.set(members);
        for (const std::uint64_t member : members)
            m_groups_of_process[member].insert(group.instance_id());
        // Recorded before publication, so that a group whose publication fails is also rolled
        // back.
        updates.push_back({name, group.instance_id(), members, true});
        return publish_process_group(group, name);
    };
    // The second group is not tried if the first fails. A new group of all processes starts with
    // this process and the newcomer, a new external group with the newcomer alone.
    if (make_sure_of(all_processes_group_name, {process_id_of(s_mproc_id), process_instance_id}) &&
        make_sure_of(external_processes_group_name, {process_instance_id}))
        return true;
    // Undoes the latest step first. If the group of all processes existed but publishing a new
    // external group failed, the external group is erased first and then the process is taken out
    // of the other.
    for (auto update = updates.rbegin(); update != updates.rend(); ++update) {
        const auto group = m_groups.find(update->group_name);
        if (group == m_groups.end())
            continue;
        if (update->created) {
            for (const std::uint64_t member : update->added_members)
                forget_membership_unlocked(member, update->group_iid);
            // A published group withdraws its name as it is destroyed.
            m_groups.erase(group);
        } else {
            group->second.remove_member(process_instance_id);
            forget_membership_unlocked(process_instance_id, update->group_iid);
        }
    }
    return false;
}

void Coordinator::make_missing_standard_groups()
{
    // A name in use refuses the group, which leaves the one there.
    make_process_group(all_processes_group_name, {s_mproc_id});
    make_process_group(external_processes_group_name, {});
}

void Coordinator::remove_from_standard_groups(std::uint64_t process_iid)
{
    const std::lock_guard<std::mutex> lock(m_groups_lock);
    for (const char* const name : {all_processes_group_name, external_processes_group_name}) {
        const auto group = m_groups.find(name);
        if (group != m_groups.end())
            group->second.remove_member(process_iid);
    }
    // Removes the whole index entry, so groups_of_process() then returns an empty set for this
    // process.
    m_groups_of_process.erase(process_iid);
}

} // namespace corvix
