/*
 * Follows a process through a pidfd, which becomes readable when the process ends. One function
 * opens it, one waits on it with poll, and one reads a child's exit status without reaping it. The
 * caller owns the descriptor and has to close it.
 */
#include <qvx/platform/process_watch.h>

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx::platform {

int open_process_watch(long long pid, int* error)
{
    if (pid <= 0 || pid > 2147483647LL) {
        if (error)
            *error = EINVAL;
        return -1;
    }
    // A pidfd is always close-on-exec. Called directly: the C library's
    // declaration lacks C linkage in this version.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
    if (watch < 0 && error)
        *error = errno;
    return watch;
}

int wait_process_watch(int watch, int timeout_ms, int* error)
{
    pollfd entry{watch, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, timeout_ms);
        if (ready > 0) {
            if (entry.revents & (POLLIN | POLLHUP))
                return 1;
            // Ready without input or hangup leaves POLLERR or POLLNVAL, the latter for a
            // descriptor that is not open.
            if (error)
                *error = EBADF;
            return -1;
        }
        if (ready == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (error)
            *error = errno;
        return -1;
    }
}

bool peek_child_exit(int watch, bool* ended, int* wait_status, int* error)
{
    siginfo_t info{};
    int result;
    do {
        // WNOWAIT leaves the child waitable, so a later wait still collects it. With WNOHANG a
        // running child also gives success, recognised by si_pid still being 0.
        result = waitid(P_PIDFD, static_cast<id_t>(watch), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (error)
            *error = errno;
        return false;
    }
    *ended = info.si_pid != 0;
    if (*ended) {
        // Rebuilds the status word that waitpid would give: exit code 3 becomes 0x300, signal 9
        // becomes 9, and signal 11 with a core dump becomes 0x8b.
        switch (info.si_code) {
        case CLD_EXITED:
            *wait_status = (info.si_status & 0xff) << 8;
            break;
        case CLD_DUMPED:
            *wait_status = (info.si_status & 0x7f) | 0x80;
            break;
        default:
            *wait_status = info.si_status & 0x7f;
            break;
        }
    }
    return true;
}

} // namespace qvx::platform
