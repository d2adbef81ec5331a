/*
 * Recognizes a directory by its device and inode numbers rather than its path, so a directory
 * replaced under the same name is noticed. An identity is read from a path and later compared with
 * a fresh one or with a stat result, and removal goes ahead only on a match. The free functions
 * test for privacy, compare an open descriptor with a path and take a lock without waiting.
 */
#include <corvix/detail/process/private_directory_identity.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#if defined(CORVIX_TEST_HOOKS)
#include <cstdlib>
#include <cstring>
#endif

namespace corvix::detail {

Private_directory_identity::Private_directory_identity(const std::filesystem::path& path)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a directory returns here just as a
    // missing path does.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    valid = true;
    device = static_cast<std::int64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
}

bool Private_directory_identity::matches(const Private_directory_identity& other) const
{
    return valid && other.valid && device == other.device && inode == other.inode;
}

bool Private_directory_identity::matches(const struct stat& info) const
{
    return valid && S_ISDIR(info.st_mode) && device == static_cast<std::int64_t>(info.st_dev) &&
           inode == static_cast<std::uint64_t>(info.st_ino);
}

void Private_directory_identity::remove_empty(const std::filesystem::path& path, bool leased) const
{
    if (!matches(Private_directory_identity(path)))
        return;
    if (!leased) {
        rmdir(path.c_str());
        return;
    }
    int fd = open(path.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat info {};
        // A directory whose mode denies opening gets 0700 and a second try, but only after owner
        // and inode were confirmed.
        if (errno != EACCES || lstat(path.c_str(), &info) != 0 || info.st_uid != geteuid() ||
            !matches(info) || chmod(path.c_str(), 0700) != 0)
            return;
        fd = open(path.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
    }
    struct stat opened {};
    // The name is compared again under the lock, since rmdir goes by name and the name may have
    // moved on since the first check. A directory with entries stays, because rmdir refuses it.
    if (try_lock_directory(fd, Locked_directory::swarm) == 0 && fstat(fd, &opened) == 0 && matches(opened) &&
        matches(Private_directory_identity(path)))
        rmdir(path.c_str());
    close(fd);
}

bool is_private_directory(const struct stat& info)
{
    // The permission bits must be exactly 0700: 0750 fails, and so does 0500.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0777) == 0700;
}

bool same_private_directory(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int try_lock_directory(int fd, Locked_directory kind)
{
#if defined(CORVIX_TEST_HOOKS)
    const char* refused = std::getenv("CORVIX_TEST_FLOCK_REFUSED");
    if (refused && std::strcmp(refused, kind == Locked_directory::temporary ? "temporary" : "swarm") == 0) {
        errno = ENOLCK;
        return -1;
    }
#endif
    return flock(fd, LOCK_EX | LOCK_NB);
}

} // namespace corvix::detail
