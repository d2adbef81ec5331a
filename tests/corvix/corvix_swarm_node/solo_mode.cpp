// solo [--hold-ms=N] [--publish=A,B,…] [--unpublish=A,…] [--exceptions]
// [runtime option…]: founds a swarm alone, reports it, publishes and
// unpublishes names at its coordinator and reports the failures its calls
// carry, in command-line order, holds the swarm for N ms and returns from
// main, where the exit guard finalises it.

#include "exception_rows.h"
#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <thread>

namespace corvix::swarm_node {
namespace {

// Each name under an instance id of its own, as a transceiver would take it.
void publish_names(const std::string& names)
{
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        const std::uint64_t id = detail::publish_at_coordinator(
            get_type_id("corvix::swarm_node::Published_name"), make_instance_id(), name);
        event_line("publish").text("name", name).text("iid", decimal(id)).emit();
    }
}

void unpublish_names(const std::string& names)
{
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        const bool removed = detail::unpublish_at_coordinator(s_coord->resolve_instance(name)) ==
                             detail::Unpublication::withdrawn;
        event_line("unpublish").text("name", name).flag("removed", removed).emit();
    }
}

} // namespace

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
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], "--publish=", 10) == 0)
            publish_names(argv[index] + 10);
        else if (std::strncmp(argv[index], "--unpublish=", 12) == 0)
            unpublish_names(argv[index] + 12);
        else if (std::strcmp(argv[index], "--exceptions") == 0)
            report_transported_exceptions();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    return finish(true);
}

} // namespace corvix::swarm_node
