/*
 * Sets up a worker-event test: it starts the swarm of probe processes and then, only if that is
 * ready, the event bridge in this process. The first step to fail leaves its reason in m_why,
 * which ready() tests. Teardown runs the other way, ending the bridge before the swarm.
 */
#include "event_swarm.h"

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "tests/remote/provider/provider_peer.h"

#include <corvix/detail/instance_id.h>

#include <unistd.h>

namespace qvx::test {

Event_swarm::Event_swarm(const std::string& probe, int peers)
    : m_bridge_name("qvx_hosted_worker_session_event_bridge_" + std::to_string(::getpid()))
{
    m_swarm.emplace(probe, peers, corvix::test::swarm_process_id(2));
    if (!m_swarm->ready())
        m_why = m_swarm->why();
    else if (!qvx_corvix_worker_family_event_bridge_init(m_bridge_name))
        m_why = "the event bridge did not start";
}

std::string Event_swarm::provider_peer_name(int child)
{
    return test::provider_peer_name(m_swarm->node(child).index());
}

std::uint64_t Event_swarm::provider_peer(int child)
{
    return corvix::get_instance_id(provider_peer_name(child));
}

Event_swarm::~Event_swarm()
{
    qvx_corvix_worker_family_event_bridge_finalize();
    m_swarm.reset();
}

} // namespace qvx::test
