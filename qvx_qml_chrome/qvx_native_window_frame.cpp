/*
 * Holds the frame settings for one QWindow and tells listeners when a setting changes. The setters
 * share a pattern: clean the value where needed, return if it equals the stored one, store it,
 * emit the signal, then run update_native_frame. The tracked window's geometry, visibility and
 * screen signals lead to that same method, and its destruction leads to window_destroyed. The
 * window is held through a QPointer and is not owned.
 */
#include "qvx_qml_chrome/qvx_native_window_frame.h"

#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {

// Turns NaN, infinity, zero and negative values into 0, so stored widths and margins are finite
// and non-negative.
double positive_or_zero(double value)
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

}

struct QVX_NativeWindowFrame::Private {
    QPointer<QWindow> tracked_window;
    QList<QMetaObject::Connection> window_connections;
    bool frame_visible = true;
    double frame_width = 1.0;
    QColor frame_color = Qt::black;
    bool resize_enabled = false;
    QMarginsF resize_outward_margins;
    bool active = false;
};

QVX_NativeWindowFrame::QVX_NativeWindowFrame(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
}

QVX_NativeWindowFrame::~QVX_NativeWindowFrame()
{
    disconnect_window();
}

QWindow* QVX_NativeWindowFrame::window() const
{
    return d->tracked_window;
}

void QVX_NativeWindowFrame::set_window(QWindow* window)
{
    // Setting the same window again stops here, which keeps its signals from being connected
    // twice.
    if (window == d->tracked_window)
        return;
    // A null window is accepted: the old connections go and no new ones are made.
    disconnect_window();
    d->tracked_window = window;
    if (window) {
        // These four signals share one signature, so a loop can connect them; the slot takes no
        // arguments and the new value is dropped.
        for (auto signal :
             {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            d->window_connections.append(
                connect(window, signal, this, &QVX_NativeWindowFrame::update_native_frame));
        d->window_connections.append(
            connect(window, &QWindow::visibleChanged, this, &QVX_NativeWindowFrame::update_native_frame));
        d->window_connections.append(
            connect(window, &QWindow::visibilityChanged, this, &QVX_NativeWindowFrame::update_native_frame));
        d->window_connections.append(
            connect(window, &QWindow::screenChanged, this, &QVX_NativeWindowFrame::update_native_frame));
        d->window_connections.append(
            connect(window, &QObject::destroyed, this, &QVX_NativeWindowFrame::window_destroyed));
    }
    Q_EMIT window_changed();
    update_native_frame();
}

bool QVX_NativeWindowFrame::frame_visible() const
{
    return d->frame_visible;
}

void QVX_NativeWindowFrame::set_frame_visible(bool visible)
{
    if (visible == d->frame_visible)
        return;
    d->frame_visible = visible;
    Q_EMIT frame_visible_changed();
    update_native_frame();
}

double QVX_NativeWindowFrame::frame_width() const
{
    return d->frame_width;
}

void QVX_NativeWindowFrame::set_frame_width(double width)
{
    const double stored = positive_or_zero(width);
    // qFuzzyCompare measures relative difference, so a tiny width would not match 0; with 1 added,
    // 1e-14 and 0 compare as equal.
    if (qFuzzyCompare(1.0 + stored, 1.0 + d->frame_width))
        return;
    d->frame_width = stored;
    Q_EMIT frame_width_changed();
    update_native_frame();
}

QColor QVX_NativeWindowFrame::frame_color() const
{
    return d->frame_color;
}

void QVX_NativeWindowFrame::set_frame_color(const QColor& color)
{
    if (color == d->frame_color)
        return;
    d->frame_color = color;
    Q_EMIT frame_color_changed();
    update_native_frame();
}

bool QVX_NativeWindowFrame::resize_enabled() const
{
    return d->resize_enabled;
}

void QVX_NativeWindowFrame::set_resize_enabled(bool enabled)
{
    if (enabled == d->resize_enabled)
        return;
    d->resize_enabled = enabled;
    Q_EMIT resize_enabled_changed();
    update_native_frame();
}

QMarginsF QVX_NativeWindowFrame::resize_outward_margins() const
{
    return d->resize_outward_margins;
}

void QVX_NativeWindowFrame::set_resize_outward_margins(const QMarginsF& margins)
{
    // Each side is cleaned on its own, so (-3, 8, NaN, 8) is stored as (0, 8, 0, 8). Comparing the
    // cleaned value means that sending the same bad margins twice emits one change at most.
    const QMarginsF stored(positive_or_zero(margins.left()), positive_or_zero(margins.top()),
                           positive_or_zero(margins.right()), positive_or_zero(margins.bottom()));
    if (stored == d->resize_outward_margins)
        return;
    d->resize_outward_margins = stored;
    Q_EMIT resize_outward_margins_changed();
    update_native_frame();
}

void QVX_NativeWindowFrame::set_resize_outward_margins(double left, double top, double right, double bottom)
{
    set_resize_outward_margins(QMarginsF(left, top, right, bottom));
}

bool QVX_NativeWindowFrame::active() const
{
    return d->active;
}

void QVX_NativeWindowFrame::disconnect_window()
{
    for (const QMetaObject::Connection& connection : std::as_const(d->window_connections))
        disconnect(connection);
    d->window_connections.clear();
}

void QVX_NativeWindowFrame::window_destroyed()
{
    disconnect_window();
    // Cleared before window_changed goes out, so listeners read a null window.
    d->tracked_window = nullptr;
    update_native_frame();
    Q_EMIT window_changed();
}

void QVX_NativeWindowFrame::update_native_frame()
{
    if (!d->active)
        return;
    d->active = false;
    Q_EMIT active_changed();
}
