#pragma once

// A swarm on /dev/shm for the call tests and the probe: this process is the
// coordinator's, with the stand-in coordinator, and its children are swarm
// nodes, each with an echo service published as "echo.<index>". Its directory
// is a leased swarm directory as the runtime makes them, so that the next
// swarm's start sweeps it when this process was killed.

#include "swarm_member.h"
#include "swarm_node_process.h"

#include <corvix/detail/process/private_directory_identity.h>
#include <corvix/detail/process/private_directory_lease.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvix::test {

class Test_swarm {
public:
    // Starts `children` nodes with the indexes 2, 3, …, or from the one after the coordinator's process index
    // when that is 2 or more (as in a runtime's own swarm); `probe` is the corvix_probe program or another
    // program with its swarm-node command.
    Test_swarm(const std::string& probe, int children,
               std::uint64_t coordinator_process = swarm_coordinator_process);
    ~Test_swarm();
    Test_swarm(const Test_swarm&) = delete;
    Test_swarm& operator=(const Test_swarm&) = delete;

    // False when a node did not come up; why() tells.
    bool ready() const { return m_ready; }
    const std::string& why() const { return m_why; }

    Managed_process& process() { return m_member->process(); }
    Stand_in_coordinator& coordinator() { return *m_member->coordinator(); }
    Swarm_node_process& node(int child) { return *m_nodes.at(static_cast<std::size_t>(child)); }
    std::uint64_t node_process_id(int child) { return swarm_process_id(node(child).index()); }
    // The instance id of the child's echo service.
    std::uint64_t echo(int child) { return m_echo.at(static_cast<std::size_t>(child)); }
    const std::string& directory() const { return m_directory; }
    std::string node_log(int child) const;

    // Closes every node's lifeline and waits for it; true when each still running ended with status 0.
    bool close_nodes();

    // What the runtime does when it learns that a child is gone: its reader is retired.
    void retire_child(int child);

private:
    std::uint64_t m_swarm_id = 0;
    detail::Private_directory_identity m_identity;
    detail::Private_directory_lease m_lease;
    bool m_lease_in_use = false;
    std::string m_directory;
    std::unique_ptr<Swarm_member> m_member;
    std::vector<std::unique_ptr<Swarm_node_process>> m_nodes;
    std::vector<std::uint64_t> m_echo;
    bool m_ready = false;
    std::string m_why;
};

} // namespace corvix::test
