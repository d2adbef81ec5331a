/*
 * Drives both ends of a connected channel pair inside one process and checks what a message, a
 * passed descriptor, a timeout or a close does to either end. Well-formed traffic goes through the
 * channel's own send calls, while partial or rule-breaking frames are written straight to the
 * socket by raw_send, in the wire form of a four-byte length followed by the body. The receiving
 * end then shows the outcome: a refused frame leaves it closed, a timeout leaves it usable.
 * Descriptor leaks are found by comparing the count of open descriptors with a baseline taken
 * while both ends of the pair are open.
 */
#include "process_custody/duplex_channel.h"
#include "tests/process_custody/descriptor_count.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace qvx::process_custody;
using qvx::process_custody::test_support::open_descriptor_count;

constexpr std::size_t limit = 4096;

// A connected pair sharing one message bound. The constructor checks with EXPECT because the fatal
// ASSERT macros return from the function, which a constructor does not allow; a failed setup is
// therefore reported while the test body still runs.
struct Pair {
    Duplex_channel first;
    Duplex_channel second;
    Pair()
    {
        std::string error;
        EXPECT_TRUE(Duplex_channel::create_pair(limit, &first, &second, &error)) << error;
    }
};

// Builds the length prefix with the most significant byte first, whatever the byte order of the
// host: 4097 is 0x1001 and gives 0, 0, 16, 1. Only the body is counted, not these four bytes.
std::vector<std::uint8_t> frame_header(std::uint32_t length)
{
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Writes raw bytes, optionally with descriptors, behind the channel's back.
void raw_send(int socket, const std::vector<std::uint8_t>& bytes, const std::vector<int>& descriptors = {})
{
    // sendmsg only reads the bytes, but iovec has no const pointer, hence the cast.
    iovec vector{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    // CMSG_SPACE includes the padding after the payload, so the buffer is large enough for the
    // header, the descriptors and their alignment.
    std::vector<unsigned char> control(CMSG_SPACE(descriptors.size() * sizeof(int)));
    // With no descriptors the control fields stay zero and a plain message goes out. Otherwise
    // pointer and length must be set before CMSG_FIRSTHDR, which uses them to find the header.
    if (!descriptors.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN leaves out the trailing padding. The kernel derives the number of descriptors
        // from this length, so it must match the payload exactly.
        header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
        std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size() * sizeof(int));
    }
    // A short write would leave a different frame on the wire than the test intended, so it is
    // fatal. The ASSERT only leaves this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(sendmsg(socket, &message, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A passed descriptor arrives under a new number, so tests compare inodes to see that it refers to
// the same pipe. Both ends of one pipe share an inode on Linux, so this tells pipes apart, not
// ends.
ino_t inode_of(int descriptor)
{
    struct stat status {};
    fstat(descriptor, &status);
    return status.st_ino;
}

TEST(Duplex_channel, messages_from_empty_to_the_limit_round_trip)
{
    Pair pair;
    // Covers both edges of the accepted range, including an empty message, which must still arrive
    // as a message of size 0 and not look like the end of the stream.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, limit - 1, limit}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> message(size);
        // The pattern makes neighbouring bytes differ, so shifted or swapped content shows up;
        // values wrap modulo 256, so index 37 gives 259 - 256 = 3.
        for (std::size_t index = 0; index < size; ++index)
            message[index] = static_cast<std::uint8_t>(index * 7);
        int error = -1;
        ASSERT_EQ(pair.first.send(message.data(), message.size(), &error), Io_status::complete);
        std::vector<std::uint8_t> buffer(limit);
        const Receive_result result = pair.second.receive(buffer.data(), buffer.size(), 5000);
        ASSERT_EQ(result.status, Receive_status::received);
        ASSERT_EQ(result.size, size);
        EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin()));
        EXPECT_TRUE(result.descriptors.empty());
    }
}

TEST(Duplex_channel, one_byte_over_the_limit_is_refused_by_both_sides)
{
    Pair pair;
    std::vector<std::uint8_t> message(limit + 1);
    int error = 0;
    EXPECT_EQ(pair.first.send(message.data(), message.size(), &error), Io_status::failed);
    EXPECT_EQ(error, EMSGSIZE);
    // A refusal on the sending side costs nothing: the channel stays open and is used again below.
    EXPECT_TRUE(pair.first.valid());

    // Only the header is sent, announcing 4097 bytes. The receiver has to refuse on the length
    // alone, since no body ever follows.
    ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), frame_header(limit + 1)));
    // Twice the limit, so the refusal comes from the channel's bound and not from a small buffer.
    std::vector<std::uint8_t> buffer(limit * 2);
    EXPECT_EQ(pair.second.receive(buffer.data(), buffer.size(), 5000).status, Receive_status::too_large);
    EXPECT_FALSE(pair.second.valid());
    EXPECT_EQ(pair.second.native(), -1);
}

TEST(Duplex_channel, a_message_larger_than_the_callers_buffer_is_too_large)
{
    Pair pair;
    std::vector<std::uint8_t> message(100);
    ASSERT_EQ(pair.first.send(message.data(), message.size(), nullptr), Io_status::complete);
    // The message is well within the channel's limit and one byte too long for this buffer. The
    // receiver closes here too, so a caller can't retry with a larger buffer.
    std::vector<std::uint8_t> buffer(99);
    EXPECT_EQ(pair.second.receive(buffer.data(), buffer.size(), 5000).status, Receive_status::too_large);
    EXPECT_FALSE(pair.second.valid());
}

TEST(Duplex_channel, sixty_four_descriptors_pass_and_sixty_five_do_not)
{
    Pair pair;
    // Taken with both ends of the pair open but before the pipe exists, so the final comparison
    // expects the pipe and the received copies to be gone.
    const std::size_t baseline = open_descriptor_count();
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    const std::uint8_t byte = 1;

    // Repeating one descriptor is enough: each entry arrives as a descriptor of its own, which the
    // receiver of the message has to close.
    std::vector<int> sixty_four(64, probe[0]);
    ASSERT_EQ(pair.first.send_descriptors(&byte, 1, sixty_four, nullptr), Io_status::complete);
    std::uint8_t buffer[8];
    Receive_result result = pair.second.receive(buffer, sizeof buffer, 5000);
    ASSERT_EQ(result.status, Receive_status::received);
    ASSERT_EQ(result.descriptors.size(), 64u);
    for (const int descriptor : result.descriptors) {
        EXPECT_EQ(inode_of(descriptor), inode_of(probe[0]));
        // Received descriptors must not leak into programs started later, so close-on-exec has to
        // be set on arrival.
        EXPECT_EQ(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        close(descriptor);
    }

    std::vector<int> sixty_five(65, probe[0]);
    int error = 0;
    EXPECT_EQ(pair.first.send_descriptors(&byte, 1, sixty_five, &error), Io_status::failed);
    EXPECT_EQ(error, EMSGSIZE);
    EXPECT_TRUE(pair.first.valid());

    // A peer that ignores the rule: the receiver closes all 65 and fails.
    std::vector<std::uint8_t> frame = frame_header(1);
    // The body matches the announced length of 1, which leaves the number of descriptors as the
    // only thing wrong with this frame.
    frame.push_back(1);
    ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), frame, sixty_five));
    result = pair.second.receive(buffer, sizeof buffer, 5000);
    EXPECT_EQ(result.status, Receive_status::failed);
    EXPECT_EQ(result.error, EPROTO);
    EXPECT_TRUE(result.descriptors.empty());
    EXPECT_FALSE(pair.second.valid());
    close(probe[0]);
    close(probe[1]);
    pair.second.close();
    // Only the sender's end and nothing received is left open.
    EXPECT_EQ(open_descriptor_count(), baseline - 1);
}

TEST(Duplex_channel, descriptors_after_the_start_of_a_message_are_refused)
{
    Pair pair;
    const std::size_t baseline = open_descriptor_count();
    ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), frame_header(2)));
    // The two bytes complete the announced body, so only the late descriptor breaks the protocol.
    // Any open descriptor would serve; the sender's own socket saves creating another.
    ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), {7, 7}, {pair.first.native()}));
    std::uint8_t buffer[8];
    const Receive_result result = pair.second.receive(buffer, sizeof buffer, 5000);
    EXPECT_EQ(result.status, Receive_status::failed);
    EXPECT_EQ(result.error, EPROTO);
    // One less than the baseline: the failed receive closed its own socket and also the descriptor
    // that came with the body.
    EXPECT_EQ(open_descriptor_count(), baseline - 1);
}

TEST(Duplex_channel, receive_timed_out_mid_message_completes_later_with_its_descriptors)
{
    Pair pair;
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    // Announces six bytes but delivers two, together with the descriptor, so the first receive has
    // to stop in the middle of the body.
    std::vector<std::uint8_t> start = frame_header(6);
    start.insert(start.end(), {'h', 'a'});
    ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), start, {probe[1]}));

    std::uint8_t buffer[16];
    Receive_result result = pair.second.receive(buffer, sizeof buffer, 30);
    EXPECT_EQ(result.status, Receive_status::timed_out);
    // The descriptor has already been sent but is not handed out with the timeout. The channel
    // keeps it with the partial message and delivers both when the message is whole.
    EXPECT_TRUE(result.descriptors.empty());
    EXPECT_TRUE(pair.second.valid());

    ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), {'l', 'f', 'w', 'y'}));
    result = pair.second.receive(buffer, sizeof buffer, 5000);
    ASSERT_EQ(result.status, Receive_status::received);
    // Two bytes from before the timeout and four from after it: the second receive returns the
    // message from its start, not just the new part.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), result.size), "halfwy");
    ASSERT_EQ(result.descriptors.size(), 1u);
    EXPECT_EQ(inode_of(result.descriptors[0]), inode_of(probe[1]));
    close(result.descriptors[0]);
    close(probe[0]);
    close(probe[1]);
}

TEST(Duplex_channel, close_from_another_thread_wakes_a_blocked_receive)
{
    Pair pair;
    Receive_result result;
    // Starts from a different outcome, so the closed status checked below can only come from the
    // receive itself.
    result.status = Receive_status::received;
    std::thread receiver([&] {
        std::uint8_t buffer[16];
        result = pair.second.receive(buffer, sizeof buffer, -1);
    });
    // Gives the thread time to enter the receive before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.second.close();
    // The result is a plain object written by the other thread, so it may be read only after the
    // join.
    receiver.join();
    EXPECT_EQ(result.status, Receive_status::closed);
    EXPECT_FALSE(pair.second.valid());
    // The socket is really closed once the receive left: the peer sees the end.
    std::uint8_t buffer[4];
    EXPECT_EQ(pair.first.receive(buffer, sizeof buffer, 5000).status, Receive_status::closed);
}

TEST(Duplex_channel, peer_closing_between_messages_is_closed_and_inside_one_is_a_protocol_error)
{
    {
        Pair pair;
        pair.first.close();
        std::uint8_t buffer[8];
        EXPECT_EQ(pair.second.receive(buffer, sizeof buffer, 5000).status, Receive_status::closed);
    }
    {
        Pair pair;
        // Half of the four-byte length, so the stream ends inside the header, before any body size
        // is known.
        ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), {0, 0}));
        pair.first.close();
        std::uint8_t buffer[8];
        const Receive_result result = pair.second.receive(buffer, sizeof buffer, 5000);
        EXPECT_EQ(result.status, Receive_status::failed);
        EXPECT_EQ(result.error, EPROTO);
    }
    {
        // The peer went away with our message unread: Linux reports a reset once.
        Pair pair;
        // This byte is never read by the first end. Closing a Unix socket with unread data makes
        // the peer's next read fail with ECONNRESET instead of reporting a plain end.
        const std::uint8_t byte = 1;
        ASSERT_EQ(pair.second.send(&byte, 1, nullptr), Io_status::complete);
        pair.first.close();
        std::uint8_t buffer[8];
        EXPECT_EQ(pair.second.receive(buffer, sizeof buffer, 5000).status, Receive_status::closed);
    }
    {
        // The same reset in the middle of a message cuts it short.
        Pair pair;
        ASSERT_NO_FATAL_FAILURE(raw_send(pair.first.native(), {0, 0, 0, 9, 1}));
        const std::uint8_t byte = 1;
        ASSERT_EQ(pair.second.send(&byte, 1, nullptr), Io_status::complete);
        std::uint8_t buffer[16];
        // Takes the header and one of nine body bytes into the channel first, so the reset that
        // follows hits a message already begun and must not pass for an orderly close.
        EXPECT_EQ(pair.second.receive(buffer, sizeof buffer, 30).status, Receive_status::timed_out);
        pair.first.close();
        const Receive_result result = pair.second.receive(buffer, sizeof buffer, 5000);
        EXPECT_EQ(result.status, Receive_status::failed);
        EXPECT_EQ(result.error, EPROTO);
    }
}

TEST(Duplex_channel, sends_on_a_closed_channel_and_to_a_gone_peer)
{
    Pair pair;
    const std::uint8_t byte = 1;
    pair.second.close();
    int error = 0;
    // The status is the same for a gone peer and for a channel closed on this side; only the error
    // tells them apart, EPIPE here and EBADF below.
    EXPECT_EQ(pair.first.send(&byte, 1, &error), Io_status::closed);
    EXPECT_EQ(error, EPIPE);

    pair.first.close();
    EXPECT_EQ(pair.first.send(&byte, 1, &error), Io_status::closed);
    EXPECT_EQ(error, EBADF);
    // Nothing is left to shut down on a closed channel, and that counts as success.
    EXPECT_TRUE(pair.first.shutdown_send(&error));
    std::uint8_t buffer[4];
    EXPECT_EQ(pair.first.receive(buffer, sizeof buffer, 0).status, Receive_status::closed);
}

TEST(Duplex_channel, deadline_sends_need_a_nonblocking_socket_and_honour_the_deadline)
{
    Pair pair;
    const std::uint8_t byte = 1;
    // Still in the future when the call is made, so the refusal is due to the blocking socket and
    // not to an expired deadline.
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    int error = 0;
    EXPECT_EQ(pair.first.send_descriptors_until(&byte, 1, {}, soon, &error), Io_status::failed);
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(pair.first.valid());

    const int socket = pair.first.native();
    // The current flags are read first so that only O_NONBLOCK changes.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    std::vector<std::uint8_t> message(limit);
    Io_status status = Io_status::complete;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Nobody reads the other end, so the socket buffer fills up and a send finally runs into its
    // own 20 ms deadline. The outer 20 seconds only stop the loop if that never happens; the
    // status is then still complete and the check below fails.
    while (status == Io_status::complete && std::chrono::steady_clock::now() < end) {
        status = pair.first.send_descriptors_until(
            message.data(), message.size(), {},
            std::chrono::steady_clock::now() + std::chrono::milliseconds(20), &error);
    }
    EXPECT_EQ(status, Io_status::failed);
    EXPECT_EQ(error, ETIMEDOUT);
}

TEST(Duplex_channel, bounds_and_moves)
{
    Duplex_channel first;
    Duplex_channel second;
    std::string error;
    // The largest length four bytes can carry is 4294967295, and this bound is one more. The
    // failed call leaves both ends empty, with a bound of 0.
    EXPECT_FALSE(Duplex_channel::create_pair(std::size_t{1} << 32, &first, &second, &error));
    EXPECT_EQ(error, "channel message bound exceeds the wire length");
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(first.max_message_bytes(), 0u);

    ASSERT_TRUE(Duplex_channel::create_pair(16, &first, &second, &error));
    // The move takes the socket and the bound along and leaves the source closed; the message sent
    // below shows that the connection to the second end survives it.
    Duplex_channel moved(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(first.native(), -1);
    EXPECT_TRUE(moved.valid());
    EXPECT_EQ(moved.max_message_bytes(), 16u);
    const std::uint8_t byte = 9;
    ASSERT_EQ(moved.send(&byte, 1, nullptr), Io_status::complete);
    std::uint8_t buffer[4];
    EXPECT_EQ(second.receive(buffer, sizeof buffer, 5000).status, Receive_status::received);
    EXPECT_TRUE(second.transfers_descriptors());
}

} // namespace
