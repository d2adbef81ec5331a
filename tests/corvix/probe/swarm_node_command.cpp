// corvix_probe swarm-node --dir DIR --index I --coordinator ID: one child of a
// test swarm. It creates its rings and reads the coordinator's, says
// {"ready":1}, waits for "go" (the coordinator reads its rings by then),
// publishes its echo service as "echo.I" ({"published":ID}) and serves until
// its standard input closes, the lifeline to the coordinator. Then it drops
// the coordinator's reader, reports a pending call's outcome if it had one
// ({"outcome":{…}}) and ends. A node that cannot end within 15 s of its
// lifeline's close (a call waiting for a coordinator that was killed) ends
// itself with status 99, as a runtime's own child does.

#include "json_line.h"
#include "probe_commands.h"

#include "../support/echo_service.h"
#include "../support/swarm_member.h"

#include <iostream>
#include <string>

namespace corvix::probe {

int run_swarm_node_command(int argc, char** argv)
{
    test::end_after_the_lifeline_closes();
    const auto arguments = test::parse_swarm_node_arguments(argc, argv);
    if (!arguments)
        return fail("usage: corvix_probe swarm-node --dir DIR --index 2..127 --coordinator ID");
    test::Swarm_member member(arguments->directory, test::swarm_process_id(arguments->index),
                              arguments->coordinator_id);
    Json_line().number("ready", 1).emit();
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return fail("no go from the coordinator");
    std::string outcome;
    {
        test::Echo_service echo("echo." + std::to_string(arguments->index));
        Json_line().number("published", static_cast<std::int64_t>(echo.instance_id())).emit();
        while (std::getline(std::cin, line)) {
        }
        member.process().remove_process_reader(process_id_of(arguments->coordinator_id), 1.0);
        outcome = echo.pending_outcome();
    }
    if (!outcome.empty())
        Json_line().raw("outcome", outcome).emit();
    return 0;
}

} // namespace corvix::probe
