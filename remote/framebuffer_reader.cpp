#include "remote/framebuffer_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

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

std::uint64_t acquire_load(const unsigned char* at)
{
    return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(at), __ATOMIC_ACQUIRE);
}

struct Candidate {
    const unsigned char* slot = nullptr;
    std::uint64_t sequence = 0;
};

}

Framebuffer_reader::Framebuffer_reader(const std::filesystem::path& path)
    : m_mapping(detail::Mapped_file::open_existing(path))
{
    if (!m_mapping)
        return;
    if (m_mapping->length() < header_bytes) {
        m_mapping.reset();
        return;
    }
    const unsigned char* header = m_mapping->address();
    const auto slot_count = plain_load<std::uint32_t>(header + 24);
    const auto slot_size = plain_load<std::uint32_t>(header + 28);
    const auto max_width = plain_load<std::int32_t>(header + 32);
    const auto max_height = plain_load<std::int32_t>(header + 36);
    if (plain_load<std::uint32_t>(header) != file_magic ||
        plain_load<std::uint32_t>(header + 4) != file_version || slot_count == 0 || slot_size % 8 != 0 ||
        slot_size <= slot_header_bytes || max_width <= 0 || max_height <= 0) {
        m_mapping.reset();
        return;
    }
    if (m_mapping->length() < header_bytes + std::uint64_t(slot_count) * slot_size) {
        m_mapping.reset();
        return;
    }
    m_slot_count = slot_count;
    m_slot_size = slot_size;
    m_max_width = max_width;
    m_max_height = max_height;
}

std::uint64_t Framebuffer_reader::store_generation() const
{
    return m_mapping ? acquire_load(m_mapping->address() + 8) : 0;
}

std::uint64_t Framebuffer_reader::published_sequence() const
{
    return m_mapping ? acquire_load(m_mapping->address() + 16) : 0;
}

bool Framebuffer_reader::file_still_whole() const
{
    return m_mapping && m_mapping->still_covers_mapping();
}

bool Framebuffer_reader::try_read_latest(Framebuffer_slot_header* header, unsigned char* pixels,
                                         std::size_t capacity) const
{
    if (!m_mapping || !pixels || !header)
        return false;
    const unsigned char* file = m_mapping->address();
    std::uint64_t bound = acquire_load(file + 16);
    while (bound != 0) {
        Candidate best;
        for (std::uint32_t index = 0; index < m_slot_count; ++index) {
            const unsigned char* slot = file + header_bytes + std::size_t(index) * m_slot_size;
            if (acquire_load(slot) % 2 != 0)
                continue;
            const auto sequence = plain_load<std::uint64_t>(slot + 8);
            if (sequence >= 1 && sequence <= bound && sequence > best.sequence)
                best = {slot, sequence};
        }
        if (!best.slot)
            return false;
        const std::uint64_t lock = acquire_load(best.slot);
        if (lock % 2 == 0) {
            header->frame_sequence = plain_load<std::uint64_t>(best.slot + 8);
            header->width = plain_load<std::int32_t>(best.slot + 16);
            header->height = plain_load<std::int32_t>(best.slot + 20);
            header->stride = plain_load<std::int32_t>(best.slot + 24);
            header->pixel_format = plain_load<std::uint32_t>(best.slot + 28);
            header->data_bytes = plain_load<std::uint32_t>(best.slot + 32);
            header->damage_count = plain_load<std::uint32_t>(best.slot + 36);
            std::memcpy(header->damage, best.slot + 40, sizeof header->damage);
            header->frame_flags = plain_load<std::uint32_t>(best.slot + 168);
            const std::size_t payload = m_slot_size - slot_header_bytes;
            std::memcpy(pixels, best.slot + slot_header_bytes,
                        std::min({capacity, payload, std::size_t(header->data_bytes)}));
            std::atomic_thread_fence(std::memory_order_acquire);
            if (acquire_load(best.slot) == lock)
                return true;
        }
        bound = best.sequence - 1;
    }
    return false;
}

}
