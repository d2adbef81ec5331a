#include "hosted_worker/remote_ui_bridge_calls.h"

#include "remote/qvx_corvix_ui_rpc.h"

#include <corvix/detail/coordinator_calls.h>

#include <unistd.h>

namespace qvx {

std::uint64_t resolve_bridge_instance(const std::string& bridge_name)
{
    if (bridge_name.empty())
        return 0;
    try {
        return corvix::detail::resolve_instance_at_coordinator(bridge_name);
    } catch (...) {
        return 0;
    }
}

std::string qvx_corvix_publish_surface_created(const std::string& bridge_name, std::uint64_t session_id,
                                               std::uint64_t start_generation, const std::string& path,
                                               std::uint64_t store_generation)
{
    const std::uint64_t bridge = remote_ui_host_detail::resolve_ui_bridge(bridge_name);
    const auto producer = static_cast<std::uint64_t>(static_cast<std::int64_t>(getpid()));
    return QVX_Corvix_ui_bridge::rpc_surface_created(bridge, session_id, start_generation, path,
                                                     store_generation, producer);
}

namespace remote_ui_host_detail {

std::uint64_t resolve_ui_bridge(const std::string& bridge_name)
{
    return corvix::detail::resolve_instance_at_coordinator(bridge_name);
}

std::uint64_t cached_ui_bridge(std::uint64_t cached_instance_id, const std::string& bridge_name)
{
    return cached_instance_id != 0 ? cached_instance_id : resolve_ui_bridge(bridge_name);
}

}

}
