// marker FILE: the run marker as the runtime reads it.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/process/run_marker.h>

namespace corvix::swarm_node {

int run_marker_mode(int argc, char** argv)
{
    if (argc != 2) {
        event_line("error").text("error", "usage: corvix_swarm_node marker FILE").emit();
        return finish(false);
    }
    bool complete = false;
    const std::optional<run_marker_record_t> record = read_run_marker(argv[1], &complete);
    std::string record_json = "null";
    if (record) {
        record_json = "{\"pid\":\"" + decimal(record->pid) + "\",\"start_ns\":\"" +
                      decimal(record->start_ns) + "\",\"created_ns\":\"" + decimal(record->created_ns) +
                      "\",\"occurrence\":" + decimal(record->occurrence) + "}";
    }
    event_line("marker").raw("record", record_json).flag("complete", complete).emit();
    return finish(true);
}

} // namespace corvix::swarm_node
