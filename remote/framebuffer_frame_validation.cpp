/*
 * Decides whether a copied slot header describes a frame that fits the caller's limits and
 * buffers, and which parts of it to upload. Size, stride and format are checked first, then the
 * byte count, and the damage list last. A bad damage list therefore never makes a frame invalid;
 * it only widens the upload to the whole frame.
 */
#include "remote/framebuffer_frame_validation.h"

#include <algorithm>

namespace qvx {

namespace {

bool frame_fits(const Framebuffer_slot_header& header, int max_width, int max_height)
{
    const std::int64_t w = header.width;
    const std::int64_t h = header.height;
    // The bound on w keeps w * 4 below 2^31, the range of the stride it must equal.
    return w > 0 && h <= max_height && w <= max_width && max_height > 0 && max_width > 0 && h > 0 &&
           header.pixel_format == 0 && w < (std::int64_t(1) << 29) && header.stride == w * 4;
}

}

Framebuffer_frame_validation validate_framebuffer_slot_frame(const Framebuffer_slot_header& header,
                                                             int max_width, int max_height,
                                                             std::size_t payload_capacity,
                                                             std::size_t buffer_size)
{
    Framebuffer_frame_validation result;
    if (!frame_fits(header, max_width, max_height))
        return result;
    // 1920 by 1080 gives 8294400 bytes.
    const std::uint64_t bytes = std::uint64_t(header.width) * 4u * std::uint64_t(header.height);
    if (bytes > 0xFFFFFFFFu || bytes != header.data_bytes || bytes > buffer_size || bytes > payload_capacity)
        return result;
    result.valid = true;
    result.byte_count = bytes;
    // More than 8 rects would index past both arrays in the loop below.
    if ((header.frame_flags & framebuffer_full_frame_flag) != 0 || header.damage_count == 0 ||
        header.damage_count > 8) {
        result.full_frame = true;
        return result;
    }
    for (std::uint32_t i = 0; i < header.damage_count; ++i) {
        const surface_damage_rect_t& rect = header.damage[i];
        const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
        // Summed in 64 bits so that x + width cannot overflow; x -10 with width 30 is clipped to x
        // 0, width 20.
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(rect.x) + rect.width, header.width);
        const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(rect.y) + rect.height, header.height);
        if (rect.width <= 0 || rect.height <= 0 || x0 >= x1 || y0 >= y1) {
            result.full_frame = true;
            result.rect_count = 0;
            return result;
        }
        result.rects[i] = {std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 - x0), std::int32_t(y1 - y0)};
    }
    result.rect_count = header.damage_count;
    return result;
}

}
