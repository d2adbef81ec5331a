#pragma once

namespace corvix::probe {

// Each command gets the arguments after its own name.
int run_lock_command(int argc, char** argv);
int run_dir_command(int argc, char** argv);
int run_ring_command(int argc, char** argv);
int run_msg_command(int argc, char** argv);
int run_swarm_node_command(int argc, char** argv);
int run_swarm_command(int argc, char** argv);
int run_cut_command(int argc, char** argv);

} // namespace corvix::probe
