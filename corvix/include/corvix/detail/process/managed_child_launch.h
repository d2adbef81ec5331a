#pragma once

// The coordinator process launches a managed child and gets a custody handle
// on it; every failure after the custody was accepted is recorded there.

#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/lifeline.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvix {

struct Spawn_options {
    std::string binary_path;
    std::vector<std::string> args;
    std::vector<std::string> env_overrides;
    std::uint64_t process_instance_id = 0; // 0 draws the next process index
    // When not empty the launch runs on a worker, which then waits until the child publishes this name.
    std::string wait_for_instance_name;
    Lifetime_policy lifetime;
};

// An empty handle when refused; throws only "Corvix process index space exhausted" (and bad_alloc).
Managed_child_custody spawn_swarm_process(const Spawn_options& options);

#if defined(CORVIX_TEST_HOOKS)
namespace detail {
// Runs on a launch's worker just before it waits for the child's name, so a test can make it look late.
void set_readiness_observation_hold(std::function<void()> hold);
// Runs on the launching thread just before the coordinator knows the launched child, so a test can make
// that thread come after the child published and crashed.
void set_launched_process_knowing_hold(std::function<void()> hold);
}
#endif

} // namespace corvix
