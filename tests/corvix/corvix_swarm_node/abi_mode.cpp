// abi: this build's ABI token and its description.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/process/abi_token.h>

namespace corvix::swarm_node {

int run_abi_mode(int argc, char** argv)
{
    event_line("abi")
        .text("token", detail::abi_token())
        .text("description", detail::abi_description())
        .emit();
    return finish(true);
}

} // namespace corvix::swarm_node
