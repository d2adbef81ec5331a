/*
 * Converts between item units and device pixels to size and place remote frames. One path finds
 * the whole device pixels inside an item and derives the logical size to request from a producer.
 * Another takes the same interior and places a received frame on it, one frame pixel per device
 * pixel. A separate pair of functions fits content of any size into the item by scaling. The
 * functions keep no state, and bad ratios or sizes yield fallback values instead of errors.
 */
#include "remote/surface_viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

namespace {

constexpr float largest_ratio = 16384.0f;
constexpr std::int32_t largest_axis = 16384;

double usable_ratio(float ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0.0f || ratio > largest_ratio)
        return 1.0;
    return ratio;
}

std::int64_t to_device_edge(double rounded)
{
    // Casting a NaN or an out-of-range double to an integer is undefined, so both are handled
    // before the cast.
    if (!std::isfinite(rounded))
        return 0;
    // 2^63 is exact in double; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (rounded <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    if (rounded >= limit)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

// Left and top round up and right and bottom round down, so a partly covered pixel is left out.
// With d 1.5, x 1 and width 10, the edges 1.5 and 16.5 become 2 and 16: 14 pixels, starting a
// third of a unit inside the item. The caller must pass d through usable_ratio first, because it
// is a divisor.
Pixel_aligned_interior interior_at(QSizeF size, QPointF position, double d)
{
    const double w = size.width();
    const double h = size.height();
    const double x = position.x();
    const double y = position.y();
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y) || w < 0 || h < 0)
        return {};
    Pixel_aligned_interior interior;
    interior.device_left = to_device_edge(std::ceil(x * d));
    interior.device_top = to_device_edge(std::ceil(y * d));
    interior.device_right = to_device_edge(std::floor((x + w) * d));
    interior.device_bottom = to_device_edge(std::floor((y + h) * d));
    // Edges far apart would overflow a plain difference; such sizes only clamp to the largest.
    const auto span = [](std::int64_t low, std::int64_t high) -> std::int64_t {
        // An item thinner than a pixel can round to crossed edges: x 0.2 and width 0.5 at ratio 1
        // give left 1 and right 0, hence width 0.
        if (high <= low)
            return 0;
        // Unsigned subtraction gives the true distance even between the lowest and highest edge,
        // where the signed one would overflow.
        const auto difference = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(difference, std::numeric_limits<std::int64_t>::max()));
    };
    interior.device_width = span(interior.device_left, interior.device_right);
    interior.device_height = span(interior.device_top, interior.device_bottom);
    interior.offset_x = double(interior.device_left) / d - x;
    interior.offset_y = double(interior.device_top) / d - y;
    interior.logical_width = double(interior.device_width) / d;
    interior.logical_height = double(interior.device_height) / d;
    return interior;
}

// The pixel size counted for a logical size: the product rounded up, kept within 1 to 16384. At
// ratio 1.25, 3 units make 3.75 and so 4 pixels. The upper bound is tested before the cast, while
// the value is still a float.
std::int32_t pixels_of(std::int32_t logical, float d)
{
    const float product = std::ceil(d * float(logical));
    if (!std::isfinite(product) || product >= float(largest_axis))
        return largest_axis;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(product));
}

}

Pixel_aligned_interior compute_pixel_aligned_interior(QSizeF item_size, QPointF scene_position, float ratio)
{
    return interior_at(item_size, scene_position, usable_ratio(ratio));
}

// Finds the largest logical size whose pixels_of result does not exceed the available pixels. For
// 14 pixels at ratio 1.5 the estimate is 9, which makes 13.5 and so 14 pixels; 10 would make 15,
// so the answer is 9 with 14 pixels.
Requested_axis compute_requested_axis(std::int64_t device_pixels, float ratio, int limit)
{
    const auto d = float(usable_ratio(ratio));
    const std::int64_t available = std::min<std::int64_t>(device_pixels, limit);
    // No room, or a limit below 1, still answers a size of 1, so a request is never zero, and
    // marks it as not fitting.
    if (available < 1)
        return {1, pixels_of(1, d), false};
    std::int32_t n = std::clamp<std::int32_t>(
        std::int32_t(std::floor(double(std::min<std::int64_t>(available, largest_axis)) / d)), 1,
        largest_axis);
    // The estimate divides in double while pixels_of rounds in float, so they may disagree. Both
    // loops settle it by pixels_of itself, first down, then up.
    while (n > 1 && pixels_of(n, d) > available)
        --n;
    while (n < largest_axis && pixels_of(n + 1, d) <= available)
        ++n;
    const std::int32_t pixels = pixels_of(n, d);
    // Even size 1 can be too large: at ratio 3 with 2 pixels available it needs 3, so fits is
    // false.
    return {n, pixels, pixels <= available};
}

Pixel_aligned_requested_viewport compute_pixel_aligned_requested_viewport(QSizeF item_size,
                                                                          QPointF scene_position, float ratio,
                                                                          int width_limit, int height_limit)
{
    Pixel_aligned_requested_viewport viewport;
    viewport.interior = compute_pixel_aligned_interior(item_size, scene_position, ratio);
    // The axes are solved separately, so one may fit while the other does not.
    const Requested_axis across = compute_requested_axis(viewport.interior.device_width, ratio, width_limit);
    const Requested_axis down = compute_requested_axis(viewport.interior.device_height, ratio, height_limit);
    viewport.logical_width = across.logical_size;
    viewport.pixel_width = across.pixel_size;
    viewport.width_fits = across.fits;
    viewport.logical_height = down.logical_size;
    viewport.pixel_height = down.pixel_size;
    viewport.height_fits = down.fits;
    return viewport;
}

Pixel_aligned_displayed_viewport compute_pixel_aligned_displayed_viewport(QSizeF item_size,
                                                                          QPointF scene_position, float ratio,
                                                                          int frame_width, int frame_height,
                                                                          Surface_row_order rows)
{
    const double d = usable_ratio(ratio);
    Pixel_aligned_displayed_viewport viewport;
    viewport.interior = interior_at(item_size, scene_position, d);
    const auto shown = [](std::int64_t device, int frame) -> std::uint32_t {
        if (device < 1 || frame < 1)
            return 0;
        return std::uint32_t(std::min<std::int64_t>(device, frame));
    };
    viewport.displayed_width = shown(viewport.interior.device_width, frame_width);
    viewport.displayed_height = shown(viewport.interior.device_height, frame_height);
    viewport.empty = viewport.displayed_width == 0 || viewport.displayed_height == 0;
    // The three rectangles stay zero here, so callers need to look at empty before using them.
    if (viewport.empty)
        return viewport;
    const double dw = viewport.displayed_width;
    const double dh = viewport.displayed_height;
    // Device edges are divided back into scene units, and the item's position is subtracted to get
    // item coordinates. The size divides by the same ratio, so 14 pixels at 1.5 become 9.33 units
    // and cover exactly 14 device pixels.
    viewport.target_rect =
        QRectF(double(viewport.interior.device_left) / d - scene_position.x(),
               double(viewport.interior.device_top) / d - scene_position.y(), dw / d, dh / d);
    viewport.source_rect = QRectF(0, 0, dw, dh);
    // With the bottom row stored first, the picture's top lies in the last rows. Showing 80 of 100
    // rows then starts at stored row 20; with the top row first it starts at 0.
    viewport.texture_source_rect =
        QRectF(0, rows == Surface_row_order::top_first ? 0 : frame_height - dh, dw, dh);
    return viewport;
}

QRectF compute_surface_content_rect(double item_width, double item_height, double content_width,
                                    double content_height)
{
    if (item_width <= 0 || item_height <= 0 || content_width <= 0 || content_height <= 0)
        return {};
    const double aspect = content_width / content_height;
    // Content relatively wider than the item fills the width: 400 by 100 in a 200 by 100 item
    // becomes 200 by 50 at y 25. Otherwise it fills the height, and 100 by 100 sits at x 50.
    if (aspect > item_width / item_height)
        return {0, (item_height - item_width / aspect) * 0.5, item_width, item_width / aspect};
    return {(item_width - item_height * aspect) * 0.5, 0, item_height * aspect, item_height};
}

Surface_content_size surface_content_source_size(double requested_width, double requested_height,
                                                 int frame_width, int frame_height)
{
    // One positive side alone does not count: a request of 640 by 0 with a 300 by 200 frame gives
    // 300 by 200.
    const bool requested = requested_width > 0 && requested_height > 0;
    return {requested ? requested_width : frame_width, requested ? requested_height : frame_height,
            double(frame_width), double(frame_height)};
}

}
