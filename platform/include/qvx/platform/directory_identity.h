#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvx::platform {

// Which directory a path names: device and inode, plus the file handle where the file system
// has one, since ext4 reuses inode numbers at once after rmdir and mkdir of one name.
struct Directory_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int mount_id = 0;
    std::string handle;

    friend bool operator==(const Directory_identity&, const Directory_identity&) = default;
};

// Follows symbolic links; empty unless the path names a directory.
std::optional<Directory_identity> directory_identity(const std::string& path);

}
