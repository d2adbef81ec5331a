// corvix_probe: the child process of the corvix tests. Each command prints one
// JSON line and exits 0 on success, else 1.

#include "json_line.h"
#include "probe_commands.h"

#include <cstring>

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Command commands[] = {
    {"lock", corvix::probe::run_lock_command},
    {"dir", corvix::probe::run_dir_command},
    {"ring", corvix::probe::run_ring_command},
    {"msg", corvix::probe::run_msg_command},
    {"swarm-node", corvix::probe::run_swarm_node_command},
    {"swarm", corvix::probe::run_swarm_command},
    {"cut", corvix::probe::run_cut_command},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2) {
        for (const Command& command : commands) {
            if (std::strcmp(argv[1], command.name) == 0)
                return command.run(argc - 2, argv + 2);
        }
    }
    return corvix::probe::fail("usage: corvix_probe lock|dir|ring|msg|swarm|swarm-node|cut ...");
}
