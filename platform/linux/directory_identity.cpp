/*
 * Identifies a directory by device and inode and, where the file system provides one, by mount and
 * kernel file handle as well.
 */
#include <qvx/platform/directory_identity.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace qvx::platform {

namespace {

constexpr unsigned handle_capacity = 128;

bool read_handle(const std::string& path, Directory_identity& identity)
{
    // The handle structure ends in a variable-length array, so room for its bytes is allocated
    // behind the header.
    std::vector<unsigned char> storage(sizeof(file_handle) + handle_capacity);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = handle_capacity;
    int mount_id = 0;
    // No handle support, or a handle larger than the buffer, still succeeds with mount and handle
    // left unset; other errors fail the lookup.
    if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount_id, AT_SYMLINK_FOLLOW) != 0)
        return errno == EOPNOTSUPP || errno == EOVERFLOW;
    identity.mount_id = mount_id;
    // The type goes in front because handle bytes have meaning only together with it.
    identity.handle.assign(reinterpret_cast<const char*>(&handle->handle_type), sizeof(handle->handle_type));
    identity.handle.append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
    return true;
}

}

std::optional<Directory_identity> directory_identity(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    Directory_identity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    if (!read_handle(path, identity))
        return std::nullopt;
    return identity;
}

}
