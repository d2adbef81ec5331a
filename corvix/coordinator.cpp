/*
 * Implements the coordinator's life cycle, its table of type ids and the bookkeeping by which
 * processes leave the system. The constructor publishes the coordinator's id in process-wide
 * variables and starts a cleanup thread; the destructor undoes this in a fixed order. A leaving
 * process sets a flag under its process index, is dropped from barriers and receives a position in
 * the reply ring. Each draining announcement also raises a generation counter, which wakes a
 * shutdown waiting until no known process is left running. The known processes are gathered from
 * the group of all processes and from the message readers of peers.
 */
#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_thread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace corvix {

// Returns a new id on each call, from any thread. The counter is raised before it is read, so the
// first id is 0x80000003 and not the initial value.
std::uint64_t make_type_id()
{
    static std::atomic<std::uint64_t> counter{0x80000002};
    return ++counter;
}

Coordinator::Coordinator()
{
    // Must come first, because the stores below publish instance_id() to other threads.
    construct("", make_service_instance_id());
    s_coord = this;
    detail::local_coordinator().store(instance_id(), std::memory_order_release);
    std::atomic_ref<std::uint64_t>(s_coord_id).store(instance_id(), std::memory_order_release);
    // Started last, since the thread uses this object as soon as it runs.
    m_invitation_cleanup_thread = std::thread([this] { external_process_invitation_cleanup_loop(); });
}

Coordinator::~Coordinator()
{
    m_invitations_closing.store(true, std::memory_order_release);
    {
        const std::lock_guard<std::mutex> lock(m_invitation_lock);
        // Set under the lock, so that a thread waiting on the condition with this mutex cannot
        // test the flag, miss the notification and then sleep on.
        m_invitation_cleanup_stop = true;
    }
    m_invitation_condition.notify_all();
    // The thread works on this object, so it has to end before destroy() and the members go.
    if (m_invitation_cleanup_thread.joinable())
        m_invitation_cleanup_thread.join();
    destroy();
    // Withdraws the exported calls in the reverse order of their export.
    for (auto withdraw = m_withdrawals.rbegin(); withdraw != m_withdrawals.rend(); ++withdraw)
        (*withdraw)();
    s_coord = nullptr;
    // Clears the shared id, while local_coordinator() keeps its value, by which later calls still
    // recognise the coordinator's process.
    std::atomic_ref<std::uint64_t>(s_coord_id).store(0, std::memory_order_release);
}

void Coordinator::export_coordinator_rpcs()
{
    // Each export returns a function that withdraws it again; the destructor runs them, so a call
    // exported here needs its entry in m_withdrawals.
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::resolve_type>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::resolve_instance>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::wait_for_instance>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::publish_transceiver>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::unpublish_transceiver>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::begin_process_draining>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::begin_collective_shutdown>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::make_process_group>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::print>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::enable_recovery>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::mark_initialization_complete>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::join_swarm>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::claim_external_process_invitation>());
}

void Coordinator::print(const std::string& text)
{
    Log_stream(log_level::info) << text;
}

std::uint64_t Coordinator::resolve_type(const std::string& type_name)
{
    // Held over both lookup and insertion, so that two threads asking for the same new name get
    // one id. If "A" is the first name seen it may get 0x80000003, and each later request for "A"
    // finds that id in the cache.
    const std::lock_guard<std::mutex> lock(m_type_mutex);
    auto types = s_mproc->type_id_cache.scoped();
    const auto found = types->find(type_name);
    if (found != types->end())
        return found->second;
    const std::uint64_t id = make_type_id();
    types->emplace(type_name, id);
    return id;
}

std::uint64_t Coordinator::begin_process_draining(std::uint64_t process_instance_id)
{
    const std::uint64_t index = process_index_of(process_instance_id);
    // Flags exist for indexes 1 to 127. Another index sets none, but the process is still dropped
    // from the barriers below.
    if (index >= 1 && index <= 127)
        m_draining[index].store(true);
    drop_from_barriers(process_instance_id, false, Barrier_scope::all_barriers);
    // Read after the drop, so that the position returned is not earlier than anything the drop
    // wrote to the ring.
    const std::uint64_t head = s_mproc->reply_ring->published_head();
    // Comes after the flag is stored, so a waiter woken by it sees the process as draining.
    note_draining_state_change();
    return head;
}

void Coordinator::note_draining_state_change()
{
    // The waiter sets its flag and compares the generation under this same lock. The generation
    // therefore rises even when nobody waits, and skipping the notification then loses nothing.
    const std::lock_guard<std::mutex> lock(m_draining_state_lock);
    ++m_draining_state_generation;
    if (m_draining_state_waiter.load())
        m_draining_state_condition.notify_all();
}

// Changes the flag alone. A thread in wait_for_draining_state() looks again only after
// note_draining_state_change().
void Coordinator::set_draining(std::uint64_t process_index, bool draining)
{
    if (process_index >= 1 && process_index <= 127)
        m_draining[process_index].store(draining, std::memory_order_release);
}

bool Coordinator::draining(std::uint64_t process_index) const
{
    // An index out of range counts as not draining, so such a process is still regarded as
    // running.
    return process_index >= 1 && process_index <= 127 && m_draining[process_index].load();
}

// Replaces the content of candidates, which may then hold duplicates and zeros; both callers
// filter them. It takes m_groups_lock itself, so the caller must not hold that lock.
void Coordinator::collect_known_process_candidates_unlocked(std::vector<std::uint64_t>& candidates)
{
    candidates.clear();
    append_registered_processes(candidates);
    {
        const std::lock_guard<std::mutex> lock(m_groups_lock);
        const auto all = m_groups.find(all_processes_group_name);
        if (all != m_groups.end()) {
            const std::unordered_set<std::uint64_t> members = all->second.members();
            candidates.insert(candidates.end(), members.begin(), members.end());
        }
    }
    append_peer_processes(candidates);
}

void Coordinator::append_registered_processes(std::vector<std::uint64_t>&) {}

void Coordinator::append_peer_processes(std::vector<std::uint64_t>& candidates)
{
    // A reader prepared for a pending invitation reads a process that may never come.
    std::unordered_set<std::uint64_t> invited;
    {
        // The ids are copied in a scope of their own, so this lock is released before the reader
        // lock is taken and the two are not nested.
        const std::lock_guard<std::mutex> lock(m_invitation_lock);
        for (const auto& invitation : m_invitations)
            invited.insert(invitation.first);
    }
    const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(s_mproc->peer_readers_mutex);
    for (const auto& entry : s_mproc->peer_readers) {
        if (!invited.contains(entry.first))
            candidates.push_back(entry.first);
    }
}

std::vector<std::uint64_t> Coordinator::known_processes_still_running()
{
    std::vector<std::uint64_t> known;
    collect_known_process_candidates_unlocked(known);
    // Sorting brings equal ids together, which std::unique needs. From 5, 0, 5, 9, with the
    // process of 9 draining, only 5 remains.
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    std::erase_if(known, [this](std::uint64_t id) { return id == 0 || draining(process_index_of(id)); });
    return known;
}

bool Coordinator::all_known_processes_draining_unlocked()
{
    // Also true when no process is known at all.
    return known_processes_still_running().empty();
}

// Draining processes still count here, unlike in known_processes_still_running(). With no known
// process the answer is true.
bool Coordinator::is_sole_known_process_unlocked(std::uint64_t process_instance_id)
{
    std::vector<std::uint64_t> known;
    collect_known_process_candidates_unlocked(known);
    std::erase(known, std::uint64_t{0});
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    return known.empty() || (known.size() == 1 && known.front() == process_instance_id);
}

std::uint64_t Coordinator::begin_collective_shutdown(std::uint64_t process_instance_id)
{
    // All bits set marks a refusal, as zero could be a real ring position.
    constexpr std::uint64_t refused = ~std::uint64_t{0};
    const std::uint64_t index = process_index_of(process_instance_id);
    // The id must be that of the process itself and not of another instance living in it.
    if (index < 1 || index > 127 || process_id_of(process_instance_id) != process_instance_id)
        return refused;
    // Only a process may announce itself.
    if (const Message_prefix* const request = s_tl_current_message) {
        if (request->receiver_instance_id != instance_id() ||
            request->message_type_id != coordinator_rpc::begin_collective_shutdown::id ||
            process_id_of(request->sender_instance_id) != process_instance_id)
            return refused;
    } else if (process_instance_id != s_mproc_id) {
        return refused;
    }
    set_in_collective_shutdown(index, true);
    // Gives up the user barriers only, whereas begin_process_draining() gives up all of them.
    drop_from_barriers(process_instance_id, false, Barrier_scope::user_barriers);
    if (!s_mproc || !s_mproc->reply_ring)
        return refused;
    return s_mproc->reply_ring->published_head();
}

bool Coordinator::in_collective_shutdown(std::uint64_t process_index) const
{
    return process_index >= 1 && process_index <= 127 && m_in_collective_shutdown[process_index].load();
}

void Coordinator::set_in_collective_shutdown(std::uint64_t process_index, bool entered)
{
    if (process_index >= 1 && process_index <= 127)
        m_in_collective_shutdown[process_index].store(entered, std::memory_order_release);
}

std::uint64_t Coordinator::join_swarm(const std::string&, std::int32_t)
{
    return 0;
}

bool Coordinator::claim_external_process_invitation(std::uint64_t, const std::string&)
{
    return false;
}

bool Coordinator::is_admitted_external_process(std::uint64_t)
{
    return false;
}

void Coordinator::mark_external_processes_draining() {}

// Waits until done() returns true, and returns false once the deadline passes without a further
// change. Without a deadline it waits as long as needed. done() runs at least once, even if the
// deadline has already passed.
bool Coordinator::wait_for_draining_state(const std::function<bool()>& done,
                                          std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock<std::mutex> lock(m_draining_state_lock);
    m_draining_state_waiter.store(true);
    for (;;) {
        // Remembered before done() runs, so a change during the check is not lost. If 4 is seen
        // and the generation becomes 5 meanwhile, the wait below returns at once and done() runs
        // again.
        const std::uint64_t seen = m_draining_state_generation;
        // done() runs without the lock, because it may take other locks and must not hold up
        // threads that report a change.
        lock.unlock();
        const bool over = done();
        lock.lock();
        if (over)
            break;
        const auto changed = [this, seen] { return m_draining_state_generation != seen; };
        if (!deadline) {
            m_draining_state_condition.wait(lock, changed);
        } else if (!m_draining_state_condition.wait_until(lock, *deadline, changed)) {
            m_draining_state_waiter.store(false);
            return false;
        }
    }
    m_draining_state_waiter.store(false);
    return true;
}

bool Coordinator::wait_for_all_draining(std::uint64_t)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // A value of zero or less sets no deadline.
    if (m_draining_wait_seconds > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_draining_wait_seconds);
    if (wait_for_draining_state([this] { return all_known_processes_draining_unlocked(); }, deadline))
        return true;
    // Gathered afresh after the timeout, so the list may be empty by now; the result remains
    // false.
    const std::vector<std::uint64_t> waiting = known_processes_still_running();
    if (!waiting.empty()) {
        Log_stream line(log_level::warning);
        line << "Coordinator shutdown timed out waiting for draining processes:";
        for (const std::uint64_t id : waiting)
            line << " " << id;
        line << "\n";
    }
    return false;
}

} // namespace corvix
