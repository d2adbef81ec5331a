#pragma once

// The coordinator's --attach: founds a swarm, invites one external process
// (a test hook) and starts this program's attach mode outside the runtime,
// with the invitation's token and occurrence on its command line, then waits
// for it to end. The attach mode starts the runtime, which claims the
// invitation, prints {"event":"attach","admitted":B} (with "error" when
// refused) and, once admitted, asks for recovery, which the coordinator only
// warns about.

namespace corvix::swarm_node {

bool wants_attach(int argc, char** argv);
int run_coordinator_attach(int argc, char** argv);
int run_attach_mode(int argc, char** argv);

} // namespace corvix::swarm_node
