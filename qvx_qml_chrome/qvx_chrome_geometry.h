/*
 * Declares the QObject through which QML reaches the geometry arithmetic. The object declares no
 * data of its own, and the default target extent is both a readable property and the implied
 * second argument of the shorter resize overloads.
 */
#pragma once

#include <QObject>
#include <QRectF>

namespace qvx_qml_chrome {

// The geometry functions for QML, computed exactly as the free functions.
class Chrome_geometry : public QObject {
    Q_OBJECT
    Q_PROPERTY(double default_resize_target_extent READ default_resize_target_extent CONSTANT)

public:
    explicit Chrome_geometry(QObject* parent = nullptr);

    // Must return the same value for the object's whole life, because the property is declared
    // CONSTANT and has no change signal.
    double default_resize_target_extent() const;

    Q_INVOKABLE double normalized_device_pixel_ratio(double device_pixel_ratio) const;
    Q_INVOKABLE double snapped_logical_edge(double logical_edge, double device_pixel_ratio) const;
    Q_INVOKABLE QRectF snapped_logical_rect(QRectF logical_rect, double device_pixel_ratio) const;
    Q_INVOKABLE bool rect_has_snapped_physical_edges(QRectF logical_rect, double device_pixel_ratio) const;
    Q_INVOKABLE bool physical_extent_matches_logical(double logical_extent, double physical_extent,
                                                     double device_pixel_ratio) const;
    Q_INVOKABLE double physical_far_edge(double logical_edge, double physical_extent,
                                         double device_pixel_ratio) const;
    Q_INVOKABLE double resize_inward_extent(double frame_extent, double target_extent) const;
    // QML picks between the two overloads by the number of arguments.
    Q_INVOKABLE double resize_inward_extent(double frame_extent) const;
    Q_INVOKABLE double resize_outward_extent(double frame_extent, double target_extent) const;
    Q_INVOKABLE double resize_outward_extent(double frame_extent) const;
};

}
