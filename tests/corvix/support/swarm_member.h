#pragma once

// This process as a member of a test swarm whose ring files lie in one
// private directory: its runtime object, its two write rings and its peer
// readers; in the coordinator's process also the stand-in coordinator.

#include "stand_in_coordinator.h"

#include <corvix/detail/process/managed_process.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvix::test {

// The coordinator's process has index 0; its coordinator is its first service transceiver.
inline constexpr std::uint64_t swarm_coordinator_process = 1;

constexpr std::uint64_t swarm_process_id(std::uint64_t index)
{
    return (index << 56) | 1;
}

// The command line of a test swarm's child: --dir DIRECTORY --index 2..127 --coordinator ID.
struct Swarm_node_arguments {
    std::string directory;
    std::uint64_t index = 0;
    std::uint64_t coordinator_id = 0;
};
// Empty when the directory, a valid index or the coordinator is missing.
std::optional<Swarm_node_arguments> parse_swarm_node_arguments(int argc, char** argv);

// A node's lifeline is its standard input. Once it closes, the node has 15 s to end by itself; one that cannot
// (a call waiting for a coordinator that was killed) ends with status 99, as a runtime's own child does.
void end_after_the_lifeline_closes();

class Swarm_member {
public:
    // With coordinator_id 0 this process becomes the coordinator's.
    Swarm_member(const std::string& directory, std::uint64_t process_id, std::uint64_t coordinator_id);
    ~Swarm_member();
    Swarm_member(const Swarm_member&) = delete;
    Swarm_member& operator=(const Swarm_member&) = delete;

    Managed_process& process() { return *m_process; }
    Stand_in_coordinator* coordinator() { return m_coordinator.get(); }
    // Starts reading a peer's rings, which it has created already.
    void add_peer(std::uint64_t process_id);
    // Stops the peer readers, then tears the coordinator down while the process runtime stays.
    void end_coordinator();

private:
    std::unique_ptr<Managed_process> m_process;
    std::unique_ptr<Stand_in_coordinator> m_coordinator;
};

} // namespace corvix::test
