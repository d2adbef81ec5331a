#pragma once

#include "remote/mapped_file.h"

#include <qvx/platform/shared_memory_guard.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qvx {

// The writer of a remote-UI framebuffer file: a 72-byte header and three slots, each a 176-byte slot header
// and the pixels (premultiplied ARGB32 words, rows of width × 4 bytes, top row first). Frames go to the slots
// in turn under each slot's sequence lock, odd while the slot is written; readers in other processes copy the
// newest slot whose lock stayed even and unchanged across their copy. One writer thread at a time; never
// resized: a larger surface takes a new store and file.
//
// Another process of the user may cut the file. The mapping is registered as a shared mapping: a fault of any
// thread in it, the caller's pixel writes between begin_frame and publish_frame included, is repaired and
// marks the mapping cut. Every write of the store checks that mark before and after it, whichever thread
// begins or publishes the frame; once it is set the store gives the file up with one line on standard
// error, drops its mapping and refuses further frames.
class Framebuffer_store {
public:
    static constexpr std::size_t header_bytes = 72;
    static constexpr std::size_t slot_header_bytes = 176;
    static constexpr std::uint32_t slot_count = 3;

    // Creates, sizes and maps directory / (name + ".qrui"). Never throws for a refused size or a failed
    // creation: the store then has no mapping and no file was left behind. A relative directory is refused
    // too, since the application would resolve the path against a working directory of its own.
    Framebuffer_store(const std::filesystem::path& directory, const std::string& name, int width, int height,
                      std::uint64_t generation);
    Framebuffer_store(const Framebuffer_store&) = delete;
    Framebuffer_store& operator=(const Framebuffer_store&) = delete;
    // Unmaps and closes; the file stays for its owner to remove.
    ~Framebuffer_store();

    bool is_mapped() const { return m_mapping != nullptr; }
    // Empty when creation failed.
    const std::filesystem::path& path() const { return m_path; }
    int max_width() const { return m_max_width; }
    int max_height() const { return m_max_height; }
    // 0 when the size was refused.
    std::uint32_t slot_size() const { return m_slot_size; }
    std::size_t file_size() const { return header_bytes + slot_count * std::size_t(m_slot_size); }
    std::uint64_t generation() const { return m_generation; }
    // Of the last published frame; 0 before the first.
    std::uint64_t sequence() const { return m_sequence; }
    // The whole file, for tests that shape what a reader meets; null without a mapping.
    unsigned char* file_bytes() const { return m_mapping ? m_mapping->writable_address() : nullptr; }

    // Opens the next slot for a frame of this size (stride width × 4) and returns its pixel area, or null
    // when refused: no mapping, a frame already open, a size outside the store, or a file found cut.
    unsigned char* begin_frame(int width, int height);
    // Completes the open frame with up to 8 damage rectangles {x, y, width, height}; more than 8 marks the
    // whole frame damaged (flags bit 0). Does nothing without an open frame, which would leave a slot's lock
    // odd for good. Publishes nothing when the file was cut while the frame was written.
    void publish_frame(unsigned damage_count, const int (*rects)[4], unsigned flags);

private:
    unsigned char* slot(std::uint32_t index) const;
    platform::Shared_memory_guard guard_of_file() const;
    // When the guard saw a fault: ends the frame and drops the mapping; the file stays for its owner.
    bool gave_up_after(const platform::Shared_memory_guard& guard);

    std::filesystem::path m_path;
    int m_max_width = 0;
    int m_max_height = 0;
    std::uint32_t m_slot_size = 0;
    std::uint64_t m_generation = 0;
    std::uint64_t m_sequence = 0;
    std::uint32_t m_current_slot = 0;
    std::uint32_t m_next_slot = 0;
    bool m_frame_open = false;
    std::unique_ptr<detail::Mapped_file> m_mapping;
};

}
