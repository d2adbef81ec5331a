/*
 * Gives the window shell its application font, Alt key state and window operations, and runs a
 * mouse-driven resize when the platform is cocoa and refuses a system one. The constructor
 * installs an event filter on the application, which keeps the state in Impl up to date. A left
 * press on a window records where it began; start_system_resize may then turn it into a live
 * resize, which mouse moves carry on and a release, a loss of focus or the window's end finishes.
 */
#include "qvx_qml_chrome/qvx_system_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <cmath>
#include <limits>

namespace qvx_qml_chrome {
namespace {

// Null gives false. Visibility and state are both checked, so a hidden window or one that is
// maximized, minimized or full screen is refused.
bool plainly_windowed(const QWindow* window)
{
    return window && window->visibility() == QWindow::Windowed && window->windowState() == Qt::WindowNoState;
}

// Rounds halves away from zero and stops at the int limits, since converting an out-of-range
// double to int is undefined: 2.5 gives 3 and 1e12 gives 2147483647.
int saturated_round(double value)
{
    const double rounded = std::round(value);
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

// Takes one edge or two that meet: Top with Left passes, while 0 and Left with Right reach the
// default and fail.
bool single_edge_or_corner(int edges)
{
    switch (edges) {
    case Qt::TopEdge:
    case Qt::LeftEdge:
    case Qt::TopEdge | Qt::LeftEdge:
    case Qt::RightEdge:
    case Qt::TopEdge | Qt::RightEdge:
    case Qt::BottomEdge:
    case Qt::BottomEdge | Qt::LeftEdge:
    case Qt::BottomEdge | Qt::RightEdge:
        return true;
    default:
        return false;
    }
}

}

struct System_window::Impl {
    QString platform_name;
    QFont application_font;
    bool alt_modifier_active = false;
    int window_flags_revision = 0;
    // Window of the last left press; null once a resize ends, so a new resize needs a new press.
    QPointer<QWindow> press_window;
    QPointF press_global_position;
    QPointer<QWindow> resize_window;
    QPointF resize_anchor;
    QRect resize_start_geometry;
    int resize_edges = 0;
    QMetaObject::Connection resize_window_connection;
};

System_window::System_window(QObject* parent) : System_window(QGuiApplication::platformName(), parent) {}

System_window::System_window(const QString& platform_name, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>())
{
    impl_->platform_name = platform_name;
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        update_alt_modifier_active();
    }
    impl_->application_font = QGuiApplication::font();
}

System_window::~System_window() = default;

qlonglong System_window::process_id() const
{
    return QCoreApplication::applicationPid();
}

QFont System_window::application_font() const
{
    return impl_->application_font;
}

bool System_window::alt_modifier_active() const
{
    return impl_->alt_modifier_active;
}

int System_window::window_flags_revision() const
{
    return impl_->window_flags_revision;
}

// Carries over the size alone, enlarged by 19/18; everything else comes from the default font.
// pixelSize is -1 for a font sized in points, which picks the second branch. 12 pixels become
// 12.67, rounded to 13, and 9 points become 9.5.
QFont System_window::chrome_font(const QFont& source) const
{
    QFont font;
    if (source.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::round(source.pixelSize() * 19.0 / 18.0))));
    else
        font.setPointSizeF(source.pointSizeF() * 19.0 / 18.0);
    return font;
}

void System_window::show_normal(QWindow* window) const
{
    if (window)
        window->showNormal();
}

bool System_window::is_windowed(QWindow* window) const
{
    return plainly_windowed(window);
}

bool System_window::start_system_move(QWindow* window) const
{
    return window && window->startSystemMove();
}

bool System_window::start_system_resize(QWindow* window, int edges)
{
    if (!window || !single_edge_or_corner(edges))
        return false;
    if (window->startSystemResize(Qt::Edges(edges)))
        return true;
    return start_cocoa_resize(window, edges);
}

bool System_window::set_window_stays_on_top(QWindow* window, bool enabled)
{
    if (!window)
        return false;
    const Qt::WindowFlags current = window->flags();
    Qt::WindowFlags flags = current;
    if (enabled) {
        flags |= Qt::WindowStaysOnTopHint;
        // The top and bottom hints contradict each other, so turning top on clears bottom.
        flags &= ~Qt::WindowStaysOnBottomHint;
    } else {
        flags &= ~Qt::WindowStaysOnTopHint;
    }
    if (flags != current) {
        window->setFlags(flags);
        ++impl_->window_flags_revision;
        Q_EMIT window_flags_revision_changed();
    }
    return window->flags().testFlag(Qt::WindowStaysOnTopHint) == enabled;
}

bool System_window::window_stays_on_top(QWindow* window) const
{
    return window && window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void System_window::track_window_stays_on_top(QObject* owner, QWindow* window) {}

QSize System_window::native_window_physical_size(QWindow* window, double logical_width, double logical_height,
                                                 double device_pixel_ratio) const
{
    return QSize();
}

bool System_window::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events for objects all over the application, and a mouse event can reach
    // both a window and items in it; null here means the receiver is not a window.
    QWindow* const window = watched->isWindowType() ? static_cast<QWindow*>(watched) : nullptr;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!window || mouse->button() != Qt::LeftButton)
            break;
        // Must come before the press is recorded, because it clears press_window.
        finish_cocoa_resize();
        impl_->press_window = window;
        impl_->press_global_position =
            mouse->points().isEmpty() ? mouse->globalPosition() : mouse->points().first().globalPosition();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The release position is applied before the resize ends, so the last bit of motion
        // counts.
        if (impl_->resize_window && impl_->resize_window == window)
            update_cocoa_resize(mouse->globalPosition());
        finish_cocoa_resize();
        break;
    }
    case QEvent::MouseMove: {
        if (!impl_->resize_window || impl_->resize_window != window)
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A move without the left button means the release was not seen, so the resize ends.
        if (mouse->buttons().testFlag(Qt::LeftButton))
            update_cocoa_resize(mouse->globalPosition());
        else
            finish_cocoa_resize();
        break;
    }
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
    case QEvent::UngrabMouse:
        if (window && (window == impl_->resize_window || window == impl_->press_window))
            finish_cocoa_resize();
        break;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            finish_cocoa_resize();
        // Key events go elsewhere while the application is inactive, so Alt may have changed
        // unseen and is asked for afresh.
        sync_alt_modifier_active();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // For Alt itself the event type decides, as the reported modifiers may not yet reflect
        // that key.
        if (key->key() == Qt::Key_Alt)
            set_alt_modifier_active(event->type() == QEvent::KeyPress);
        else
            update_alt_modifier_active();
        break;
    }
    case QEvent::ApplicationFontChange: {
        const QFont font = QGuiApplication::font();
        if (font != impl_->application_font) {
            impl_->application_font = font;
            Q_EMIT application_font_changed();
        }
        break;
    }
    default:
        break;
    }
    // No case returns early, so the base class's false lets the event go on to its receiver.
    return QObject::eventFilter(watched, event);
}

bool System_window::start_cocoa_resize(QWindow* window, int edges)
{
    if (impl_->platform_name != QLatin1String("cocoa"))
        return false;
    if (impl_->press_window.data() != window || !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton) ||
        !plainly_windowed(window))
        return false;
    impl_->resize_window = window;
    // Anchoring at the press, not the current pointer, counts motion made before the resize
    // started.
    impl_->resize_anchor = impl_->press_global_position;
    impl_->resize_start_geometry = window->geometry();
    impl_->resize_edges = edges;
    disconnect(impl_->resize_window_connection);
    impl_->resize_window_connection =
        connect(window, &QObject::destroyed, this, &System_window::finish_cocoa_resize);
    return true;
}

void System_window::update_cocoa_resize(const QPointF& position)
{
    // Each step is computed from the start geometry, not the last one, so clamping leaves no drift
    // when the pointer comes back.
    QWindow* const window = impl_->resize_window;
    if (!plainly_windowed(window)) {
        finish_cocoa_resize();
        return;
    }
    const int dx = saturated_round(position.x() - impl_->resize_anchor.x());
    const int dy = saturated_round(position.y() - impl_->resize_anchor.y());
    // std::clamp needs a minimum no greater than the maximum, so the maximum is raised to the
    // minimum if the window's limits cross.
    const int minimum_width = std::max(1, window->minimumWidth());
    const int minimum_height = std::max(1, window->minimumHeight());
    const int maximum_width = std::max(minimum_width, window->maximumWidth());
    const int maximum_height = std::max(minimum_height, window->maximumHeight());
    // 64-bit input keeps sums such as 800 + 2147483647 from overflowing before they are clamped.
    const auto clamp = [](qint64 value, int minimum, int maximum) {
        return int(std::clamp<qint64>(value, minimum, maximum));
    };

    const QRect start = impl_->resize_start_geometry;
    QRect geometry = start;
    // The right edge stays put: left 100, width 800 and dx 50 give width 750 and left 150. With a
    // minimum width of 780 the width stops at 780 and left at 120.
    if (impl_->resize_edges & Qt::LeftEdge) {
        geometry.setWidth(clamp(qint64(start.width()) - dx, minimum_width, maximum_width));
        geometry.moveLeft(start.left() + start.width() - geometry.width());
    } else if (impl_->resize_edges & Qt::RightEdge) {
        geometry.setWidth(clamp(qint64(start.width()) + dx, minimum_width, maximum_width));
    }
    if (impl_->resize_edges & Qt::TopEdge) {
        geometry.setHeight(clamp(qint64(start.height()) - dy, minimum_height, maximum_height));
        geometry.moveTop(start.top() + start.height() - geometry.height());
    } else if (impl_->resize_edges & Qt::BottomEdge) {
        geometry.setHeight(clamp(qint64(start.height()) + dy, minimum_height, maximum_height));
    }
    window->setGeometry(geometry);
}

void System_window::finish_cocoa_resize()
{
    // Also works with no resize running: disconnecting an empty connection does nothing.
    disconnect(impl_->resize_window_connection);
    impl_->resize_window = nullptr;
    impl_->press_window = nullptr;
    impl_->resize_edges = 0;
}

void System_window::set_alt_modifier_active(bool active)
{
    if (impl_->alt_modifier_active == active)
        return;
    impl_->alt_modifier_active = active;
    Q_EMIT alt_modifier_active_changed();
}

void System_window::update_alt_modifier_active()
{
    // keyboardModifiers is the state as of the last events, while sync_alt_modifier_active asks
    // the system for the present one.
    if (QCoreApplication::instance())
        set_alt_modifier_active(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
}

void System_window::sync_alt_modifier_active()
{
    if (QCoreApplication::instance())
        set_alt_modifier_active(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
}

}
