#pragma once

namespace corvix::swarm_node {

// Raises each kind of failure the transport carries in a strict export of
// this process and prints, per kind, what the caller caught.
void report_transported_exceptions();

} // namespace corvix::swarm_node
