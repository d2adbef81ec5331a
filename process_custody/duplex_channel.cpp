/*
 * Carries whole messages, with descriptors attached, over a stream socket by putting a four-byte
 * big-endian length before each payload. A send or receive first builds an Operation, which counts
 * itself in under the lock and hands out the socket; the call then uses non-blocking socket calls
 * and waits in wait_for. Receive progress is kept in Impl, so the next call can continue a message
 * that a timeout interrupted. When close() meets running operations it only marks the channel
 * closed and shuts the socket down, and the last Operation to end releases the descriptor.
 */
#include "process_custody/duplex_channel.h"
#include "process_custody/socket_setup.h"

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace qvx::process_custody {
namespace {

using Clock = std::chrono::steady_clock;

// Room for far more descriptors than a message may carry, so that an
// overfull message is seen whole and refused instead of cut by the kernel.
constexpr std::size_t control_room_descriptors = 512;

// Returns a positive number when poll reports anything, 0 when the time runs out, and -1 with
// errno set. The timeout is worked out again on each pass, so a signal does not lengthen the wait.
int wait_for(int descriptor, short events, Clock::time_point deadline, bool has_deadline)
{
    pollfd entry{descriptor, events, 0};
    for (;;) {
        int timeout = -1;
        if (has_deadline) {
            const auto remaining = deadline - Clock::now();
            // Rounds up: with 0.4 ms left, truncation would give a timeout of 0 and report expiry
            // before the deadline. A deadline already past gives 0, which still polls once without
            // blocking.
            const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            timeout = milliseconds <= 0        ? 0
                      : milliseconds > INT_MAX ? INT_MAX
                                               : static_cast<int>(milliseconds);
        }
        const int ready = poll(&entry, 1, timeout);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return -1;
    }
}

void close_all(std::vector<int>& descriptors)
{
    for (const int descriptor : descriptors)
        ::close(descriptor);
    descriptors.clear();
}

} // namespace

// The lock guards socket, closed and active_operations. The header, payload and pending descriptor
// fields are used by receive() without it, which is why only one receiver may run at a time;
// release_locked() touches them only when no operation is counted.
class Duplex_channel::Impl {
public:
    std::mutex lock;
    int socket = -1;
    bool closed = false;
    unsigned active_operations = 0;
    std::size_t max_message_bytes = 0;
    std::uint8_t header[4] = {};
    std::size_t header_received = 0;
    std::vector<std::uint8_t> payload;
    std::size_t payload_received = 0;
    // Descriptors accepted for the message being read. They belong to the channel until receive()
    // hands them to its caller, and release_locked() closes those still here.
    std::vector<int> pending_descriptors;

    void reset_progress()
    {
        header_received = 0;
        payload.clear();
        payload_received = 0;
    }

    // The caller holds the lock and no operation is active. Setting socket to -1 makes a second
    // release harmless.
    void release_locked()
    {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
        close_all(pending_descriptors);
        reset_progress();
    }

    void close()
    {
        std::lock_guard guard(lock);
        closed = true;
        // The descriptor stays open while an operation uses it; otherwise its number could be
        // reused by another open and the operation would act on the wrong file.
        if (active_operations > 0) {
            // A plain close would leave a blocked poll asleep; shutdown wakes it.
            if (socket >= 0)
                shutdown(socket, SHUT_RDWR);
            return;
        }
        release_locked();
    }

    // Keeps the socket number valid for the length of one call. It holds a reference to Impl, so
    // Impl has to outlive it.
    class Operation {
    public:
        explicit Operation(Impl& impl) : impl_(impl)
        {
            std::lock_guard guard(impl_.lock);
            // On a closed channel nothing is counted and socket() stays -1, which callers test
            // for; the destructor then has nothing to undo.
            if (impl_.closed || impl_.socket < 0)
                return;
            ++impl_.active_operations;
            socket_ = impl_.socket;
        }
        ~Operation()
        {
            if (socket_ < 0)
                return;
            std::lock_guard guard(impl_.lock);
            --impl_.active_operations;
            // The last operation to leave finishes a close() that could not release the socket
            // itself.
            if (impl_.closed && impl_.active_operations == 0)
                impl_.release_locked();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        int socket() const { return socket_; }

    private:
        Impl& impl_;
        int socket_ = -1;
    };

    // Takes the descriptors of one read; false when the control data is not
    // acceptable, in which case every descriptor not yet accepted is closed.
    bool take_descriptors(const msghdr& message, bool at_message_start, std::size_t control_room)
    {
        // Cut-off control data does not end the function here: the loop still has to visit the
        // descriptors that did arrive, so that they are closed and not leaked.
        bool acceptable =
            (message.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) == 0 && message.msg_controllen <= control_room;
        std::size_t count_in_read = 0;
        for (cmsghdr* control = CMSG_FIRSTHDR(&message); control;
             control = CMSG_NXTHDR(const_cast<msghdr*>(&message), control)) {
            if (control->cmsg_len < CMSG_LEN(0))
                return false;
            if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
                acceptable = false;
                continue;
            }
            const std::size_t data_bytes = control->cmsg_len - CMSG_LEN(0);
            if (data_bytes % sizeof(int) != 0)
                acceptable = false;
            const std::size_t count = data_bytes / sizeof(int);
            const auto* data = CMSG_DATA(control);
            // Descriptors may come only with the read that starts a message, and the limit covers
            // all control blocks of that read. With blocks of 40 and 30, the total of 70 exceeds
            // 64: the 30 are closed below, while the 40 already pending are closed when the
            // channel is released.
            if (!at_message_start || count_in_read + count > max_descriptors)
                acceptable = false;
            count_in_read += count;
            for (std::size_t index = 0; index < count; ++index) {
                int descriptor;
                std::memcpy(&descriptor, data + index * sizeof(int), sizeof(int));
                // Close-on-exec keeps a received descriptor from passing into a program this
                // process starts. After one failure the remaining descriptors are closed as well.
                if (acceptable && fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0) {
                    pending_descriptors.push_back(descriptor);
                } else {
                    acceptable = false;
                    ::close(descriptor);
                }
            }
        }
        return acceptable;
    }
};

Duplex_channel::Duplex_channel() : impl_(std::make_unique<Impl>()) {}

// Takes ownership of the descriptor. The bound is not checked here, so the caller keeps it below
// 2^32, the limit of the four-byte length.
Duplex_channel::Duplex_channel(int descriptor, std::size_t max_message_bytes)
    : impl_(std::make_unique<Impl>())
{
    impl_->socket = descriptor;
    impl_->max_message_bytes = max_message_bytes;
}

// No send or receive may still be running: close() would only shut the socket down, and the Impl
// that the operation refers to is destroyed right after.
Duplex_channel::~Duplex_channel()
{
    close();
}

Duplex_channel::Duplex_channel(Duplex_channel&& other) noexcept : impl_(std::move(other.impl_))
{
    // The moved-from channel gets an empty Impl, so its methods need no null check and it simply
    // reports itself as not valid.
    other.impl_ = std::make_unique<Impl>();
}

Duplex_channel& Duplex_channel::operator=(Duplex_channel&& other) noexcept
{
    if (this == &other)
        return *this;
    // Releases the socket held so far before its Impl is replaced. As with destruction, no
    // operation may be running on this object.
    close();
    impl_ = std::move(other.impl_);
    other.impl_ = std::make_unique<Impl>();
    return *this;
}

bool Duplex_channel::create_pair(std::size_t max_message_bytes, Duplex_channel* first, Duplex_channel* second,
                                 std::string* error)
{
    // The largest bound allowed is 4294967295, the highest value four length bytes can hold.
    if (max_message_bytes >= (std::size_t{1} << 32)) {
        if (error)
            *error = "channel message bound exceeds the wire length";
        return false;
    }
    int descriptors[2] = {-1, -1};
    int failure = 0;
    if (!platform::create_socket_pair(descriptors, &failure)) {
        if (error)
            *error = std::string("socketpair(SOCK_STREAM): ") + std::strerror(failure);
        return false;
    }
    // Both ends are prepared before either output is assigned, so a failure leaves first and
    // second as they were.
    if (!detail::prepare_socket(descriptors[0], error) || !detail::prepare_socket(descriptors[1], error)) {
        ::close(descriptors[0]);
        ::close(descriptors[1]);
        return false;
    }
    *first = Duplex_channel(descriptors[0], max_message_bytes);
    *second = Duplex_channel(descriptors[1], max_message_bytes);
    return true;
}

void Duplex_channel::close()
{
    impl_->close();
}

bool Duplex_channel::valid() const
{
    std::lock_guard guard(impl_->lock);
    return !impl_->closed && impl_->socket >= 0;
}

// The number is only lent: nothing keeps it open after the return, so a close() from another
// thread can make it stale.
int Duplex_channel::native() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->closed ? -1 : impl_->socket;
}

int Duplex_channel::waitable() const
{
    return native();
}

std::size_t Duplex_channel::max_message_bytes() const
{
    return impl_->max_message_bytes;
}

bool Duplex_channel::prepare_for_owner(std::string* error)
{
    // Holds the descriptor open while it is being prepared, even if another thread calls close().
    Impl::Operation operation(*impl_);
    return detail::prepare_socket(operation.socket(), error);
}

Io_status Duplex_channel::send(const std::uint8_t* data, std::size_t size, int* error)
{
    return send_descriptors_until(data, size, {}, Clock::time_point::max(), error);
}

Io_status Duplex_channel::send_descriptors(const std::uint8_t* data, std::size_t size,
                                           const std::vector<int>& descriptors, int* error)
{
    return send_descriptors_until(data, size, descriptors, Clock::time_point::max(), error);
}

// Sends one frame, retrying until all of it is written, the deadline passes or an error occurs. If
// nothing was written, a failure leaves the channel open and the call can be repeated; after a
// partial write the channel is closed.
Io_status Duplex_channel::send_descriptors_until(const std::uint8_t* data, std::size_t size,
                                                 const std::vector<int>& descriptors,
                                                 Clock::time_point deadline, int* error)
{
    Impl::Operation operation(*impl_);
    const auto report = [error](Io_status status, int number) {
        if (error)
            *error = number;
        return status;
    };
    const int socket = operation.socket();
    if (socket < 0)
        return report(Io_status::closed, EBADF);
    // The largest time point stands for no deadline, as passed by send() and send_descriptors(). A
    // real deadline is accepted only on a non-blocking socket and gives EINVAL otherwise.
    const bool has_deadline = deadline != Clock::time_point::max();
    if (has_deadline) {
        const int flags = fcntl(socket, F_GETFL);
        if (flags == -1)
            return report(Io_status::failed, errno);
        if ((flags & O_NONBLOCK) == 0)
            return report(Io_status::failed, EINVAL);
    }
    // Checked before any byte is written, so an oversized message does not harm the stream.
    if (size > impl_->max_message_bytes || descriptors.size() > max_descriptors) {
        return report(Io_status::failed, EMSGSIZE);
    }

    // Header and payload share one buffer, so a single offset tracks partial writes. A size of 300
    // gives the bytes 0, 0, 1, 44.
    std::vector<std::uint8_t> frame(4 + size);
    frame[0] = static_cast<std::uint8_t>(size >> 24);
    frame[1] = static_cast<std::uint8_t>(size >> 16);
    frame[2] = static_cast<std::uint8_t>(size >> 8);
    frame[3] = static_cast<std::uint8_t>(size);
    if (size > 0)
        std::memcpy(frame.data() + 4, data, size);

    alignas(cmsghdr) unsigned char control[CMSG_SPACE(max_descriptors * sizeof(int))];
    std::size_t written = 0;
    int failure = 0;
    while (written < frame.size()) {
        iovec vector{frame.data() + written, frame.size() - written};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        // Descriptors travel with the first bytes only. While nothing is written, a retry attaches
        // them again; once a byte is accepted they have gone too, and the receiver refuses
        // descriptors in the middle of a message.
        if (written == 0 && !descriptors.empty()) {
            const std::size_t bytes = descriptors.size() * sizeof(int);
            std::memset(control, 0, sizeof control);
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(bytes);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(bytes);
            std::memcpy(CMSG_DATA(header), descriptors.data(), bytes);
        }
        const ssize_t count = platform::send_message(socket, &message, MSG_DONTWAIT);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            failure = EPIPE;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        const int ready = wait_for(socket, POLLOUT, deadline, has_deadline);
        // Ready may also mean an error or a hangup; the next send attempt then returns the actual
        // error number.
        if (ready > 0)
            continue;
        // If 6 bytes of a 14-byte frame were sent before the timeout, the peer would take the next
        // frame's first 8 bytes as the rest of this payload, hence the close below.
        failure = ready == 0 ? ETIMEDOUT : errno;
        break;
    }
    if (failure == 0)
        return report(Io_status::complete, 0);
    // A partly written frame leaves the stream unusable for the peer.
    if (written > 0)
        close();
    const bool peer_gone = failure == EPIPE || failure == ECONNRESET || failure == ENOTCONN;
    return report(peer_gone ? Io_status::closed : Io_status::failed, failure);
}

// Ends only the sending direction, so receive() keeps working. A channel already closed counts as
// success.
bool Duplex_channel::shutdown_send(int* error)
{
    Impl::Operation operation(*impl_);
    if (operation.socket() < 0)
        return true;
    if (shutdown(operation.socket(), SHUT_WR) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

// Reads until one message is complete; a negative timeout waits without limit. A timeout keeps the
// partial message for the next call, while every outcome other than received and timed_out closes
// the channel.
Receive_result Duplex_channel::receive(std::uint8_t* buffer, std::size_t capacity, int timeout_ms)
{
    Receive_result result;
    Impl::Operation operation(*impl_);
    const int socket = operation.socket();
    if (socket < 0) {
        result.status = Receive_status::closed;
        return result;
    }
    Impl& state = *impl_;
    const bool has_deadline = timeout_ms >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(has_deadline ? timeout_ms : 0);
    // The error number arrives as an argument, so errno is read before close() can change it. The
    // socket itself is released when operation goes out of scope.
    const auto end = [&](Receive_status status, int number) {
        result.status = status;
        result.error = number;
        close();
        return std::move(result);
    };

    for (;;) {
        // Tested before waiting, so an empty message is delivered as soon as its header is in,
        // without a poll for bytes that may never come.
        if (state.header_received == 4) {
            const std::size_t length = state.payload.size();
            // Checked again because a call that continues after a timeout may bring a smaller
            // buffer than the one that read the header.
            if (capacity < length)
                return end(Receive_status::too_large, 0);
            if (state.payload_received == length) {
                result.status = Receive_status::received;
                result.size = length;
                // Ownership passes to the caller here; reset_progress() does not touch the pending
                // descriptors.
                result.descriptors = std::move(state.pending_descriptors);
                state.pending_descriptors.clear();
                if (length > 0)
                    std::memcpy(buffer, state.payload.data(), length);
                state.reset_progress();
                return result;
            }
        }

        const int ready = wait_for(socket, POLLIN, deadline, has_deadline);
        if (ready == 0) {
            result.status = Receive_status::timed_out;
            return result;
        }
        if (ready < 0)
            return end(Receive_status::failed, errno);

        const bool at_message_start = state.header_received == 0 && state.payload_received == 0;
        iovec vector{};
        // Asks for no more than the rest of the current header or payload, which leaves the next
        // frame and its descriptors in the kernel.
        if (state.header_received < 4) {
            vector.iov_base = state.header + state.header_received;
            vector.iov_len = 4 - state.header_received;
        } else {
            vector.iov_base = state.payload.data() + state.payload_received;
            vector.iov_len = state.payload.size() - state.payload_received;
        }
        // Reserved before the read, so that storing accepted descriptors cannot fail for lack of
        // memory once the kernel has handed them over.
        state.pending_descriptors.reserve(state.pending_descriptors.size() + max_descriptors);
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(control_room_descriptors * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = platform::receive_message(socket, &message, MSG_DONTWAIT);
        if (count < 0) {
            const int number = errno;
            if (number == EINTR || number == EAGAIN || number == EWOULDBLOCK)
                continue;
            // The peer closed with our data unread: between messages it is simply
            // gone, inside one the message is cut short.
            if (number == ECONNRESET) {
                return at_message_start ? end(Receive_status::closed, 0)
                                        : end(Receive_status::failed, EPROTO);
            }
            return end(Receive_status::failed, number);
        }
        // Runs before the byte count is judged, so descriptors are taken or closed whatever the
        // count says.
        const bool acceptable = state.take_descriptors(message, at_message_start, sizeof control);
        if (count == 0) {
            // The stream may end only between messages; an end after, say, two header bytes is a
            // protocol error.
            if (at_message_start && acceptable)
                return end(Receive_status::closed, 0);
            return end(Receive_status::failed, EPROTO);
        }
        if (!acceptable)
            return end(Receive_status::failed, EPROTO);

        if (state.header_received < 4) {
            state.header_received += static_cast<std::size_t>(count);
            if (state.header_received == 4) {
                const std::size_t length = (std::size_t{state.header[0]} << 24) |
                                           (std::size_t{state.header[1]} << 16) |
                                           (std::size_t{state.header[2]} << 8) | state.header[3];
                // Both limits are applied before the payload is allocated, so a length sent by the
                // peer cannot force a larger allocation.
                if (capacity < length || state.max_message_bytes < length) {
                    return end(Receive_status::too_large, 0);
                }
                state.payload.assign(length, 0);
            }
        } else {
            state.payload_received += static_cast<std::size_t>(count);
        }
    }
}

} // namespace qvx::process_custody
