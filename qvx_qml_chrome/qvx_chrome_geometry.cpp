/*
 * Forwards calls from QML to the free geometry functions of the same names, adding no arithmetic
 * or state of its own. The one-argument resize overloads fill in k_default_resize_target_extent,
 * the same value that QML can read from the default_resize_target_extent property.
 */
#include "qvx_qml_chrome/qvx_chrome_geometry.h"

#include "qvx_qml_chrome/chrome_geometry.h"

namespace qvx_qml_chrome {

Chrome_geometry::Chrome_geometry(QObject* parent) : QObject(parent) {}

double Chrome_geometry::default_resize_target_extent() const
{
    return k_default_resize_target_extent;
}

double Chrome_geometry::normalized_device_pixel_ratio(double device_pixel_ratio) const
{
    // The namespace qualifier is needed here and in the other forwarders: an unqualified name
    // would find the member first, and this function would call itself without end.
    return qvx_qml_chrome::normalized_device_pixel_ratio(device_pixel_ratio);
}

double Chrome_geometry::snapped_logical_edge(double logical_edge, double device_pixel_ratio) const
{
    return qvx_qml_chrome::snapped_logical_edge(logical_edge, device_pixel_ratio);
}

QRectF Chrome_geometry::snapped_logical_rect(QRectF logical_rect, double device_pixel_ratio) const
{
    return qvx_qml_chrome::snapped_logical_rect(logical_rect, device_pixel_ratio);
}

bool Chrome_geometry::rect_has_snapped_physical_edges(QRectF logical_rect, double device_pixel_ratio) const
{
    return qvx_qml_chrome::rect_has_snapped_physical_edges(logical_rect, device_pixel_ratio);
}

bool Chrome_geometry::physical_extent_matches_logical(double logical_extent, double physical_extent,
                                                      double device_pixel_ratio) const
{
    return qvx_qml_chrome::physical_extent_matches_logical(logical_extent, physical_extent,
                                                           device_pixel_ratio);
}

double Chrome_geometry::physical_far_edge(double logical_edge, double physical_extent,
                                          double device_pixel_ratio) const
{
    return qvx_qml_chrome::physical_far_edge(logical_edge, physical_extent, device_pixel_ratio);
}

double Chrome_geometry::resize_inward_extent(double frame_extent, double target_extent) const
{
    return qvx_qml_chrome::resize_inward_extent(frame_extent, target_extent);
}

double Chrome_geometry::resize_inward_extent(double frame_extent) const
{
    // With the default target of 11, a frame of 5 lacks 6, of which 18/11, about 1.64, goes
    // inward.
    return qvx_qml_chrome::resize_inward_extent(frame_extent, k_default_resize_target_extent);
}

double Chrome_geometry::resize_outward_extent(double frame_extent, double target_extent) const
{
    return qvx_qml_chrome::resize_outward_extent(frame_extent, target_extent);
}

double Chrome_geometry::resize_outward_extent(double frame_extent) const
{
    // The same frame of 5 leaves 6 - 18/11, about 4.36, outward, so the two parts add up to the
    // missing 6.
    return qvx_qml_chrome::resize_outward_extent(frame_extent, k_default_resize_target_extent);
}

}
