/*
 * Converts between logical and physical pixels to put edges on whole device pixels, and splits the
 * missing width of a resize band between inside and outside. Ratios pass through
 * normalized_device_pixel_ratio first, so a zero, negative or non-finite one acts as 1. Nothing is
 * kept between calls.
 */
#include "qvx_qml_chrome/chrome_geometry.h"

#include <cmath>

namespace qvx_qml_chrome {
namespace {

bool positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool on_pixel(double physical)
{
    return std::abs(physical - std::round(physical)) <= 1e-6;
}

// The width a frame lacks to reach the target: frame 8 and target 11 give 3, frame 15 gives 0.
// Unusable extents count as 0.
double resize_excess(double frame_extent, double target_extent)
{
    const double frame = positive(frame_extent) ? frame_extent : 0.0;
    const double target = positive(target_extent) ? target_extent : 0.0;
    const double excess = target - frame;
    return excess > 0.0 ? excess : 0.0;
}

}

double normalized_device_pixel_ratio(double device_pixel_ratio)
{
    return positive(device_pixel_ratio) ? device_pixel_ratio : 1.0;
}

double snapped_logical_edge(double logical_edge, double device_pixel_ratio)
{
    const double ratio = normalized_device_pixel_ratio(device_pixel_ratio);
    return std::round(logical_edge * ratio) / ratio;
}

QRectF snapped_logical_rect(const QRectF& logical_rect, double device_pixel_ratio)
{
    const double left = snapped_logical_edge(logical_rect.x(), device_pixel_ratio);
    const double top = snapped_logical_edge(logical_rect.y(), device_pixel_ratio);
    // The far edges are snapped instead of the size, so two rects that meet at one logical edge
    // still meet after snapping.
    const double right = snapped_logical_edge(logical_rect.x() + logical_rect.width(), device_pixel_ratio);
    const double bottom = snapped_logical_edge(logical_rect.y() + logical_rect.height(), device_pixel_ratio);
    const double width = right - left;
    const double height = bottom - top;
    return QRectF(left, top, width > 0.0 ? width : 0.0, height > 0.0 ? height : 0.0);
}

bool rect_has_snapped_physical_edges(const QRectF& logical_rect, double device_pixel_ratio)
{
    const double ratio = normalized_device_pixel_ratio(device_pixel_ratio);
    return on_pixel(logical_rect.x() * ratio) && on_pixel(logical_rect.y() * ratio) &&
           on_pixel((logical_rect.x() + logical_rect.width()) * ratio) &&
           on_pixel((logical_rect.y() + logical_rect.height()) * ratio);
}

bool physical_extent_matches_logical(double logical_extent, double physical_extent, double device_pixel_ratio)
{
    const double ratio = normalized_device_pixel_ratio(device_pixel_ratio);
    return std::isfinite(logical_extent) && positive(physical_extent) &&
           std::abs(physical_extent / ratio - logical_extent) <= 1.0;
}

double physical_far_edge(double logical_edge, double physical_extent, double device_pixel_ratio)
{
    // At ratio 1.5 a logical edge of 667 matches 1000 physical pixels, since 1000/1.5 is 666.67,
    // and that value is returned. Snapping 667 would land on pixel 1001, one too far.
    if (!physical_extent_matches_logical(logical_edge, physical_extent, device_pixel_ratio))
        return snapped_logical_edge(logical_edge, device_pixel_ratio);
    const double edge = physical_extent / normalized_device_pixel_ratio(device_pixel_ratio);
    return edge > 0.0 ? edge : 0.0;
}

// Three elevenths of the excess go inside and resize_outward_extent takes the rest: an excess of
// 11 splits into 3 and 8.
double resize_inward_extent(double frame_extent, double target_extent)
{
    return (resize_excess(frame_extent, target_extent) * 3.0) / 11.0;
}

double resize_outward_extent(double frame_extent, double target_extent)
{
    const double excess = resize_excess(frame_extent, target_extent);
    return excess + ((excess * -3.0) / 11.0);
}

}
