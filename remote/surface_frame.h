#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

// Frame pixels: premultiplied ARGB32 words (bytes B, G, R, A), rows of 4 × width bytes, shared by reference
// count between producer, presentation and texture and never copied.
using Frame_bytes = std::vector<unsigned char>;
using Shared_frame_buffer = std::shared_ptr<Frame_bytes>;

// One changed region in buffer coordinates: y counts stored rows from the first stored row.
struct surface_damage_rect_t {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const surface_damage_rect_t&, const surface_damage_rect_t&) = default;
};

// Framebuffer files store the top row first; local widget captures the bottom row first.
enum class Surface_row_order {
    bottom_first,
    top_first,
};

}
