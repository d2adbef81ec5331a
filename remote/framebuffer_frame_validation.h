#pragma once

#include "remote/framebuffer_reader.h"

#include <cstddef>
#include <cstdint>

namespace qvx {

struct Framebuffer_frame_validation {
    bool valid = false;
    // Upload the whole frame: the damage list is absent or unusable.
    bool full_frame = false;
    std::uint64_t byte_count = 0;
    std::uint32_t rect_count = 0;
    surface_damage_rect_t rects[8] = {};
};

// Checks a copied slot header against the file's limits and the buffers it was copied into, and clips its
// damage to the frame.
Framebuffer_frame_validation validate_framebuffer_slot_frame(const Framebuffer_slot_header& header,
                                                             int max_width, int max_height,
                                                             std::size_t payload_capacity,
                                                             std::size_t buffer_size);

}
