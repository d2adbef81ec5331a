/*
 * Implements a byte stream over a connected socket pair. Reads and writes do not block, retry when
 * a signal interrupts them, and pass the count and errno to shared helpers that form the result.
 */
#include "process_custody/stream_channel.h"
#include "process_custody/socket_setup.h"

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qvx::process_custody {
bool Stream_channel::create_pair(Stream_channel* first, Stream_channel* second, std::string* error)
{
    int descriptors[2] = {-1, -1};
    int failure = 0;
    if (!platform::create_socket_pair(descriptors, &failure)) {
        *error = std::string("socketpair(SOCK_STREAM): ") + std::strerror(failure);
        return false;
    }
    // Neither channel owns a socket until adopt, so a failure here has to close both.
    if (!detail::prepare_socket(descriptors[0], error) || !detail::prepare_socket(descriptors[1], error)) {
        ::close(descriptors[0]);
        ::close(descriptors[1]);
        return false;
    }
    first->adopt(descriptors[0]);
    second->adopt(descriptors[1]);
    return true;
}

Io_result Stream_channel::read(std::uint8_t* buffer, std::size_t size)
{
    ssize_t count;
    do {
        count = recv(native(), buffer, size, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    // errno is read only for a negative count, since a successful call leaves it meaningless.
    return detail::read_result(count, count < 0 ? errno : 0, detail::Read_end::stream_socket);
}

Write_start Stream_channel::begin_write(const std::uint8_t* data, std::size_t size)
{
    ssize_t count;
    do {
        count = platform::send_bytes(native(), data, size, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    return detail::write_start(count, count < 0 ? errno : 0);
}

Io_result Stream_channel::complete_write(std::uint64_t)
{
    // The send in begin_write leaves no operation outstanding, so there is nothing to complete and
    // the call fails with EINVAL.
    return {Io_status::failed, 0, EINVAL};
}

} // namespace qvx::process_custody
