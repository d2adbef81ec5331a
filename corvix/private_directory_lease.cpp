/*
 * Holds a directory by an open descriptor with an exclusive lock on it, and links open leases into
 * a list guarded by one mutex. The list serves fork: a flock belongs to the open file description,
 * which a child shares, so the child must close its copies or the lock would outlive the parent's
 * descriptor. Acquiring registers the fork handlers once, links the lease and then locks; closing
 * unlinks it.
 */
#include <corvix/detail/process/private_directory_lease.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <system_error>

namespace corvix::detail {

pthread_mutex_t Private_directory_lease::s_mutex = PTHREAD_MUTEX_INITIALIZER;
Private_directory_lease* Private_directory_lease::s_first = nullptr;
int Private_directory_lease::s_registry_pid = 0;
bool Private_directory_lease::s_prepared = false;

Private_directory_lease::~Private_directory_lease()
{
    close();
}

void Private_directory_lease::register_handlers()
{
    s_registry_pid = getpid();
    const int result = pthread_atfork(prepare_fork, finish_fork, child_fork);
    if (result != 0)
        throw std::system_error(result, std::system_category(), "pthread_atfork directory leases");
}

void Private_directory_lease::prepare_fork()
{
    // Another process id means that this process came from a fork that ran no handlers, so the
    // copied mutex may be locked for good and is left alone.
    if (s_registry_pid != getpid()) {
        s_prepared = false;
        return;
    }
    // The mutex stays locked across the fork, so the child gets a list that no other thread was
    // halfway through changing.
    pthread_mutex_lock(&s_mutex);
    s_prepared = true;
}

void Private_directory_lease::finish_fork()
{
    if (!s_prepared)
        return;
    s_prepared = false;
    pthread_mutex_unlock(&s_mutex);
}

void Private_directory_lease::child_fork()
{
    if (!s_prepared)
        return;
    for (Private_directory_lease* lease = s_first; lease;) {
        Private_directory_lease* following = lease->next;
        ::close(lease->fd);
        lease->fd = -1;
        lease->next = nullptr;
        lease = following;
    }
    s_first = nullptr;
    // With its own id recorded, the child may acquire leases itself.
    s_registry_pid = getpid();
    s_prepared = false;
    pthread_mutex_unlock(&s_mutex);
}

Private_directory_lease::Outcome Private_directory_lease::acquire(const std::filesystem::path& path,
                                                                  const Private_directory_identity* identity)
{
    static std::once_flag registered;
    std::call_once(registered, register_handlers);
    if (s_registry_pid != getpid())
        throw std::runtime_error("Corvix coordinator initialization after raw fork requires exec.");
    close();

    pthread_mutex_lock(&s_mutex);
    // Opened under the mutex: a fork between opening and linking would leave the child a
    // descriptor that its list does not show.
    fd = open(path.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        pthread_mutex_unlock(&s_mutex);
        return busy_or_changed;
    }
    owner_pid = getpid();
    next = s_first;
    s_first = this;
    pthread_mutex_unlock(&s_mutex);

    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !is_private_directory(opened)) {
        close();
        return not_private;
    }
    int locked;
    while ((locked = try_lock_directory(fd, Locked_directory::swarm)) != 0 && errno == EINTR) {
    }
    // Saved now, because the checks in the next statement may overwrite errno.
    const int lock_error = locked == 0 ? 0 : errno;
    const bool same = (!identity || identity->matches(opened)) && same_private_directory(fd, path);
    if (locked == 0 && same)
        return held;
    close();
    // EAGAIN means that another holder has the lock. A different error, such as ENOLCK, counts as
    // lock_refused only while the path still names this directory.
    return lock_error != 0 && lock_error != EAGAIN && same ? lock_refused : busy_or_changed;
}

void Private_directory_lease::close()
{
    if (fd == -1)
        return;
    // In a child of a raw fork the list and mutex are mere copies, so only the descriptor is
    // closed.
    if (owner_pid != getpid()) {
        ::close(fd);
        fd = -1;
        return;
    }
    pthread_mutex_lock(&s_mutex);
    unlink_from_registry();
    ::close(fd);
    fd = -1;
    next = nullptr;
    pthread_mutex_unlock(&s_mutex);
}

void Private_directory_lease::unlink_from_registry()
{
    // Walking the links instead of the leases lets the first lease be removed like a later one.
    for (Private_directory_lease** link = &s_first; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            return;
        }
    }
}

} // namespace corvix::detail
