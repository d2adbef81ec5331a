#pragma once

namespace corvix::swarm_node {

// Starts the runtime as the coordinator of a new swarm, under the mode's name; false after printing
// {"event":"init_failed","error"}.
bool start_coordinator(const char* mode_name);

} // namespace corvix::swarm_node
