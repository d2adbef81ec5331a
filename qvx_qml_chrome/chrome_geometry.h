#pragma once

#include <QRectF>

// Device-pixel arithmetic of the window chrome: edges on whole physical pixels and the split of the
// resize band into a part inside and a part outside the window.
namespace qvx_qml_chrome {

double normalized_device_pixel_ratio(double device_pixel_ratio);
double snapped_logical_edge(double logical_edge, double device_pixel_ratio);
QRectF snapped_logical_rect(const QRectF& logical_rect, double device_pixel_ratio);
bool rect_has_snapped_physical_edges(const QRectF& logical_rect, double device_pixel_ratio);
bool physical_extent_matches_logical(double logical_extent, double physical_extent,
                                     double device_pixel_ratio);
double physical_far_edge(double logical_edge, double physical_extent, double device_pixel_ratio);
double resize_inward_extent(double frame_extent, double target_extent);
double resize_outward_extent(double frame_extent, double target_extent);

inline constexpr double k_default_resize_target_extent = 11.0;

}
