/*
 * Opens a framebuffer file, checks its header once, and afterwards copies out the newest published
 * frame while the writer may go on writing. The constructor keeps the mapping only if the whole
 * header holds together, so later reads rely on its slot count and size without checking them
 * again. Single words go through word_at and frames through try_read_latest, which holds the guard
 * around read_latest. A frame is picked by its sequence and confirmed by its lock word after the
 * copy; a torn copy makes the search go on with an older frame.
 */
#include "remote/framebuffer_reader.h"

#include <qvx/platform/shared_memory_guard.h>

#include <unistd.h>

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

// Reads that follow cannot move ahead of this one. The address must be 8-byte aligned: the header
// is 72 bytes and slot sizes are multiples of 8, so the lock word of each slot is.
std::uint64_t acquire_load(const unsigned char* at)
{
    return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(at), __ATOMIC_ACQUIRE);
}

// What a store makes for its largest frame: the slot header and the pixels, rounded up to 64 bytes.
std::uint64_t largest_slot_size(std::int32_t max_width, std::int32_t max_height)
{
    // Both limits must already be known positive. 1920 by 1080 gives 8294400 pixel bytes, 8294576
    // with the slot header, and 8294592 once rounded up.
    const std::uint64_t pixels = std::uint64_t(max_width) * std::uint64_t(max_height) * 4u;
    return (pixels + Framebuffer_reader::slot_header_bytes + 63u) & ~std::uint64_t{63};
}

struct Candidate {
    const unsigned char* slot = nullptr;
    std::uint64_t sequence = 0;
};

}

Framebuffer_reader::Framebuffer_reader(const std::filesystem::path& path)
    : m_mapping(detail::Mapped_file::open_existing(path)), m_path(path.string())
{
    if (!m_mapping)
        return;
    if (m_mapping->length() < header_bytes) {
        m_mapping.reset();
        return;
    }
    // Copied once, so the values checked and the values kept are the same bytes even if the file
    // changes in between.
    unsigned char header[header_bytes];
    {
        const platform::Shared_memory_guard guard(m_mapping->registration());
        std::memcpy(header, m_mapping->address(), header_bytes);
        if (guard.failed()) {
            m_mapping.reset();
            return;
        }
    }
    const auto slot_count = plain_load<std::uint32_t>(header + 24);
    const auto slot_size = plain_load<std::uint32_t>(header + 28);
    const auto max_width = plain_load<std::int32_t>(header + 32);
    const auto max_height = plain_load<std::int32_t>(header + 36);
    // The order matters: the limits are tested for sign before largest_slot_size multiplies them.
    // The last test is done in 64 bits and makes sure that the last slot still lies inside the
    // mapping.
    if (plain_load<std::uint32_t>(header) != file_magic ||
        plain_load<std::uint32_t>(header + 4) != file_version || slot_count == 0 ||
        slot_count > max_slot_count || slot_size % 8 != 0 || slot_size <= slot_header_bytes ||
        max_width <= 0 || max_height <= 0 || slot_size > largest_slot_size(max_width, max_height) ||
        m_mapping->length() < header_bytes + std::uint64_t(slot_count) * slot_size) {
        m_mapping.reset();
        return;
    }
    m_slot_count = slot_count;
    m_slot_size = slot_size;
    m_max_width = max_width;
    m_max_height = max_height;
}

Framebuffer_reader::~Framebuffer_reader() = default;

void Framebuffer_reader::give_up() const
{
    // One line per reader, however many reads fail.
    if (m_given_up)
        return;
    m_given_up = true;
    const std::string line =
        "[remote] Framebuffer file " + m_path + " was cut short under its reader; the file is given up.\n";
    static_cast<void>(write(STDERR_FILENO, line.data(), line.size()));
}

std::uint64_t Framebuffer_reader::word_at(std::size_t offset) const
{
    if (!is_open())
        return 0;
    const platform::Shared_memory_guard guard(m_mapping->registration());
    const std::uint64_t word = guard.failed() ? 0 : acquire_load(m_mapping->address() + offset);
    // Asked again after the load, since a cut that the load itself met shows only now.
    if (!guard.failed())
        return word;
    give_up();
    return 0;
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
    // Pages past a cut read zero here: the copy runs to its end and is then thrown away. A mapping that
    // another thread found cut is not read at all.
    const platform::Shared_memory_guard guard(m_mapping->registration());
    const bool read = !guard.failed() && read_latest(header, pixels, capacity);
    if (!guard.failed())
        return read;
    give_up();
    return false;
}

bool Framebuffer_reader::read_latest(Framebuffer_slot_header* header, unsigned char* pixels,
                                     std::size_t capacity) const
{
    const unsigned char* file = m_mapping->address();
    // Slots with a higher sequence than this hold frames not yet announced and are passed over.
    std::uint64_t bound = acquire_load(file + 16);
    while (bound != 0) {
        Candidate best;
        for (std::uint32_t index = 0; index < m_slot_count; ++index) {
            const unsigned char* slot = file + header_bytes + std::size_t(index) * m_slot_size;
            // An odd lock marks a slot that is being written.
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
            // The caller's header and pixels are overwritten before the copy is confirmed, so
            // after a false return they may hold parts of a dropped frame.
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
            // data_bytes comes straight from the file, so the slot's payload and the caller's
            // capacity bound the copy too. A small capacity shortens the pixels without making the
            // read fail.
            std::memcpy(pixels, best.slot + slot_header_bytes,
                        std::min({capacity, payload, std::size_t(header->data_bytes)}));
            // Keeps the plain reads of the copy before the second lock read; without it the lock
            // could be compared before the copy was complete.
            std::atomic_thread_fence(std::memory_order_acquire);
            // The slot must still hold the frame chosen, which was published: a slot rewritten since then
            // may hold a whole frame its writer has not announced yet.
            if (acquire_load(best.slot) == lock && header->frame_sequence == best.sequence)
                return true;
        }
        // The bound falls on each pass, so the search ends: with frames 5, 6 and 7, a torn 7 sets
        // it to 6 and frame 6 is tried next.
        bound = best.sequence - 1;
    }
    return false;
}

}
