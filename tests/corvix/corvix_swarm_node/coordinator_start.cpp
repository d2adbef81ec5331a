#include "coordinator_start.h"

#include "node_line.h"

#include <corvix/detail/process/runtime_init.h>

#include <exception>

namespace corvix::swarm_node {

bool start_coordinator(const char* mode_name)
{
    try {
        const char* const own[] = {mode_name};
        corvix::init(1, own);
        return true;
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return false;
    }
}

} // namespace corvix::swarm_node
