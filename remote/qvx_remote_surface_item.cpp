#include "remote/qvx_remote_surface_item.h"

#include "logging/log_stream.h"
#include "remote/remote_input_codes.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QtQml>

#include <cmath>
#include <mutex>

namespace qvx {

class QVX_Remote_surface_item_private {
public:
    QPointer<QVX_Remote_surface_session> session;
    QVX_Remote_surface_item::Surface_state state = QVX_Remote_surface_item::Surface_state::no_session;
    QVX_Remote_surface_session::Disconnect_reason reason =
        QVX_Remote_surface_session::Disconnect_reason::closed;
    // Remote codes of the buttons whose press went out and whose release did not.
    int forwarded_buttons = 0;
};

namespace {

struct Remote_point {
    int x = -1;
    int y = -1;
};

// Input coordinates are the item's own pixels; a point off the item has no remote position.
Remote_point map_to_remote_input(const QQuickItem& item, QPointF point)
{
    if (point.x() < 0 || point.y() < 0 || point.x() >= item.width() || point.y() >= item.height())
        return {};
    return {int(std::trunc(point.x())), int(std::trunc(point.y()))};
}

}

QVX_Remote_surface_item::QVX_Remote_surface_item(QQuickItem* parent)
    : QQuickItem(parent), d(std::make_unique<QVX_Remote_surface_item_private>())
{
    setAcceptedMouseButtons(Qt::AllButtons);
    setActiveFocusOnTab(true);
    setFocus(true);
}

QVX_Remote_surface_item::~QVX_Remote_surface_item()
{
    // Quietly: no property of a dying item may notify QML any more.
    QVX_Remote_surface_session* session = d->session.data();
    if (!session)
        return;
    disconnect(session, nullptr, this, nullptr);
    if (d->forwarded_buttons != 0 && d->state == Surface_state::active)
        session->send_pointer_cancel(0);
}

bool QVX_Remote_surface_item::has_session() const
{
    return !d->session.isNull();
}

QVX_Remote_surface_item::Surface_state QVX_Remote_surface_item::surface_state() const
{
    return d->state;
}

bool QVX_Remote_surface_item::is_dead() const
{
    return d->state == Surface_state::dead;
}

bool QVX_Remote_surface_item::is_host_ended() const
{
    return is_dead() && d->reason == QVX_Remote_surface_session::Disconnect_reason::host_ended;
}

QVX_Remote_surface_item::Disconnect_reason_qml QVX_Remote_surface_item::disconnect_reason() const
{
    return Disconnect_reason_qml(int(d->reason));
}

void QVX_Remote_surface_item::bind_session(QObject* session)
{
    auto* typed = qobject_cast<QVX_Remote_surface_session*>(session);
    if (session && !typed)
        qz_warning() << "QVX_Remote_surface_item: bind_session received incompatible QObject "
                     << session->metaObject()->className();
    bind_typed_session(typed);
}

void QVX_Remote_surface_item::bind_typed_session(QVX_Remote_surface_session* session)
{
    if (session == d->session.data())
        return;
    unbind_session();
    d->session = session;
    if (!session) {
        Q_EMIT session_changed();
        return;
    }
    connect(session, &QVX_Remote_surface_session::surface_created, this,
            &QVX_Remote_surface_item::on_surface_created);
    connect(session, &QVX_Remote_surface_session::connected_changed, this,
            &QVX_Remote_surface_item::on_connected_changed);
    connect(session, &QVX_Remote_surface_session::disconnected, this,
            &QVX_Remote_surface_item::on_disconnected);
    connect(session, &QObject::destroyed, this, &QVX_Remote_surface_item::on_session_destroyed);
    set_state(Surface_state::active);
    Q_EMIT session_changed();
}

void QVX_Remote_surface_item::unbind_session()
{
    QPointer<QVX_Remote_surface_session> session = d->session;
    if (!session)
        return;
    QPointer<QVX_Remote_surface_item> self(this);
    cancel_forwarded_mouse_buttons();
    if (!self || !session)
        return;
    disconnect(session, nullptr, this, nullptr);
    reset_session_state();
}

void QVX_Remote_surface_item::reset_session_state()
{
    d->session = nullptr;
    d->forwarded_buttons = 0;
    set_state(Surface_state::no_session);
    Q_EMIT session_changed();
}

void QVX_Remote_surface_item::set_state(Surface_state state)
{
    if (state != Surface_state::active) {
        QPointer<QVX_Remote_surface_item> self(this);
        cancel_forwarded_mouse_buttons();
        if (!self)
            return;
    }
    if (state == d->state)
        return;
    const Surface_state old_state = d->state;
    d->state = state;
    // Entering or leaving the dead state changes what the reason means to QML.
    bool reason_changed = old_state == Surface_state::dead;
    if (state != Surface_state::dead && d->reason != QVX_Remote_surface_session::Disconnect_reason::closed) {
        d->reason = QVX_Remote_surface_session::Disconnect_reason::closed;
        reason_changed = true;
    }
    Q_EMIT surface_state_changed();
    if (state == Surface_state::dead || reason_changed)
        Q_EMIT disconnect_reason_changed();
}

void QVX_Remote_surface_item::on_surface_created()
{
    set_state(Surface_state::active);
}

void QVX_Remote_surface_item::on_connected_changed(bool connected)
{
    set_state(connected ? Surface_state::active : Surface_state::dead);
}

void QVX_Remote_surface_item::on_disconnected(QVX_Remote_surface_session::Disconnect_reason reason)
{
    if (reason != d->reason) {
        d->reason = reason;
        if (d->state == Surface_state::dead)
            Q_EMIT disconnect_reason_changed();
    }
    set_state(Surface_state::dead);
}

void QVX_Remote_surface_item::on_session_destroyed()
{
    reset_session_state();
}

bool QVX_Remote_surface_item::forwarding_allowed() const
{
    return d->state == Surface_state::active && d->session;
}

void QVX_Remote_surface_item::cancel_forwarded_mouse_buttons()
{
    const int held = d->forwarded_buttons;
    d->forwarded_buttons = 0;
    if (held != 0 && forwarding_allowed())
        d->session->send_pointer_cancel(0);
}

void QVX_Remote_surface_item::forward_press(QMouseEvent* event, bool double_click)
{
    const Remote_point point = map_to_remote_input(*this, event->position());
    const int button = map_qt_button(event->button());
    if (!forwarding_allowed() || point.x < 0 || button == 0) {
        event->ignore();
        return;
    }
    event->accept();
    d->forwarded_buttons |= button;
    QPointer<QVX_Remote_surface_item> self(this);
    forceActiveFocus(Qt::MouseFocusReason);
    if (!self || !d->session)
        return;
    const int buttons = d->forwarded_buttons;
    const int modifiers = map_qt_modifiers(event->modifiers());
    if (double_click)
        d->session->send_mouse_double_click(point.x, point.y, button, buttons, modifiers, event->timestamp());
    else
        d->session->send_mouse_press(point.x, point.y, button, buttons, modifiers, event->timestamp());
}

void QVX_Remote_surface_item::mousePressEvent(QMouseEvent* event)
{
    forward_press(event, false);
}

void QVX_Remote_surface_item::mouseDoubleClickEvent(QMouseEvent* event)
{
    forward_press(event, true);
}

void QVX_Remote_surface_item::mouseMoveEvent(QMouseEvent* event)
{
    const Remote_point point = map_to_remote_input(*this, event->position());
    if (!forwarding_allowed() || point.x < 0) {
        event->ignore();
        return;
    }
    event->accept();
    d->session->send_mouse_move(point.x, point.y, d->forwarded_buttons, map_qt_modifiers(event->modifiers()),
                                event->timestamp());
}

void QVX_Remote_surface_item::mouseReleaseEvent(QMouseEvent* event)
{
    const int button = map_qt_button(event->button());
    if (!forwarding_allowed() || button == 0 || (d->forwarded_buttons & button) == 0) {
        event->ignore();
        return;
    }
    event->accept();
    const Remote_point point = map_to_remote_input(*this, event->position());
    if (point.x < 0) {
        cancel_forwarded_mouse_buttons();
        return;
    }
    d->forwarded_buttons &= ~button;
    d->session->send_mouse_release(point.x, point.y, button, d->forwarded_buttons,
                                   map_qt_modifiers(event->modifiers()), event->timestamp());
}

void QVX_Remote_surface_item::mouseUngrabEvent()
{
    QPointer<QVX_Remote_surface_item> self(this);
    cancel_forwarded_mouse_buttons();
    if (self)
        QQuickItem::mouseUngrabEvent();
}

void QVX_Remote_surface_item::wheelEvent(QWheelEvent* event)
{
    const Remote_point point = map_to_remote_input(*this, event->position());
    if (!forwarding_allowed() || point.x < 0) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint notches = event->angleDelta();
    d->session->send_mouse_scroll(point.x, point.y, float(notches.x()) / 120.0f, float(notches.y()) / 120.0f,
                                  map_qt_modifiers(event->modifiers()), event->timestamp());
}

void register_remote_surface_qml_types()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterType<QVX_Remote_surface_item>("QVX_Framework", 1, 0, "QVX_Remote_surface_item");
    });
}

}
