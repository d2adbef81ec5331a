/*
 * Writes text to files private to this account and reports failures as false, exceptions included.
 * One writer fills the target in place, creating it or emptying an existing file; the other fills
 * a staging file beside the target and renames it over, so a reader opening the target finds the
 * old text or the new one, not a part.
 */
#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/process/private_file_writers.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace corvix::detail {
namespace {

// Keeps staging names within a process apart: in process 42 the file a is staged first as
// a.staged.42.1.
std::atomic<std::uint64_t> s_staged_files{0};

int create_exclusive(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Closes the descriptor in every case; true when the text and the close went through.
bool write_and_close(int fd, const std::string& text)
{
    const bool written = write_fully(fd, text.data(), text.size());
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace

bool write_private_file(const std::filesystem::path& path, const std::string& text)
{
    try {
        const int fd = create_exclusive(path);
        if (fd >= 0)
            return write_and_close(fd, text);
        // The file may exist already. Its privacy is checked before the truncation, so a foreign
        // file is not emptied.
        const ipc::file_mapping file = open_private_file(path, ipc::read_write);
        int truncated;
        while ((truncated = ftruncate(file.native_handle(), 0)) != 0 && errno == EINTR) {
        }
        return truncated == 0 && write_fully(file.native_handle(), text.data(), text.size());
    } catch (...) {
        return false;
    }
}

bool publish_private_file(const std::filesystem::path& path, const std::string& text)
{
    try {
        std::filesystem::path staging = path;
        staging += ".staged." + std::to_string(getpid()) + "." + std::to_string(++s_staged_files);
        const int fd = create_exclusive(staging);
        if (fd < 0)
            return false;
        if (!write_and_close(fd, text) || ::rename(staging.c_str(), path.c_str()) != 0) {
            ::unlink(staging.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace corvix::detail
