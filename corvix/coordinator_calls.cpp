/*
 * Routes requests for type ids, instance lookup, publication and withdrawal to the coordinator
 * from whichever process makes them. Inside the coordinator's process the request goes to the
 * local coordinator, even while that is being torn down. Elsewhere a replacement function from
 * coordinator_calls() is used if one is set, and otherwise a remote call to the id in s_coord_id.
 */
#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <atomic>
#include <chrono>

namespace corvix::detail {

Coordinator_calls& coordinator_calls()
{
    // Allocated once and not freed, so the table stays usable for calls made while static objects
    // are being destroyed.
    static Coordinator_calls& calls = *new Coordinator_calls;
    return calls;
}

namespace {

// The coordinator's id, read atomically: the coordinator's destruction clears it while other threads call.
std::uint64_t coordinator_id()
{
    // Pairs with the release store in the constructor: a thread that reads the id also sees what
    // was written before it.
    return std::atomic_ref<std::uint64_t>(s_coord_id).load(std::memory_order_acquire);
}

// In the coordinator's process: its coordinator's id, also once its destruction cleared s_coord_id, so that a
// call reaches the call layer's own refusal of a target that has gone.
std::uint64_t local_coordinator_id()
{
    const std::uint64_t coordinator = coordinator_id();
    return coordinator != 0 ? coordinator : local_coordinator().load(std::memory_order_acquire);
}

} // namespace

// Holds 0 until a coordinator is constructed in this process. The destructor leaves the value in
// place, which tells this process from one that had no coordinator.
std::atomic<std::uint64_t>& local_coordinator()
{
    static std::atomic<std::uint64_t> coordinator{0};
    return coordinator;
}

bool in_coordinator_process()
{
    // Ids are compared by process index, since the coordinator and the process object are
    // different instances in one process.
    const std::uint64_t own = process_index_of(s_mproc_id);
    const std::uint64_t coordinator = coordinator_id();
    if (coordinator != 0)
        return process_index_of(coordinator) == own;
    // A coordinator that has gone leaves its process the coordinator's for the rest of the teardown.
    const std::uint64_t remembered = local_coordinator().load(std::memory_order_acquire);
    return remembered != 0 && process_index_of(remembered) == own;
}

std::uint64_t resolve_type_at_coordinator(const std::string& type_name)
{
    // Tested before the replacement function, so the coordinator's own process does not use one
    // even if it is set.
    if (in_coordinator_process())
        return Coordinator::rpc_resolve_type(local_coordinator_id(), type_name);
    if (coordinator_calls().resolve_type)
        return coordinator_calls().resolve_type(type_name);
    return Coordinator::rpc_resolve_type(coordinator_id(), type_name);
}

std::uint64_t resolve_instance_at_coordinator(const std::string& name)
{
    if (in_coordinator_process())
        return Coordinator::rpc_resolve_instance(local_coordinator_id(), name);
    if (coordinator_calls().resolve_instance)
        return coordinator_calls().resolve_instance(name);
    return Coordinator::rpc_resolve_instance(coordinator_id(), name);
}

std::uint64_t publish_at_coordinator(std::uint64_t type_id, std::uint64_t instance_id,
                                     const std::string& name)
{
    if (in_coordinator_process()) {
        // The guard lives until the return, which keeps the target acquired during the direct
        // call. If either object or guard is missing, the call is refused with an exception.
        const auto coordinator = acquire_rpc_target<coordinator_rpc::publish_transceiver>(local_coordinator_id());
        if (!coordinator.object || !coordinator.guard)
            throw rpc_unavailable("The local publication coordinator is shutting down.");
        return coordinator.object->publish_local_transceiver(type_id, instance_id, name);
    }
    if (coordinator_calls().publish_transceiver)
        return coordinator_calls().publish_transceiver(type_id, instance_id, name);
    return Coordinator::rpc_publish_transceiver(coordinator_id(), type_id, instance_id, name);
}

// Tells three outcomes apart: withdrawn, refused and no answer in time. Only the remote call at
// the end has a time limit; the other two paths return when their call does.
Unpublication unpublish_at_coordinator(std::uint64_t instance_id)
{
    const auto answer = [](bool withdrawn) { return withdrawn ? Unpublication::withdrawn : Unpublication::refused; };
    if (in_coordinator_process())
        return answer(Coordinator::rpc_unpublish_transceiver(local_coordinator_id(), instance_id));
    if (coordinator_calls().unpublish_transceiver)
        return answer(coordinator_calls().unpublish_transceiver(instance_id));
    auto call = Transceiver::rpc_async_impl<coordinator_rpc::unpublish_transceiver>(coordinator_id(), instance_id);
    // After five seconds the caller gets timed_out, which leaves open whether the coordinator
    // still carries out the withdrawal.
    if (call.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(5)) ==
        Rpc_wait_status::timed_out)
        return Unpublication::timed_out;
    return answer(call.get());
}

} // namespace corvix::detail
