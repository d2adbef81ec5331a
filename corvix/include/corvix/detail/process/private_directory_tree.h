#pragma once

// Careful removal of swarm directories: only private directories and private
// regular files, never through a link, at most four levels below the root.
// Each stops at the first entry it may not or cannot remove and keeps the rest.

#include <corvix/detail/process/private_directory_identity.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvix {

// Removes the leased swarm directories of this user whose lease nobody holds
// (their creator is gone). Skips a temporary directory that others could have
// filled: owned by someone else than root or us, or shared without sticky bit.
void cleanup_stale_private_swarms(const std::filesystem::path& temporary_directory);

// Removes the directory this process created: `by_identity`, only while the
// path still is `identity`; else through the lease descriptor `fd`, or, with
// -1, by path after moving the run marker aside.
void cleanup_owned_swarm_directory(const std::filesystem::path& path, int fd, bool by_identity,
                                   const detail::Private_directory_identity* identity);

namespace detail {

// `name` below the directory `parent`; with `expected` (not -1) only when it is
// that directory. True when the whole tree is gone.
bool remove_private_directory_tree_at(int parent, const std::string& name, std::uint32_t depth, int expected);

// True when everything below the path (and the path itself with
// `remove_root`) is gone.
bool remove_private_directory_tree(const std::filesystem::path& path, bool remove_root);

} // namespace detail

} // namespace corvix
