// The writer on its own: frame sizes and alignment, octile entry, and the
// one writer a ring admits.

#include "support/probe_child.h"
#include "support/ring_place.h"
#include "support/ring_records.h"

#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvix::test {
namespace {

// Used for the writers opened here and for the attached reader, so both sides open the ring under
// the same directory policy.
constexpr auto private_directory = ring_directory_policy::private_directory;

class corvix_ring_writer : public Ring_test {
protected:
    // The writer is closed before the base class tears down. Left to the destructor, it would
    // still be open then, because members go after TearDown has returned.
    void TearDown() override
    {
        writer.reset();
        Ring_test::TearDown();
    }

    std::unique_ptr<Ring_W<char>> open_writer()
    {
        return std::make_unique<Ring_W<char>>(place.path(), "w", ring_size, private_directory);
    }

    // Publishes a frame of the given length without filling in its bytes. Alignment 1 lets a frame
    // start at any offset, so the tests can place the head to the byte.
    void write(std::size_t length)
    {
        writer->prepare_write(length, 1);
        writer->done_writing();
    }

    // The leading sequence counts published bytes, not frames: after one write of 16 it reads 16.
    std::uint64_t head() const { return writer->control()->leading_sequence; }

    // Opened while the fixture is constructed, so each test body starts with the writer of ring
    // "w" already held by this process.
    std::unique_ptr<Ring_W<char>> writer = open_writer();
};

// Passes only for std::invalid_argument with exactly this text. Another exception type leaves the
// helper and fails the test through gtest.
void expect_invalid_argument(const std::function<void()>& operation, const char* text)
{
    try {
        operation();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), text);
    }
}

TEST_F(corvix_ring_writer, a_frame_may_fill_one_octile_and_no_more)
{
    // The largest frame that fits: it moves the head from 0 to exactly ring_size / 8, and one byte
    // more is refused below.
    write(ring_size / 8);
    EXPECT_EQ(head(), ring_size / 8);
    expect_invalid_argument([this] { writer->prepare_write(ring_size / 8 + 1, 1); },
                            "Ring write size exceeds single-octile capacity (ring_size/8).");
    // The refusal came from prepare_write, before anything was published, so the head has not
    // moved.
    EXPECT_EQ(head(), ring_size / 8);
}

TEST_F(corvix_ring_writer, a_misaligned_frame_is_refused_and_leaves_the_writer_to_others)
{
    threads_used = true;
    // Puts the next frame at offset 3, which is no multiple of 8. Alignment 0 is refused with the
    // same text.
    write(3);
    for (const std::size_t alignment : {std::size_t{8}, std::size_t{0}}) {
        SCOPED_TRACE(alignment);
        expect_invalid_argument([this, alignment] { writer->prepare_write(8, alignment); },
                                "Ring write address does not satisfy the payload alignment.");
    }
    EXPECT_EQ(head(), 3u);
    // Another thread gets the writer: the refused call gave its claim back.
    std::thread other([this] { write(5); });
    // The join comes before the head is read, so the other thread's 5 bytes are counted: 3 + 5 =
    // 8.
    other.join();
    EXPECT_EQ(head(), 8u);
    // The next frame starts at the head, so the returned address is base + 8, and now the
    // alignment of 8 is met.
    EXPECT_EQ(writer->prepare_write(8, 8), writer->base() + 8);
    writer->done_writing();
}

TEST_F(corvix_ring_writer, a_frame_ending_on_an_octile_boundary_enters_the_next_octile)
{
    // A count on octile 1 that no reader claims: the writer clears it when it enters.
    writer->control()->octile_guards = std::uint64_t{1} << 8;
    // Ends one byte short of the boundary. The writer is still in octile 0 and leaves the count of
    // octile 1 alone.
    write(ring_size / 8 - 1);
    EXPECT_EQ(writer->control()->octile_guards, std::uint64_t{1} << 8);
    // This byte brings the head to ring_size / 8. The writer enters octile 1 with the frame that
    // reaches the boundary, not with the next one, and counts one repair for the guard it cleared.
    write(1);
    EXPECT_EQ(writer->control()->octile_guards, 0u);
    EXPECT_EQ(writer->control()->guard_repair_count, 1u);
    EXPECT_EQ(head(), ring_size / 8);
}

TEST_F(corvix_ring_writer, a_ring_takes_one_writer_at_a_time)
{
    // The fixture's own writer still holds the ring, so a second one in the same process must be
    // refused.
    try {
        open_writer();
        ADD_FAILURE() << "a second writer in this process";
    } catch (const ring_acquisition_failure_exception& error) {
        EXPECT_STREQ(error.what(), "Failed to acquire ring buffer.");
    }
    {
        // The same attempt from another process: the child reports the same error text as JSON and
        // exits with status 1.
        Probe_child second({"ring", "write", place.path(), "w", "--frames", "1"}, log_file("second.err"));
        const auto answer = second.read_json();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ((*answer)["error"].toString().toStdString(), "Failed to acquire ring buffer.");
        const auto status = second.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WEXITSTATUS(*status), 1);
    }
    // A reader keeps the ring while the writer is replaced.
    const Ring<char, true> attached(place.path(), "w", ring_size, private_directory);
    // Gives the head a value that the next writer must take over: 16 is still there after the
    // replacement, with the closed flag down and the generation at 1.
    write(16);
    writer.reset();
    writer = open_writer();
    EXPECT_EQ(head(), 16u);
    EXPECT_EQ(writer->control()->writer_closed, 0u);
    EXPECT_EQ(writer->control()->writer_generation, 1u);
    std::filesystem::remove(log_file("second.err"));
}

} // namespace
} // namespace corvix::test
