/*
 * Creates and uses descriptors so that new ones are close-on-exec and sends raise no SIGPIPE. The
 * close-on-exec flag is set by the same call that makes or receives a descriptor, leaving no
 * moment in which another thread's fork and exec could inherit it. Functions with an error pointer
 * write errno there only on failure and accept null.
 */
#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvx::platform {

bool create_socket_pair(int descriptors[2], int* error)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, descriptors) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

bool create_pipe(int descriptors[2], int* error)
{
    if (pipe2(descriptors, O_CLOEXEC) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

bool suppress_sigpipe(int socket, int* error)
{
    // Every send here passes MSG_NOSIGNAL; the socket itself needs nothing.
    if (fcntl(socket, F_GETFD) != -1)
        return true;
    if (error)
        *error = errno;
    return false;
}

ssize_t send_message(int socket, const msghdr* message, int flags)
{
    return sendmsg(socket, message, flags | MSG_NOSIGNAL);
}

ssize_t send_bytes(int socket, const void* data, std::size_t size, int flags)
{
    return send(socket, data, size, flags | MSG_NOSIGNAL);
}

ssize_t receive_message(int socket, msghdr* message, int flags)
{
    return recvmsg(socket, message, flags | MSG_CMSG_CLOEXEC);
}

std::size_t descriptor_control_space(std::size_t count)
{
    // Room for one control message carrying `count` descriptors, with its header and alignment
    // padding.
    return CMSG_SPACE(count * sizeof(int));
}

namespace {

bool close_span(unsigned first, unsigned last)
{
    // An empty span counts as done without a system call: with `first` 3 and `keep` 3 the lower
    // span is 3 to 2.
    return first > last || syscall(SYS_close_range, first, last, 0) == 0;
}

} // namespace

void close_descriptors_from(int first, int keep)
{
    if (first < 0)
        first = 0;
    const auto low = static_cast<unsigned>(first);
    bool done;
    // A `keep` below `first`, such as -1, lies outside the range, so a single span is enough.
    if (keep >= first) {
        const auto kept = static_cast<unsigned>(keep);
        done = close_span(low, kept - 1) && close_span(kept + 1, ~0U);
    } else {
        done = close_span(low, ~0U);
    }
    if (done)
        return;
    // Kernels before close_range: walk the table (slow with a huge limit).
    rlimit limit{};
    long count = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                     ? static_cast<long>(limit.rlim_cur)
                     : sysconf(_SC_OPEN_MAX);
    for (long descriptor = first; descriptor < count; ++descriptor) {
        if (descriptor != keep)
            ::close(static_cast<int>(descriptor));
    }
}

} // namespace qvx::platform
