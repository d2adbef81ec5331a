#include <corvix/detail/process/name_table_coordinator.h>

#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

namespace corvix::detail {

Name_table_coordinator::Name_table_coordinator()
{
    export_coordinator_rpcs();
}

Name_table_coordinator::~Name_table_coordinator() = default;

std::uint64_t Name_table_coordinator::resolve_instance(const std::string& name)
{
    auto names = s_mproc->name_map.scoped();
    const auto found = names->find(name);
    return found == names->end() ? 0 : found->second;
}

std::uint64_t Name_table_coordinator::wait_for_instance(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const std::uint64_t id = resolve_instance(name))
        return id;
    Waiters& waiters = m_waiters[name];
    if (waiters.common_id == 0)
        waiters.common_id = make_instance_id();
    waiters.processes.push_back(s_tl_current_message->sender_instance_id);
    defer_rpc_reply(waiters.common_id);
    return 0;
}

std::uint64_t Name_table_coordinator::publish_transceiver(std::uint64_t, std::uint64_t instance_id,
                                                          const std::string& name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    {
        auto names = s_mproc->name_map.scoped();
        if (name.empty() || !names->emplace(name, instance_id).second)
            return 0;
    }
    const auto waiting = m_waiters.find(name);
    if (waiting == m_waiters.end())
        return instance_id;
    const Waiters waiters = std::move(waiting->second);
    m_waiters.erase(waiting);
    if (s_tl_current_message) {
        // The request handler answers them with this call's result.
        set_deferred_reply_waiters(waiters.common_id, waiters.processes);
        return instance_id;
    }
    set_deferred_reply_waiters(waiters.common_id, waiters.processes);
    for (std::size_t index = 0; index < s_tl_additional_piids_size; ++index)
        complete_rpc_response(instance_id, s_tl_additional_piids[index], s_tl_common_function_iid,
                              this->instance_id());
    s_tl_additional_piids_size = 0;
    s_tl_common_function_iid = 0;
    return instance_id;
}

bool Name_table_coordinator::unpublish_transceiver(std::uint64_t instance_id)
{
    auto names = s_mproc->name_map.scoped();
    return std::erase_if(*names, [instance_id](const auto& entry) { return entry.second == instance_id; }) !=
           0;
}

std::size_t Name_table_coordinator::waiting_callers()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const auto& entry : m_waiters)
        count += entry.second.processes.size();
    return count;
}

} // namespace corvix::detail
