#pragma once

// Finding the application's bridges, and the worker host's calls to its UI bridge. The calls throw what the
// transport throws; the callers log and carry on.

#include <cstdint>
#include <string>

namespace qvx {

// A bridge's instance id by name through the coordinator, for a start to cache; 0 for an empty or unknown
// name, or when the coordinator cannot be asked. Never throws.
std::uint64_t resolve_bridge_instance(const std::string& bridge_name);

// Resolves the bridge by name and announces a framebuffer file with this process as its producer; returns
// the bridge's reply.
std::string qvx_corvix_publish_surface_created(const std::string& bridge_name, std::uint64_t session_id,
                                               std::uint64_t start_generation, const std::string& path,
                                               std::uint64_t store_generation);

namespace remote_ui_host_detail {

// The bridge's instance id through the coordinator; 0 when no instance has the name.
std::uint64_t resolve_ui_bridge(const std::string& bridge_name);
// The id the start cached, else resolved now (not stored).
std::uint64_t cached_ui_bridge(std::uint64_t cached_instance_id, const std::string& bridge_name);

}

}
