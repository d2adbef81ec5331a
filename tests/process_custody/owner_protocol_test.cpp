/*
 * Exercises the owner control protocol over real channel pairs. Some tests send and receive
 * through the library, others craft the bytes by hand to reach malformed input. A message becomes
 * one payload, the payload is cut into fragments of a 16-byte header plus a chunk, descriptors
 * travel with the first fragment, and the receiver reassembles and decodes the result. Receiving
 * answers with a code: 0 for a decoded message, 4 for a refusal that comes with a fixed text. The
 * leak checks count open descriptors before and after, so whatever a test receives must be closed
 * before the second count.
 */
#include "process_custody/native_handle.h"
#include "process_custody/owner_protocol.h"
#include "process_custody/process_observers.h"
#include "tests/process_custody/descriptor_count.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace qvx::process_custody;
using qvx::process_custody::test_support::open_descriptor_count;

// Largest fragment, header included. The raw receives below use a buffer of this size so that one
// call can take a whole fragment.
constexpr std::size_t fragment_limit = 65536;
// What a fragment has left after its header of four 32-bit numbers: 65536 - 16 = 65520. It depends
// on the header size, which the split test also spells out as a plain 16.
constexpr std::size_t chunk_limit = 65520;
// 4 MiB, counted over the reassembled payload without fragment headers. Filling it takes 65
// fragments: 64 full ones carry 4193280 bytes and the last carries 1024.
constexpr std::size_t payload_limit = 4194304;

// Both ends of one channel, held by the test itself. The table-driven tests build a new pair for
// each case, so bytes one case leaves unread cannot reach the next.
struct Pair {
    Duplex_channel sender;
    Duplex_channel receiver;
    Pair()
    {
        std::string error;
        // GoogleTest's fatal assertions cannot be used in a constructor, so a failed creation is
        // only recorded here and the test body still runs.
        EXPECT_TRUE(Duplex_channel::create_pair(fragment_limit, &sender, &receiver, &error)) << error;
    }
};

// Builds payloads and fragments by hand, independent of the library's encoder.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Appends the value as four bytes, highest first, whatever the byte order of the host: 65520
    // becomes 00 00 ff f0. Returning the object lets a payload be written as one chain in wire
    // order.
    Bytes& number(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    // Writes the byte length and then the characters with no terminator, so "true" becomes 00 00
    // 00 04 and four letters. An empty string is just a zero length, and a zero byte inside the
    // text is kept.
    Bytes& text(const std::string& value)
    {
        number(static_cast<std::uint32_t>(value.size()));
        data.insert(data.end(), value.begin(), value.end());
        return *this;
    }
    // Adds bytes with no length in front, for record contents and stray trailing bytes.
    Bytes& raw(std::initializer_list<std::uint8_t> bytes)
    {
        data.insert(data.end(), bytes);
        return *this;
    }
};

// Puts the header (version 1, kind 5, payload total, offset of this chunk) before the chunk. Total
// and offset are taken as given and not checked against the chunk, which lets the tests state
// false ones. In the result, bytes 8 to 11 hold the total and 12 to 15 the offset.
Bytes fragment(std::uint32_t total, std::uint32_t offset, const std::vector<std::uint8_t>& chunk)
{
    Bytes bytes;
    bytes.number(1).number(5).number(total).number(offset);
    bytes.data.insert(bytes.data.end(), chunk.begin(), chunk.end());
    return bytes;
}

// Sends a payload as a single fragment with offset 0 and a truthful total, so that a refusal comes
// from the payload rules and not from the fragment rules. The payload has to fit in one chunk. A
// failed assertion only leaves this helper, so the caller must check for it.
void send_whole(Duplex_channel& channel, const Bytes& payload, const std::vector<int>& descriptors = {})
{
    const Bytes single = fragment(static_cast<std::uint32_t>(payload.data.size()), 0, payload.data);
    ASSERT_EQ(channel.send_descriptors(single.data.data(), single.data.size(), descriptors, nullptr),
              Io_status::complete);
}

// Builds a start payload with one argument and no environment. The number of mapped descriptors is
// written independently of how many are really sent, so a test can make the two disagree. Child
// numbers count up from child_number: two mapped entries with the default give 5 and 6.
Bytes start_payload(std::uint32_t mode, std::uint32_t inherit, std::uint32_t mapped,
                    std::uint32_t child_number = 5)
{
    Bytes bytes;
    bytes.number(1).number(1).number(mode).number(inherit).number(24).number(80).number(0).number(0);
    bytes.text("/bin/true").text("");
    // One argument follows: its own tag 0, meaning plain text, and then the text.
    bytes.number(1).number(0).text("true");
    bytes.number(0);
    bytes.number(mapped);
    for (std::uint32_t index = 0; index < mapped; ++index)
        bytes.number(child_number + index);
    return bytes;
}

// Builds an event payload that ends with its text. Optional records can be appended after it, each
// as a tag, the number 1, a byte length and that many bytes of content.
Bytes event_payload(std::uint32_t kind, const std::string& text = "")
{
    Bytes bytes;
    bytes.number(1).number(4).number(kind).number(77).number(0xffffffffu).number(9).number(0).text(text);
    return bytes;
}

// Gives every library receive in these tests the same bounded wait, so a message that never
// arrives ends as a failed result instead of a hang.
int receive(Duplex_channel& channel, detail::Owner_message* message, std::string* error)
{
    return detail::receive_message(channel, message, 5000, error);
}

// A descriptor gets a new number when it passes through the channel, so numbers cannot show that
// it still names the same pipe. The inode can.
ino_t inode_of(int descriptor)
{
    struct stat status {};
    fstat(descriptor, &status);
    return status.st_ino;
}

TEST(Owner_protocol, start_request_round_trips_with_its_descriptors)
{
    Pair pair;
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    Owner_start_request request;
    request.mode = 2;
    request.inherit_standard_streams = true;
    // Four different numbers, so that two dimensions swapped by the encoder or decoder would show
    // up.
    request.pty = Pty_dimensions{40, 120, 800, 600};
    request.spawn.executable = "/usr/bin/env";
    request.spawn.working_directory = "/tmp";
    // The middle argument is no text but a reference to entry 1 of the inherited list, the one
    // mapped to child number 9. The empty last argument must arrive as an argument and not be
    // dropped.
    request.spawn.arguments = {std::string("env"), inherited_argument(1), std::string("")};
    request.spawn.environment = {"A=1", "PATH=/usr/bin"};
    request.spawn.inherited = {{probe[0], 7}, {probe[1], 9}};
    std::string error;
    ASSERT_TRUE(send_owner_start(pair.sender, request, &error)) << error;

    detail::Owner_message message;
    ASSERT_EQ(receive(pair.receiver, &message, &error), 0) << error;
    ASSERT_EQ(message.kind, 1u);
    const Owner_start_request& got = message.start;
    EXPECT_EQ(got.mode, 2u);
    EXPECT_TRUE(got.inherit_standard_streams);
    EXPECT_EQ(got.pty.rows, 40);
    EXPECT_EQ(got.pty.columns, 120);
    EXPECT_EQ(got.pty.x_pixels, 800);
    EXPECT_EQ(got.pty.y_pixels, 600);
    EXPECT_EQ(got.spawn.executable, "/usr/bin/env");
    EXPECT_EQ(got.spawn.working_directory, "/tmp");
    ASSERT_EQ(got.spawn.arguments.size(), 3u);
    EXPECT_EQ(std::get<std::string>(got.spawn.arguments[0]), "env");
    EXPECT_EQ(std::get<Inherited_reference>(got.spawn.arguments[1]).index, 1u);
    EXPECT_EQ(std::get<std::string>(got.spawn.arguments[2]), "");
    EXPECT_EQ(got.spawn.environment, (std::vector<std::string>{"A=1", "PATH=/usr/bin"}));
    ASSERT_EQ(got.spawn.inherited.size(), 2u);
    EXPECT_EQ(got.spawn.inherited[0].child_number, 7);
    EXPECT_EQ(got.spawn.inherited[1].child_number, 9);
    // The pipe is the same, but the number must differ: the original is still open in this
    // process, so the received copy cannot share its number.
    EXPECT_EQ(inode_of(got.spawn.inherited[0].parent_handle), inode_of(probe[0]));
    EXPECT_NE(got.spawn.inherited[0].parent_handle, probe[0]);
    // Closes the received copies and empties the list, so no stale numbers stay behind. The
    // original pipe ends are untouched and are closed separately.
    detail::close_start_descriptors(message.start);
    EXPECT_TRUE(message.start.spawn.inherited.empty());
    close(probe[0]);
    close(probe[1]);
}

TEST(Owner_protocol, stop_resize_and_events_round_trip)
{
    Pair pair;
    std::string error;
    // Three messages are queued before the first is read. The receives below then have to return
    // them one at a time and in the order sent.
    ASSERT_TRUE(send_owner_stop(pair.sender, 60000, &error));
    ASSERT_TRUE(send_owner_resize(pair.sender, Pty_dimensions{50, 132, 1, 2}, &error));
    Owner_event event;
    event.contract_version = 2;
    event.kind = static_cast<std::uint32_t>(Owner_event_kind::exited);
    event.pid = 4242;
    // A negative value shows that the sign survives the trip through unsigned 32-bit numbers on
    // the wire.
    event.exit_code = -1;
    event.signal = 9;
    event.text = "gone";
    ASSERT_TRUE(detail::send_event(pair.sender, event, &error));

    detail::Owner_message message;
    ASSERT_EQ(receive(pair.receiver, &message, &error), 0);
    EXPECT_EQ(message.kind, 2u);
    EXPECT_EQ(message.stop_grace_ms, 60000u);
    ASSERT_EQ(receive(pair.receiver, &message, &error), 0);
    EXPECT_EQ(message.kind, 3u);
    EXPECT_EQ(message.resize.rows, 50);
    EXPECT_EQ(message.resize.columns, 132);
    EXPECT_EQ(message.resize.x_pixels, 1);
    EXPECT_EQ(message.resize.y_pixels, 2);
    Owner_event got;
    ASSERT_EQ(receive_owner_event(pair.receiver, &got, 5000, &error), 0) << error;
    EXPECT_EQ(got.contract_version, 2u);
    EXPECT_EQ(got.kind, 2u);
    EXPECT_EQ(got.pid, 4242);
    EXPECT_EQ(got.exit_code, -1);
    EXPECT_EQ(got.signal, 9);
    EXPECT_EQ(got.text, "gone");
    // An exited event sent without a token comes back with token 0 and without an observer.
    EXPECT_EQ(got.birth_token, 0u);
    EXPECT_EQ(got.observer_handle, -1);
}

TEST(Owner_protocol, started_event_with_birth_token_gets_an_observer_at_the_receiver)
{
    Pair pair;
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    Owner_event event;
    event.contract_version = 2;
    event.kind = 0;
    event.pid = getpid();
    // The token has to belong to the live process named by pid. The sender passes only the
    // terminal; the observer expected below is not sent but obtained on the receiving side.
    event.birth_token = process_birth_token(getpid());
    event.terminal_handle = probe[0];
    std::string error;
    ASSERT_TRUE(detail::send_event(pair.sender, event, &error));
    Owner_event got;
    ASSERT_EQ(receive_owner_event(pair.receiver, &got, 5000, &error), 0) << error;
    EXPECT_EQ(got.birth_token, event.birth_token);
    ASSERT_GE(got.terminal_handle, 0);
    EXPECT_EQ(inode_of(got.terminal_handle), inode_of(probe[0]));
    EXPECT_GE(got.observer_handle, 0);
    // Both handles now belong to the caller: the terminal is a copy of probe[0], and the observer
    // is a descriptor of its own.
    close(got.terminal_handle);
    close(got.observer_handle);
    close(probe[0]);
    close(probe[1]);
}

// Sizes the start request's payload exactly by padding one environment entry.
Owner_start_request start_of_payload_size(Pair& pair, std::size_t wanted, const std::vector<int>& descriptors)
{
    Owner_start_request request;
    request.spawn.executable = "/bin/true";
    request.spawn.arguments = {std::string("true")};
    // Starts empty so that the first send measures everything except the padding.
    request.spawn.environment = {""};
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        request.spawn.inherited.push_back({descriptors[index], static_cast<int>(10 + index)});
    }
    std::string error;
    EXPECT_TRUE(send_owner_start(pair.sender, request, &error));
    std::vector<std::uint8_t> buffer(fragment_limit);
    const Receive_result raw = pair.receiver.receive(buffer.data(), buffer.size(), 5000);
    // The measuring message must leave nothing behind: it is read off the channel here and its
    // descriptor copies are closed. The caller's own descriptors stay open for the real send.
    for (const int descriptor : raw.descriptors)
        close(descriptor);
    // Reads the payload total from bytes 8 to 11 of the fragment header, highest byte first.
    // Length fields have a fixed width, so each padding character adds exactly one byte: with a
    // base of 100, a wanted size of 65520 takes 65420 characters. The wanted size must not be
    // below the base, or the unsigned subtraction would wrap.
    const std::size_t base = (std::size_t{buffer[8]} << 24) | (std::size_t{buffer[9]} << 16) |
                             (std::size_t{buffer[10]} << 8) | buffer[11];
    request.spawn.environment[0].assign(wanted - base, 'e');
    return request;
}

TEST(Owner_protocol, payloads_split_into_fragments_with_descriptors_on_the_first_only)
{
    // The sizes fall on, just past and well past a chunk boundary: 65520 bytes need one fragment,
    // 65521 need two, and 196577 need four.
    for (const std::size_t size : {chunk_limit, chunk_limit + 1, 3 * chunk_limit + 17}) {
        SCOPED_TRACE(size);
        Pair pair;
        int probe[2];
        ASSERT_EQ(pipe(probe), 0);
        const Owner_start_request request = start_of_payload_size(pair, size, {probe[0], probe[1]});
        std::string error;
        ASSERT_TRUE(send_owner_start(pair.sender, request, &error)) << error;

        std::vector<std::uint8_t> buffer(fragment_limit);
        std::size_t assembled = 0;
        std::size_t fragments = 0;
        while (assembled < size) {
            const Receive_result raw = pair.receiver.receive(buffer.data(), buffer.size(), 5000);
            ASSERT_EQ(raw.status, Receive_status::received);
            EXPECT_EQ(raw.descriptors.size(), fragments == 0 ? 2u : 0u);
            for (const int descriptor : raw.descriptors)
                close(descriptor);
            EXPECT_LE(raw.size, fragment_limit);
            // Only the chunk counts toward the payload, so the 16 header bytes are taken off.
            assembled += raw.size - 16;
            ++fragments;
        }
        EXPECT_EQ(assembled, size);
        // Division rounded up. For 65521 it is (65521 + 65519) / 65520 = 2.
        EXPECT_EQ(fragments, (size + chunk_limit - 1) / chunk_limit);

        // The first send was taken apart by raw receives. Sending the same request again lets the
        // library reassemble it, which works because sending does not close the caller's
        // descriptors.
        ASSERT_TRUE(send_owner_start(pair.sender, request, &error));
        detail::Owner_message message;
        ASSERT_EQ(receive(pair.receiver, &message, &error), 0) << error;
        EXPECT_EQ(message.start.spawn.environment[0], request.spawn.environment[0]);
        EXPECT_EQ(message.start.spawn.inherited.size(), 2u);
        detail::close_start_descriptors(message.start);
        close(probe[0]);
        close(probe[1]);
    }
}

TEST(Owner_protocol, four_mebibyte_payload_passes_and_one_byte_more_is_refused)
{
    Pair pair;
    const Owner_start_request request = start_of_payload_size(pair, payload_limit, {});
    detail::Owner_message message;
    int result = -1;
    std::string receive_error;
    // The channel blocks by default, so sending 4 MiB with nobody reading could stall this thread
    // for good. The receiver therefore drains it from a second thread, with an error string of its
    // own. Its results may be read only after the join.
    std::thread receiver([&] { result = receive(pair.receiver, &message, &receive_error); });
    std::string error;
    EXPECT_TRUE(send_owner_start(pair.sender, request, &error)) << error;
    receiver.join();
    ASSERT_EQ(result, 0) << receive_error;
    EXPECT_EQ(message.start.spawn.environment[0].size(), request.spawn.environment[0].size());

    // One more character makes the payload 4194305 bytes, and the sender itself refuses it.
    Owner_start_request over = request;
    over.spawn.environment[0].push_back('e');
    EXPECT_FALSE(send_owner_start(pair.sender, over, &error));
    EXPECT_EQ(error, "owner request exceeds transport bounds");

    Owner_start_request crowded;
    crowded.spawn.executable = "/bin/true";
    // The payload stays tiny here, so it is the 65 descriptors that break the bounds. Standard
    // input serves for every entry, which saves opening that many files.
    for (int index = 0; index < 65; ++index)
        crowded.spawn.inherited.push_back({0, 10 + index});
    EXPECT_FALSE(send_owner_start(pair.sender, crowded, &error));
    EXPECT_EQ(error, "owner request exceeds transport bounds");
}

TEST(Owner_protocol, malformed_fragments_are_refused_and_the_channel_stays_open)
{
    // A valid stop message of 12 bytes, cut into two halves of 6. Each case below starts from
    // these good bytes and spoils the framing.
    const Bytes stop = Bytes().number(1).number(2).number(5);
    const std::vector<std::uint8_t> half_a(stop.data.begin(), stop.data.begin() + 6);
    const std::vector<std::uint8_t> half_b(stop.data.begin() + 6, stop.data.end());
    struct Case {
        const char* name;
        std::vector<Bytes> fragments;
    };
    Bytes wrong_version = fragment(12, 0, stop.data);
    // Byte 3 is the low byte of the version and byte 7, changed below, the low byte of the kind.
    wrong_version.data[3] = 2;
    Bytes wrong_kind = fragment(12, 0, stop.data);
    wrong_kind.data[7] = 4;
    const std::vector<Case> cases = {
        {"short", {Bytes().number(1).number(5).number(12)}},
        {"wrong version", {wrong_version}},
        {"wrong kind", {wrong_kind}},
        {"zero total", {fragment(0, 0, stop.data)}},
        {"total over 4 MiB", {fragment(payload_limit + 1, 0, stop.data)}},
        {"first offset not zero", {fragment(12, 6, half_b)}},
        {"empty chunk", {fragment(12, 0, {})}},
        {"chunk beyond total", {fragment(11, 0, stop.data)}},
        {"out of order", {fragment(12, 0, half_a), fragment(12, 8, {half_b.begin() + 2, half_b.end()})}},
        {"changed total", {fragment(12, 0, half_a), fragment(13, 6, half_b)}},
    };
    // In the "out of order" case the second chunk holds 4 bytes at offset 8, which ends exactly at
    // the total of 12. What is wrong is the gap, since 6 was the next offset due. The "short" case
    // carries 12 header bytes where 16 are needed.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Pair pair;
        for (const Bytes& piece : test.fragments) {
            ASSERT_EQ(pair.sender.send(piece.data.data(), piece.data.size(), nullptr), Io_status::complete);
        }
        detail::Owner_message message;
        std::string error;
        EXPECT_EQ(receive(pair.receiver, &message, &error), 4);
        EXPECT_EQ(error, "malformed owner control fragment");
        EXPECT_TRUE(pair.receiver.valid());
    }
}

TEST(Owner_protocol, later_fragments_that_break_off_or_carry_descriptors_are_incomplete)
{
    const Bytes stop = Bytes().number(1).number(2).number(5);
    const std::vector<std::uint8_t> half_a(stop.data.begin(), stop.data.begin() + 6);
    const std::vector<std::uint8_t> half_b(stop.data.begin() + 6, stop.data.end());
    // Taken before any pair exists. Each pair lives in its own block, so its two ends are closed
    // again before the final count.
    const std::size_t baseline = open_descriptor_count();
    {
        Pair pair;
        const Bytes first = fragment(12, 0, half_a);
        const Bytes second = fragment(12, 6, half_b);
        ASSERT_EQ(pair.sender.send(first.data.data(), first.data.size(), nullptr), Io_status::complete);
        // The bytes of this second half are correct; only the descriptor attached to it is not
        // allowed. The receiver has to close the copy it was given, or the final count would be
        // one too high.
        ASSERT_EQ(pair.sender.send_descriptors(second.data.data(), second.data.size(), {0}, nullptr),
                  Io_status::complete);
        detail::Owner_message message;
        std::string error;
        EXPECT_EQ(receive(pair.receiver, &message, &error), 4);
        EXPECT_EQ(error, "incomplete owner control request");
    }
    {
        Pair pair;
        const Bytes first = fragment(12, 0, half_a);
        ASSERT_EQ(pair.sender.send(first.data.data(), first.data.size(), nullptr), Io_status::complete);
        // Closing after the first half makes the receiver meet the end of the channel with 6 of 12
        // bytes in hand.
        pair.sender.close();
        detail::Owner_message message;
        std::string error;
        EXPECT_EQ(receive(pair.receiver, &message, &error), 4);
        EXPECT_EQ(error, "incomplete owner control request");
    }
    EXPECT_EQ(open_descriptor_count(), baseline);
}

TEST(Owner_protocol, payload_rules)
{
    Bytes tag7_event = event_payload(2);
    // Tag 7 is a record the decoder does not know. Its length of 3 lets the decoder step over the
    // content, and the event is accepted.
    tag7_event.number(7).number(1).number(3).raw({1, 2, 3});
    Bytes odd_contract = event_payload(2);
    odd_contract.number(1).number(1).number(4).number(5);
    Bytes flagged_exit = event_payload(2);
    flagged_exit.number(3).number(1).number(4).number(1);
    Bytes cut_record = event_payload(2);
    cut_record.number(7).number(1);
    Bytes overrunning_record = event_payload(2);
    // Claims 9 bytes of content where only 1 follows.
    overrunning_record.number(7).number(1).number(9).raw({1});
    Bytes trailing_start = start_payload(0, 0, 0);
    trailing_start.raw({0});
    Bytes named_start = start_payload(0, 0, 1);
    // The record length covers an index (4), a text length (4) and "ok" (2), 10 in all. Index 1
    // counts over the descriptors passed: one is mapped, so the second of two is an extra and may
    // be named. Index 0 in the next payload is the mapped one, and naming it is refused.
    named_start.number(3).number(1).number(4 + 4 + 2).number(1).text("ok");
    Bytes misnamed_start = start_payload(0, 0, 1);
    misnamed_start.number(3).number(1).number(4 + 4 + 2).number(0).text("ok");
    Bytes token_started = event_payload(0);
    // A token record holds 8 bytes, written as high half and low half, so 0 and 1 stand for the
    // token 1.
    token_started.number(2).number(1).number(8).number(0).number(1);
    Bytes token_exited = event_payload(2);
    token_exited.number(2).number(1).number(8).number(0).number(1);

    struct Case {
        const char* name;
        Bytes payload;
        int descriptors;
        bool accepted;
        // Extra checks for accepted messages; rows that leave it out are judged by the result
        // alone.
        std::function<void(const detail::Owner_message&)> check = {};
    };
    // Several rows sit in pairs around a limit, such as 60000 and 60001 or 65535 and 65536. The
    // child number 2^31 is one more than a signed 32-bit integer can hold. The text with a zero
    // byte needs its explicit length of 3, because a plain literal would end at the zero.
    const std::vector<Case> cases = {
        {"stop 60000", Bytes().number(1).number(2).number(60000), 0, true},
        {"stop 60001", Bytes().number(1).number(2).number(60001), 0, false},
        {"stop with a descriptor", Bytes().number(1).number(2).number(5), 1, false},
        {"stop cut short", Bytes().number(1).number(2), 0, false},
        {"resize 65535", Bytes().number(1).number(3).number(65535).number(1).number(0).number(0), 0, true},
        {"resize 65536", Bytes().number(1).number(3).number(65536).number(1).number(0).number(0), 0, false},
        {"version 2", Bytes().number(2).number(2).number(5), 0, false},
        {"kind 5 payload", Bytes().number(1).number(5).number(5), 0, false},
        {"start mode 3", start_payload(3, 0, 0), 0, false},
        {"start inherit 2", start_payload(0, 2, 0), 0, false},
        {"start child number 2^31", start_payload(0, 0, 1, 0x80000000u), 1, false},
        {"start maps more than passed", start_payload(0, 0, 2), 1, false},
        {"start maps 2 of 3 passed", start_payload(0, 0, 2), 3, true},
        {"start trailing byte", trailing_start, 0, false},
        {"start names a passed extra descriptor", named_start, 2, true},
        {"start names a mapped descriptor", misnamed_start, 2, false},
        {"event with tag 7 record", tag7_event, 0, true},
        {"event with contract 5", odd_contract, 0, true,
         [](const detail::Owner_message& message) { EXPECT_EQ(message.event.contract_version, 0u); }},
        {"start flag on exited", flagged_exit, 0, false},
        {"record header cut short", cut_record, 0, false},
        {"record overrunning", overrunning_record, 0, false},
        {"started with token, no descriptors", token_started, 0, true,
         [](const detail::Owner_message& message) {
             EXPECT_EQ(message.event.birth_token, 1u);
             // The message is accepted although no observer was obtained, so code that handles a
             // started event must expect -1 here.
             EXPECT_EQ(message.event.observer_handle, -1);
         }},
        {"started with token, two descriptors", token_started, 2, false},
        {"exited in token form", token_exited, 0, false},
        {"started without token or descriptors", event_payload(0), 0, false},
        {"started with observer and terminal", event_payload(0), 2, true},
        {"started with three descriptors", event_payload(0), 3, false},
        {"exited with a descriptor", event_payload(2), 1, false},
        {"event kind 5", event_payload(5), 0, false},
        {"text with a zero byte", event_payload(2, std::string("a\0b", 3)), 0, false},
    };
    const std::size_t baseline = open_descriptor_count();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Pair pair;
        // Standard input is sent as often as needed; the receiver gets a separate copy for each
        // entry.
        std::vector<int> descriptors(static_cast<std::size_t>(test.descriptors), 0);
        ASSERT_NO_FATAL_FAILURE(send_whole(pair.sender, test.payload, descriptors));
        detail::Owner_message message;
        std::string error;
        const int result = receive(pair.receiver, &message, &error);
        if (test.accepted) {
            EXPECT_EQ(result, 0) << error;
            if (test.check)
                test.check(message);
        } else {
            EXPECT_EQ(result, 4);
            EXPECT_EQ(error, "malformed owner control message");
        }
        // Runs after refused messages too. Descriptors that the decoder did not hand out must
        // already have been closed by it, which the final count confirms.
        detail::close_start_descriptors(message.start);
        close_native_handle(message.event.observer_handle);
        close_native_handle(message.event.terminal_handle);
    }
    EXPECT_EQ(open_descriptor_count(), baseline);
}

TEST(Owner_protocol, event_receiver_refuses_other_messages_and_deadline_start_needs_nonblocking)
{
    Pair pair;
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    const std::size_t baseline = open_descriptor_count();
    Owner_start_request request;
    request.spawn.executable = "/bin/true";
    request.spawn.inherited = {{probe[0], 5}};
    std::string error;
    ASSERT_TRUE(send_owner_start(pair.sender, request, &error));
    Owner_event event;
    // The start request is well formed but is no event. It is consumed, and the descriptor it
    // brought is closed, as the count below shows.
    EXPECT_EQ(receive_owner_event(pair.receiver, &event, 5000, &error), 4);
    EXPECT_EQ(error, "unexpected owner control message");
    EXPECT_EQ(open_descriptor_count(), baseline);

    // With no time to wait and nothing left to read, the result is 1, which sets a timeout apart
    // from the refusal code 4.
    EXPECT_EQ(receive_owner_event(pair.receiver, &event, 0, &error), 1);
    EXPECT_FALSE(send_owner_start_until(pair.sender, request,
                                        std::chrono::steady_clock::now() + std::chrono::seconds(1), &error));
    EXPECT_EQ(error, "deadline owner start requires a nonblocking channel");
    // Adds the flag to those already set, so the other status flags of the channel survive.
    fcntl(pair.sender.native(), F_SETFL, fcntl(pair.sender.native(), F_GETFL) | O_NONBLOCK);
    EXPECT_TRUE(send_owner_start_until(pair.sender, request,
                                       std::chrono::steady_clock::now() + std::chrono::seconds(5), &error));
    // The deadline has been reached by the time the call looks at it, so the send fails even
    // though the previous one had room.
    EXPECT_FALSE(send_owner_start_until(pair.sender, request, std::chrono::steady_clock::now(), &error));
    EXPECT_EQ(error, "owner control send timed out");
    // With the peer gone, the send must come back with an error text and not end the process.
    pair.receiver.close();
    EXPECT_FALSE(send_owner_stop(pair.sender, 0, &error));
    EXPECT_EQ(error, "owner control channel closed during send");
    close(probe[0]);
    close(probe[1]);
}

// Whatever arrives, the decoder answers 0 or a refusal with one of its own
// texts, and every descriptor that came along is handed out or closed.
TEST(Owner_protocol, randomised_input_never_crashes_or_leaks)
{
    std::vector<Bytes> seeds = {start_payload(1, 0, 2), event_payload(0, "text"), event_payload(3),
                                Bytes().number(1).number(2).number(10),
                                Bytes().number(1).number(3).number(1).number(2).number(3).number(4)};
    // Turns the second seed into a started event with token 99, so mutations also reach the record
    // decoding.
    seeds[1].number(2).number(1).number(8).number(0).number(99);
    // The fixed seed makes every run produce the same 3000 inputs, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    // No timeout text is listed: input that left the receiver waiting would count as a failure.
    const std::set<std::string> texts = {"malformed owner control fragment",
                                         "malformed owner control message",
                                         "incomplete owner control request"};
    const std::size_t baseline = open_descriptor_count();
    for (int round = 0; round < 3000; ++round) {
        Pair pair;
        Bytes payload = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int count = 0; count < mutations; ++count) {
            switch (random() % 4) {
            case 0:
                payload.data[random() % payload.data.size()] ^=
                    static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:
                // Keeps at least one byte. An empty payload would make the next mutation divide by
                // zero when it picks a position.
                payload.data.resize(1 + random() % payload.data.size());
                break;
            case 2:
                payload.data.push_back(static_cast<std::uint8_t>(random()));
                break;
            default:
                payload.data[random() % payload.data.size()] = static_cast<std::uint8_t>(random());
                break;
            }
        }
        std::vector<int> descriptors(random() % 4, 0);
        Bytes first = fragment(static_cast<std::uint32_t>(payload.data.size()), 0, payload.data);
        // About one round in eight also disturbs the total or the offset, which are bytes 8 to 15
        // of the header.
        if (random() % 8 == 0)
            first.data[8 + random() % 8] ^= static_cast<std::uint8_t>(random());
        ASSERT_EQ(pair.sender.send_descriptors(first.data.data(), first.data.size(), descriptors, nullptr),
                  Io_status::complete);
        // If the total now promises more bytes than were sent, the receiver meets the end of the
        // channel at once and does not sit out its full wait.
        pair.sender.close();
        detail::Owner_message message;
        std::string error;
        const int result = receive(pair.receiver, &message, &error);
        if (result != 0) {
            EXPECT_EQ(result, 4);
            EXPECT_TRUE(texts.count(error)) << error;
        }
        detail::close_start_descriptors(message.start);
        close_native_handle(message.event.observer_handle);
        close_native_handle(message.event.terminal_handle);
    }
    EXPECT_EQ(open_descriptor_count(), baseline);
}

} // namespace
