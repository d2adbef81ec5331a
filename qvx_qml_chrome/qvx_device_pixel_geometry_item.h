/*
 * Declares a Qt Quick item that exposes a device pixel ratio and a snapping flag to QML as
 * read-only properties, each with its own change signal. It overrides the geometry and item-change
 * hooks, through which QQuickItem tells a subclass of a new position, size, parent or window.
 */
#pragma once

#include <QQuickItem>

#include <memory>

class QQuickWindow;

// Covers its parent item with its corner on a physical pixel and a whole number of physical pixels in size.
class QVX_Device_pixel_geometry_item : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(double device_pixel_ratio READ device_pixel_ratio NOTIFY device_pixel_ratio_changed)
    Q_PROPERTY(bool snapping_active READ snapping_active NOTIFY snapping_active_changed)

public:
    explicit QVX_Device_pixel_geometry_item(QQuickItem* parent = nullptr);
    // Private is incomplete in this header, so the destructor has to be defined where it is
    // complete for unique_ptr to delete it.
    ~QVX_Device_pixel_geometry_item() override;

    double device_pixel_ratio() const;
    bool snapping_active() const;

Q_SIGNALS:
    void device_pixel_ratio_changed();
    void snapping_active_changed();
    void scene_graph_recreated();

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    struct Private;
    struct Scene_mapping {
        QPointF origin;
        double scale = 1.0;
        bool valid = false;
    };

    Scene_mapping scene_mapping() const;
    double current_device_pixel_ratio() const;
    void apply_corrected_geometry();
    void apply_logical_fallback(double ratio);
    void update_reported_state(double ratio, bool active);
    void apply_and_schedule();
    void schedule_corrected_geometry();
    void reconnect_window(QQuickWindow* window);
    void reconnect_screen();
    void refresh_scene_observers();
    void clear_scene_observers();

    std::unique_ptr<Private> d;
};
