#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace corvix::test {

using namespace std::chrono_literals;

// Waits until the process table shows the process in `state` (such as 'Z').
bool wait_for_process_state(pid_t pid, char state, std::chrono::milliseconds limit = 10s);

// The instance value the process computes for itself: its id and the token of its start stamp.
std::uint64_t instance_of(pid_t pid);

// An instance value under the process's id as an earlier process with that id would have had it.
std::uint64_t earlier_instance_of(pid_t pid);

std::uint64_t start_stamp_of(pid_t pid);

} // namespace corvix::test
