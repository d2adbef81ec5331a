// Message frames as they land in the ring: the bytes of each layout, the size
// rule's limits, and a write that fails halfway leaving the writer as it was.

#include "support/probe_messages.h"
#include "support/ring_place.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/message.h>
#include <corvix/detail/transceiver.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// Writes messages into a ring and reads the raw bytes back at fixed offsets, then checks what
// refused and failed writes leave behind. A write reserves space, builds the frame in place and
// claims the writer for its thread; done_writing publishes the frame by advancing the leading
// sequence and lets other threads write. Because sequences keep growing, a frame's address is the
// ring base plus the sequence modulo the ring size. The failure tests compare the published head
// before and after, then write again to show that the same place is used.
constexpr auto private_directory = ring_directory_policy::private_directory;
constexpr std::size_t message_ring = Message_ring_R::ring_size;

// Copies the bytes instead of casting the pointer, so the offset needs no alignment and no
// aliasing rule is broken. The two readers below do the same.
std::uint64_t u64_at(const char* frame, std::size_t offset)
{
    std::uint64_t value = 0;
    std::memcpy(&value, frame + offset, sizeof value);
    return value;
}

std::int64_t i64_at(const char* frame, std::size_t offset)
{
    std::int64_t value = 0;
    std::memcpy(&value, frame + offset, sizeof value);
    return value;
}

std::uint32_t u32_at(const char* frame, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, frame + offset, sizeof value);
    return value;
}

class corvix_messages_frames : public Ring_test {
protected:
    // The writer is closed before the base class cleans up. Left to the destructor, it would still
    // be open during that cleanup.
    void TearDown() override
    {
        writer.reset();
        Ring_test::TearDown();
    }

    // Space that is reserved but not yet finished does not show here, which lets the tests tell a
    // failed write from a published one.
    std::uint64_t published() const { return detail::shared(writer->control()->leading_sequence).load(); }

    // Optional so that TearDown can destroy it ahead of the fixture's other parts.
    std::optional<Ring_W<char>> writer{std::in_place, place.path(), "f", message_ring, private_directory};
};

// S is the size of the message struct; the frame length is S plus the variable data, rounded up to
// a multiple of 16. Thus 72 becomes 80, 64 stays 64, and 96 + 3 + 5 = 104 becomes 112.
TEST_F(corvix_messages_frames, each_layout_puts_its_bytes_where_the_frame_rules_say)
{
    struct Case {
        const char* name;
        std::function<char*(Ring_W<char>&)> write;
        std::uint32_t length;
        std::function<void(const char*)> check;
    };
    const Case cases[] = {
        {"u64 body: S = 72, 8 bytes of padding", [](Ring_W<char>& w) {
             return reinterpret_cast<char*>(build<U64_message>(w, std::uint64_t{0x1122334455667788}));
         },
         80, [](const char* f) { EXPECT_EQ(u64_at(f, 64), 0x1122334455667788u); }},
        {"i32 body at 60: S = 64, no padding", [](Ring_W<char>& w) {
             return reinterpret_cast<char*>(build<I32_message>(w, std::int32_t{-7}));
         },
         64, [](const char* f) { EXPECT_EQ(static_cast<std::int32_t>(u32_at(f, 60)), -7); }},
        {"strings of 3 and 5: S = 96, payloads at 96 and 99", [](Ring_W<char>& w) {
             return reinterpret_cast<char*>(
                 w.write<Strings_message>(vb_size<Strings_message>(std::string("abc"), std::string("defgh")),
                                          std::string("abc"), std::string("defgh")));
         },
         112,
         [](const char* f) {
             EXPECT_EQ(u64_at(f, 64), 3u);
             // The distance counts from the start of the buffer's own descriptor, not of the
             // frame: the first descriptor is at 64 and its data at 96, so 32. The second is at 80
             // and its data at 99, so 19.
             EXPECT_EQ(i64_at(f, 72), 32);
             EXPECT_EQ(u64_at(f, 80), 5u);
             EXPECT_EQ(i64_at(f, 88), 19);
             // The two strings lie back to back, with no terminator or padding between them.
             EXPECT_EQ(std::string(f + 96, 8), "abcdefgh");
         }},
        {"exception text: S = 80, the text at 80", [](Ring_W<char>& w) {
             const std::string text = "Transceiver shut down";
             return reinterpret_cast<char*>(build<Transceiver::sm_body_type_exception>(w, text));
         },
         112,
         [](const char* f) {
             // The type id is at offset 16. The text has 21 characters, so 80 + 21 = 101 bytes
             // round up to 112, and its distance is 80 - 64 = 16.
             EXPECT_EQ(u64_at(f, 16), 17u);
             EXPECT_EQ(u64_at(f, 64), 21u);
             EXPECT_EQ(i64_at(f, 72), 16);
             EXPECT_EQ(std::string(f + 80, 21), "Transceiver shut down");
         }},
        {"empty string: nothing copied, distance to the frame's end", [](Ring_W<char>& w) {
             return reinterpret_cast<char*>(w.write<Text_message>(0, std::string()));
         },
         80,
         [](const char* f) {
             EXPECT_EQ(u64_at(f, 64), 0u);
             // With no data the distance still points just past the struct, 64 + 16 = 80, which is
             // the frame's end.
             EXPECT_EQ(i64_at(f, 72), 16);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the write, as all cases share one ring and each starts where the last one
        // ended.
        const std::uint64_t head = published();
        char* frame = c.write(*writer);
        EXPECT_EQ(frame, writer->base() + head % message_ring);
        EXPECT_EQ(u64_at(frame, 0), message_magic);
        EXPECT_EQ(u32_at(frame, 8), c.length);
        EXPECT_NE(u64_at(frame, 16), 0u);
        for (const std::size_t zero : {24, 32, 40, 48})
            EXPECT_EQ(u64_at(frame, zero), 0u) << "offset " << zero;
        EXPECT_EQ(u32_at(frame, 56), 0u);
        c.check(frame);
        // The head advances by the padded length, so the next frame starts at a multiple of 16
        // again.
        EXPECT_EQ(writer->done_writing(), head + c.length);
    }
    EXPECT_EQ(sizeof(U64_message), 72u);
    EXPECT_EQ(sizeof(I32_message), 64u);
    EXPECT_EQ(sizeof(Strings_message), 96u);
    EXPECT_EQ(sizeof(Text_message), 80u);
}

TEST_F(corvix_messages_frames, the_size_rule_admits_0x3fff0_bytes_and_refuses_one_more)
{
    EXPECT_EQ(detail::finish_message_frame_size(0x3fff0), 0x3fff0u);
    // 0x3ffe1 is one above a multiple of 16 and rounds up to 0x3fff0, the largest size allowed;
    // 0x3fff0 itself stays as it is.
    EXPECT_EQ(detail::finish_message_frame_size(0x3ffe1), 0x3fff0u);
    const std::string fits(0x3fff0 - sizeof(Text_message), 'x');
    Text_message* largest = writer->write<Text_message>(vb_size<Text_message>(fits), fits);
    EXPECT_EQ(largest->prefix.bytes_to_next_message, 0x3fff0u);
    writer->done_writing();

    const std::uint64_t head = published();
    // One more byte gives 0x3fff1, which rounds up to 0x40000 and is over the limit.
    const std::string over = fits + "y";
    try {
        writer->write<Text_message>(vb_size<Text_message>(over), over);
        ADD_FAILURE() << "a frame over 0x3fff0 bytes was built";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "corvix message frame exceeds maximum frame size");
    }
    EXPECT_EQ(published(), head);
    // The next frame starts at the unchanged head, so the refused write kept neither space nor the
    // claim.
    EXPECT_EQ(build<U64_message>(*writer, std::uint64_t{1}), reinterpret_cast<U64_message*>(writer->base() + head % message_ring));
    writer->done_writing();

    struct Refusal {
        std::uint64_t raw;
        const char* text;
    };
    // One value for each refusal: the first overflows while being rounded up, the second does not
    // fit the 32-bit length, the third fits it but exceeds the maximum. The second is also over
    // the maximum, so its text shows that the 32-bit check comes first.
    for (const Refusal& r : {Refusal{~std::uint64_t{0}, "variable_buffer alignment overflow"},
                             Refusal{0x100000001ULL, "corvix message frame exceeds 32-bit length field"},
                             Refusal{0x40000, "corvix message frame exceeds maximum frame size"}}) {
        try {
            detail::finish_message_frame_size(r.raw);
            ADD_FAILURE() << r.raw << " was admitted";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), r.text);
        }
    }
    // Adding the one character would wrap the sum to 0 and make a huge message look small.
    EXPECT_THROW(detail::accumulate_vb_size(~std::uint64_t{0}, std::string("a")), std::overflow_error);
}

TEST_F(corvix_messages_frames, a_variable_buffer_outside_a_write_and_an_oversized_frame_are_refused)
{
    try {
        const variable_buffer stray(std::string("abc"));
        ADD_FAILURE() << "a buffer was built outside a frame";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "corvix::variable_buffer constructed outside a message construction context");
    }
    // An eighth of this ring is 8192 bytes, far below the general frame limit, so the ring's own
    // limit is the one that refuses.
    Ring_W<char> small(place.path(), "small", 64 * 1024, private_directory);
    const std::uint64_t head = detail::shared(small.control()->leading_sequence).load();
    try {
        // The declared size makes the frame 8208 bytes, 16 over an octile. The refusal comes while
        // space is reserved, before the string is copied.
        small.write<Text_message>(8192 - sizeof(Text_message) + 16, std::string(8192, 'x'));
        ADD_FAILURE() << "a frame over an octile was reserved";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Ring write size exceeds single-octile capacity (ring_size/8).");
    }
    EXPECT_EQ(detail::shared(small.control()->leading_sequence).load(), head);
    // Exactly 8192 bytes are still accepted, which also shows that the writer can be used after
    // the refusal.
    small.write<Text_message>(8192 - sizeof(Text_message), std::string(8192 - sizeof(Text_message), 'x'));
    small.done_writing();
}

// A body member whose construction fails, after the frame was reserved.
struct Refusing_member {
    Refusing_member(int) { throw std::runtime_error("refused"); }
};
struct Refusing_body {
    // Built before the throwing member, so the exception leaves a partly written frame in the
    // ring.
    std::uint64_t first;
    Refusing_member second;
};
using Refusing_message = Message<Refusing_body, application_id + 9>;

TEST_F(corvix_messages_frames, a_body_that_throws_leaves_head_octile_and_claim_as_they_were)
{
    const std::uint64_t octile = message_ring / 8;
    // The head 96 bytes before an octile's end; the failed frame would reach into the next one.
    const std::uint64_t start = octile - 96;
    // Moves the head forward in steps of at most 4096 bytes, the last one cut to what remains, so
    // it stops exactly at start.
    while (published() < start) {
        writer->prepare_write(std::min<std::uint64_t>(4096, start - published()), 8);
        writer->done_writing();
    }
    // The 200 bytes of variable data alone exceed the 96 bytes left in the octile, so the
    // reservation must have entered the next one before the body threw.
    EXPECT_THROW(writer->write<Refusing_message>(200, std::uint64_t{1}, 2), std::runtime_error);
    EXPECT_EQ(published(), start);

    // The octile went back too: a caught-up reader guards it, and a frame
    // within it must not look like an entry that evicts the reader.
    const int caught_up = forge_reader(*writer->control(), 0, start, 0, getpid());
    // The claim went with the failed write: another thread writes at once, where the failed frame was.
    auto other = std::async(std::launch::async, [this] {
        char* at = reinterpret_cast<char*>(build<I32_message>(*writer, std::int32_t{5}));
        writer->done_writing();
        return at;
    });
    // A kept claim would block the other thread, so the bounded wait turns that into a reported
    // failure.
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), writer->base() + start);
    // The new frame of 64 bytes fits in the 96 left. If the writer still believed that it was in
    // the next octile, this write would look like an entry into the reader's octile and could
    // evict it.
    EXPECT_EQ(detail::shared(writer->control()->eviction_count).load(), 0u);
    EXPECT_EQ(detail::slot_state::status(detail::shared(writer->control()->reader_slots[caught_up].state).load()),
              detail::slot_state::status_active);
    threads_used = true;
}

TEST_F(corvix_messages_frames, a_claim_held_before_a_failed_write_stays_with_its_thread)
{
    // Claims the writer and reserves the first 64 bytes without publishing them, so the write that
    // fails next is nested in a claim it did not make.
    char* first = writer->prepare_write(64, 8);
    std::memset(first, 0, 64);
    EXPECT_THROW(writer->write<Refusing_message>(0, std::uint64_t{1}, 2), std::runtime_error);
    // Signals that the other thread is running. Otherwise the 50 ms below could pass before it
    // even started, and the timeout would prove nothing.
    std::promise<void> entered;
    auto other = std::async(std::launch::async, [this, &entered] {
        entered.set_value();
        build<I32_message>(*writer, std::int32_t{5});
        writer->done_writing();
    });
    entered.get_future().wait();
    // The other thread waits for the claim that this thread still holds.
    EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
    // Publishes the 64 bytes reserved first and nothing of the failed frame, then gives up the
    // claim so that the other thread can proceed.
    const std::uint64_t head = writer->done_writing();
    EXPECT_EQ(head % message_ring, 64u);
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    // The other thread's frame of 64 bytes follows directly: 64 + 64 = 128, with no gap from the
    // failed write.
    EXPECT_EQ(published(), 128u);
    threads_used = true;
}

} // namespace
} // namespace corvix::test
