// child --index=K [runtime option…]: joins its swarm as a managed child,
// publishes "node-K", prints "ready" and sleeps until its lifeline ends it.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/type_id.h>

#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

namespace corvix::swarm_node {

int run_child_mode(int argc, char** argv)
{
    std::string index = "0";
    for (int position = 1; position < argc; ++position) {
        if (std::strncmp(argv[position], "--index=", 8) == 0)
            index = argv[position] + 8;
    }
    try {
        corvix::init(argc, argv);
        detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Child_node"), make_instance_id(),
                                       "node-" + index);
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    event_line("ready").text("index", index).emit();
    for (;;)
        pause();
}

} // namespace corvix::swarm_node
