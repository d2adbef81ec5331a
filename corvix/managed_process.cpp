#include <corvix/detail/coordinator.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_shared.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/owned_worker.h>
#include <corvix/detail/process/swarm_directory.h>
#include <corvix/detail/runtime_state.h>

#include <unistd.h>

namespace corvix {

std::atomic<std::int32_t> g_dispatch_critical_depth{0};

std::shared_mutex& dispatch_shutdown_mutex_instance()
{
    // Read by the exit guard after main returned: never destroyed.
    static std::shared_mutex& mutex = *new std::shared_mutex;
    return mutex;
}

Managed_process::Managed_process()
{
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(
            dispatch_shutdown_mutex_instance());
        s_mproc = this;
    }
    lifetime->process = this;
    pid = static_cast<std::uint64_t>(getpid());
    const Start_stamp_reading stamp = current_process_start_stamp();
    process_start_stamp = stamp.available ? stamp.stamp : 0;
    creation_time = std::chrono::steady_clock::now();
}

Managed_process::Managed_process(instance_id_type process_id) : Managed_process()
{
    s_mproc_id = process_id;
    construct("", process_id);
}

Managed_process::~Managed_process()
{
    {
        const std::lock_guard<std::mutex> lock(lifetime->mutex);
        lifetime->process = nullptr;
    }
    {
        // Every section still holding the mutex shared has left.
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(
            dispatch_shutdown_mutex_instance());
    }
    join_owned_lifecycle_workers();
    wait_for_child_exit_deliveries();
    if (coordinator)
        stop_own_communication();
    close_child_lifelines();
    destroy();
    std::map<instance_id_type, std::shared_ptr<Process_message_reader>> readers;
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(peer_readers_mutex);
        readers.swap(peer_readers);
    }
    // Each reader stops as it goes, before the tables its threads use.
    readers.clear();
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(
            dispatch_shutdown_mutex_instance());
        request_ring.reset();
        reply_ring.reset();
    }
    // Calls of this process made on the coordinator end before its destruction begins, so that none
    // dispatches into an object whose destructors already run.
    if (coordinator)
        coordinator->ensure_rpc_shutdown();
    coordinator.reset();
    // The founding process removes the directory it created, also after a start that failed
    // before its coordinator existed; a forked copy leaves it to that process.
    if (directory_identity.valid) {
        if (pid == static_cast<std::uint64_t>(getpid()))
            detail::release_owned_swarm_directory(
                swarm_directory, {swarm_id, directory_identity, directory_lease, directory_lease_in_use});
        directory_lease.close();
    }
    reap_remaining_children();
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(
            dispatch_shutdown_mutex_instance());
        s_mproc = nullptr;
        s_mproc_id = 0;
    }
    // Exits the final reaping noted are delivered before the dispatcher ends.
    stop_child_exit_dispatcher();
}

void Managed_process::stop_own_communication()
{
    stop();
    if (tl_is_req_thread && tl_post_handler_function)
        detail::run_post_handler();
    // The coordinator's own two reading sessions, and the one of this request thread, may remain.
    const int remaining = tl_is_req_thread ? 3 : 2;
    std::unique_lock<std::mutex> lock(reading_sessions_mutex);
    reading_sessions_condition.wait(lock, [this, remaining] { return open_reading_sessions <= remaining; });
}

void Managed_process::close_child_lifelines()
{
    const std::lock_guard<std::mutex> lock(lifelines_mutex);
    for (const auto& entry : lifelines) {
        if (entry.second != -1)
            close(entry.second);
    }
    lifelines.clear();
}

} // namespace corvix
