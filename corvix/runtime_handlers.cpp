#include <corvix/detail/process/runtime_handlers.h>

#include <corvix/detail/instance_id.h>
#include <corvix/detail/message.h>
#include <corvix/detail/process/coordinator_handlers.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

namespace corvix::detail {
namespace {

// Every later call fails at once; a handler never stops the process itself.
void stop_after_current_handler(Managed_process& process)
{
    process.transport_stopped.store(true, std::memory_order_release);
    process.run_after_current_handler([&process] { process.stop(); });
}

} // namespace

void handle_instance_published(Managed_process& process, const Message_prefix& frame)
{
    using Published = Name_table_coordinator::sm_body_type_instance_published;
    const Published& message = message_cast<Published>(frame);
    std::pair<std::uint64_t, std::string> key(message.body.type_id, payload(frame, message.body.name));
    if (!s_coord)
        process.instance_name_cache.invalidate_name(key.second);
    // Each callback removes itself when it runs; the lock is never held while one runs.
    for (;;) {
        std::function<void()> callback;
        {
            const std::lock_guard<std::mutex> lock(process.publication_waiters_mutex);
            const auto waiting = process.publication_waiters.find(key);
            if (waiting == process.publication_waiters.end())
                return;
            if (waiting->second.empty()) {
                process.publication_waiters.erase(waiting);
                return;
            }
            callback = waiting->second.front();
        }
        callback();
    }
}

void handle_instance_unpublished(Managed_process& process, const Message_prefix& frame)
{
    using Unpublished = Name_table_coordinator::sm_body_type_instance_unpublished;
    const Unpublished& message = message_cast<Unpublished>(frame);
    const std::uint64_t withdrawn = message.body.instance_id;
    process.instance_name_cache.invalidate_instance(std::string(payload(frame, message.body.name)),
                                                    withdrawn);
    if (process_id_of(withdrawn) != withdrawn)
        return;
    process.unblock_rpc(withdrawn);
    if (withdrawn == process_id_of(s_coord_id))
        stop_after_current_handler(process);
}

void handle_coordinator_termination_report(Managed_process& process, const Message_prefix& frame)
{
    const std::uint64_t coordinator_process = process_id_of(s_coord_id);
    if (frame.sender_instance_id != coordinator_process)
        return;
    // No new call may start between the cancellation and the stop.
    process.transport_stopped.store(true, std::memory_order_release);
    process.unblock_rpc(coordinator_process);
    stop_after_current_handler(process);
}

void activate_runtime_handlers(Managed_process& process)
{
    using Published = Name_table_coordinator::sm_body_type_instance_published;
    using Unpublished = Name_table_coordinator::sm_body_type_instance_unpublished;
    process.activate_impl(
        Published::id(),
        [&process](const Message_prefix& frame) { handle_instance_published(process, frame); }, s_coord_id);
    if (s_coord) {
        activate_coordinator_handlers(process);
        return;
    }
    process.activate_impl(
        Unpublished::id(),
        [&process](const Message_prefix& frame) { handle_instance_unpublished(process, frame); }, s_coord_id);
    process.activate_impl(
        Managed_process::sm_body_type_terminated_abnormally::id(),
        [&process](const Message_prefix& frame) { handle_coordinator_termination_report(process, frame); },
        wildcard_remote);
}

} // namespace corvix::detail
