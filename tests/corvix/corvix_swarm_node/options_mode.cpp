// options ARG…: the managed process options as the runtime's start-up reads
// them: help and exit 1, or a silent exit 1 when joining lacks an identity,
// else every option by name.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/process/managed_process_options.h>

#include <cstdlib>

namespace corvix::swarm_node {
namespace {

// An identity option given on the command line, else null.
std::string id_json(const std::string& text, std::uint64_t value)
{
    return text.empty() ? "null" : "\"" + decimal(value) + "\"";
}

} // namespace

int run_options_mode(int argc, char** argv)
{
    using namespace corvix::detail;
    Managed_process_options options;
    if (parse_managed_process_options(argc, argv, options) == Option_parse_result::show_help)
        exit_with_managed_process_help(log_to_standard_streams);
    const Swarm_road road = choose_swarm_road(options);
    if (road == Swarm_road::incomplete)
        std::exit(1);
    probe::Json_line line = event_line("options");
    line.number("branch_index", options.branch_index)
        .raw("swarm_id", id_json(options.swarm_id_text, options.swarm_id))
        .raw("instance_id", id_json(options.instance_id_text, options.instance_id))
        .raw("coordinator_id", id_json(options.coordinator_id_text, options.coordinator_id))
        .text("external_attach_token", options.external_attach_token)
        .number("external_attach_occurrence", options.external_attach_occurrence)
        .number("recovery_occurrence", options.recovery_occurrence)
        .text("managed_child_custody_identity", decimal(options.managed_child_custody_identity))
        .flag("corvix_skip_startup_barrier", options.skip_startup_barrier)
        .text("lifeline_handle", options.lifeline_handle)
        .number("lifeline_exit_code", options.lifeline_exit_code)
        .number("lifeline_timeout_ms", options.lifeline_timeout_ms)
        .flag("lifeline_disable", options.lifeline_disabled)
        .text("road", road == Swarm_road::join ? "join" : "found");
    if (road == Swarm_road::join)
        line.text("process_instance_id", decimal(joining_process_instance_id(options)));
    line.emit();
    return finish(true);
}

} // namespace corvix::swarm_node
