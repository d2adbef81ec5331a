/*
 * Owns the descriptor of a regular file together with its access mode and its size at the time of
 * opening. The descriptor is either adopted by the constructor or opened from a path, and a move
 * hands it on, with -1 marking an object that holds none. Failures to adopt, open or flush are
 * thrown as std::system_error, and interrupted system calls are repeated.
 */
#include <corvix/detail/ipc/file_mapping.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace corvix::ipc {
namespace {

[[noreturn]] void throw_errno(const char* what)
{
    throw std::system_error(errno, std::system_category(), what);
}

[[noreturn]] void throw_invalid(const char* what)
{
    throw std::system_error(EINVAL, std::generic_category(), what);
}

int fstat_retry(int fd, struct stat* info)
{
    int result;
    while ((result = fstat(fd, info)) != 0 && errno == EINTR) {
    }
    return result;
}

} // namespace

// Takes ownership of fd even when it refuses it: the destructor does not run after a throwing
// constructor, so the descriptor is closed here and the caller must not close it again.
file_mapping::file_mapping(int fd, map_mode_t mode)
{
    struct stat info {};
    if (fd == -1)
        throw_invalid("file_mapping: invalid native file");
    if (fstat_retry(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw_invalid("file_mapping: invalid native file");
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    m_mode = mode;
    m_descriptor = fd;
}

file_mapping::~file_mapping()
{
    close();
}

file_mapping::file_mapping(file_mapping&& other) noexcept
    : m_size(other.m_size), m_mode(other.m_mode), m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

file_mapping& file_mapping::operator=(file_mapping&& other) noexcept
{
    // Without this test, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        close();
        m_size = other.m_size;
        m_mode = other.m_mode;
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

void file_mapping::close() noexcept
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void file_mapping::open_impl(const std::filesystem::path& path, map_mode_t mode,
                             file_link_policy_t link_policy)
{
    // The earlier file goes first, so a failed open leaves the object without a descriptor.
    close();
    if (path.empty())
        throw_invalid("file_mapping: empty filename");
    // O_CLOEXEC keeps the descriptor out of programs started by exec; O_NOFOLLOW makes the open
    // fail when the last path component is a symbolic link.
    const int flags = O_CLOEXEC | (mode == read_write ? O_RDWR : O_RDONLY) |
                      (link_policy == file_link_policy_t::no_follow ? O_NOFOLLOW : 0);
    int fd;
    while ((fd = ::open(path.c_str(), flags)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        throw_errno("open failed");
    struct stat info {};
    if (fstat_retry(fd, &info) != 0) {
        // Saved because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::system_category(), "fstat failed");
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw_invalid("file_mapping: not a regular file");
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    m_mode = mode;
    m_descriptor = fd;
}

void file_mapping::flush_file()
{
    // A read-only or closed mapping returns quietly, without an error.
    if (m_mode != read_write || m_descriptor < 0)
        return;
    int result;
    while ((result = fsync(m_descriptor)) != 0 && errno == EINTR) {
    }
    if (result != 0)
        throw_errno("fsync failed");
}

} // namespace corvix::ipc
