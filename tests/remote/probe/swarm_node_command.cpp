// remote_probe swarm-node --dir DIR --index I --coordinator ID: a worker host's stand-in in a test swarm, the
// tests' remote peer (qvx_test_remote_peer). It creates its rings and reads the coordinator's, says
// {"ready":1}, waits for "go", publishes its event peer as "peer.I" ({"published":ID}), its remote UI side as
// "surface_host.I" (the input receiver, which logs what it decoded, and calls to the UI bridge's exports),
// its provider peer as a worker host's event receiver, its timing of one-way calls as "dispatch_timing.I" and
// its caller of every blocking entry of the application's bridges as "bridge_entries.I", and serves until its
// standard input closes, the lifeline to the coordinator (15 s after that it ends itself, with status 99, if
// a call to a killed coordinator still holds it).

#include "probe_commands.h"
#include "probe_output.h"

#include "tests/corvix/support/swarm_member.h"
#include "tests/remote/adapter/dispatch_timing_peer.h"
#include "tests/remote/adapter/surface_host_peer.h"
#include "tests/remote/events/worker_event_peer.h"
#include "tests/remote/provider/provider_peer.h"
#include "tests/remote/support/bridge_entries_peer.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace qvx::remote_probe {

int run_swarm_node_command(int argc, char** argv)
{
    corvix::test::end_after_the_lifeline_closes();
    const auto arguments = corvix::test::parse_swarm_node_arguments(argc, argv);
    if (!arguments)
        return fail(
            QStringLiteral("usage: remote_probe swarm-node --dir DIR --index 2..127 --coordinator ID"));
    corvix::test::Swarm_member member(arguments->directory, corvix::test::swarm_process_id(arguments->index),
                                      arguments->coordinator_id);
    print_json({{"ready", 1}});
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return fail(QStringLiteral("no go from the coordinator"));
    {
        test::Worker_event_peer peer("peer." + std::to_string(arguments->index));
        test::Surface_host_peer surface_host("surface_host." + std::to_string(arguments->index));
        test::Provider_peer provider(test::provider_peer_name(arguments->index));
        test::Dispatch_timing_peer timing(test::dispatch_timing_peer_name(arguments->index));
        test::Bridge_entries_peer entries(test::bridge_entries_peer_name(arguments->index));
        // Printed by hand: instance ids are 64-bit numbers that JSON doubles would round.
        std::printf("{\"published\":%llu}\n", static_cast<unsigned long long>(peer.instance_id()));
        std::fflush(stdout);
        while (std::getline(std::cin, line)) {
        }
        member.process().remove_process_reader(corvix::process_id_of(arguments->coordinator_id), 1.0);
    }
    return 0;
}

} // namespace qvx::remote_probe
