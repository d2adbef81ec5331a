#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <atomic>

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

} // namespace corvix
