/*
 * Opens a file and returns it only if it is a regular file owned by this account with no rights
 * for group or others.
 */
#include <corvix/detail/ipc/file_mapping.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace corvix::detail {

ipc::file_mapping open_private_file(const std::filesystem::path& path, ipc::map_mode_t mode)
{
    ipc::file_mapping file;
    file.open_impl(path, mode, ipc::file_link_policy_t::no_follow);
    // Checking the open descriptor, not the path, covers the very file that is returned.
    struct stat info {};
    if (fstat(file.native_handle(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        throw std::filesystem::filesystem_error("IPC file is not private to this account", path,
                                                std::error_code(EACCES, std::generic_category()));
    }
    return file;
}

} // namespace corvix::detail
