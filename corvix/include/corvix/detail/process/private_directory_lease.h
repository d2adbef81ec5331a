#pragma once

// An exclusive flock on the swarm directory, held by its creator for as long
// as it runs: the one sign to other processes that the swarm is alive. Open
// leases are listed process-wide so that a forked child drops its copies.

#include <corvix/detail/process/private_directory_identity.h>

#include <pthread.h>

#include <filesystem>

namespace corvix::detail {

class Private_directory_lease {
public:
    enum Outcome : int {
        held = 0,
        busy_or_changed = 1, // another holder, the path is gone or names another directory
        lock_refused = 2,    // the file system refuses flock on this directory of ours
        not_private = 3,
    };

    Private_directory_lease() = default;
    ~Private_directory_lease();
    // Listed by address while open.
    Private_directory_lease(const Private_directory_lease&) = delete;
    Private_directory_lease& operator=(const Private_directory_lease&) = delete;

    // Opens and locks the directory; `identity`, when given, must be the one opened.
    // Throws in a child forked without the fork handlers (it must exec first).
    Outcome acquire(const std::filesystem::path& path, const Private_directory_identity* identity);
    void close();

    int fd = -1;
    int owner_pid = 0; // the process that opened fd
    Private_directory_lease* next = nullptr;

    static void register_handlers();
    static void prepare_fork();
    static void finish_fork();
    static void child_fork();

private:
    void unlink_from_registry();

    // Plain data: usable from the exit-time clean-up and around fork.
    static pthread_mutex_t s_mutex;
    static Private_directory_lease* s_first;
    static int s_registry_pid;
    static bool s_prepared;
};

} // namespace corvix::detail
