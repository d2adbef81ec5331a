/*
 * Checks a framebuffer reader against files that a real store wrote and the tests then altered:
 * single header fields, slot locks, the published sequence, the length, or the kind of file. Tests
 * of opening let the store go first and hand only its path to a new reader. Tests of reading keep
 * the store mapped beside the reader, so that each poke or published frame is seen through the
 * shared file. The last test needs no file: it feeds hand-made slot headers to the validation that
 * turns damage into clipped rectangles or a full repaint.
 */
#include "remote/framebuffer_frame_validation.h"
#include "remote/framebuffer_reader.h"
#include "support/store_slots.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

using remote_test::slot_of;

std::filesystem::path path_in(const QTemporaryDir& directory, const char* name)
{
    return std::filesystem::path(directory.path().toStdString()) / name;
}

std::filesystem::path directory_of(const QTemporaryDir& directory)
{
    return directory.path().toStdString();
}

// Fills the frame as one run of 32-bit pixels, with no gap between rows, and publishes it without
// damage rectangles. The pointer comes from begin_frame, so the pixels must be written before
// publish_frame. The tests count on each call taking the next sequence and the next of three
// slots.
void publish_colour(Framebuffer_store& store, int width, int height, std::uint32_t colour)
{
    auto* pixels = reinterpret_cast<std::uint32_t*>(store.begin_frame(width, height));
    for (int i = 0; i < width * height; ++i)
        pixels[i] = colour;
    store.publish_frame(0, nullptr, 0);
}

// The number of bytes written is the size of T. A 64-bit field given a plain literal therefore
// needs the explicit template argument, or only its first four bytes would change.
template <typename T> void poke(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

struct Read {
    bool ok = false;
    Framebuffer_slot_header header;
    std::uint32_t first_pixel = 0;
};

Read read_latest(const Framebuffer_reader& reader)
{
    Read read;
    // A whole slot's size exceeds the pixel area by the 176-byte slot header, so a buffer that is
    // too small is never why a read fails here.
    std::vector<unsigned char> pixels(reader.slot_size());
    read.ok = reader.try_read_latest(&read.header, pixels.data(), pixels.size());
    std::memcpy(&read.first_pixel, pixels.data(), 4);
    return read;
}

}

// Each case overwrites one 32-bit field of an otherwise valid file, so the outcome hangs on that
// field alone. Slot size 184 opens because it is a multiple of 8, above the 176-byte slot header
// and below the store's own 448; 176 would leave no room for pixels, and 180 is no multiple of 8.
TEST(remote_framebuffer_reader, header_checks_decide_whether_the_file_opens)
{
    QTemporaryDir directory;
    const struct {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        bool opens;
    } cases[] = {
        {"as written", 0, 0x51525549u, true},
        {"wrong magic", 0, 0x49555251u, false},
        {"version 2", 4, 2, false},
        {"no slots", 24, 0, false},
        {"slot size 184", 28, 184, true},
        {"slot size 176", 28, 176, false},
        {"slot size 180", 28, 180, false},
        {"maximum width 0", 32, 0, false},
        {"maximum height -1", 36, 0xFFFFFFFFu, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path;
        {
            // The index gives each case a file of its own. The store ends with this block, and the
            // file must outlast it for the reader.
            Framebuffer_store store(directory_of(directory), "header" + std::to_string(index++), 8, 8, 1);
            ASSERT_TRUE(store.is_mapped());
            poke(store.file_bytes() + c.offset, c.value);
            path = store.path();
        }
        const Framebuffer_reader reader(path);
        EXPECT_EQ(reader.is_open(), c.opens);
        // A refused file must leave the getters at zero, even where the field in the file is
        // sound.
        EXPECT_EQ(reader.slot_count() != 0, c.opens);
        EXPECT_EQ(reader.max_width() != 0, c.opens);
    }
}

TEST(remote_framebuffer_reader, file_one_byte_short_of_its_slots_stays_closed)
{
    QTemporaryDir directory;
    std::filesystem::path path;
    std::size_t length = 0;
    {
        Framebuffer_store store(directory_of(directory), "short", 8, 8, 1);
        length = store.file_size();
        path = store.path();
    }
    // Three slots of 448 bytes after the 72-byte header make 1416 bytes; at 1415 the last slot is
    // incomplete and the whole file is refused, not just that slot.
    ASSERT_EQ(truncate(path.c_str(), off_t(length - 1)), 0);
    const Framebuffer_reader reader(path);
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(reader.slot_count(), 0u);
    EXPECT_EQ(reader.slot_size(), 0u);
    EXPECT_EQ(reader.max_width(), 0);
    EXPECT_EQ(reader.max_height(), 0);
    // One byte less than the file header, so not even its fields can be read in full.
    ASSERT_EQ(truncate(path.c_str(), 71), 0);
    EXPECT_FALSE(Framebuffer_reader(path).is_open());
    EXPECT_FALSE(Framebuffer_reader(path_in(directory, "missing.qrui")).is_open());
}

TEST(remote_framebuffer_reader, fifo_in_the_files_place_is_refused_without_blocking)
{
    QTemporaryDir directory;
    const auto path = path_in(directory, "fifo.qrui");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A blocking open would wait for a writer for ever: the opening thread is let go, and the test fails
    // after far more time than a non-blocking open needs.
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> opening = opened->get_future();
    // The thread may outlive the test, so it captures the path and the shared pointer to the
    // promise by value; references would dangle once the test returned.
    std::thread([opened, path] { opened->set_value(Framebuffer_reader(path).is_open()); }).detach();
    // This must be an ASSERT: it leaves the test on a timeout, whereas going on to get() would
    // block for ever. A future taken from a promise does not wait in its destructor either.
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(opening.get());
    EXPECT_FALSE(Framebuffer_reader(std::filesystem::path(directory.path().toStdString())).is_open());
}

// The host, or any process of the user, cuts the file while the reader holds it mapped: at the header of
// the newest slot, in the middle of its pixels, or to nothing. The read that meets the cut ends without
// fault and gives the file up with a line; a new reader of the file made whole again reads it.
TEST(remote_framebuffer_reader, a_file_cut_under_the_reader_is_given_up_without_fault)
{
    // The second frame lies in slot 1, one slot after the file header: 72 + 16576 = 16648. The
    // slot size is 64 * 64 * 4 + 176 = 16560, rounded up to a multiple of 64. Cut to 4096, the
    // file ends well before that slot. The middle case cuts at 16648 + 176 + 8000 = 24824, so the
    // slot's header is still there and the copy of its pixels runs into the missing part.
    const std::size_t newest_slot = Framebuffer_reader::header_bytes + 16576;
    const struct {
        const char* name;
        off_t cut_to;
    } cases[] = {
        {"before the newest slot", 4096},
        {"inside the newest frame's pixels",
         off_t(newest_slot + Framebuffer_reader::slot_header_bytes + 8000)},
        {"to nothing", 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir directory;
        Framebuffer_store store(directory_of(directory), "cut" + std::to_string(index++), 64, 64, 1);
        // The cut offsets above are worked out from this size and would miss their targets with
        // another.
        ASSERT_EQ(store.slot_size(), 16576u);
        const std::filesystem::path& path = store.path();
        publish_colour(store, 64, 64, 0xFF112233u);
        const Framebuffer_reader reader(path);
        ASSERT_TRUE(reader.is_open());
        // Shows that the reader worked before the cut, so the later failure is due to the cut
        // alone.
        ASSERT_TRUE(read_latest(reader).ok);
        publish_colour(store, 64, 64, 0xFF445566u);
        // Saved before the cut, because truncating discards the bytes and growing the file again
        // brings back only zeros.
        unsigned char file_header[Framebuffer_reader::header_bytes];
        std::memcpy(file_header, store.file_bytes(), sizeof file_header);
        ASSERT_EQ(truncate(path.c_str(), c.cut_to), 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_latest(reader).ok);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(reader.is_open());
        EXPECT_EQ(reader.published_sequence(), 0u);
        EXPECT_EQ(reader.store_generation(), 0u);
        EXPECT_EQ(errors, "[remote] Framebuffer file " + path.string() +
                              " was cut short under its reader; the file is given up.\n");
        // Grown back and written again: given up, the reader stays so; a new one reads the file.
        ASSERT_EQ(truncate(path.c_str(), off_t(store.file_size())), 0);
        // The file must have its length back before this copy and the next frame: writing to
        // mapped pages beyond the end of a file raises a bus error.
        std::memcpy(store.file_bytes(), file_header, sizeof file_header);
        publish_colour(store, 64, 64, 0xFF778899u);
        EXPECT_FALSE(read_latest(reader).ok);
        const Framebuffer_reader again(path);
        const Read read = read_latest(again);
        ASSERT_TRUE(read.ok);
        // Two frames were published before the cut, so this one is the third.
        EXPECT_EQ(read.header.frame_sequence, 3u);
        EXPECT_EQ(read.first_pixel, 0xFF778899u);
    }
}

// Headers no store writes, over sparse files long enough for what they announce: a reader that took them
// would scan millions of slots or stage gigabytes for every frame.
TEST(remote_framebuffer_reader, headers_announcing_more_than_a_store_makes_are_refused)
{
    QTemporaryDir directory;
    const struct {
        const char* name;
        std::uint32_t slot_count;
        std::uint32_t slot_size;
        bool opens;
    } cases[] = {
        {"three slots of the largest frame", 3, 448, true},
        {"four slots", 4, 448, false},
        {"2^24 slots", 1u << 24, 184, false},
        {"slots larger than the largest frame needs", 3, 456, false},
        {"slots of 2 GiB", 3, 1u << 31, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path;
        {
            Framebuffer_store store(directory_of(directory), "big" + std::to_string(index++), 8, 8, 1);
            ASSERT_TRUE(store.is_mapped());
            ASSERT_EQ(store.slot_size(), 448u);
            poke(store.file_bytes() + 24, c.slot_count);
            poke(store.file_bytes() + 28, c.slot_size);
            path = store.path();
        }
        // Extends the file to exactly the length announced, so that a refusal cannot come from the
        // length check. The product is 64-bit because 3 * 2^31 would wrap in 32 bits. In the
        // table, 448 is the largest slot for 8 by 8 pixels, and 456 is the next multiple of 8.
        ASSERT_EQ(truncate(path.c_str(), off_t(72 + std::uint64_t(c.slot_count) * c.slot_size)), 0);
        const Framebuffer_reader reader(path);
        EXPECT_EQ(reader.is_open(), c.opens);
        std::filesystem::remove(path);
    }
}

TEST(remote_framebuffer_reader, newest_stable_published_slot_is_read)
{
    QTemporaryDir directory;
    Framebuffer_store store(directory_of(directory), "slots", 4, 4, 9);
    // Opened before anything is published; every later change must reach this same reader through
    // the mapping.
    const Framebuffer_reader reader(store.path());
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(reader.store_generation(), 9u);

    // Nothing published yet, even with pixels in a slot.
    poke<std::uint64_t>(slot_of(store, 0), 2);
    // The lock is even and the sequence is 1, but the published sequence is still 0, which rules
    // the slot out.
    poke<std::uint64_t>(slot_of(store, 0) + 8, 1);
    EXPECT_FALSE(read_latest(reader).ok);
    poke<std::uint64_t>(slot_of(store, 0), 0);
    poke<std::uint64_t>(slot_of(store, 0) + 8, 0);

    // Frames 1..3 in slots 0..2; frames 4 and 5 overwrite slots 0 and 1.
    for (std::uint32_t sequence = 1; sequence <= 5; ++sequence)
        publish_colour(store, 4, 4, remote_test::colour_of_sequence(sequence));
    Read read = read_latest(reader);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.header.frame_sequence, 5u);
    EXPECT_EQ(read.first_pixel, remote_test::colour_of_sequence(5));
    EXPECT_EQ(read.header.width, 4);
    EXPECT_EQ(read.header.data_bytes, 64u);

    // Published 4 while slot 1 already holds 5: the unpublished slot is never chosen.
    poke<std::uint64_t>(store.file_bytes() + 16, 4);
    read = read_latest(reader);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.header.frame_sequence, 4u);

    // The newest slot busy: the one before it.
    poke<std::uint64_t>(store.file_bytes() + 16, 5);
    // An odd lock marks a slot as being written, so frame 5 is passed over and frame 4 in slot 0
    // is the newest left.
    poke<std::uint64_t>(slot_of(store, 1), 3);
    read = read_latest(reader);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.header.frame_sequence, 4u);
    EXPECT_EQ(read.first_pixel, remote_test::colour_of_sequence(4));

    // Every slot busy: nothing.
    poke<std::uint64_t>(slot_of(store, 0), 1);
    // Slot 1 still has its odd lock from the step above, so with these two no slot is stable.
    poke<std::uint64_t>(slot_of(store, 2), 1);
    EXPECT_FALSE(read_latest(reader).ok);

    Framebuffer_slot_header header;
    unsigned char pixel[4];
    EXPECT_FALSE(reader.try_read_latest(nullptr, pixel, 4));
    EXPECT_FALSE(reader.try_read_latest(&header, nullptr, 4));
}

TEST(remote_framebuffer_reader, validation_table)
{
    const auto header_of = [](std::int32_t width, std::int32_t height) {
        Framebuffer_slot_header header;
        header.width = width;
        header.height = height;
        header.stride = width * 4;
        header.data_bytes = std::uint32_t(width * 4 * height);
        return header;
    };
    // The count is given apart from the rectangles, so a header can announce nine while the array,
    // which holds eight, stays untouched.
    const auto with_damage = [](Framebuffer_slot_header header, std::uint32_t count,
                                std::initializer_list<surface_damage_rect_t> rects) {
        header.damage_count = count;
        int i = 0;
        for (const auto& rect : rects)
            header.damage[i++] = rect;
        return header;
    };
    Framebuffer_slot_header short_data = header_of(100, 10);
    short_data.data_bytes -= 1;
    // Carries a usable rectangle, so that only the flag can account for the full repaint.
    Framebuffer_slot_header flagged = with_damage(header_of(100, 10), 1, {{0, 0, 5, 5}});
    flagged.frame_flags = framebuffer_full_frame_flag;
    Framebuffer_slot_header other_format = header_of(100, 10);
    other_format.pixel_format = 1;
    // Rectangles are clipped to the frame: x -10 with width 30 ends at 20 and becomes x 0 with
    // width 20; y 8 with height 5 ends at 13 and is cut to height 2. When one rectangle is empty
    // or lies outside, the good ones are dropped too and the frame is repainted in full. Damage
    // that cannot be used does not make a frame invalid; wrong dimensions, format or byte count
    // do.
    const struct {
        const char* name;
        Framebuffer_slot_header header;
        bool valid, full;
        std::uint32_t rects;
        surface_damage_rect_t first;
    } cases[] = {
        {"no damage", header_of(100, 10), true, true, 0, {}},
        {"one rectangle", with_damage(header_of(100, 10), 1, {{1, 2, 3, 4}}), true, false, 1, {1, 2, 3, 4}},
        {"clipped on the left",
         with_damage(header_of(100, 10), 1, {{-10, 0, 30, 5}}),
         true,
         false,
         1,
         {0, 0, 20, 5}},
        {"clipped at the bottom",
         with_damage(header_of(100, 10), 1, {{0, 8, 5, 5}}),
         true,
         false,
         1,
         {0, 8, 5, 2}},
        {"nine rectangles", with_damage(header_of(100, 10), 9, {}), true, true, 0, {}},
        {"second of width 0",
         with_damage(header_of(100, 10), 2, {{0, 0, 5, 5}, {0, 0, 0, 5}}),
         true,
         true,
         0,
         {}},
        {"right of the frame", with_damage(header_of(100, 10), 1, {{100, 0, 5, 5}}), true, true, 0, {}},
        {"full flag", flagged, true, true, 0, {}},
        {"data one byte short", short_data, false, false, 0, {}},
        {"wider than the file", header_of(101, 10), false, false, 0, {}},
        {"taller than the file", header_of(100, 11), false, false, 0, {}},
        {"width 0", header_of(0, 10), false, false, 0, {}},
        {"other format", other_format, false, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Framebuffer_frame_validation result =
            validate_framebuffer_slot_frame(c.header, 100, 10, 4000, 4000);
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.full_frame, c.full);
        EXPECT_EQ(result.rect_count, c.rects);
        EXPECT_EQ(result.byte_count, c.valid ? 4000u : 0u);
        if (c.rects > 0) {
            EXPECT_EQ(result.rects[0], c.first);
        }
    }
    // The slot's capacity and the buffer's are checked separately; one byte too few in either
    // refuses the frame.
    EXPECT_FALSE(validate_framebuffer_slot_frame(header_of(100, 10), 100, 10, 3999, 4000).valid);
    EXPECT_FALSE(validate_framebuffer_slot_frame(header_of(100, 10), 100, 10, 4000, 3999).valid);
}

}
