/*
 * Keeps the members of a process group and runs named barriers for them over RPC. The first caller
 * of a name opens a cycle with the current members pending; callers that leave others pending get
 * a deferred reply, and the one that empties the set has the others released. When a process
 * leaves, drop_from_inflight_barriers takes it out of open cycles and collects those completed by
 * that, for emit_barrier_completions to answer. Where both locks are held, the group lock is taken
 * before the barrier's.
 */
#include <corvix/detail/process/process_group.h>

#include <corvix/detail/coordinator.h>
#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <stdexcept>
#include <string_view>

namespace corvix {
namespace {

// The last arrival gets this position as its barrier result; waiters released by a departure are
// sent it in their completion.
std::uint64_t flush_target()
{
    return s_mproc->reply_ring->published_head();
}

// Members the coordinator no longer expects when a cycle opens.
void exclude_departing_members(std::unordered_set<std::uint64_t>& pending, const std::string& barrier_name)
{
    const Coordinator* const coordinator = s_coord;
    if (!coordinator)
        return;
    const bool internal = is_internal_barrier_name(barrier_name);
    std::erase_if(pending, [&](std::uint64_t member) {
        const std::uint64_t index = process_index_of(member);
        if (index < 1 || index > 127)
            return false;
        // A draining member is left out of barriers of both kinds. One in collective shutdown is
        // left out of user barriers only, so internal barriers still wait for it.
        return coordinator->draining(index) || (!internal && coordinator->in_collective_shutdown(index));
    });
}

} // namespace

bool is_internal_barrier_name(const std::string& barrier_name)
{
    constexpr std::string_view phase_prefix = "_corvix_processing_phase/";
    constexpr std::string_view internal_prefix = "_corvix_";
    std::string_view rest = barrier_name;
    // The phase prefix itself begins with the internal one, so it is cut first:
    // "_corvix_processing_phase/x" is not internal, "_corvix_processing_phase/_corvix_x" is.
    if (rest.starts_with(phase_prefix))
        rest.remove_prefix(phase_prefix.size());
    return rest.starts_with(internal_prefix);
}

Process_group::Process_group()
{
    construct("", make_service_instance_id());
    m_barrier_export = export_rpc_impl<process_group_rpc::barrier>();
}

Process_group::~Process_group()
{
    m_barrier_export();
    // A barrier call still running reads the members destroyed next.
    destroy();
}

void Process_group::set(const std::unordered_set<std::uint64_t>& members)
{
    const std::lock_guard<std::mutex> lock(m_group_lock);
    // Open cycles keep the pending set they copied at their start; the new members count from the
    // next cycle on.
    m_member_ids = members;
}

void Process_group::add_member(std::uint64_t process_iid)
{
    const std::lock_guard<std::mutex> lock(m_group_lock);
    m_member_ids.insert(process_iid);
}

void Process_group::remove_member(std::uint64_t process_iid)
{
    const std::lock_guard<std::mutex> lock(m_group_lock);
    // Open cycles still wait for the process until drop_from_inflight_barriers takes it out.
    m_member_ids.erase(process_iid);
}

std::unordered_set<std::uint64_t> Process_group::members()
{
    const std::lock_guard<std::mutex> lock(m_group_lock);
    return m_member_ids;
}

std::uint64_t Process_group::barrier(const std::string& barrier_name, std::int32_t mode)
{
    // The caller is the sender of the message this thread is handling, so this must run within a
    // message handler.
    const std::uint64_t caller = s_tl_current_message->sender_instance_id;
    std::unique_lock<std::mutex> group_lock(m_group_lock);
    if (!m_member_ids.contains(caller))
        throw std::logic_error("The caller is not a member of the process group.");
    std::shared_ptr<Barrier>& entry = m_barriers[barrier_name];
    if (!entry)
        entry = std::make_shared<Barrier>();
    // This own reference keeps the cycle alive if another thread erases the map entry.
    const std::shared_ptr<Barrier> cycle = entry;
    std::unique_lock<std::mutex> barrier_lock(cycle->lock);
    // Nobody pending means a new cycle, also in an entry whose last cycle finished but is not
    // erased yet. With members 1, 2 and 3 and 3 draining, pending starts as 1 and 2; the arrival
    // of 1 is deferred, and that of 2 completes the cycle.
    if (cycle->pending.empty()) {
        cycle->pending = m_member_ids;
        cycle->arrived.clear();
        cycle->mode = mode;
        cycle->common_function_iid = make_instance_id();
        exclude_departing_members(cycle->pending, barrier_name);
    } else if (cycle->mode != mode) {
        throw std::logic_error("Barrier mode mismatch for barrier '" + barrier_name +
                               "'. All participants must use the same barrier mode.");
    }
    group_lock.unlock();
    cycle->arrived.insert(caller);
    cycle->pending.erase(caller);
    if (!cycle->pending.empty()) {
        // Written under the barrier's lock, so no completion can overtake it on the reply ring.
        defer_rpc_reply(cycle->common_function_iid);
        return 0;
    }
    std::vector<std::uint64_t> others;
    others.reserve(cycle->arrived.size());
    // The caller is left out because it gets its answer from the return value.
    for (const std::uint64_t member : cycle->arrived)
        if (member != caller)
            others.push_back(member);
    const std::uint64_t common_function_iid = cycle->common_function_iid;
    detail::set_deferred_reply_waiters(common_function_iid, others);
    // Released before the group lock is taken again: waiting for that one while holding this one
    // would reverse the lock order and could deadlock with drop_from_inflight_barriers.
    barrier_lock.unlock();
    group_lock.lock();
    const auto found = m_barriers.find(barrier_name);
    // While no lock was held, a new cycle may have started in the same entry. It has another id,
    // and erasing it would strand its callers.
    if (found != m_barriers.end() && found->second == cycle &&
        cycle->common_function_iid == common_function_iid)
        m_barriers.erase(found);
    return flush_target();
}

void Process_group::drop_from_inflight_barriers(std::uint64_t process_iid,
                                                std::vector<Barrier_completion>& completions,
                                                Barrier_scope scope)
{
    const std::lock_guard<std::mutex> group_lock(m_group_lock);
    for (auto entry = m_barriers.begin(); entry != m_barriers.end();) {
        if (scope == Barrier_scope::user_barriers && is_internal_barrier_name(entry->first)) {
            ++entry;
            continue;
        }
        const std::shared_ptr<Barrier> cycle = entry->second;
        if (!cycle) {
            entry = m_barriers.erase(entry);
            continue;
        }
        std::unique_lock<std::mutex> barrier_lock(cycle->lock);
        const bool was_pending = cycle->pending.erase(process_iid) != 0;
        const bool had_arrived = cycle->arrived.erase(process_iid) != 0;
        // A cycle that the process had no part in, or that still waits for others, stays open.
        if ((!was_pending && !had_arrived) || !cycle->pending.empty()) {
            ++entry;
            continue;
        }
        Barrier_completion completion{cycle->common_function_iid,
                                      {cycle->arrived.begin(), cycle->arrived.end()}};
        // A process that had arrived is still owed the reply to its deferred call, though it was
        // just taken out of arrived.
        if (had_arrived)
            completion.recipients.push_back(process_iid);
        cycle->arrived.clear();
        cycle->common_function_iid = 0;
        barrier_lock.unlock();
        entry = m_barriers.erase(entry);
        completions.push_back(std::move(completion));
    }
}

std::vector<std::uint64_t> Process_group::barrier_laggards(const std::string& barrier_name)
{
    const std::lock_guard<std::mutex> group_lock(m_group_lock);
    const auto entry = m_barriers.find(barrier_name);
    // An unknown barrier gives an empty list, the same as one with nobody pending.
    if (entry == m_barriers.end() || !entry->second)
        return {};
    const std::lock_guard<std::mutex> barrier_lock(entry->second->lock);
    return {entry->second->pending.begin(), entry->second->pending.end()};
}

void Process_group::emit_barrier_completions(const std::vector<Barrier_completion>& completions)
{
    for (const Barrier_completion& completion : completions) {
        if (completion.common_function_iid == 0)
            continue;
        for (const std::uint64_t recipient : completion.recipients)
            detail::complete_rpc_response(flush_target(), recipient, completion.common_function_iid,
                                          instance_id());
    }
}

} // namespace corvix
