#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace qvx::remote_test {

// The worker host's side of a framebuffer file, enough for tests and the probe's peer: creates the file
// (top row first, three slots), fills one slot per frame under its sequence lock and publishes it.
class Framebuffer_writer {
public:
    static constexpr std::size_t header_bytes = 72;
    static constexpr std::size_t slot_header_bytes = 176;

    Framebuffer_writer(const std::filesystem::path& path, int max_width, int max_height,
                       std::uint64_t generation);
    Framebuffer_writer(const Framebuffer_writer&) = delete;
    Framebuffer_writer& operator=(const Framebuffer_writer&) = delete;
    ~Framebuffer_writer();

    bool is_open() const { return m_bytes != nullptr; }
    std::uint32_t slot_size() const { return m_slot_size; }
    std::size_t file_length() const { return m_length; }
    // The whole mapping, for tests that shape malformed headers and slots.
    unsigned char* bytes() { return m_bytes; }
    unsigned char* slot(std::uint32_t index)
    {
        return m_bytes + header_bytes + std::size_t(index) * m_slot_size;
    }

    // The pixel area of the next slot, or null when the size does not fit.
    unsigned char* begin_frame(int width, int height);
    // rects: count × {x, y, width, height}.
    void publish_frame(std::uint32_t damage_count, const std::int32_t (*rects)[4], std::uint32_t flags);
    std::uint64_t sequence() const { return m_sequence; }

private:
    unsigned char* m_bytes = nullptr;
    std::size_t m_length = 0;
    std::uint32_t m_slot_size = 0;
    int m_max_width = 0;
    int m_max_height = 0;
    std::uint64_t m_sequence = 0;
    std::uint32_t m_current_slot = 0;
    std::uint32_t m_next_slot = 0;
};

// One colour per frame sequence, so that a read mixing two frames shows.
std::uint32_t colour_of_sequence(std::uint64_t sequence);

}
