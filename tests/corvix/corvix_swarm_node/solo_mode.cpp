// solo [--hold-ms=N] [runtime option…]: founds a swarm alone, reports it, holds
// it for N ms and returns from main, where the exit guard finalises it.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace corvix::swarm_node {

int run_solo_mode(int argc, char** argv)
{
    long hold_ms = 0;
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], "--hold-ms=", 10) == 0)
            hold_ms = std::strtol(argv[index] + 10, nullptr, 10);
    }
    try {
        corvix::init(argc, argv);
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    event_line("ready")
        .number("process_index", static_cast<long long>(process_index_of(s_mproc_id)))
        .text("dir", s_mproc->swarm_directory)
        .emit();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    return finish(true);
}

} // namespace corvix::swarm_node
