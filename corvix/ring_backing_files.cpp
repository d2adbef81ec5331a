/*
 * Creates the files and directories that rings are stored in, reporting failure through the return
 * value and letting no exception out.
 */
#include <corvix/detail/ipc/ring_directory.h>

#include <fcntl.h>
#include <unistd.h>

namespace corvix {

bool create_ring_backing_file(const std::string& path, std::size_t size, const std::string* directory)
{
    try {
        if (directory && !check_or_create_directory(*directory, nullptr))
            return false;
        // O_EXCL makes an existing path an error, so another process's file is neither reused nor
        // resized.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            return false;
        }
        return ::close(fd) == 0;
    } catch (...) {
        return false;
    }
}

bool check_or_create_directory(const std::string& path, std::error_code* out)
{
    try {
        if (out)
            out->clear();
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (std::filesystem::is_regular_file(status)) {
            // Somebody's file: never deleted to make room.
            if (out)
                *out = std::make_error_code(std::errc::not_a_directory);
            return false;
        }
        if (std::filesystem::exists(status))
            return true;
        // Makes one level only; a missing parent is an error. If another process makes the
        // directory first, no error is set and the result is still true.
        std::filesystem::create_directory(path, error);
        if (out)
            *out = error;
        return !error;
    } catch (...) {
        return false;
    }
}

} // namespace corvix
