#pragma once

// The coordinator's exported methods as this process reaches them: its own
// coordinator's methods in the coordinator's process, remote calls elsewhere.
// A process without a coordinator process, such as a test, may stand in for
// each remote call.

#include <atomic>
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
    // False when the coordinator held no such publication.
    std::function<bool(std::uint64_t instance_id)> unpublish_transceiver;
};

// Stand-ins for the remote calls; an empty function leaves its call to the call layer.
Coordinator_calls& coordinator_calls();

// This process hosts the coordinator. Unlike s_coord it stays true while the coordinator tears down, so
// that the calls below reach its execution guard and are refused instead of going out to nobody.
bool in_coordinator_process();
// In the coordinator's process, its coordinator's instance id from the coordinator's construction until the
// runtime is reset; 0 elsewhere.
std::atomic<std::uint64_t>& local_coordinator();

std::uint64_t resolve_type_at_coordinator(const std::string& type_name);
std::uint64_t resolve_instance_at_coordinator(const std::string& name);
// In the coordinator's process the coordinator publishes directly, under its execution guard: once it
// shuts down, rpc_unavailable "The local publication coordinator is shutting down.".
std::uint64_t publish_at_coordinator(std::uint64_t type_id, std::uint64_t instance_id, const std::string& name);

enum class Unpublication { withdrawn, refused, timed_out };
// Waits for the answer at most 5 s.
Unpublication unpublish_at_coordinator(std::uint64_t instance_id);

} // namespace detail
} // namespace corvix
