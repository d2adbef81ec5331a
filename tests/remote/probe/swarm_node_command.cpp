// remote_probe swarm-node --dir DIR --index I --coordinator ID: a worker host's stand-in in a test swarm. It
// creates its rings and reads the coordinator's, says {"ready":1}, waits for "go", publishes its event peer
// as "peer.I" ({"published":ID}) and serves until its standard input closes, the lifeline to the coordinator.

#include "probe_commands.h"
#include "probe_output.h"

#include "tests/corvix/support/swarm_member.h"
#include "tests/remote/events/worker_event_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace qvx::remote_probe {

int run_swarm_node_command(int argc, char** argv)
{
    std::string directory;
    std::uint64_t index = 0;
    std::uint64_t coordinator_id = 0;
    for (int at = 0; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "--dir") == 0)
            directory = argv[at + 1];
        else if (std::strcmp(argv[at], "--index") == 0)
            index = std::strtoull(argv[at + 1], nullptr, 10);
        else if (std::strcmp(argv[at], "--coordinator") == 0)
            coordinator_id = std::strtoull(argv[at + 1], nullptr, 10);
    }
    if (directory.empty() || index < 2 || index > 127 || coordinator_id == 0)
        return fail(
            QStringLiteral("usage: remote_probe swarm-node --dir DIR --index 2..127 --coordinator ID"));
    corvix::test::Swarm_member member(directory, corvix::test::swarm_process_id(index), coordinator_id);
    print_json({{"ready", 1}});
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return fail(QStringLiteral("no go from the coordinator"));
    {
        test::Worker_event_peer peer("peer." + std::to_string(index));
        // Printed by hand: instance ids are 64-bit numbers that JSON doubles would round.
        std::printf("{\"published\":%llu}\n", static_cast<unsigned long long>(peer.instance_id()));
        std::fflush(stdout);
        while (std::getline(std::cin, line)) {
        }
        member.process().remove_process_reader(corvix::process_id_of(coordinator_id), 1.0);
    }
    return 0;
}

} // namespace qvx::remote_probe
