#pragma once

// The swarm's standard process groups, which branching forms, and the name
// of its start-up barrier.

#include <string>

namespace corvix {

// The coordinator's process and every process launched with it.
inline constexpr char all_processes_group_name[] = "_corvix_all_processes";
// Every process of the swarm but the coordinator's own.
inline constexpr char external_processes_group_name[] = "_corvix_external_processes";

// "<file name>:<line>": a barrier name that every process built from the same sources makes alike.
std::string uibs_impl(const char* file, int line);

} // namespace corvix
