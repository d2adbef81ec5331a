/*
 * Creates and maps a framebuffer file, then writes frames into its three slots in turn.
 * begin_frame marks a slot as being written and hands out its pixel area; after the caller has
 * filled it, publish_frame completes the slot and announces its sequence in the file header.
 */
#include "framebuffer_writer.h"

#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qvx::remote_test {

namespace {

template <typename T> void plain_store(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

std::uint64_t* word_at(unsigned char* at)
{
    return reinterpret_cast<std::uint64_t*>(at);
}

}

Framebuffer_writer::Framebuffer_writer(const std::filesystem::path& path, int max_width, int max_height,
                                       std::uint64_t generation)
    : m_max_width(max_width), m_max_height(max_height)
{
    const std::uint64_t pixel_bytes = std::uint64_t(max_width) * 4u * std::uint64_t(max_height);
    // The pixel limit keeps the sum below within 32 bits: 0xFFFFFF13 + 236 is 0xFFFFFFFF. The
    // width limit keeps the stride, width × 4, within a signed 32-bit field.
    if (generation == 0 || max_width < 1 || max_height < 1 || max_width >= (1 << 29) ||
        pixel_bytes > 0xFFFFFF13u)
        return;
    // Header plus pixels, rounded up to a multiple of 64; 236 is 176 + 60, enough because pixel
    // bytes come in fours. A 1 × 1 frame gives 240, cut to 192, for the 180 bytes it needs.
    m_slot_size = std::uint32_t((pixel_bytes + 236u) & ~std::uint64_t(63));
    m_length = header_bytes + 3u * std::size_t(m_slot_size);
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    void* address = MAP_FAILED;
    if (ftruncate(descriptor, off_t(m_length)) == 0)
        address = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    // The mapping stays valid after its descriptor is closed.
    close(descriptor);
    if (address == MAP_FAILED) {
        unlink(path.c_str());
        return;
    }
    m_bytes = static_cast<unsigned char*>(address);
    const std::uint64_t magic_and_version = 0x51525549u | (std::uint64_t(1) << 32);
    plain_store(m_bytes, magic_and_version);
    __atomic_store_n(word_at(m_bytes + 8), generation, __ATOMIC_RELEASE);
    __atomic_store_n(word_at(m_bytes + 16), std::uint64_t(0), __ATOMIC_RELEASE);
    plain_store<std::uint32_t>(m_bytes + 24, 3);
    plain_store<std::uint32_t>(m_bytes + 28, m_slot_size);
    plain_store<std::int32_t>(m_bytes + 32, max_width);
    plain_store<std::int32_t>(m_bytes + 36, max_height);
}

Framebuffer_writer::~Framebuffer_writer()
{
    if (m_bytes)
        munmap(m_bytes, m_length);
}

unsigned char* Framebuffer_writer::begin_frame(int width, int height)
{
    if (!m_bytes || width < 1 || height < 1 || width > m_max_width || height > m_max_height)
        return nullptr;
    m_current_slot = m_next_slot;
    m_next_slot = (m_current_slot + 1) % 3;
    unsigned char* at = slot(m_current_slot);
    *word_at(at) |= 1u;
    // Keeps the odd lock word ahead of the writes that follow, so that a reader can tell the slot
    // is in flux.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    plain_store<std::int32_t>(at + 16, width);
    plain_store<std::int32_t>(at + 20, height);
    plain_store<std::int32_t>(at + 24, width * 4);
    plain_store<std::int32_t>(at + 28, 0);
    plain_store<std::uint32_t>(at + 32, std::uint32_t(width) * 4u * std::uint32_t(height));
    return at + slot_header_bytes;
}

// Needs a preceding begin_frame that returned a pixel area: adding one to the odd lock word makes
// it even again, for example 0, 1, 2.
void Framebuffer_writer::publish_frame(std::uint32_t damage_count, const std::int32_t (*rects)[4],
                                       std::uint32_t flags)
{
    unsigned char* at = slot(m_current_slot);
    // The slot has room for eight rectangles of 16 bytes. Nine are stored as a count of 0 with the
    // lowest flag bit set.
    const std::uint32_t count = damage_count <= 8 ? damage_count : 0;
    plain_store(at + 36, count);
    if (count != 0 && rects)
        std::memcpy(at + 40, rects, std::size_t(count) * 16u);
    else
        std::memset(at + 40, 0, 128);
    plain_store(at + 168, flags | (damage_count > 8 ? 1u : 0u));
    ++m_sequence;
    plain_store(at + 8, m_sequence);
    __atomic_store_n(word_at(at), *word_at(at) + 1, __ATOMIC_RELEASE);
    // Stored last, so a reader that acquires this sequence finds the slot it belongs to complete.
    __atomic_store_n(word_at(m_bytes + 16), m_sequence, __ATOMIC_RELEASE);
}

std::uint32_t colour_of_sequence(std::uint64_t sequence)
{
    // Opaque alpha over the low 24 bits of the product: sequence 1 gives 0xFF3779B1. The odd
    // multiplier keeps any 2^24 consecutive sequences distinct.
    return 0xFF000000u | (std::uint32_t(sequence * 2654435761u) & 0x00FFFFFFu);
}

}
