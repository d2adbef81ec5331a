/*
 * Writes partly random framebuffer files through a store's mapping and checks that a reader opens,
 * reads and validates just what a second statement of the rules allows. Each round makes a store,
 * fills three slot headers and the file header, then opens a new reader on its path. The expected
 * outcome is worked out from the raw bytes, apart from the reader's code. Slots are examined only
 * once the header was accepted, since their offsets come from it, and a round ends early when no
 * frame can be read.
 */
#include "remote/framebuffer_frame_validation.h"
#include "remote/framebuffer_reader.h"
#include "support/store_slots.h"
#include "tests/corvix/support/test_seed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace qvx {

namespace {

template <typename T> void poke(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

template <typename T> T peek(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Mostly sound values, now and then anything: the reader must answer only what the file allows.
struct Chooser {
    std::mt19937& random;
    template <typename T> T pick(T sound)
    {
        // One draw in five is replaced by a raw 32-bit number cast to T, so a signed field can
        // turn negative while a 64-bit one stays below 2^32.
        return std::uniform_int_distribution<int>(0, 4)(random) == 0 ? T(random()) : sound;
    }
    int small(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
};

bool header_acceptable(const unsigned char* file, std::size_t length)
{
    const auto count = peek<std::uint32_t>(file + 24);
    const auto size = peek<std::uint32_t>(file + 28);
    const auto max_width = peek<std::int32_t>(file + 32);
    const auto max_height = peek<std::int32_t>(file + 36);
    if (peek<std::uint32_t>(file) != 0x51525549u || peek<std::uint32_t>(file + 4) != 1 || count == 0 ||
        count > 3 || size % 8 != 0 || size <= 176 || max_width <= 0 || max_height <= 0)
        return false;
    // No more bytes a slot than a store makes for the largest frame.
    const std::uint64_t largest_slot =
        (std::uint64_t(max_width) * std::uint64_t(max_height) * 4 + 176 + 63) & ~std::uint64_t{63};
    // The count is widened before multiplying, so the needed length cannot wrap in 32 bits. For 8
    // by 8 pixels the largest slot is 256 + 176 = 432, rounded up to 448; three of them need 72 +
    // 1344 = 1416 bytes.
    return size <= largest_slot && length >= 72 + std::uint64_t(count) * size;
}

// The newest even-locked slot within the published sequence, or 0.
std::uint64_t expected_sequence(const unsigned char* file)
{
    const auto count = peek<std::uint32_t>(file + 24);
    const auto size = peek<std::uint32_t>(file + 28);
    const auto published = peek<std::uint64_t>(file + 16);
    std::uint64_t best = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* slot = file + 72 + std::size_t(i) * size;
        const auto sequence = peek<std::uint64_t>(slot + 8);
        if (peek<std::uint64_t>(slot) % 2 == 0 && sequence >= 1 && sequence <= published)
            best = std::max(best, sequence);
    }
    // Slots may share a sequence. The maximum is the same whichever of them is read, so the test
    // compares the sequence and not the slot.
    return best;
}

}

TEST(remote_framebuffer_random, seeded_headers_and_slots_give_only_the_allowed_outcomes)
{
    const unsigned seed = corvix::test::announced_test_seed();
    std::mt19937 random(seed);
    Chooser choose{random};
    QTemporaryDir directory;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int max_width = choose.small(1, 16);
        const int max_height = choose.small(1, 16);
        Framebuffer_store store(directory.path().toStdString(), "random" + std::to_string(round), max_width,
                                max_height, 1);
        ASSERT_TRUE(store.is_mapped());
        unsigned char* file = store.file_bytes();
        for (std::uint32_t i = 0; i < 3; ++i) {
            unsigned char* slot = remote_test::slot_of(store, i);
            // Kept in variables because the stride and byte count below derive from them: a stray
            // width then mostly comes with a matching stride, and only its range can get it
            // refused.
            const int width = choose.pick(choose.small(1, max_width));
            const int height = choose.pick(choose.small(1, max_height));
            poke(slot, choose.pick<std::uint64_t>(std::uint64_t(choose.small(0, 3)) * 2));
            poke(slot + 8, choose.pick<std::uint64_t>(std::uint64_t(choose.small(0, 6))));
            poke(slot + 16, width);
            poke(slot + 20, height);
            poke(slot + 24, choose.pick(std::int32_t(std::uint32_t(width) * 4u)));
            poke(slot + 28, choose.pick<std::uint32_t>(0));
            poke(slot + 32, choose.pick(std::uint32_t(width) * 4u * std::uint32_t(height)));
            poke(slot + 36, choose.pick<std::uint32_t>(std::uint32_t(choose.small(0, 8))));
            for (int r = 0; r < 8; ++r) {
                // The ranges reach past each edge, so rectangles come out partly outside, wholly
                // outside or empty.
                poke(slot + 40 + 16 * r, choose.pick(choose.small(-4, max_width)));
                poke(slot + 44 + 16 * r, choose.pick(choose.small(-4, max_height)));
                poke(slot + 48 + 16 * r, choose.pick(choose.small(-1, max_width + 4)));
                poke(slot + 52 + 16 * r, choose.pick(choose.small(-1, max_height + 4)));
            }
            poke(slot + 168, choose.pick<std::uint32_t>(0));
        }
        // Drawn without strays and close to the slots' usual 0 to 6, so that rounds with and
        // without a readable frame both occur.
        poke(file + 16, std::uint64_t(choose.small(0, 7)));
        // Six header fields each stray once in five, so about 0.8^6, or 26%, of the rounds keep
        // them all as chosen.
        poke(file, choose.pick<std::uint32_t>(0x51525549u));
        poke(file + 4, choose.pick<std::uint32_t>(1));
        poke(file + 24, choose.pick<std::uint32_t>(std::uint32_t(choose.small(1, 3))));
        poke(file + 28, choose.pick<std::uint32_t>(store.slot_size()));
        poke(file + 32, choose.pick<std::int32_t>(max_width));
        poke(file + 36, choose.pick<std::int32_t>(max_height));

        const Framebuffer_reader reader(store.path());
        ASSERT_EQ(reader.is_open(), header_acceptable(file, store.file_size()));
        if (!reader.is_open())
            continue;
        // An open reader's slot size is above 176, so the difference cannot wrap.
        std::vector<unsigned char> pixels(reader.slot_size() - 176);
        Framebuffer_slot_header header;
        const bool read = reader.try_read_latest(&header, pixels.data(), pixels.size());
        const std::uint64_t expected = expected_sequence(file);
        // Reading depends on lock and sequence alone: a slot with absurd dimensions is still
        // handed out, and only the validation below refuses it.
        ASSERT_EQ(read, expected != 0);
        if (!read)
            continue;
        ASSERT_EQ(header.frame_sequence, expected);
        const Framebuffer_frame_validation frame = validate_framebuffer_slot_frame(
            header, reader.max_width(), reader.max_height(), reader.slot_size() - 176, pixels.size());
        // The limit of 2^29 keeps width times 4 within a signed 32-bit stride; the file's own
        // maximum does not ensure that, as it may be a stray large number. The products are
        // 64-bit, so a byte count that wrapped in 32 bits does not pass.
        const bool sound = header.width > 0 && header.height > 0 && header.width <= reader.max_width() &&
                           header.height <= reader.max_height() && header.pixel_format == 0 &&
                           header.width < (1 << 29) &&
                           std::int64_t(header.stride) == std::int64_t(header.width) * 4 &&
                           std::uint64_t(header.data_bytes) ==
                               std::uint64_t(header.width) * 4u * std::uint64_t(header.height) &&
                           header.data_bytes <= pixels.size();
        ASSERT_EQ(frame.valid, sound);
        ASSERT_LE(frame.rect_count, 8u);
        for (std::uint32_t i = 0; i < frame.rect_count; ++i) {
            const surface_damage_rect_t& rect = frame.rects[i];
            ASSERT_GE(rect.x, 0);
            ASSERT_GE(rect.y, 0);
            ASSERT_GT(rect.width, 0);
            ASSERT_GT(rect.height, 0);
            ASSERT_LE(rect.x + rect.width, header.width);
            ASSERT_LE(rect.y + rect.height, header.height);
        }
        ASSERT_TRUE(frame.rect_count == 0 || !frame.full_frame);
    }
}

}
