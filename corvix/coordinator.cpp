#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace corvix {

std::uint64_t make_type_id()
{
    static std::atomic<std::uint64_t> counter{0x80000002};
    return ++counter;
}

Coordinator::Coordinator()
{
    construct("", make_service_instance_id());
    s_coord = this;
    s_coord_id = instance_id();
}

Coordinator::~Coordinator()
{
    destroy();
    for (const auto& withdraw : m_withdrawals)
        withdraw();
    s_coord = nullptr;
}

void Coordinator::export_coordinator_rpcs()
{
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::resolve_type>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::resolve_instance>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::wait_for_instance>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::publish_transceiver>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::unpublish_transceiver>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::begin_process_draining>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::print>());
    m_withdrawals.push_back(export_rpc_impl<coordinator_rpc::mark_initialization_complete>());
}

void Coordinator::print(const std::string& text)
{
    Log_stream(log_level::info) << text;
}

std::uint64_t Coordinator::resolve_type(const std::string& type_name)
{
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
    if (index >= 1 && index <= 127)
        m_draining[index].store(true);
    const std::uint64_t head = s_mproc->reply_ring->published_head();
    note_draining_state_change();
    return head;
}

void Coordinator::note_draining_state_change()
{
    const std::lock_guard<std::mutex> lock(m_draining_state_lock);
    ++m_draining_state_generation;
    if (m_draining_state_waiter.load())
        m_draining_state_condition.notify_all();
}

void Coordinator::set_draining(std::uint64_t process_index, bool draining)
{
    if (process_index >= 1 && process_index <= 127)
        m_draining[process_index].store(draining, std::memory_order_release);
}

bool Coordinator::draining(std::uint64_t process_index) const
{
    return process_index >= 1 && process_index <= 127 && m_draining[process_index].load();
}

bool Coordinator::all_known_processes_draining()
{
    // The peers this process reads are the processes it knows.
    std::vector<std::uint64_t> known;
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(s_mproc->peer_readers_mutex);
        for (const auto& entry : s_mproc->peer_readers)
            known.push_back(entry.first);
    }
    return std::all_of(known.begin(), known.end(),
                       [this](std::uint64_t id) { return id == 0 || draining(process_index_of(id)); });
}

bool Coordinator::wait_for_all_draining(std::uint64_t)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_draining_wait_seconds);
    std::unique_lock<std::mutex> lock(m_draining_state_lock);
    m_draining_state_waiter.store(true);
    std::uint64_t seen = m_draining_state_generation;
    for (;;) {
        lock.unlock();
        const bool all = all_known_processes_draining();
        lock.lock();
        if (all) {
            m_draining_state_waiter.store(false);
            return true;
        }
        const bool changed = m_draining_state_condition.wait_until(
            lock, deadline, [&] { return m_draining_state_generation != seen; });
        if (!changed)
            break;
        seen = m_draining_state_generation;
    }
    m_draining_state_waiter.store(false);
    lock.unlock();
    std::vector<std::uint64_t> waiting;
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> readers(s_mproc->peer_readers_mutex);
        for (const auto& entry : s_mproc->peer_readers) {
            if (entry.first != 0 && !draining(process_index_of(entry.first)))
                waiting.push_back(entry.first);
        }
    }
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
