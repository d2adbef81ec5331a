// join [runtime option…]: starts the runtime as a process joining a swarm and
// reports why it could not.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/process/runtime_init.h>

#include <exception>

namespace corvix::swarm_node {

int run_join_mode(int argc, char** argv)
{
    try {
        corvix::init(argc, argv);
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    event_line("ready").emit();
    return finish(true);
}

} // namespace corvix::swarm_node
