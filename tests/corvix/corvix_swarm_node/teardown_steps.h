#pragma once

// The teardown steps of the swarm node: the coordinator's --shutdown and
// --leave, and a child's part in the collective shutdown.

#include <string>
#include <vector>

namespace corvix::swarm_node {

struct Teardown_options {
    bool shutdown = false;
    bool hook = false;
    bool concurrent = false;
    bool leave = false;
    // segv|kill|hang: what child 0 does instead of shutting down; linger: it runs on 2 s after its shutdown
    std::string child_at_shutdown;
};

// Reads one teardown option; false for another argument.
bool read_teardown_option(const char* argument, Teardown_options& options);
// The child's arguments that make it enter the shutdown with the coordinator (or fail there).
std::vector<std::string> child_teardown_arguments(const Teardown_options& options, int index);

// The coordinator's teardown with its launched children: {"event":"teardown_error","what"} for a refused
// leave, {"event":"hook"} from the hook, {"event":"teardown","how","result","calls"} for each teardown (a
// shutdown whose finalisation stopped early is called again until it finishes, within 30 s). False when a
// line shows a fault.
bool run_coordinator_teardown(const Teardown_options& options);

// In a child with --shutdown[=segv|kill|hang|linger]: waits until the coordinator calls the swarm to its
// shutdown, then enters it (or dies or hangs there, or runs on after it). Returns the exit status.
int run_child_shutdown(const std::string& at_shutdown);
// In a child with --finalize-after-ms=N: N ms after it was ready, finalises and prints
// {"event":"finalized","result","ms"}. Returns the exit status.
int run_child_finalize(long long after_ms);

} // namespace corvix::swarm_node
