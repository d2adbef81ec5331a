#pragma once

// The coordinator's --join=B,…: founds a swarm with the standard groups,
// calls join_swarm for each branch index in order and prints
// {"event":"join","branch","piid"} for each (piid "0" when refused; with
// --delete-own-program first deleting the file it was started from, as an
// upgrade that replaced the program would), then
// waits until every process it started published "joined-<branch>" and
// returns from main with the runtime up. A joined process (this program
// started with "--branch_index" first) runs its branch's entry, which
// prints {"event":"joined","branch"} and publishes that name, and then stays
// until its lifeline ends it.

namespace corvix::swarm_node {

bool wants_join(int argc, char** argv);
int run_coordinator_join(int argc, char** argv);
int run_joined_process(int argc, char** argv);

} // namespace corvix::swarm_node
