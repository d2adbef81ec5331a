/*
 * Keeps an item laid over its parent so that its corner and size fall on whole physical pixels.
 * Changes to geometry, ancestors, window or screen lead to apply_and_schedule, which corrects at
 * once and queues one further pass through the event loop. A pass maps the parent to the scene,
 * sets the snapped geometry or falls back to the parent's plain size, and reports the ratio and
 * whether snapping holds. The connections are kept in Private and renewed when the parent chain,
 * window or screen changes. The item also signals when a lost scene graph has been built again.
 */
#include "qvx_qml_chrome/qvx_device_pixel_geometry_item.h"

#include "qvx_qml_chrome/chrome_geometry.h"

#include <QPointer>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace {

bool positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool ratio_differs(double a, double b)
{
    return !qFuzzyCompare(a, b);
}

// The limit grows with diagonals above 1. The diagonal must be positive, which scene_mapping
// ensures by testing m11 and m22 earlier in the same condition.
bool off_diagonal_too_large(double off_diagonal, double diagonal)
{
    const double limit = std::abs(diagonal) > 1.0 ? diagonal * 1e-6 : 1e-6;
    return std::abs(off_diagonal) > limit;
}

}

struct QVX_Device_pixel_geometry_item::Private {
    double device_pixel_ratio = 1.0;
    bool snapping_active = false;
    // Set while a pass runs: the setters it calls come back through geometryChange and would
    // otherwise start another pass.
    bool applying = false;
    // Holds the queue to one pending pass.
    bool correction_scheduled = false;
    // Tells a rebuilt scene graph from a first one, as both emit sceneGraphInitialized.
    bool scene_graph_invalidated = false;
    QList<QMetaObject::Connection> ancestor_connections;
    QMetaObject::Connection window_changed_connection;
    // Qt 6.4 has no ratio signal on the window: its screen and the screen's DPI stand in for it.
    QMetaObject::Connection screen_connection;
    QList<QMetaObject::Connection> screen_dpi_connections;
    QMetaObject::Connection invalidated_connection;
    QMetaObject::Connection initialized_connection;
    QPointer<QQuickWindow> tracked_window;
};

QVX_Device_pixel_geometry_item::QVX_Device_pixel_geometry_item(QQuickItem* parent)
    : QQuickItem(parent), d(std::make_unique<Private>())
{
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(QQuickItem::ItemObservesViewport);
    d->window_changed_connection =
        connect(this, &QQuickItem::windowChanged, this, &QVX_Device_pixel_geometry_item::reconnect_window);
    // The base constructor takes the parent before this class's itemChange can be reached, so the
    // observers for a parent given here are set up by hand.
    refresh_scene_observers();
    reconnect_window(window());
    apply_corrected_geometry();
}

QVX_Device_pixel_geometry_item::~QVX_Device_pixel_geometry_item()
{
    // Connections to this object would last until the QObject destructor, which runs after d is
    // gone, so slots that use d are cut off here.
    disconnect(d->window_changed_connection);
    clear_scene_observers();
    disconnect(d->screen_connection);
    for (const QMetaObject::Connection& connection : std::as_const(d->screen_dpi_connections))
        disconnect(connection);
    disconnect(d->invalidated_connection);
    disconnect(d->initialized_connection);
    d->scene_graph_invalidated = false;
    setFlag(QQuickItem::ItemObservesViewport, false);
}

double QVX_Device_pixel_geometry_item::device_pixel_ratio() const
{
    return d->device_pixel_ratio;
}

bool QVX_Device_pixel_geometry_item::snapping_active() const
{
    return d->snapping_active;
}

void QVX_Device_pixel_geometry_item::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (d->applying || new_geometry == old_geometry)
        return;
    apply_and_schedule();
}

void QVX_Device_pixel_geometry_item::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemRotationHasChanged:
    case ItemDevicePixelRatioHasChanged:
        apply_and_schedule();
        break;
    case ItemSceneChange:
    case ItemParentHasChanged:
        // A new parent brings a new chain of ancestors and perhaps another window, so both sets of
        // connections are renewed.
        refresh_scene_observers();
        reconnect_window(window());
        break;
    default:
        break;
    }
}

QVX_Device_pixel_geometry_item::Scene_mapping QVX_Device_pixel_geometry_item::scene_mapping() const
{
    const QQuickItem* const parent = parentItem();
    if (!parent)
        return {};
    const QTransform transform = parent->itemTransform(nullptr, nullptr);
    const QPointF origin = transform.map(QPointF(0.0, 0.0));
    const double m11 = transform.m11();
    const double m22 = transform.m22();
    // Only translation with an equal, positive scale on both axes passes. A quarter turn makes m11
    // 0 and horizontal mirroring makes it negative, so either leads to the logical fallback.
    const bool invalid = transform.type() == QTransform::TxProject || !std::isfinite(origin.x()) ||
                         !std::isfinite(origin.y()) || !std::isfinite(m11) || m11 <= 1e-6 ||
                         !std::isfinite(m22) || m22 <= 1e-6 || off_diagonal_too_large(transform.m12(), m11) ||
                         off_diagonal_too_large(transform.m21(), m22) ||
                         std::abs(m11 - m22) > std::max({m11, m22, 1.0}) * 1e-6;
    if (invalid)
        return {};
    return {origin, (m11 + m22) * 0.5, true};
}

double QVX_Device_pixel_geometry_item::current_device_pixel_ratio() const
{
    const QQuickWindow* const item_window = window();
    return qvx_qml_chrome::normalized_device_pixel_ratio(
        item_window ? item_window->effectiveDevicePixelRatio() : 1.0);
}

void QVX_Device_pixel_geometry_item::apply_corrected_geometry()
{
    if (d->applying)
        return;
    d->applying = true;
    const Scene_mapping mapping = scene_mapping();
    const double ratio = current_device_pixel_ratio();
    const QQuickItem* const parent = parentItem();
    bool applied = false;
    if (parent && mapping.valid) {
        const double parent_width = positive(parent->width()) ? parent->width() : 0.0;
        const double parent_height = positive(parent->height()) ? parent->height() : 0.0;
        const double scale = mapping.scale;
        // Physical pixels per unit of the parent. With ratio 1.5, scale 1 and a parent 100.5 wide,
        // 150.75 rounds to 151 and the width becomes 100.67.
        const double k = ratio * scale;
        // The shift is found in scene units and divided by scale to suit the parent's units. At
        // ratio 1.5 an origin of 10.3 snaps to 10, so x is -0.3 at scale 1 and -0.15 at scale 2.
        const double x =
            (qvx_qml_chrome::snapped_logical_edge(mapping.origin.x(), ratio) - mapping.origin.x()) / scale;
        const double y =
            (qvx_qml_chrome::snapped_logical_edge(mapping.origin.y(), ratio) - mapping.origin.y()) / scale;
        const double width = std::round(parent_width * k) / k;
        const double height = std::round(parent_height * k) / k;
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)) {
            setX(x);
            setY(y);
            setWidth(width);
            setHeight(height);
            update_reported_state(ratio, true);
            applied = true;
        }
    }
    if (!applied)
        apply_logical_fallback(ratio);
    d->applying = false;
}

// Covers the parent without snapping; a missing parent or unusable extent gives size 0.
void QVX_Device_pixel_geometry_item::apply_logical_fallback(double ratio)
{
    const QQuickItem* const parent = parentItem();
    setX(0.0);
    setY(0.0);
    setWidth(parent && positive(parent->width()) ? parent->width() : 0.0);
    setHeight(parent && positive(parent->height()) ? parent->height() : 0.0);
    update_reported_state(ratio, false);
}

void QVX_Device_pixel_geometry_item::update_reported_state(double ratio, bool active)
{
    // Each field is stored before its signal, so a handler that reads the property sees the new
    // value.
    if (ratio_differs(ratio, d->device_pixel_ratio)) {
        d->device_pixel_ratio = ratio;
        Q_EMIT device_pixel_ratio_changed();
    }
    if (active != d->snapping_active) {
        d->snapping_active = active;
        Q_EMIT snapping_active_changed();
    }
}

void QVX_Device_pixel_geometry_item::apply_and_schedule()
{
    // If a pass is already running this call returns at once, and the queued pass picks up the
    // change.
    apply_corrected_geometry();
    schedule_corrected_geometry();
}

void QVX_Device_pixel_geometry_item::schedule_corrected_geometry()
{
    if (d->correction_scheduled)
        return;
    d->correction_scheduled = true;
    const bool posted = QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a change during this pass can queue another. The pass itself
            // queues nothing, which keeps it from repeating forever.
            d->correction_scheduled = false;
            apply_corrected_geometry();
        },
        Qt::QueuedConnection);
    // Without this reset a failed post would block later ones.
    if (!posted)
        d->correction_scheduled = false;
}

void QVX_Device_pixel_geometry_item::reconnect_window(QQuickWindow* new_window)
{
    disconnect(d->screen_connection);
    disconnect(d->invalidated_connection);
    disconnect(d->initialized_connection);
    d->scene_graph_invalidated = false;
    // Must be set before reconnect_screen, which takes the screen from it.
    d->tracked_window = new_window;
    if (new_window) {
        const QPointer<QQuickWindow> guarded = new_window;
        // The scene graph may signal from the render thread, and the queued connection runs the
        // lambda in this item's thread. A call queued by a former window can still arrive after a
        // switch, hence the comparison with tracked_window.
        d->invalidated_connection = connect(
            new_window, &QQuickWindow::sceneGraphInvalidated, this,
            [this, guarded] {
                if (guarded && guarded == d->tracked_window)
                    d->scene_graph_invalidated = true;
            },
            Qt::QueuedConnection);
        d->initialized_connection = connect(
            new_window, &QQuickWindow::sceneGraphInitialized, this,
            [this, guarded] {
                if (!guarded || guarded != d->tracked_window || !d->scene_graph_invalidated)
                    return;
                d->scene_graph_invalidated = false;
                Q_EMIT scene_graph_recreated();
            },
            Qt::QueuedConnection);
        d->screen_connection = connect(new_window, &QWindow::screenChanged, this, [this] {
            reconnect_screen();
            apply_and_schedule();
        });
    }
    reconnect_screen();
    apply_and_schedule();
}

void QVX_Device_pixel_geometry_item::reconnect_screen()
{
    for (const QMetaObject::Connection& connection : std::as_const(d->screen_dpi_connections))
        disconnect(connection);
    d->screen_dpi_connections.clear();
    QScreen* const screen = d->tracked_window ? d->tracked_window->screen() : nullptr;
    if (!screen)
        return;
    d->screen_dpi_connections.append(connect(screen, &QScreen::physicalDotsPerInchChanged, this,
                                             &QVX_Device_pixel_geometry_item::apply_and_schedule));
    d->screen_dpi_connections.append(connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                             &QVX_Device_pixel_geometry_item::apply_and_schedule));
}

void QVX_Device_pixel_geometry_item::refresh_scene_observers()
{
    clear_scene_observers();
    setFlag(QQuickItem::ItemObservesViewport);
    // The chain is watched up to the root, since a move or scale at any level shifts the item in
    // the scene: two ancestors give 14 connections, seven apiece.
    for (QQuickItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        const auto react = [this] { apply_and_schedule(); };
        for (auto signal :
             {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
              &QQuickItem::heightChanged, &QQuickItem::scaleChanged, &QQuickItem::rotationChanged})
            d->ancestor_connections.append(connect(ancestor, signal, this, react));
        // Reparenting higher up changes the chain without an ItemParentHasChanged for this item,
        // so the whole list is rebuilt.
        d->ancestor_connections.append(connect(ancestor, &QQuickItem::parentChanged, this, [this] {
            refresh_scene_observers();
            apply_and_schedule();
        }));
    }
}

void QVX_Device_pixel_geometry_item::clear_scene_observers()
{
    for (const QMetaObject::Connection& connection : std::as_const(d->ancestor_connections))
        disconnect(connection);
    d->ancestor_connections.clear();
}
