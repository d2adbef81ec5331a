/*
 * Creates, finds and releases the private working directory of a swarm, whose name holds the
 * effective user id and a random 64-bit id. Each id has two possible names, a leased one for
 * parents where directory locks work and a plain one. Creation insists that the other name is
 * absent, because the search by id accepts a swarm only if exactly one of the two is a private
 * directory. Release passes the lease descriptor on only in the process that took the lease.
 */
#include <corvix/detail/process/private_directory_tree.h>
#include <corvix/detail/process/swarm_directory.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace corvix::detail {
namespace {

// Ids that come out as zero or are already taken use up tries too.
constexpr int id_tries = 64;

std::string swarm_name_prefix(bool leased)
{
    return std::string(leased ? "corvix-l1-" : "corvix-") + std::to_string(geteuid()) + "-";
}

// Nothing of that name: lstat reports ENOENT.
bool name_absent(const std::filesystem::path& path)
{
    // lstat does not follow links, so a dangling symbolic link still counts as a name in use.
    struct stat info {};
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool is_private_directory_path(const std::filesystem::path& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && is_private_directory(info);
}

// Directory locks work in the parent directory: flock succeeds or someone else holds it.
bool directory_locks_work(const std::filesystem::path& parent)
{
    const int fd = open(parent.c_str(), O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int locked;
    while ((locked = try_lock_directory(fd, Locked_directory::temporary)) != 0 && errno == EINTR) {
    }
    // Saved before close, which may change errno.
    const int lock_error = locked == 0 ? 0 : errno;
    close(fd);
    return lock_error == 0 || lock_error == EAGAIN;
}

[[noreturn]] void throw_storage_error(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(EACCES, std::generic_category()));
}

} // namespace

std::filesystem::path private_swarm_root(std::uint64_t swarm_id, bool leased, const std::filesystem::path& parent)
{
    // Just large enough for the longest result: 10 characters of leased prefix, 20 digits, a dash,
    // 16 hex digits and the final null make 48. User 1000 with id 0x2a gives
    // "corvix-l1-1000-000000000000002a".
    char name[48];
    std::snprintf(name, sizeof name, leased ? "corvix-l1-%llu-%016llx" : "corvix-%llu-%016llx",
                  static_cast<unsigned long long>(geteuid()), static_cast<unsigned long long>(swarm_id));
    return parent / name;
}

// Accepts just the names private_swarm_root builds for this user: the exact prefix, then 16
// lowercase hex digits. An id of zero is refused, as creation never uses it.
bool private_swarm_name(const std::string& name, bool leased)
{
    const std::string prefix = swarm_name_prefix(leased);
    if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    bool nonzero = false;
    for (std::size_t index = prefix.size(); index < name.size(); ++index) {
        const char digit = name[index];
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
        nonzero = nonzero || digit != '0';
    }
    return nonzero;
}

// May return zero; the caller has to draw again then.
std::uint64_t draw_private_swarm_id()
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::system_category(), "open /dev/urandom");
    std::uint64_t id = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&id);
    std::size_t filled = 0;
    while (filled < sizeof id) {
        const ssize_t got = read(fd, bytes + filled, sizeof id - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file sets no errno, so EIO stands in for it.
            const int error = got == 0 ? EIO : errno;
            close(fd);
            throw std::system_error(error, std::system_category(), "read /dev/urandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    return id;
}

Exclusive_creation create_private_swarm_directory_exclusive(const std::filesystem::path& path,
                                                            Private_directory_identity* identity, bool leased)
{
    // mkdir fails if the name exists in any form, so success means that this call made the
    // directory.
    if (mkdir(path.c_str(), 0700) != 0)
        return errno == EEXIST ? taken_or_replaced : unusable_storage;
    // The identity is noted at once and compared with the path again after the privacy check, to
    // notice a directory swapped in between.
    const Private_directory_identity created_identity(path);
    if (is_private_directory_path(path) && created_identity.matches(Private_directory_identity(path))) {
        if (identity)
            *identity = created_identity;
        return created;
    }
    if (!created_identity.matches(Private_directory_identity(path)))
        return taken_or_replaced;
    // Still the same directory, but not private: it is removed, and another id would not help.
    created_identity.remove_empty(path, leased);
    return unusable_storage;
}

std::string create_swarm_directory(Owned_swarm_directory owned, const std::filesystem::path& parent)
{
    cleanup_stale_private_swarms(parent);
    // Starts as a guess from the parent; a refused lock further down turns it off for the
    // remaining tries.
    bool leasing = directory_locks_work(parent);
    for (int attempt = 0; attempt < id_tries; ++attempt) {
        const std::uint64_t id = draw_private_swarm_id();
        if (id == 0)
            continue;
        const std::filesystem::path leased_path = private_swarm_root(id, true, parent);
        const std::filesystem::path plain_path = private_swarm_root(id, false, parent);
        if (!name_absent(leased_path) || !name_absent(plain_path))
            continue;
        const std::filesystem::path& path = leasing ? leased_path : plain_path;
        Private_directory_identity identity;
        const Exclusive_creation creation =
            create_private_swarm_directory_exclusive(path, &identity, leasing);
        if (creation == taken_or_replaced)
            continue;
        if (creation == unusable_storage)
            throw_storage_error(
                "Corvix temporary storage must support private account ownership and permissions", path);
        if (leasing) {
            const Private_directory_lease::Outcome lease = owned.lease.acquire(path, &identity);
            if (lease == Private_directory_lease::busy_or_changed)
                continue;
            if (lease == Private_directory_lease::not_private)
                throw_storage_error("Corvix could not lock its working directory", path);
            if (lease == Private_directory_lease::lock_refused) {
                // Left behind, a leased name without a lease is never swept.
                cleanup_owned_swarm_directory(path, -1, true, &identity);
                leasing = false;
                continue;
            }
        }
        // Another process may have drawn the same id and made the other name since the first look.
        // Both would then exist and the search could not choose, so this one is given up and a new
        // id drawn.
        if (name_absent(leasing ? plain_path : leased_path)) {
            owned.swarm_id = id;
            owned.identity = identity;
            owned.lease_in_use = leasing;
            return path.string();
        }
        if (leasing) {
            // The descriptor counts only in the process that opened it; a forked child holds a
            // copy under another pid.
            cleanup_owned_swarm_directory(path, owned.lease.owner_pid == getpid() ? owned.lease.fd : -1,
                                          false, nullptr);
            owned.lease.close();
        } else if (identity.matches(Private_directory_identity(path))) {
            // Removed only while the path still leads to the directory made here, and rmdir
            // refuses one that has been filled.
            rmdir(path.c_str());
        }
    }
    throw std::runtime_error("Corvix could not allocate a unique private swarm directory.");
}

std::string find_swarm_directory(std::uint64_t swarm_id)
{
    const std::filesystem::path plain_path = private_swarm_root(swarm_id, false);
    if (swarm_id != 0) {
        const std::filesystem::path leased_path = private_swarm_root(swarm_id, true);
        const bool leased = is_private_directory_path(leased_path);
        // Unequal means exactly one of the two is there. Both or neither ends in the throw below,
        // as does an id of zero.
        if (leased != is_private_directory_path(plain_path))
            return (leased ? leased_path : plain_path).string();
    }
    throw_storage_error("Corvix working directory is missing, ambiguous, or not private", plain_path);
}

void release_owned_swarm_directory(const std::string& path, Owned_swarm_directory owned)
{
    const bool own_lease = owned.lease.fd >= 0 && owned.lease.owner_pid == getpid();
    // A leased directory is cleaned up only by the process that owns the lease, so a forked child
    // leaves its parent's directory alone.
    if (!owned.lease_in_use || own_lease)
        cleanup_owned_swarm_directory(path, own_lease ? owned.lease.fd : -1, !owned.lease_in_use,
                                      &owned.identity);
    // Closed after the cleanup, so the lease is still held while the directory is being removed.
    owned.lease.close();
}

} // namespace corvix::detail
