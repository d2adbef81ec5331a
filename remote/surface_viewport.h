#pragma once

#include "remote/surface_frame.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace qvx {

// The largest rectangle of whole device pixels inside an item.
struct Pixel_aligned_interior {
    std::int64_t device_left = 0;
    std::int64_t device_top = 0;
    std::int64_t device_right = 0;
    std::int64_t device_bottom = 0;
    std::int64_t device_width = 0;
    std::int64_t device_height = 0;
    double offset_x = 0;
    double offset_y = 0;
    double logical_width = 0;
    double logical_height = 0;
};

// The whole logical size to ask a producer for, so that its frame covers the interior pixel for pixel.
struct Pixel_aligned_requested_viewport {
    Pixel_aligned_interior interior;
    std::int32_t logical_width = 0;
    std::int32_t logical_height = 0;
    std::int32_t pixel_width = 0;
    std::int32_t pixel_height = 0;
    bool width_fits = false;
    bool height_fits = false;
};

// Where a present frame lands one frame pixel per device pixel: the picture's top-left part that fits.
// texture_source_rect is that part in stored rows, which start at the picture's top or at its bottom.
struct Pixel_aligned_displayed_viewport {
    Pixel_aligned_interior interior;
    QRectF target_rect;
    QRectF source_rect;
    QRectF texture_source_rect;
    std::uint32_t displayed_width = 0;
    std::uint32_t displayed_height = 0;
    bool empty = true;
};

struct Requested_axis {
    std::int32_t logical_size = 0;
    std::int32_t pixel_size = 0;
    bool fits = false;
};

struct Surface_content_size {
    double content_width = 0;
    double content_height = 0;
    double source_width = 0;
    double source_height = 0;
};

// Ratios that are not finite, not positive or above 16384 count as 1.
Pixel_aligned_interior compute_pixel_aligned_interior(QSizeF item_size, QPointF scene_position, float ratio);
Pixel_aligned_requested_viewport compute_pixel_aligned_requested_viewport(QSizeF item_size,
                                                                          QPointF scene_position, float ratio,
                                                                          int width_limit, int height_limit);
Requested_axis compute_requested_axis(std::int64_t device_pixels, float ratio, int limit);
Pixel_aligned_displayed_viewport compute_pixel_aligned_displayed_viewport(QSizeF item_size,
                                                                          QPointF scene_position, float ratio,
                                                                          int frame_width, int frame_height,
                                                                          Surface_row_order rows);

// The content fitted into the item, letterboxed, centred; all zero when any size is not positive.
QRectF compute_surface_content_rect(double item_width, double item_height, double content_width,
                                    double content_height);
// The requested logical size when both sides are positive, else the frame size; the source is the frame.
Surface_content_size surface_content_source_size(double requested_width, double requested_height,
                                                 int frame_width, int frame_height);

}
