/*
 * Translates Qt mouse, hover, touch, keyboard, text, focus and drop events on the item into
 * session messages. Positions pass from item to framebuffer coordinates and then to the remote
 * input extent; a negative x means there is no position to send. The held buttons, the touch
 * gesture id and the last hover position are kept between events, so that a lost grab, a lost
 * focus or an unmappable point can end what was begun remotely. Sending a message or moving the
 * focus may destroy the item or change its session, so code that continues afterwards checks a
 * QPointer first.
 */
#include "logging/qt_dispatch.h"
#include "remote/qvx_remote_ui_messages.h"
#include "remote/remote_input_codes.h"
#include "remote/remote_surface_item_private.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QUrl>
#include <QWheelEvent>

#include <atomic>
#include <optional>
#include <cmath>

namespace qvx {

namespace {

constexpr int no_position = -1;

// Incremented before use, so ids start at 1 and 0 is left to mean that no gesture is running. The
// counter is shared by the items of the process.
std::atomic<std::uint64_t> touch_gesture_counter{0};

// Line breaks and control characters would let a path pass for more than one.
bool clean_path(const QString& path)
{
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        // Covers the C0 and C1 control ranges with DEL, plus the Unicode line separator 0x2028 and
        // paragraph separator 0x2029.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

}

Remote_key_event remote_key_from_qt(const QKeyEvent& event, bool qt_swaps_control_and_meta)
{
    Remote_key_event key;
    key.key = event.key();
    // Undoes Qt's exchange of the two keys. The same flag goes to the modifier mapping, so key and
    // modifiers agree within one event.
    if (qt_swaps_control_and_meta) {
        if (key.key == Qt::Key_Control)
            key.key = Qt::Key_Meta;
        else if (key.key == Qt::Key_Meta)
            key.key = Qt::Key_Control;
    }
    key.modifiers = std::uint32_t(map_qt_modifiers(event.modifiers(), qt_swaps_control_and_meta));
    key.text = event.text().toStdString();
    key.scan_code = event.nativeScanCode();
    key.native_virtual_key = event.nativeVirtualKey();
    key.native_modifiers = event.nativeModifiers();
    key.auto_repeat = event.isAutoRepeat();
    // Keeps the low fifteen bits, so the result stays within 0 to 32767.
    key.repeat_count = std::uint16_t(event.count() & 0x7FFF);
    key.timestamp = event.timestamp();
    return key;
}

// Reads the presentation without locking; the mutex must already be held, as it is in
// map_to_remote_input and touchEvent.
QPointF QVX_Remote_surface_item_private::map_to_framebuffer(QPointF point, bool unclamped) const
{
    return presentation.map_to_framebuffer(point, item.width(), item.height(), unclamped);
}

QPointF QVX_Remote_surface_item_private::framebuffer_to_remote_input_locked(QPointF point) const
{
    if (input_extent_width <= 0 || input_extent_height <= 0 || presentation.frame_width() <= 0 ||
        presentation.frame_height() <= 0)
        return point;
    // Scales each axis on its own: with a frame 1920 wide and an input extent of 960, x = 480
    // becomes 480 * 960 / 1920 = 240.
    return {point.x() * input_extent_width / presentation.frame_width(),
            point.y() * input_extent_height / presentation.frame_height()};
}

// Gives a negative x when no frame is displayable or the mapping yields one; callers must test it
// before converting to integers. Takes the mutex itself.
QPointF QVX_Remote_surface_item_private::map_to_remote_input(QPointF point) const
{
    std::lock_guard lock(mutex);
    if (!current_frame_is_displayable_locked())
        return {no_position, no_position};
    const QPointF mapped = map_to_framebuffer(point, false);
    if (mapped.x() < 0)
        return mapped;
    return framebuffer_to_remote_input_locked(mapped);
}

bool QVX_Remote_surface_item_private::forwarding_allowed() const
{
    std::lock_guard lock(mutex);
    return state == State::active && session;
}

// An event that cannot be forwarded is left unaccepted and yields no point. Callers use the
// session without a further check only after getting a point.
std::optional<QPointF> QVX_Remote_surface_item_private::take_pointer_event(QSinglePointEvent& event)
{
    const QPointF point = map_to_remote_input(event.position());
    event.setAccepted(forwarding_allowed() && point.x() >= 0);
    if (!event.isAccepted())
        return std::nullopt;
    // Another pointer message is about to go out, so a later hover at the old position must not be
    // dropped as a repeat.
    hover_message_current = false;
    return point;
}

void QVX_Remote_surface_item_private::post_render_scale_retry()
{
    if (render_scale_sent)
        return;
    qt::post(&item, qt::detail::qt_warning_reporter, [this] { send_render_scale_factor_state(false); });
}

void QVX_Remote_surface_item_private::cancel_forwarded_touch()
{
    const std::uint64_t gesture = touch_gesture_id;
    // Cleared before sending, so a nested call during the send finds no gesture and does not
    // cancel it twice.
    touch_gesture_id = 0;
    if (gesture == 0)
        return;
    QPointer<QVX_Remote_surface_item> self(&item);
    if (session)
        session->send_touch_input(Remote_ui_touch_event{4, gesture, 0, 0, {}});
    if (self)
        post_render_scale_retry();
}

void QVX_Remote_surface_item_private::cancel_forwarded_mouse_buttons()
{
    QPointer<QVX_Remote_surface_item> self(&item);
    cancel_forwarded_touch();
    if (!self)
        return;
    const int held = forwarded_buttons;
    // Copied and cleared before the cancel message for the same reason as the touch id. If
    // forwarding is no longer allowed, the buttons are forgotten without a message.
    forwarded_buttons = 0;
    if (held != 0 && forwarding_allowed()) {
        session->send_pointer_cancel(0);
        if (!self)
            return;
    }
    update_touch_input_acceptance();
    post_render_scale_retry();
}

void QVX_Remote_surface_item_private::forward_press(QMouseEvent& event, bool double_click)
{
    const QPointF point = map_to_remote_input(event.position());
    const int button = map_qt_button(event.button());
    if (!forwarding_allowed() || point.x() < 0 || button == 0) {
        event.ignore();
        return;
    }
    event.accept();
    hover_message_current = false;
    // Added before sending, so the message includes the new button: with 1 held and 2 pressed, it
    // carries 3.
    forwarded_buttons |= button;
    QPointer<QVX_Remote_surface_item> self(&item);
    item.forceActiveFocus(Qt::MouseFocusReason);
    // Taking the focus runs other handlers, so both the item and the session are checked again.
    if (!self || !session)
        return;
    const int x = int(point.x());
    const int y = int(point.y());
    const int modifiers = map_qt_modifiers(event.modifiers());
    if (double_click)
        session->send_mouse_double_click(x, y, button, forwarded_buttons, modifiers, event.timestamp());
    else
        session->send_mouse_press(x, y, button, forwarded_buttons, modifiers, event.timestamp());
}

void QVX_Remote_surface_item::mousePressEvent(QMouseEvent* event)
{
    d->forward_press(*event, false);
}

void QVX_Remote_surface_item::mouseDoubleClickEvent(QMouseEvent* event)
{
    d->forward_press(*event, true);
}

void QVX_Remote_surface_item::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<QPointF> point = d->take_pointer_event(*event);
    if (!point)
        return;
    // Reports the buttons whose press was forwarded, not those in the Qt event, so a press that
    // was ignored does not appear as a drag.
    d->session->send_mouse_move(int(point->x()), int(point->y()), d->forwarded_buttons,
                                map_qt_modifiers(event->modifiers()), event->timestamp());
}

void QVX_Remote_surface_item::mouseReleaseEvent(QMouseEvent* event)
{
    const int button = map_qt_button(event->button());
    // A release is sent on only if its press was, which keeps presses and releases paired on the
    // remote side.
    if (!d->forwarding_allowed() || button == 0 || (d->forwarded_buttons & button) == 0) {
        event->ignore();
        return;
    }
    event->accept();
    d->hover_message_current = false;
    const QPointF point = d->map_to_remote_input(event->position());
    // A release without a mappable position cannot be sent as such, so the held buttons are
    // cancelled instead of staying pressed remotely.
    if (point.x() < 0) {
        d->cancel_forwarded_mouse_buttons();
        return;
    }
    d->forwarded_buttons &= ~button;
    QPointer<QVX_Remote_surface_item> self(this);
    d->update_touch_input_acceptance();
    if (!self || !d->session)
        return;
    d->session->send_mouse_release(int(point.x()), int(point.y()), button, d->forwarded_buttons,
                                   map_qt_modifiers(event->modifiers()), event->timestamp());
    if (self)
        d->send_render_scale_factor_state(false);
}

void QVX_Remote_surface_item::mouseUngrabEvent()
{
    QPointer<QVX_Remote_surface_item> self(this);
    // No release will follow a lost grab. After an ordinary release of the last button the held
    // set is already empty, and no pointer cancel is sent.
    d->cancel_forwarded_mouse_buttons();
    if (self)
        QQuickItem::mouseUngrabEvent();
}

void QVX_Remote_surface_item::touchUngrabEvent()
{
    d->cancel_forwarded_touch();
}

void QVX_Remote_surface_item::wheelEvent(QWheelEvent* event)
{
    const std::optional<QPointF> point = d->take_pointer_event(*event);
    if (!point)
        return;
    const QPoint notches = event->angleDelta();
    // Qt gives 120 units for one ordinary wheel step, so -60 from a finer wheel becomes -0.5.
    d->session->send_mouse_scroll(int(point->x()), int(point->y()), float(notches.x()) / 120.0f,
                                  float(notches.y()) / 120.0f, map_qt_modifiers(event->modifiers()),
                                  event->timestamp());
}

void QVX_Remote_surface_item::hoverEnterEvent(QHoverEvent* event)
{
    d->hover_message_current = false;
    if (!d->forwarding_allowed())
        return;
    const QPointF point = d->map_to_remote_input(event->position());
    if (point.x() >= 0) {
        // Remembered for the leave message. The hover flag stays false, so the first move is sent
        // even at this same position.
        d->hover_x = int(point.x());
        d->hover_y = int(point.y());
        QPointer<QVX_Remote_surface_item> self(this);
        d->session->send_enter(d->hover_x, d->hover_y, event->timestamp());
        if (!self)
            return;
    }
    QQuickItem::hoverEnterEvent(event);
}

void QVX_Remote_surface_item::hoverMoveEvent(QHoverEvent* event)
{
    if (d->forwarding_allowed()) {
        const QPointF point = d->map_to_remote_input(event->position());
        if (point.x() < 0) {
            // Coming back to the same point later is then sent again. The stored position stays,
            // so a leave can still report it.
            d->hover_message_current = false;
        } else {
            const int x = int(point.x());
            const int y = int(point.y());
            const int modifiers = map_qt_modifiers(event->modifiers());
            // Qt repeats the last hover with timestamp 0 whenever the scene changes under a still pointer.
            const bool repeat = event->timestamp() == 0 && d->hover_message_current && x == d->hover_x &&
                                y == d->hover_y && modifiers == d->hover_modifiers;
            if (!repeat) {
                // Stored before sending, because the item may be gone when the call returns.
                d->hover_x = x;
                d->hover_y = y;
                d->hover_modifiers = modifiers;
                d->hover_message_current = true;
                QPointer<QVX_Remote_surface_item> self(this);
                d->session->send_mouse_move(x, y, 0, modifiers, event->timestamp());
                if (!self)
                    return;
            }
        }
    }
    QQuickItem::hoverMoveEvent(event);
}

void QVX_Remote_surface_item::hoverLeaveEvent(QHoverEvent* event)
{
    d->hover_message_current = false;
    if (!d->forwarding_allowed())
        return;
    if (d->hover_x >= 0) {
        const int x = d->hover_x;
        const int y = d->hover_y;
        // Reset before sending, so a second leave without a new position sends nothing. The
        // message carries the last forwarded position, not that of the event.
        d->hover_x = d->hover_y = no_position;
        QPointer<QVX_Remote_surface_item> self(this);
        d->session->send_leave(x, y, event->timestamp());
        if (!self)
            return;
    }
    QQuickItem::hoverLeaveEvent(event);
}

void QVX_Remote_surface_item::touchEvent(QTouchEvent* event)
{
    if (!event->device() || event->device()->type() != QInputDevice::DeviceType::TouchScreen ||
        !d->forwarding_allowed() || !d->session->touch_input_supported()) {
        event->ignore();
        return;
    }
    event->accept();
    // Ends the whole gesture. Its later updates find id 0 and are dropped until another touch
    // begins.
    if (event->type() == QEvent::TouchCancel ||
        static_cast<std::size_t>(event->points().size()) > remote_ui_touch_point_limit) {
        d->cancel_forwarded_touch();
        return;
    }
    if (event->type() == QEvent::TouchBegin) {
        d->touch_gesture_id = ++touch_gesture_counter;
        QPointer<QVX_Remote_surface_item> self(this);
        forceActiveFocus(Qt::MouseFocusReason);
        if (!self)
            return;
    }
    // Moving the focus may have cancelled the gesture or detached the session; updates of a
    // cancelled gesture stop here too.
    if (d->touch_gesture_id == 0 || !d->session)
        return;
    Remote_ui_touch_event touch;
    // Begin is 1, update 2 and end 3; cancel_forwarded_touch sends 4.
    touch.kind = event->type() == QEvent::TouchBegin ? 1u : event->type() == QEvent::TouchEnd ? 3u : 2u;
    touch.gesture_id = d->touch_gesture_id;
    touch.timestamp = event->timestamp();
    touch.modifiers = std::uint32_t(map_qt_modifiers(event->modifiers()));
    {
        std::lock_guard lock(d->mutex);
        if (d->current_frame_is_displayable_locked()) {
            for (const QEventPoint& point : event->points()) {
                // The unclamped mapping is requested and no negative x is filtered out, so a
                // finger sliding off the frame stays part of the gesture.
                const QPointF at = d->framebuffer_to_remote_input_locked(d->map_to_framebuffer(point.position(), true));
                // std::clamp would pass a NaN through, so non-finite pressure becomes 0 first; 1.7
                // becomes 1.
                const double pressure = std::isfinite(point.pressure()) ? std::clamp(point.pressure(), 0.0, 1.0) : 0.0;
                touch.points.push_back({point.id(), std::uint32_t(point.state()), at.x(), at.y(), pressure});
            }
        }
    }
    // Without a displayable frame no points were collected, and the gesture is cancelled rather
    // than continued blind.
    if (touch.points.empty()) {
        d->cancel_forwarded_touch();
        return;
    }
    QPointer<QVX_Remote_surface_item> self(this);
    const std::uint64_t gesture = d->touch_gesture_id;
    if (!d->session->send_touch_input(touch)) {
        if (self)
            d->cancel_forwarded_touch();
        return;
    }
    // The id is compared again because the send may have let another gesture begin, which must not
    // be cleared here.
    if (self && touch.kind == 3 && d->touch_gesture_id == gesture) {
        d->touch_gesture_id = 0;
        d->send_render_scale_factor_state(false);
    }
}

// Keys need no position, so they are forwarded even while no frame can be displayed.
bool QVX_Remote_surface_item_private::can_forward_keyboard_input() const
{
    return item.isVisible() && item.isEnabled() && forwarding_allowed();
}

void QVX_Remote_surface_item::keyPressEvent(QKeyEvent* event)
{
    event->setAccepted(d->can_forward_keyboard_input());
    if (event->isAccepted())
        d->session->send_key_press(remote_key_from_qt(*event, qt_swaps_control_and_meta()));
}

void QVX_Remote_surface_item::keyReleaseEvent(QKeyEvent* event)
{
    event->setAccepted(d->can_forward_keyboard_input());
    if (event->isAccepted())
        d->session->send_key_release(remote_key_from_qt(*event, qt_swaps_control_and_meta()));
}

void QVX_Remote_surface_item::inputMethodEvent(QInputMethodEvent* event)
{
    // Accepted also without committed text; pre-edit text stays here.
    event->setAccepted(d->can_forward_keyboard_input());
    if (event->isAccepted() && !event->commitString().isEmpty())
        d->session->send_text_input(event->commitString());
}

void QVX_Remote_surface_item::focusInEvent(QFocusEvent* event)
{
    QPointer<QVX_Remote_surface_item> self(this);
    if (catch_up_session_visibility(window()) && !self)
        return;
    if (d->forwarding_allowed()) {
        d->session->send_focus(true);
        if (!self)
            return;
    }
    QQuickItem::focusInEvent(event);
}

void QVX_Remote_surface_item::focusOutEvent(QFocusEvent* event)
{
    QPointer<QVX_Remote_surface_item> self(this);
    // The touch is ended before the focus loss is reported, while the session is still told that
    // the item has focus.
    d->cancel_forwarded_touch();
    if (!self)
        return;
    if (d->forwarding_allowed()) {
        d->session->send_focus(false);
        if (!self)
            return;
    }
    d->hover_message_current = false;
    QQuickItem::focusOutEvent(event);
}

void QVX_Remote_surface_item_private::handle_file_drop(QDropEvent& event, bool is_drop)
{
    // Refusal is the default: each early return below leaves the event ignored. One unsuitable URL
    // refuses the whole set, so no partial drop is sent.
    event.ignore();
    if (!session || !session->connected() || !session->file_drop_supported() || !forwarding_allowed() ||
        !item.isEnabled() || !item.contains(event.position()) ||
        !event.possibleActions().testFlag(Qt::CopyAction))
        return;
    const QList<QUrl> urls = event.mimeData() ? event.mimeData()->urls() : QList<QUrl>();
    if (urls.isEmpty() || std::size_t(urls.size()) > remote_ui_file_drop_path_limit)
        return;
    Remote_ui_file_drop_event drop{1, {}};
    for (QUrl url : urls) {
        if (!url.isValid() || !url.isLocalFile())
            return;
        if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        // Qt turns a file URL of another host into "//host/path", which a worker would read as a local path.
        if (!url.host().isEmpty())
            return;
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !clean_path(path))
            return;
        drop.paths.push_back(path.toStdString());
    }
    if (!valid_remote_ui_file_drop(drop))
        return;
    // Drags pass the same checks as a drop but send nothing, so the cursor shows beforehand
    // whether these files would be taken.
    if (!is_drop) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
        return;
    }
    QPointer<QVX_Remote_surface_item> self(&item);
    // Remembers which session received the drop. If it was replaced or destroyed during the send,
    // the drop still counts as accepted, but the item does not take the focus.
    QPointer<QVX_Remote_surface_session> bound = session;
    if (!session->send_file_drop(drop) || !self)
        return;
    event.setDropAction(Qt::CopyAction);
    event.accept();
    if (!bound || session != bound)
        return;
    item.forceActiveFocus(Qt::OtherFocusReason);
    // Taking the focus may destroy the item, so it is checked before its window is used.
    if (self && item.window())
        item.window()->requestActivate();
}

void QVX_Remote_surface_item::dragEnterEvent(QDragEnterEvent* event)
{
    d->handle_file_drop(*event, false);
}

void QVX_Remote_surface_item::dragMoveEvent(QDragMoveEvent* event)
{
    d->handle_file_drop(*event, false);
}

void QVX_Remote_surface_item::dropEvent(QDropEvent* event)
{
    d->handle_file_drop(*event, true);
}

}
