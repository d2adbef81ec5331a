#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/owned_worker.h>
#include <corvix/detail/runtime_state.h>

namespace corvix {

std::atomic<std::int32_t> g_dispatch_critical_depth{0};

std::shared_mutex& dispatch_shutdown_mutex_instance()
{
    static std::shared_mutex mutex;
    return mutex;
}

Managed_process::Managed_process(instance_id_type process_id)
{
    const std::unique_lock<std::shared_mutex> lock(dispatch_shutdown_mutex_instance());
    s_mproc_id = process_id;
    s_mproc = this;
    construct("", process_id);
}

Managed_process::~Managed_process()
{
    close_owned_worker_admission();
    std::map<instance_id_type, std::shared_ptr<Process_message_reader>> readers;
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(peer_readers_mutex);
        readers.swap(peer_readers);
    }
    // Each reader stops as it goes, before the tables its threads use.
    readers.clear();
    destroy();
    const std::unique_lock<std::shared_mutex> lock(dispatch_shutdown_mutex_instance());
    s_mproc = nullptr;
}

} // namespace corvix
