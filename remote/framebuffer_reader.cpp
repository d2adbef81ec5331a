#include "remote/framebuffer_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

constexpr std::uint32_t file_magic = 0x51525549u;
constexpr std::uint32_t file_version = 1;

template <typename T> T plain_load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// What a store makes for its largest frame: the slot header and the pixels, rounded up to 64 bytes.
std::uint64_t largest_slot_size(std::int32_t max_width, std::int32_t max_height)
{
    const std::uint64_t pixels = std::uint64_t(max_width) * std::uint64_t(max_height) * 4u;
    return (pixels + Framebuffer_reader::slot_header_bytes + 63u) & ~std::uint64_t{63};
}

struct Candidate {
    std::uint64_t offset = 0;
    std::uint64_t sequence = 0;
};

}

Framebuffer_reader::Framebuffer_reader(const std::filesystem::path& path)
{
    // Non-blocking, so that a FIFO put in the file's place cannot hold the caller in open.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return;
    struct stat status {};
    unsigned char header[header_bytes];
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        std::uint64_t(status.st_size) < header_bytes ||
        pread(descriptor, header, header_bytes, 0) != ssize_t(header_bytes)) {
        close(descriptor);
        return;
    }
    const auto slot_count = plain_load<std::uint32_t>(header + 24);
    const auto slot_size = plain_load<std::uint32_t>(header + 28);
    const auto max_width = plain_load<std::int32_t>(header + 32);
    const auto max_height = plain_load<std::int32_t>(header + 36);
    if (plain_load<std::uint32_t>(header) != file_magic ||
        plain_load<std::uint32_t>(header + 4) != file_version || slot_count == 0 ||
        slot_count > max_slot_count || slot_size % 8 != 0 || slot_size <= slot_header_bytes ||
        max_width <= 0 || max_height <= 0 || slot_size > largest_slot_size(max_width, max_height) ||
        std::uint64_t(status.st_size) < header_bytes + std::uint64_t(slot_count) * slot_size) {
        close(descriptor);
        return;
    }
    m_slot_count = slot_count;
    m_slot_size = slot_size;
    m_max_width = max_width;
    m_max_height = max_height;
    m_descriptor = descriptor;
}

Framebuffer_reader::~Framebuffer_reader()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool Framebuffer_reader::read_at(std::uint64_t offset, void* into, std::size_t length) const
{
    auto* at = static_cast<unsigned char*>(into);
    while (length > 0) {
        const ssize_t got = pread(m_descriptor, at, length, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        offset += std::uint64_t(got);
        length -= std::size_t(got);
    }
    // Later loads of the file are not to be taken before this one, as with an acquire load of shared memory.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

std::uint64_t Framebuffer_reader::word_at(std::uint64_t offset) const
{
    std::uint64_t word = 0;
    return is_open() && read_at(offset, &word, sizeof word) ? word : 0;
}

std::uint64_t Framebuffer_reader::store_generation() const
{
    return word_at(8);
}

std::uint64_t Framebuffer_reader::published_sequence() const
{
    return word_at(16);
}

bool Framebuffer_reader::try_read_latest(Framebuffer_slot_header* header, unsigned char* pixels,
                                         std::size_t capacity) const
{
    if (!is_open() || !pixels || !header)
        return false;
    std::uint64_t bound = published_sequence();
    while (bound != 0) {
        Candidate best;
        for (std::uint32_t index = 0; index < m_slot_count; ++index) {
            const std::uint64_t offset = header_bytes + std::uint64_t(index) * m_slot_size;
            std::uint64_t lock_and_sequence[2];
            if (!read_at(offset, lock_and_sequence, sizeof lock_and_sequence))
                return false;
            const std::uint64_t sequence = lock_and_sequence[1];
            if (lock_and_sequence[0] % 2 == 0 && sequence >= 1 && sequence <= bound &&
                sequence > best.sequence)
                best = {offset, sequence};
        }
        if (best.sequence == 0)
            return false;
        // The lock word is read on its own before and after the rest: within one copy the kernel may take
        // the bytes in any order, so a lock read in the same copy as the frame proves nothing about it.
        std::uint64_t lock = 0;
        if (!read_at(best.offset, &lock, sizeof lock))
            return false;
        if (lock % 2 == 0) {
            unsigned char slot[slot_header_bytes];
            if (!read_at(best.offset, slot, sizeof slot))
                return false;
            header->frame_sequence = plain_load<std::uint64_t>(slot + 8);
            header->width = plain_load<std::int32_t>(slot + 16);
            header->height = plain_load<std::int32_t>(slot + 20);
            header->stride = plain_load<std::int32_t>(slot + 24);
            header->pixel_format = plain_load<std::uint32_t>(slot + 28);
            header->data_bytes = plain_load<std::uint32_t>(slot + 32);
            header->damage_count = plain_load<std::uint32_t>(slot + 36);
            std::memcpy(header->damage, slot + 40, sizeof header->damage);
            header->frame_flags = plain_load<std::uint32_t>(slot + 168);
            const std::size_t payload = m_slot_size - slot_header_bytes;
            if (!read_at(best.offset + slot_header_bytes, pixels,
                         std::min({capacity, payload, std::size_t(header->data_bytes)})))
                return false;
            std::uint64_t lock_after = 0;
            if (!read_at(best.offset, &lock_after, sizeof lock_after))
                return false;
            // The slot must still hold the frame chosen, which was published: a slot rewritten since then
            // may hold a whole frame its writer has not announced yet.
            if (lock_after == lock && header->frame_sequence == best.sequence)
                return true;
        }
        bound = best.sequence - 1;
    }
    return false;
}

}
