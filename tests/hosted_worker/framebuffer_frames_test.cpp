/*
 * Checks the frame cycle of a store from the reader's side: begin_frame hands out a slot's pixels
 * and makes its lock odd, publish_frame makes the lock even again, stamps the frame's number into
 * the slot and raises the sequence in the file header. The first two tests read these fields from
 * the mapped bytes within one process. The last two fork: one child reads through
 * Framebuffer_reader while the parent writes, the other owns a store whose file is cut. Both
 * children send a plain struct back through a pipe for the parent to judge.
 */
#include "framebuffer_fixture.h"

#include "remote/framebuffer_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hosted_worker_test {
namespace {

using qvx::Framebuffer_store;
namespace at = framebuffer_offsets;

// An odd lock marks a slot that is being written, and frame_sequence is the number of the last
// frame published there. So {3, 2} is a second write in progress over frame 2.
struct Slot_state {
    std::uint64_t lock = 0;
    std::uint64_t frame_sequence = 0;
    friend bool operator==(const Slot_state&, const Slot_state&) = default;
};

Slot_state state_of(const Framebuffer_store& store, std::uint32_t index)
{
    const unsigned char* slot = slot_of(store, index);
    return {peek<std::uint64_t>(slot + at::lock), peek<std::uint64_t>(slot + at::frame_sequence)};
}

std::uint64_t published(const Framebuffer_store& store)
{
    return peek<std::uint64_t>(store.file_bytes() + at::published_sequence);
}

}

TEST(hosted_worker_framebuffer, frames_go_round_the_slots_under_their_locks)
{
    QTemporaryDir directory;
    Framebuffer_store store(directory_of(directory), "frames", 16, 8, 3);
    ASSERT_TRUE(store.is_mapped());

    // The first frame of a fresh store goes to slot 0, and its pixels start right after the slot
    // header.
    unsigned char* pixels = store.begin_frame(16, 8);
    ASSERT_EQ(pixels, slot_of(store, 0) + Framebuffer_store::slot_header_bytes);
    EXPECT_EQ(state_of(store, 0), (Slot_state{1, 0}));
    EXPECT_EQ(peek<std::int32_t>(slot_of(store, 0) + 16), 16);
    EXPECT_EQ(peek<std::int32_t>(slot_of(store, 0) + 20), 8);
    // A row takes 16 * 4 = 64 bytes, and 8 such rows make the 512 bytes stored at offset 32.
    EXPECT_EQ(peek<std::int32_t>(slot_of(store, 0) + 24), 64);
    EXPECT_EQ(peek<std::int32_t>(slot_of(store, 0) + 28), 0);
    EXPECT_EQ(peek<std::uint32_t>(slot_of(store, 0) + 32), 512u);
    EXPECT_EQ(published(store), 0u);
    // A second begin while the frame is open changes nothing.
    EXPECT_EQ(store.begin_frame(16, 8), nullptr);
    EXPECT_EQ(state_of(store, 1), (Slot_state{0, 0}));

    store.publish_frame(0, nullptr, 0);
    EXPECT_EQ(published(store), 1u);
    EXPECT_EQ(state_of(store, 0), (Slot_state{2, 1}));
    EXPECT_EQ(store.sequence(), 1u);

    // A publish without an open frame would leave the lock odd for good.
    store.publish_frame(0, nullptr, 0);
    EXPECT_EQ(published(store), 1u);
    EXPECT_EQ(state_of(store, 0), (Slot_state{2, 1}));

    // Frame n lands in slot (n - 1) % 3, so frames 2, 3 and 4 go to slots 1, 2 and 0. A begin and
    // its publish add 2 to the lock, which is why slot 0 reads 4 after its second frame.
    for (std::uint64_t frame = 2; frame <= 4; ++frame) {
        ASSERT_NE(store.begin_frame(8, 8), nullptr);
        store.publish_frame(0, nullptr, 0);
    }
    // The fourth frame went to slot 0 again.
    EXPECT_EQ(state_of(store, 0), (Slot_state{4, 4}));
    EXPECT_EQ(state_of(store, 1), (Slot_state{2, 2}));
    EXPECT_EQ(state_of(store, 2), (Slot_state{2, 3}));
    EXPECT_EQ(published(store), 4u);
    // The slot records the width of the frame, here 8, and not the 16 the store was made with.
    EXPECT_EQ(peek<std::int32_t>(slot_of(store, 0) + 16), 8);

    // The limits are the store's own 16 by 8. At 2^29 pixels a row would also take 2^31 bytes, one
    // more than a signed 32-bit row size can hold.
    const struct {
        const char* name;
        int width, height;
    } refused[] = {
        {"wider than the store", 17, 8},
        {"taller than the store", 16, 9},
        {"width 0", 0, 8},
        {"height 0", 16, 0},
        {"negative width", -4, 8},
        {"width 2^29", 1 << 29, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.begin_frame(c.width, c.height), nullptr);
        // Slot 1 is next in turn, so a refusal that had already touched the lock would show here.
        EXPECT_EQ(state_of(store, 1), (Slot_state{2, 2}));
    }
    // Refusals did not move the turn: the next frame still goes to slot 1.
    ASSERT_NE(store.begin_frame(1, 1), nullptr);
    EXPECT_EQ(state_of(store, 1), (Slot_state{3, 2}));
}

TEST(hosted_worker_framebuffer, damage_and_flags_are_stored_as_readers_expect)
{
    QTemporaryDir directory;
    Framebuffer_store store(directory_of(directory), "damage", 32, 32, 1);
    ASSERT_TRUE(store.is_mapped());
    // Nine entries, one more than a slot has room for: 8 rectangles of 16 bytes fill the 128 bytes
    // from offset 40 up to the flags at 168.
    const int rects[9][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 1, 1}, {0, 0, 1, 1},
                             {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1},    {0, 0, 1, 1}};
    // Past eight rectangles the list is dropped: nine with flags 4 are stored as count 0 and flags
    // 5, the lowest bit being added for a wholly damaged frame.
    const struct {
        const char* name;
        unsigned count;
        const int (*rects)[4];
        unsigned flags;
        std::uint32_t stored_count;
        unsigned copied;
        std::uint32_t stored_flags;
    } cases[] = {
        {"two rectangles", 2, rects, 6, 2, 2, 6},
        {"eight rectangles", 8, rects, 0, 8, 8, 0},
        {"nine: the whole frame", 9, rects, 4, 0, 0, 5},
        {"none", 0, rects, 0, 0, 0, 0},
        // The count stays; a reader then clips nothing and treats the frame as wholly damaged.
        {"a count without rectangles", 3, nullptr, 0, 3, 0, 0},
    };
    // Each case publishes two frames, and the second is the one checked. From the second case on
    // it lands in a slot that last held eight rectangles: frame 4 reuses slot 0 from frame 1,
    // frame 6 reuses slot 2 from frame 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of an earlier frame in the slot must not survive a publish.
        ASSERT_NE(store.begin_frame(32, 32), nullptr);
        store.publish_frame(8, rects, 0);
        ASSERT_NE(store.begin_frame(32, 32), nullptr);
        store.publish_frame(c.count, c.rects, c.flags);
        const unsigned char* slot = slot_of(store, (std::uint32_t(store.sequence()) - 1) % 3);
        EXPECT_EQ(peek<std::uint32_t>(slot + at::damage_count), c.stored_count);
        EXPECT_EQ(peek<std::uint32_t>(slot + at::flags), c.stored_flags);
        EXPECT_EQ(std::memcmp(slot + at::damage, rects, c.copied * 16u), 0);
        // The unused tail must be zero: 128 - 32 = 96 bytes after two rectangles, and the whole
        // 128 when none were copied.
        const std::vector<unsigned char> rest(slot + at::damage + c.copied * 16u, slot + at::damage + 128);
        EXPECT_EQ(rest, std::vector<unsigned char>(rest.size(), 0));
    }
}

// A reader in another process copies while the store writes 10,000 frames, each filled with its own number:
// no copy may mix two frames, and the frames it sees never go backwards.
TEST(hosted_worker_framebuffer, a_reader_in_another_process_never_sees_a_mixed_frame)
{
    constexpr int width = 256;
    constexpr int height = 128;
    constexpr std::uint64_t frames = 10000;
    QTemporaryDir directory;
    Framebuffer_store store(directory_of(directory), "seqlock", width, height, 1);
    ASSERT_TRUE(store.is_mapped());
    int ready[2];
    int report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    // Goes through the pipe as raw bytes, which works because both ends are the same program and
    // the struct holds nothing but integers.
    struct Counts {
        std::uint64_t reads = 0;
        std::uint64_t mixed = 0;
        std::uint64_t backwards = 0;
        std::uint64_t last = 0;
    };

    // The store exists before the fork, but the child opens the file by its path with a reader of
    // its own and leaves the inherited mapping alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const qvx::Framebuffer_reader reader(store.path());
        Counts counts;
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        // Sent after the reader and its buffer are set up, so that the parent does not write its
        // frames before the child can look.
        const char go = 'r';
        (void)!write(ready[1], &go, 1);
        // Ends the loop even if the last frame is never seen; the child then still reports, and
        // the parent is not left waiting.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (reader.is_open() && counts.last < frames && std::chrono::steady_clock::now() < give_up) {
            qvx::Framebuffer_slot_header header;
            if (!reader.try_read_latest(&header, reinterpret_cast<unsigned char*>(pixels.data()),
                                        pixels.size() * 4))
                continue;
            ++counts.reads;
            // Equal numbers are fine, as the same frame can be copied twice between two publishes.
            if (header.frame_sequence < counts.last)
                ++counts.backwards;
            counts.last = header.frame_sequence;
            for (const std::uint32_t pixel : pixels) {
                // The parent fills frame n with the value n, and a fresh store numbers its frames
                // from 1, so header and pixels must agree. One differing pixel is enough to count
                // the copy as mixed.
                if (pixel != std::uint32_t(header.frame_sequence)) {
                    ++counts.mixed;
                    break;
                }
            }
        }
        (void)!write(report[1], &counts, sizeof counts);
        // Skips the exit handlers and destructors inherited from the parent, so the temporary
        // directory stays for the parent to remove.
        _exit(0);
    }
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    for (std::uint64_t frame = 1; frame <= frames; ++frame) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(store.begin_frame(width, height));
        ASSERT_NE(pixels, nullptr);
        std::fill(pixels, pixels + std::size_t(width) * height, std::uint32_t(frame));
        store.publish_frame(0, nullptr, 0);
    }
    Counts counts;
    // One read is enough: the 32 bytes were written in a single call and are small enough for a
    // pipe to keep together.
    ASSERT_EQ(read(report[0], &counts, sizeof counts), ssize_t(sizeof counts));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int descriptor : {ready[0], ready[1], report[0], report[1]})
        close(descriptor);
    // The last frame stays the latest once the writer stops, so a reader that keeps trying gets to
    // it.
    EXPECT_EQ(counts.last, frames);
    // With a single copy the check for going backwards could not fail.
    EXPECT_GT(counts.reads, 1u);
    EXPECT_EQ(counts.mixed, 0u);
    EXPECT_EQ(counts.backwards, 0u);
    RecordProperty("reads", int(counts.reads));
}

namespace {

// What the store did after another process cut its file, as the forked child saw it.
struct Cut_outcome {
    bool began_after_cut = false;
    std::uint64_t sequence = 0;
    bool mapped = false;
    bool next_frame_begun = false;
    bool file_kept = false;
};

// After this the pages of the shared mapping have no file behind them, and touching them raises
// SIGBUS.
void cut_file(const std::filesystem::path& path)
{
    const int descriptor = open(path.c_str(), O_RDWR);
    if (descriptor >= 0) {
        static_cast<void>(ftruncate(descriptor, 0));
        close(descriptor);
    }
}

}

// The test cuts the file itself; the mapping is shared, so the store meets what another process's cut makes.
// Run in a child so that a SIGBUS shows as a failure of this test.
TEST(hosted_worker_framebuffer, a_cut_file_is_given_up_once_and_later_frames_are_refused)
{
    constexpr int side = 64;
    const struct {
        const char* name;
        bool while_writing;
    } cases[] = {{"cut between frames", false}, {"cut while the frame's pixels are written", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir directory;
        const std::filesystem::path errors = directory_of(directory) / "stderr.txt";
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's stderr goes to a file, so that the parent can count the lines the store
            // printed.
            const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(error_file, STDERR_FILENO);
            Framebuffer_store store(directory_of(directory), "cut", side, side, 1);
            Cut_outcome outcome;
            auto* pixels = reinterpret_cast<std::uint32_t*>(store.begin_frame(side, side));
            if (pixels) {
                std::fill(pixels, pixels + side * side, 1u);
                store.publish_frame(0, nullptr, 0);
                // Both cases cut a store that has published one frame: here before the second
                // begin, which must then fail, or below, once that begin has succeeded.
                if (!c.while_writing)
                    cut_file(store.path());
                pixels = reinterpret_cast<std::uint32_t*>(store.begin_frame(side, side));
                outcome.began_after_cut = pixels != nullptr;
                if (pixels) {
                    cut_file(store.path());
                    // Writes to pages that were just cut away. The store has to survive this and
                    // must notice the loss by the publish, which leaves the sequence at 1.
                    std::fill(pixels, pixels + side * side, 2u);
                    store.publish_frame(0, nullptr, 0);
                }
                outcome.sequence = store.sequence();
                outcome.mapped = store.is_mapped();
                // With the file given up, begin_frame returns null and the publish that follows
                // has no open frame to act on.
                outcome.next_frame_begun = store.begin_frame(side, side) != nullptr;
                store.publish_frame(0, nullptr, 0);
                outcome.file_kept = std::filesystem::exists(store.path());
            }
            static_cast<void>(!write(report[1], &outcome, sizeof outcome));
            _exit(0);
        }
        // The parent's copy of the write end must be closed before the read; otherwise a child
        // that died without reporting would leave the read waiting for good instead of returning
        // 0.
        close(report[1]);
        Cut_outcome outcome;
        const ssize_t got = read(report[0], &outcome, sizeof outcome);
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Comes before the check of got, so that a child killed by a signal is reported by the
        // signal's name and not as a short read.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exited abnormally");
        ASSERT_EQ(got, ssize_t(sizeof outcome));
        EXPECT_EQ(outcome.began_after_cut, c.while_writing);
        // The frame written over the cut was not published.
        EXPECT_EQ(outcome.sequence, 1u);
        EXPECT_FALSE(outcome.mapped);
        EXPECT_FALSE(outcome.next_frame_begun);
        EXPECT_TRUE(outcome.file_kept) << "the file is its owner's to remove";
        std::ifstream error_text(errors);
        std::vector<std::string> lines;
        for (std::string line; std::getline(error_text, line);)
            lines.push_back(line);
        // One line in all, although begin_frame and publish_frame are called again after the loss.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("cut.qrui was cut short under its writer; the file is given up."),
                  std::string::npos)
            << lines[0];
    }
}

}
