#pragma once

// A test swarm for worker events: this process is the application's, as the coordinator with process index
// 2 like a runtime's own, with the event bridge published under the name a session gives it; its children
// are remote_probe swarm nodes, each with a worker event peer.

#include "worker_event_peer.h"

#include "tests/corvix/support/test_swarm.h"

#include <corvix/detail/rpc_call.h>

#include <chrono>
#include <optional>
#include <string>

namespace qvx::test {

class Event_swarm {
public:
    // `probe` is the remote_probe program.
    Event_swarm(const std::string& probe, int peers);
    ~Event_swarm();

    // False when the swarm or the bridge did not come up; why() tells.
    bool ready() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    const std::string& bridge_name() const { return m_bridge_name; }
    corvix::test::Test_swarm& swarm() { return *m_swarm; }
    std::uint64_t peer(int child) { return m_swarm->echo(child); }
    // The child's worker host stand-in for provider calls and provider event deliveries.
    std::string provider_peer_name(int child);
    std::uint64_t provider_peer(int child);

    // A call to a peer's method that gives up after 30 s instead of hanging.
    template <typename Descriptor, typename... Args> auto call(std::uint64_t target, Args&&... args)
    {
        return corvix::Transceiver::rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...)
            .get_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    }

private:
    std::optional<corvix::test::Test_swarm> m_swarm;
    std::string m_bridge_name;
    std::string m_why;
};

} // namespace qvx::test
