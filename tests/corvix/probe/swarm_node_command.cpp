// corvix_probe swarm-node --dir DIR --index I --coordinator ID: one child of a
// test swarm. It creates its rings and reads the coordinator's, says
// {"ready":1}, waits for "go" (the coordinator reads its rings by then),
// publishes its echo service as "echo.I" ({"published":ID}) and serves until
// its standard input closes, the lifeline to the coordinator. Then it drops
// the coordinator's reader, reports a pending call's outcome if it had one
// ({"outcome":{…}}) and ends.

#include "json_line.h"
#include "probe_commands.h"

#include "../support/echo_service.h"
#include "../support/swarm_member.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace corvix::probe {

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
        return fail("usage: corvix_probe swarm-node --dir DIR --index 2..127 --coordinator ID");
    test::Swarm_member member(directory, test::swarm_process_id(index), coordinator_id);
    Json_line().number("ready", 1).emit();
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return fail("no go from the coordinator");
    std::string outcome;
    {
        test::Echo_service echo("echo." + std::to_string(index));
        Json_line().number("published", static_cast<std::int64_t>(echo.instance_id())).emit();
        while (std::getline(std::cin, line)) {
        }
        member.process().remove_process_reader(process_id_of(coordinator_id), 1.0);
        outcome = echo.pending_outcome();
    }
    if (!outcome.empty())
        Json_line().raw("outcome", outcome).emit();
    return 0;
}

} // namespace corvix::probe
