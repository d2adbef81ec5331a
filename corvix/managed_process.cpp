#include <corvix/detail/process/managed_process.h>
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
    destroy();
    const std::unique_lock<std::shared_mutex> lock(dispatch_shutdown_mutex_instance());
    s_mproc = nullptr;
}

} // namespace corvix
