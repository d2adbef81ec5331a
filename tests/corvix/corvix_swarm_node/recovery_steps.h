#pragma once

// The coordinator's --recovering-child --crashes=N [--signal=segv|kill]
// [--policy=false|throw] [--runner=twice] [--shutdown-in-pause] [--late-knowing]:
// one child enables recovery and crashes in each of its first N occurrences. The
// coordinator prints {"event":"spawning","ms"} before the first launch,
// {"event":"child","piid","occurrence","ms"} per launch and
// {"event":"lifecycle","piid","reason","status","ms"} per departure, ms counted
// from its start, then shuts the swarm down (teardown_steps.h). With
// --shutdown-in-pause it shuts down right after the last crash, inside the
// pause before the relaunch. With --late-knowing the first launch's thread is
// held before the coordinator knows the child until the child's crash departed
// it, and {"event":"held","departed":B} is printed. The child prints
// {"event":"recovering","occurrence","named"} once it enabled recovery, named
// when its "node-0" resolves.

namespace corvix::swarm_node {

bool wants_recovering_child(int argc, char** argv);
int run_coordinator_recovery(int argc, char** argv);

// In a child with --recover-crashes=N: enables recovery, then crashes with the action while its
// occurrence is below N.
struct Child_action;
void run_recovering_child(int crashes, const Child_action& action);

} // namespace corvix::swarm_node
