#pragma once

// The coordinator's exported methods as this process reaches them when the
// coordinator lives in another process. The remote procedure call layer
// installs them; until it does, a call fails with rpc_unavailable.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace corvix {

// The coordinator cannot be reached or cannot serve the call.
class rpc_unavailable : public std::runtime_error {
public:
    explicit rpc_unavailable(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {

struct Coordinator_calls {
    std::function<std::uint64_t(const std::string& type_name)> resolve_type;
    std::function<std::uint64_t(const std::string& name)> resolve_instance;
    std::function<std::uint64_t(std::uint64_t type_id, std::uint64_t instance_id, const std::string& name)>
        publish_transceiver;
    // Waits for the answer at most 5 s; false when none came.
    std::function<bool(std::uint64_t instance_id)> unpublish_transceiver;
};

Coordinator_calls& coordinator_calls();

// In the coordinator's process its own method, else the remote call.
std::uint64_t resolve_type_at_coordinator(const std::string& type_name);

} // namespace detail
} // namespace corvix
