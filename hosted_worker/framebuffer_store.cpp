/*
 * Lays out the framebuffer file once in the constructor, then fills its slots through pairs of
 * begin_frame and publish_frame. begin_frame makes a slot's lock odd and hands out its pixel area;
 * publish_frame completes the slot header, makes the lock even and then moves the file's published
 * sequence. The constructor and both calls hold a guard on the mapping while they write and ask
 * gave_up_after about it, which drops the mapping once the file was cut, so that later frames are
 * refused.
 */
#include "hosted_worker/framebuffer_store.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <system_error>

namespace qvx {

namespace {

constexpr std::uint32_t file_magic = 0x51525549u;
constexpr std::uint32_t file_version = 1;
constexpr std::uint32_t whole_frame_damaged = 1u;
constexpr unsigned damage_slots = 8;
// Keeps the stride inside a signed 32-bit field: the widest accepted width, 536870911, gives
// 2147483644 bytes a row.
constexpr int width_limit = 1 << 29;
// Pixel bytes are multiples of 4, so this is exactly the bound that keeps 176 + pixels, rounded up to 64, in
// 32 bits.
constexpr std::uint64_t pixel_bytes_limit = 0xFFFFFF13u;

// Offsets in the file header.
constexpr std::size_t generation_at = 8;
constexpr std::size_t published_sequence_at = 16;
constexpr std::size_t slot_count_at = 24;
constexpr std::size_t slot_size_at = 28;
constexpr std::size_t max_width_at = 32;
constexpr std::size_t max_height_at = 36;

// Offsets in a slot header.
constexpr std::size_t lock_at = 0;
constexpr std::size_t frame_sequence_at = 8;
constexpr std::size_t width_at = 16;
constexpr std::size_t height_at = 20;
constexpr std::size_t stride_at = 24;
constexpr std::size_t format_at = 28;
constexpr std::size_t data_size_at = 32;
constexpr std::size_t damage_count_at = 36;
constexpr std::size_t damage_at = 40;
// Follows the damage rectangles: 40 + 8 × 16 = 168.
constexpr std::size_t flags_at = 168;

// Copies bytes, so `at` needs no alignment. The copy is not atomic: slot fields go through it only
// while the slot's lock is odd.
template <typename T> void plain_store(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// The words other processes read with acquire loads; the file's layout keeps them 8-byte aligned.
std::atomic_ref<std::uint64_t> shared_word(unsigned char* at)
{
    return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(at));
}

}

Framebuffer_store::Framebuffer_store(const std::filesystem::path& directory, const std::string& name,
                                     int width, int height, std::uint64_t generation)
    : m_max_width(width), m_max_height(height)
{
    // With the width bounded first, width × 4 × height stays below 2^62 and cannot overflow the
    // 64-bit product.
    if (generation == 0 || height < 1 || width < 1 || width >= width_limit || !directory.is_absolute())
        return;
    const std::uint64_t pixel_bytes = std::uint64_t(width) * 4u * std::uint64_t(height);
    if (pixel_bytes > pixel_bytes_limit)
        return;
    // Rounds up to a multiple of 64: 100 × 50 pixels take 20000 + 176 = 20176 bytes, which becomes
    // 20224.
    const auto slot_size = std::uint32_t((pixel_bytes + slot_header_bytes + 63u) & ~std::uint64_t{63});
    const std::filesystem::path path = directory / (name + ".qrui");
    m_mapping = detail::Mapped_file::create(path, header_bytes + slot_count * std::size_t(slot_size));
    if (!m_mapping)
        return;
    // Set before the first write, because gave_up_after names the path in its message.
    m_path = path;
    m_slot_size = slot_size;
    const platform::Shared_memory_guard guard = guard_of_file();
    unsigned char* file = m_mapping->writable_address();
    std::memset(file, 0, header_bytes);
    // A zeroed slot header has an even lock and frame sequence 0. The pixel areas are not written
    // here.
    for (std::uint32_t index = 0; index < slot_count; ++index)
        std::memset(slot(index), 0, slot_header_bytes);
    // One 64-bit value covers bytes 0 to 7, with the magic in its low half and the version in its
    // high half.
    plain_store(file, std::uint64_t{file_magic} | std::uint64_t{file_version} << 32);
    shared_word(file + generation_at).store(generation, std::memory_order_release);
    // 0 stands for no frame yet; the first published frame has sequence 1.
    shared_word(file + published_sequence_at).store(0, std::memory_order_release);
    plain_store(file + slot_count_at, slot_count);
    plain_store(file + slot_size_at, m_slot_size);
    plain_store<std::int32_t>(file + max_width_at, width);
    plain_store<std::int32_t>(file + max_height_at, height);
    if (gave_up_after(guard)) {
        // Creation failed after all: no file is left behind.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        m_path.clear();
        return;
    }
    // Set only at the end, so a store whose creation failed reports generation 0.
    m_generation = generation;
    m_next_slot = 0;
}

Framebuffer_store::~Framebuffer_store() = default;

// Needs a mapping. An open frame implies one, since gave_up_after clears the open flag and the
// mapping together.
platform::Shared_memory_guard Framebuffer_store::guard_of_file() const
{
    return platform::Shared_memory_guard(m_mapping->registration());
}

bool Framebuffer_store::gave_up_after(const platform::Shared_memory_guard& guard)
{
    if (!guard.failed())
        return false;
    const std::string line = "[hosted_worker] Framebuffer file " + m_path.string() +
                             " was cut short under its writer; the file is given up.\n";
    // A single call carries the whole line, past the stdio buffers. Its result is dropped because
    // the store gives up either way.
    static_cast<void>(write(STDERR_FILENO, line.data(), line.size()));
    // Makes a later publish_frame return at once instead of reaching for the dropped mapping.
    m_frame_open = false;
    // Pixel pointers handed out by begin_frame are dead from here on.
    m_mapping.reset();
    return true;
}

unsigned char* Framebuffer_store::slot(std::uint32_t index) const
{
    // 72 is a multiple of 8 and the slot size one of 64, so the lock and the frame sequence of
    // every slot stay 8-byte aligned.
    return m_mapping->writable_address() + header_bytes + std::size_t(index) * m_slot_size;
}

unsigned char* Framebuffer_store::begin_frame(int width, int height)
{
    if (!m_mapping || m_frame_open || width >= width_limit || width < 1 || height < 1 ||
        width > m_max_width || height > m_max_height ||
        std::uint64_t(width) * 4u * std::uint64_t(height) >= (std::uint64_t{1} << 32))
        return nullptr;
    const platform::Shared_memory_guard guard = guard_of_file();
    if (gave_up_after(guard))
        return nullptr;
    m_current_slot = m_next_slot;
    // A begun frame must be published before the next can begin, so frame n sits in slot (n - 1) %
    // 3: frame 5 in slot 1. The newest published frame is therefore never the one being
    // overwritten.
    m_next_slot = (m_current_slot + 1) % slot_count;
    unsigned char* at = slot(m_current_slot);
    // Odd before any other byte of the slot changes: the full fence keeps the slot's writes after it.
    const std::atomic_ref<std::uint64_t> lock = shared_word(at + lock_at);
    // A plain load and store suffice with a single writer: 4 becomes 5.
    lock.store(lock.load(std::memory_order_relaxed) | 1u, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    plain_store<std::int32_t>(at + width_at, width);
    plain_store<std::int32_t>(at + height_at, height);
    plain_store<std::int32_t>(at + stride_at, width * 4);
    plain_store<std::int32_t>(at + format_at, 0);
    plain_store(at + data_size_at, std::uint32_t(width) * 4u * std::uint32_t(height));
    if (gave_up_after(guard))
        return nullptr;
    // The lock stays odd from here until publish_frame.
    m_frame_open = true;
    return at + slot_header_bytes;
}

void Framebuffer_store::publish_frame(unsigned damage_count, const int (*rects)[4], unsigned flags)
{
    if (!m_frame_open)
        return;
    // Pixels written to zero pages, on whichever thread, must not be published.
    const platform::Shared_memory_guard publishing = guard_of_file();
    if (gave_up_after(publishing))
        return;
    unsigned char* at = slot(m_current_slot);
    // Nine rectangles store count 0, zeroed rectangles and flag bit 0. Three store count 3 and
    // copy 48 bytes; entries past them keep what an earlier frame left.
    const unsigned count = damage_count <= damage_slots ? damage_count : 0;
    plain_store<std::uint32_t>(at + damage_count_at, count);
    if (count != 0 && rects)
        std::memcpy(at + damage_at, rects, std::size_t(count) * 16u);
    else
        std::memset(at + damage_at, 0, damage_slots * 16u);
    plain_store<std::uint32_t>(at + flags_at,
                               flags | (damage_count > damage_slots ? whole_frame_damaged : 0u));
    const std::uint64_t sequence = m_sequence + 1;
    plain_store(at + frame_sequence_at, sequence);
    // Even again only after every byte of the frame, and published only once the slot is stable.
    const std::atomic_ref<std::uint64_t> lock = shared_word(at + lock_at);
    // 5 becomes 6. A reader that acquires the new published sequence also sees this even lock.
    lock.store(lock.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    shared_word(m_mapping->writable_address() + published_sequence_at)
        .store(sequence, std::memory_order_release);
    if (gave_up_after(publishing))
        return;
    // Advanced only when no cut was found, so sequence() never counts a frame that was given up.
    m_sequence = sequence;
    m_frame_open = false;
}

}
