#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/rpc_call.h>

namespace corvix {

std::uint64_t Coordinator::rpc_resolve_type(std::uint64_t target, const std::string& type_name)
{
    return rpc_dispatcher<coordinator_rpc::resolve_type>::sync(target, type_name);
}

std::uint64_t Coordinator::rpc_resolve_instance(std::uint64_t target, const std::string& name)
{
    return rpc_dispatcher<coordinator_rpc::resolve_instance>::sync(target, name);
}

std::uint64_t Coordinator::rpc_wait_for_instance(std::uint64_t target, const std::string& name)
{
    return rpc_dispatcher<coordinator_rpc::wait_for_instance>::sync(target, name);
}

std::uint64_t Coordinator::rpc_publish_transceiver(std::uint64_t target, std::uint64_t type_id,
                                                   std::uint64_t instance_id, const std::string& name)
{
    return rpc_dispatcher<coordinator_rpc::publish_transceiver>::sync(target, type_id, instance_id, name);
}

bool Coordinator::rpc_unpublish_transceiver(std::uint64_t target, std::uint64_t instance_id)
{
    return rpc_dispatcher<coordinator_rpc::unpublish_transceiver>::sync(target, instance_id);
}

std::uint64_t Coordinator::rpc_begin_process_draining(std::uint64_t target, std::uint64_t process_instance_id)
{
    return rpc_dispatcher<coordinator_rpc::begin_process_draining>::sync(target, process_instance_id);
}

std::uint64_t Coordinator::rpc_begin_collective_shutdown(std::uint64_t target, std::uint64_t process_instance_id)
{
    return rpc_dispatcher<coordinator_rpc::begin_collective_shutdown>::sync(target, process_instance_id);
}

std::uint64_t Coordinator::rpc_make_process_group(std::uint64_t target, const std::string& name,
                                                  const std::unordered_set<std::uint64_t>& members)
{
    return rpc_dispatcher<coordinator_rpc::make_process_group>::sync(target, name, members);
}

void Coordinator::rpc_print(std::uint64_t target, const std::string& text)
{
    rpc_dispatcher<coordinator_rpc::print>::sync(target, text);
}

void Coordinator::rpc_mark_initialization_complete(std::uint64_t target, std::uint64_t process_instance_id)
{
    rpc_dispatcher<coordinator_rpc::mark_initialization_complete>::sync(target, process_instance_id);
}

void Coordinator::rpc_enable_recovery(std::uint64_t target, std::uint64_t process_instance_id)
{
    rpc_dispatcher<coordinator_rpc::enable_recovery>::sync(target, process_instance_id);
}

std::uint64_t Coordinator::rpc_join_swarm(std::uint64_t target, const std::string& program,
                                          std::int32_t branch_index)
{
    return rpc_dispatcher<coordinator_rpc::join_swarm>::sync(target, program, branch_index);
}

bool Coordinator::rpc_claim_external_process_invitation(std::uint64_t target, std::uint64_t process_instance_id,
                                                        const std::string& token)
{
    return rpc_dispatcher<coordinator_rpc::claim_external_process_invitation>::sync(target, process_instance_id,
                                                                                   token);
}

std::uint64_t Process_group::rpc_barrier(std::uint64_t target, const std::string& barrier_name, std::int32_t mode)
{
    return rpc_dispatcher<process_group_rpc::barrier>::sync(target, barrier_name, mode);
}

} // namespace corvix
