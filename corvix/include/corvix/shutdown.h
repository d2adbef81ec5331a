#pragma once

// Taking a process out of its swarm: the collective shutdown that every
// process of the swarm enters together, and the solitary leave of one.

#include <functional>

namespace corvix {

struct shutdown_options {
    // Run by the coordinator once every process passed the shutdown fence and before anybody finalises.
    std::function<void()> coordinator_hook;
};

// Collective teardown; true when this process's runtime was torn down. A call made while another
// thread's teardown runs waits for it and returns false.
bool shutdown(const shutdown_options& options = {});
// Solitary teardown; refused in a coordinator that still knows other live processes.
bool leave();

} // namespace corvix
