#pragma once

// Who a directory is (device and inode, links not followed), so that a
// directory replaced under the same name is never taken for ours.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace corvix::detail {

struct Private_directory_identity {
    bool valid = false; // the path was a directory
    std::int64_t device = 0;
    std::uint64_t inode = 0;

    Private_directory_identity() = default;
    explicit Private_directory_identity(const std::filesystem::path& path);

    // Both valid, same device and inode.
    bool matches(const Private_directory_identity& other) const;
    // A valid identity and a status of the same directory.
    bool matches(const struct stat& info) const;

    // Removes the empty directory at `path` only while it still is this one; a
    // leased-form directory only while nobody holds its lease. Silent.
    void remove_empty(const std::filesystem::path& path, bool leased) const;
};

// A directory owned by the effective user with permission bits exactly 0700.
bool is_private_directory(const struct stat& info);

// The descriptor and the path (not followed) name the same directory.
bool same_private_directory(int fd, const std::filesystem::path& path);

enum class Locked_directory { temporary, swarm };

// flock(LOCK_EX | LOCK_NB), once. A test build refuses it with ENOLCK for the
// kind named by CORVIX_TEST_FLOCK_REFUSED ("temporary" or "swarm"), standing
// in for file systems without directory locks.
int try_lock_directory(int fd, Locked_directory kind);

} // namespace corvix::detail
