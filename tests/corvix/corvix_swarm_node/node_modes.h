#pragma once

namespace corvix::swarm_node {

// Each mode gets the arguments after the mode's name, with the name itself
// in argv[0] the way a program sees its own name.
int run_options_mode(int argc, char** argv);
int run_marker_mode(int argc, char** argv);
int run_abi_mode(int argc, char** argv);
int run_solo_mode(int argc, char** argv);
int run_join_mode(int argc, char** argv);
int run_child_mode(int argc, char** argv);
int run_coordinator_mode(int argc, char** argv);
int run_branches_mode(int argc, char** argv);

} // namespace corvix::swarm_node
