// corvix_swarm_node MODE [ARG…]: a process of the runtime tests. It prints JSON
// lines with "event" and "pid", the last one {"event":"done","ok":B}, and
// exits 0 when ok.

#include "attach_steps.h"
#include "join_steps.h"
#include "node_line.h"
#include "node_modes.h"

#include <cstring>

namespace {

struct Mode {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Mode modes[] = {
    {"options", corvix::swarm_node::run_options_mode},
    {"marker", corvix::swarm_node::run_marker_mode},
    {"abi", corvix::swarm_node::run_abi_mode},
    {"solo", corvix::swarm_node::run_solo_mode},
    {"join", corvix::swarm_node::run_join_mode},
    {"child", corvix::swarm_node::run_child_mode},
    {"coordinator", corvix::swarm_node::run_coordinator_mode},
    {"branches", corvix::swarm_node::run_branches_mode},
    {"attach", corvix::swarm_node::run_attach_mode},
};

} // namespace

int main(int argc, char** argv)
{
    // A process that join_swarm started gets the runtime's options only.
    if (argc >= 2 && std::strcmp(argv[1], "--branch_index") == 0)
        return corvix::swarm_node::run_joined_process(argc, argv);
    if (argc >= 2) {
        for (const Mode& mode : modes) {
            if (std::strcmp(argv[1], mode.name) == 0)
                return mode.run(argc - 1, argv + 1);
        }
    }
    corvix::swarm_node::event_line("error")
        .text("error", "usage: corvix_swarm_node options|marker|abi|solo|join|child|coordinator|branches|attach ...")
        .emit();
    return corvix::swarm_node::finish(false);
}
