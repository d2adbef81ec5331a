#pragma once

// The steps of the collective shutdown: each process announces its entry,
// the swarm meets at the shutdown fence, the coordinator runs its hook and
// waits for its peers to go, and each process finalises.

#include <chrono>
#include <string>

namespace corvix::detail {

inline constexpr const char* all_processes_group = "_corvix_all_processes";
// How long the coordinator waits at a shutdown barrier for the processes still missing.
inline constexpr std::chrono::seconds shutdown_barrier_bound{20};

// Announces this process's entry into the collective shutdown and reads what the coordinator sent before.
void begin_collective_shutdown_for_barriers();
// Coordinator only: waits up to 20 s until the group's other members have left.
void shutdown_coordinator_drain_wait(const std::string& group_name);
// Coordinator only: the members missing at the barrier count as draining, managed ones are released with
// cleanup, and the cycle completes without them. The shutdown gives those releases the cleanup's own time
// to end the laggards before it finalises.
void settle_shutdown_barrier_laggards(const std::string& group_name, const std::string& barrier_name);

} // namespace corvix::detail
