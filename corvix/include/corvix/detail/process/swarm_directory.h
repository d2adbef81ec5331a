#pragma once

// The private swarm directory in the temporary directory: created with a
// fresh random id by the process that founds a swarm, looked up by id by the
// processes that join it. Leased form "corvix-l1-<euid>-<16 hex>" while its
// creator holds a flock lease on it; plain form "corvix-<euid>-<16 hex>"
// where the file system has no directory locks.

#include <corvix/detail/process/private_directory_identity.h>
#include <corvix/detail/process/private_directory_lease.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvix::detail {

// The directory of the id in `parent`, the temporary directory unless given.
std::filesystem::path
private_swarm_root(std::uint64_t swarm_id, bool leased,
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path());

// A swarm directory name of the effective user: lower-case hex, id not 0.
bool private_swarm_name(const std::string& name, bool leased);

// 8 bytes of /dev/urandom; throws std::system_error when it cannot be read.
std::uint64_t draw_private_swarm_id();

enum Exclusive_creation : int { created = 0, taken_or_replaced = 1, unusable_storage = 2 };

// mkdir 0700 that must yield a private directory nobody swapped in between; a
// directory of ours that came out not private is removed again.
Exclusive_creation create_private_swarm_directory_exclusive(const std::filesystem::path& path,
                                                            Private_directory_identity* identity,
                                                            bool leased);

// What the founding process keeps about the directory it created.
struct Owned_swarm_directory {
    std::uint64_t& swarm_id;
    Private_directory_identity& identity;
    Private_directory_lease& lease;
    bool& lease_in_use;
};

// Sweeps stale leased directories of `parent` (the temporary directory unless
// given), then creates a new one there and fills `owned`. Throws
// std::runtime_error when no id is free in 64 tries and
// std::filesystem::filesystem_error when the storage cannot be private.
std::string
create_swarm_directory(Owned_swarm_directory owned,
                       const std::filesystem::path& parent = std::filesystem::temp_directory_path());

// The one private directory of the id, in either form; throws
// std::filesystem::filesystem_error when there is none or there are two.
std::string find_swarm_directory(std::uint64_t swarm_id);

// Removes the directory at teardown, in the process that created it; a lease
// of another process (a forked copy) or one already closed is only closed.
void release_owned_swarm_directory(const std::string& path, Owned_swarm_directory owned);

} // namespace corvix::detail
