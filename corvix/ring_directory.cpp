/*
 * Creates, opens, publishes and removes a ring's files in one of two modes. With plain paths the
 * work goes through ordinary path names; with a private directory the constructor opens the
 * directory, checks its owner and mode, and later calls name files relative to that descriptor.
 * Before creating, opening and publishing, the path is compared with the descriptor again, so a
 * directory that was swapped or loosened is refused.
 */
#include <corvix/detail/ipc/ring_directory.h>
#include <corvix/detail/ipc/ring_exceptions.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvix {
namespace {

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor and the path still name one directory.
bool descriptor_matches_path(int descriptor, const std::string& path)
{
    struct stat opened {};
    struct stat named {};
    return fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 && same_file(opened, named);
}

} // namespace

namespace detail {

bool private_directory_owned(const std::filesystem::path& path)
{
    struct stat info {};
    // The twelve mode bits must be exactly 0700: 0750 fails, and so does 01700. lstat makes a
    // symbolic link fail too.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 07777) == 0700;
}

} // namespace detail

ring_directory::ring_directory(const std::string& path, ring_directory_policy policy)
    : m_path(path), m_private(policy == ring_directory_policy::private_directory)
{
    if (!m_private)
        return;
    m_descriptor = ::open(path.c_str(), O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW);
    if (m_descriptor < 0 || !detail::private_directory_owned(path)) {
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed by hand here.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        throw ring_acquisition_failure_exception("Private ring directory is unavailable.");
    }
    // private_directory_owned looked at the path, not at the descriptor, so both must be shown to
    // be the same directory.
    if (!descriptor_matches_path(m_descriptor, path)) {
        ::close(m_descriptor);
        throw ring_acquisition_failure_exception("Private ring directory changed during acquisition.");
    }
}

ring_directory::~ring_directory()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ring_directory::named_directory_still_owned() const
{
    if (!m_private)
        return true;
    return descriptor_matches_path(m_descriptor, m_path) && detail::private_directory_owned(m_path);
}

bool ring_directory::create(const std::filesystem::path& path, std::size_t size, bool create_directory) const
{
    if (!named_directory_still_owned())
        return false;
    if (!m_private)
        return create_ring_backing_file(path.string(), size, create_directory ? &m_path : nullptr);
    const std::string name = path.filename().string();
    // O_EXCL makes an existing name fail, so another creator's file is not reused or cut to size.
    const int fd =
        openat(m_descriptor, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    const bool closed = ::close(fd) == 0;
    // A file that could not be sized, or whose directory changed meanwhile, is taken away again so
    // that no half-made file stays.
    if (!sized || !closed || !named_directory_still_owned()) {
        unlinkat(m_descriptor, name.c_str(), 0);
        return false;
    }
    return true;
}

ipc::file_mapping ring_directory::open(const std::filesystem::path& path, ipc::map_mode_t mode) const
{
    if (!named_directory_still_owned())
        throw ring_acquisition_failure_exception("Private ring directory disappeared.");
    if (!m_private)
        return detail::open_private_file(path, mode);
    const int flags = (mode == ipc::read_write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    const int fd = openat(m_descriptor, path.filename().c_str(), flags);
    if (fd < 0)
        throw ring_acquisition_failure_exception("Ring backing file is unavailable.");
    ipc::file_mapping file(fd, mode);
    struct stat info {};
    // The checks use the opened file, so a change of name cannot put another file in between. Mode
    // 0600 passes; 0640 fails, as 0640 & 077 is 040.
    if (fstat(file.native_handle(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        throw ring_acquisition_failure_exception("Ring backing file is not private to this account.");
    }
    return file;
}

// Gives the finished file its final name by a hard link, which fails if that name exists and so
// never replaces a file. The temporary name stays for the caller to remove.
detail::publish_file_result ring_directory::publish(const std::filesystem::path& temp,
                                                    const std::filesystem::path& final_path) const
{
    if (!named_directory_still_owned())
        return detail::publish_file_result::failed;
    int result;
    if (m_private) {
        const std::string temp_name = temp.filename().string();
        const std::string final_name = final_path.filename().string();
        while ((result = linkat(m_descriptor, temp_name.c_str(), m_descriptor, final_name.c_str(), 0)) != 0 &&
               errno == EINTR) {
        }
        if (result == 0) {
            if (named_directory_still_owned())
                return detail::publish_file_result::published;
            unlinkat(m_descriptor, final_name.c_str(), 0);
            return detail::publish_file_result::failed;
        }
    } else {
        while ((result = link(temp.c_str(), final_path.c_str())) != 0 && errno == EINTR) {
        }
        if (result == 0)
            return detail::publish_file_result::published;
    }
    return errno == EEXIST ? detail::publish_file_result::already_exists
                           : detail::publish_file_result::failed;
}

bool ring_directory::remove(const std::filesystem::path& path) const
{
    try {
        if (!m_private) {
            std::error_code error;
            return std::filesystem::remove(path, error);
        }
        return unlinkat(m_descriptor, path.filename().c_str(), 0) == 0;
    } catch (...) {
        // Reports failure instead of throwing, since Ring_data's destructor calls this.
        return false;
    }
}

} // namespace corvix
