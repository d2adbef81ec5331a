#pragma once

// The one way into the process runtime: corvix::init makes this process a
// founding coordinator or a member joining a swarm, then runs its entry
// function. A process that returns from main with the runtime up is
// finalised by the exit guard.

#include <corvix/process_descriptor.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace corvix {

// corvix::init ran and was not undone.
extern bool s_init_once;
// "--branch_index" of the latest start that named it; -1 before any and after a failed start.
extern std::int32_t s_branch_index;
// "--recovery_occurrence" likewise; 0 before any and after a failed start.
extern std::uint32_t s_recovery_occurrence;

namespace detail {
// The next process index to hand out; the founding process takes 2.
extern std::atomic<std::uint64_t> s_process_index_counter;

// Undoes a failed start so that corvix::init may run again; never throws.
void cleanup_failed_init_noexcept() noexcept;
} // namespace detail

// Starts the runtime, launches the described processes (or, in one of them,
// takes its branch's entry function), then runs the entry function. Throws
// std::runtime_error when the process cannot start, the runtime then gone
// again; corvix::init_error when the swarm could not start, the runtime
// still up.
void init(int argc, char const* const* argv, std::vector<Process_descriptor> processes = {});

} // namespace corvix
