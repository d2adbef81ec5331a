#pragma once

#include "remote/mapped_file.h"
#include "remote/surface_frame.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qvx {

// The reader's copy of the first 176 bytes of a framebuffer slot.
struct Framebuffer_slot_header {
    std::uint64_t sequence_lock = 0;
    std::uint64_t frame_sequence = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::uint32_t pixel_format = 0;
    std::uint32_t data_bytes = 0;
    std::uint32_t damage_count = 0;
    surface_damage_rect_t damage[8] = {};
    std::uint32_t frame_flags = 0;
    std::uint32_t reserved = 0;
};

// Frame flags: bit 0 the whole frame changed, bit 1 no pixel changed, bit 2 upload the whole frame.
inline constexpr std::uint32_t framebuffer_full_frame_flag = 1u;

// Reads the newest consistent frame of a framebuffer file that another process writes, without locks, through
// a read-only mapping. Its writer, or any process of the user, may cut the file at any moment: every read of
// the mapping runs under a shared-memory guard, and a read that met a cut page, or came after any thread of the
// process met one, gives the file up (with a line on standard error): the reader is not open from then on. One
// thread at a time.
class Framebuffer_reader {
public:
    static constexpr std::size_t header_bytes = 72;
    static constexpr std::size_t slot_header_bytes = 176;
    // A store makes three slots; a header announcing more is not one of ours.
    static constexpr std::uint32_t max_slot_count = 3;

    // Never throws for file problems: a reader that could not open has no mapping.
    explicit Framebuffer_reader(const std::filesystem::path& path);
    Framebuffer_reader(const Framebuffer_reader&) = delete;
    Framebuffer_reader& operator=(const Framebuffer_reader&) = delete;
    ~Framebuffer_reader();

    bool is_open() const { return m_mapping && !m_given_up; }
    std::uint32_t slot_count() const { return m_slot_count; }
    std::uint32_t slot_size() const { return m_slot_size; }
    std::int32_t max_width() const { return m_max_width; }
    std::int32_t max_height() const { return m_max_height; }
    // 0 when not open or the file was cut.
    std::uint64_t store_generation() const;
    // Of the newest published frame; 0 before the first, when not open or the file was cut.
    std::uint64_t published_sequence() const;

    // Copies the newest frame whose sequence lock stayed even and unchanged across the copy: its header
    // (all but the lock and the reserved bytes) and up to capacity pixel bytes. False, too, when the file
    // was cut under the copy.
    bool try_read_latest(Framebuffer_slot_header* header, unsigned char* pixels, std::size_t capacity) const;

private:
    bool read_latest(Framebuffer_slot_header* header, unsigned char* pixels, std::size_t capacity) const;
    std::uint64_t word_at(std::size_t offset) const;
    // Writes the line of a file found cut; the reader is not open from then on.
    void give_up() const;

    std::uint32_t m_slot_count = 0;
    std::uint32_t m_slot_size = 0;
    std::int32_t m_max_width = 0;
    std::int32_t m_max_height = 0;
    std::unique_ptr<detail::Mapped_file> m_mapping;
    std::string m_path;
    mutable bool m_given_up = false;
};

}
