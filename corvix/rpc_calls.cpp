#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/rpc_call.h>

namespace corvix {

std::set<Outstanding_rpc_control*>& s_outstanding_rpcs()
{
    static auto* calls = new std::set<Outstanding_rpc_control*>;
    return *calls;
}

std::mutex& s_outstanding_rpcs_mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

void cleanup_rpc_state_if_needed(Outstanding_rpc_control* state)
{
    if (!state)
        return;
    std::uint64_t function_instance_id = 0;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->cleaned_up)
            return;
        state->cleaned_up = true;
        function_instance_id = state->function_instance_id;
    }
    {
        const std::lock_guard<std::mutex> lock(s_outstanding_rpcs_mutex());
        s_outstanding_rpcs().erase(state);
    }
    if (function_instance_id == 0)
        return;
    const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> dispatch(
        dispatch_shutdown_mutex_instance());
    if (s_mproc)
        s_mproc->deactivate_return_handler(function_instance_id, state);
}

std::size_t Managed_process::unblock_rpc(std::uint64_t process_instance_id)
{
    std::size_t cancelled = 0;
    const std::lock_guard<std::mutex> registry(s_outstanding_rpcs_mutex());
    for (Outstanding_rpc_control* call : s_outstanding_rpcs()) {
        const std::lock_guard<std::mutex> lock(call->mutex);
        if (!call->pending)
            continue;
        // Only a process's own id names it; any other instance id matches no call.
        if (process_instance_id != 0 && process_id_of(call->target_instance_id) != process_instance_id)
            continue;
        call->pending = false;
        call->cancelled = true;
        call->condition.notify_all();
        ++cancelled;
    }
    return cancelled;
}

namespace detail {

bool on_own_request_reader()
{
    return s_tl_current_request_reader &&
           s_tl_current_request_reader->peer_instance_id() == process_id_of(s_coord_id);
}

void throw_without_runtime()
{
    throw std::runtime_error("Attempted to make an RPC call after teardown or before corvix::init().");
}

} // namespace detail
} // namespace corvix
