/*
 * Removes private directories with their contents and sweeps abandoned swarm directories out of a
 * temporary directory. One removal works relative to open directory descriptors and compares
 * inodes before it deletes a directory; the other works by path. The sweep, and the cleanup by
 * identity or descriptor, pass along an open descriptor of the directory they mean, and removal
 * starts only if the name still leads to that inode. Both removals stop at the first entry that is
 * not private to this account, which can leave a directory partly emptied.
 */
#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/process/private_directory_tree.h>
#include <corvix/detail/process/run_marker.h>
#include <corvix/detail/process/swarm_directory.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace corvix {
namespace {

// The root has depth 0, so directories down to four levels below it are removed; one at depth 5
// makes the whole removal fail.
constexpr std::uint32_t deepest_removed_level = 4;

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_private_file(const struct stat& info)
{
    // No bit for group or others may be set: 0600 and 0700 pass, 0640 does not.
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// The names in an open directory except "." and ".."; false when listing fails.
bool list_entries(int fd, std::vector<std::string>* names)
{
    // closedir also closes the descriptor behind the listing, so a duplicate is used and the
    // caller's fd stays open. Both share one read position, so a second listing of the same fd
    // would not start from the top.
    const int listing = dup(fd);
    if (listing < 0)
        return false;
    DIR* directory = fdopendir(listing);
    if (!directory) {
        close(listing);
        return false;
    }
    for (;;) {
        // readdir returns null at the end as well as on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = readdir(directory);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    const bool complete = errno == 0;
    closedir(directory);
    return complete;
}

bool remove_entries_at(int fd, std::uint32_t depth)
{
    // The names are gathered before the first deletion, so that deleting does not disturb the
    // listing.
    std::vector<std::string> names;
    if (!list_entries(fd, &names))
        return false;
    // An entry that went meanwhile (a ring's last reader removes its files) is as good as removed.
    for (const std::string& name : names) {
        struct stat info {};
        // A symbolic link is examined itself, not its target. Being neither a directory nor a
        // regular file, it ends the removal with false.
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!detail::remove_private_directory_tree_at(fd, name, depth + 1, -1))
                return false;
        } else if (!is_private_file(info) || (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)) {
            return false;
        }
    }
    return true;
}

bool temporary_directory_may_be_swept(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || (info.st_uid != 0 && info.st_uid != geteuid()))
        return false;
    // If group or others may write here, the sticky bit must keep them from renaming foreign
    // entries: mode 01777 passes, 0777 does not.
    return (info.st_mode & 022) == 0 || (info.st_mode & 01000) != 0;
}

int open_directory_at(int parent, const char* name)
{
    return openat(parent, name, O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The descriptor in expected says which directory is meant; the path merely supplies the parent
// and the name.
void remove_through_parent(const std::filesystem::path& path, int expected)
{
    const int parent = open(path.parent_path().c_str(), O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    detail::remove_private_directory_tree_at(parent, path.filename().string(), 0, expected);
    close(parent);
}

} // namespace

namespace detail {

bool remove_private_directory_tree_at(int parent, const std::string& name, std::uint32_t depth, int expected)
{
    if (depth > deepest_removed_level)
        return false;
    const int fd = open_directory_at(parent, name.c_str());
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat expected_info {};
    // The order counts: privacy and identity are settled before remove_entries_at deletes the
    // first entry. A negative expected skips the comparison, as for subdirectories.
    bool removed =
        fstat(fd, &opened) == 0 && is_private_directory(opened) &&
        (expected < 0 || (fstat(expected, &expected_info) == 0 && same_file(opened, expected_info))) &&
        remove_entries_at(fd, depth);
    struct stat named {};
    // Emptying takes time, so the name is looked up again and removed only if it still leads to
    // the opened directory.
    removed = removed && fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(named.st_mode) && same_file(opened, named) &&
              unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    close(fd);
    return removed;
}

bool remove_private_directory_tree(const std::filesystem::path& path, bool remove_root)
{
    struct stat root {};
    if (lstat(path.c_str(), &root) != 0 || !is_private_directory(root))
        return false;
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error))
        entries.push_back(entry->path());
    if (error)
        return false;
    for (const std::filesystem::path& entry : entries) {
        struct stat info {};
        if (lstat(entry.c_str(), &info) != 0) {
            if (errno == ENOENT)
                continue; // went meanwhile
            return false;
        }
        // A directory that is not private falls through to open_private_file, which throws for it,
        // so the removal fails.
        if (is_private_directory(info)) {
            if (!remove_private_directory_tree(entry, true))
                return false;
            continue;
        }
        try {
            // Opened just for the check: it throws unless the entry is a regular file private to
            // this account.
            open_private_file(entry, ipc::read_only);
        } catch (...) {
            if (lstat(entry.c_str(), &info) != 0 && errno == ENOENT)
                continue;
            return false;
        }
        std::filesystem::remove(entry, error);
        if (error)
            return false;
    }
    // A root that disappeared meanwhile gives false, because remove reports whether it deleted
    // something.
    return !remove_root || std::filesystem::remove(path, error);
}

} // namespace detail

void cleanup_stale_private_swarms(const std::filesystem::path& temporary_directory)
{
    const int temporary = open(temporary_directory.c_str(), O_DIRECTORY | O_CLOEXEC);
    if (temporary < 0)
        return;
    std::vector<std::string> names;
    if (temporary_directory_may_be_swept(temporary) && list_entries(temporary, &names)) {
        for (const std::string& name : names) {
            if (!detail::private_swarm_name(name, true))
                continue;
            const int fd = open_directory_at(temporary, name.c_str());
            if (fd < 0)
                continue;
            struct stat info {};
            // Gaining the lock shows that no lease holds the directory. The lock lasts until fd is
            // closed, after the removal.
            if (fstat(fd, &info) == 0 && detail::is_private_directory(info) &&
                detail::try_lock_directory(fd, detail::Locked_directory::swarm) == 0)
                detail::remove_private_directory_tree_at(temporary, name, 0, fd);
            close(fd);
        }
    }
    close(temporary);
}

void cleanup_owned_swarm_directory(const std::filesystem::path& path, int fd, bool by_identity,
                                   const detail::Private_directory_identity* identity)
{
    // With by_identity set, a null identity removes nothing. Otherwise a valid fd names the
    // directory, and without one the removal goes by path alone.
    if (by_identity) {
        const int opened = open(path.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0)
            return;
        struct stat info {};
        if (identity && fstat(opened, &info) == 0 && identity->matches(info))
            remove_through_parent(path, opened);
        close(opened);
    } else if (fd >= 0) {
        remove_through_parent(path, fd);
    } else {
        mark_run_directory_for_cleanup(path);
        detail::remove_private_directory_tree(path, true);
    }
}

} // namespace corvix
