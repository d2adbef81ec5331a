#pragma once

// The files that describe a swarm to the processes joining it: the founder
// writes its run marker and its ABI token into the swarm directory; a joining
// process refuses to touch a ring unless the token is private and its own.

#include <corvix/detail/process/run_marker.h>

#include <string>

namespace corvix::detail {

// "corvix_abi.info" in the directory.
std::string abi_file_path(const std::string& directory);

// The run marker, then the ABI file; std::runtime_error when either is not written.
void write_coordinator_swarm_files(const std::string& directory, const run_marker_record_t& record);

// std::runtime_error with a text for the user when the ABI file is missing,
// not private, unreadable or holds another build's token.
void check_coordinator_abi(const std::string& directory);

} // namespace corvix::detail
