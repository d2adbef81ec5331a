/*
 * Keeps a Qt Quick item in step with the remote session bound to it. Binding connects the
 * session's signals to the item's slots, which open or close the framebuffer reader, register the
 * producer with the window's foreground group and move the state between no session, active and
 * dead. Frame, state and reason fields are changed under `d->mutex`, and change signals go out
 * after it is released, so that handlers can read the properties. A call into the session may
 * unbind or delete either side, so teardown asks guarded pointers again before going on.
 */
#include "remote/qvx_remote_surface_item.h"

#include "hosted_worker/qvx_remote_cursor.h"
#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"
#include "remote/remote_surface_item_private.h"

#include <QQuickWindow>
#include <QtQml>

#include <cmath>

namespace qvx {

QVX_Remote_surface_item_private::QVX_Remote_surface_item_private(QVX_Remote_surface_item& owner) : item(owner) {}

QVX_Remote_surface_item::QVX_Remote_surface_item(QQuickItem* parent)
    : QQuickItem(parent), d(std::make_unique<QVX_Remote_surface_item_private>(*this))
{
    // Without this flag the scene graph would not call updatePaintNode() for the item.
    setFlag(ItemHasContents, true);
    setFlag(ItemAcceptsInputMethod, true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
    setFocus(true);
    d->refresh_pixel_precise_scene_observers();
    // A hidden item may not see the end of a touch, so the forwarded gesture is cancelled before
    // the session hears of the new visibility.
    connect(this, &QQuickItem::visibleChanged, this, [this] {
        if (!isVisible())
            d->cancel_forwarded_touch();
        d->sync_session_visibility();
        if (isVisible())
            update();
    });
    // Disabling has the same effect on input as hiding, so an open gesture must not be left
    // hanging at the producer.
    connect(this, &QQuickItem::enabledChanged, this, [this] {
        if (!isEnabled())
            d->cancel_forwarded_touch();
    });
    connect(this, &QQuickItem::windowChanged, this, &QVX_Remote_surface_item::on_window_changed);
    d->refresh_presentation_screen_observers();
}

QVX_Remote_surface_item::~QVX_Remote_surface_item()
{
    // `d` is destroyed before the QQuickItem base. Visibility or window changes made by the base
    // destructor would otherwise still run the lambdas above, which use `d`.
    disconnect(this, nullptr, this, nullptr);
    QObject::disconnect(d->window_screen_connection);
    QObject::disconnect(d->refresh_rate_connection);
    d->clear_pixel_precise_scene_observers();
    // Each call may end the session: the guarded pointer is asked again before the next.
    const QPointer<QVX_Remote_surface_session> session = d->session;
    if (!session)
        return;
    // Quietly: no property of a dying item may notify QML any more, but the producer hears of the end.
    disconnect(session, nullptr, this, nullptr);
    d->clear_foreground_ui_process_group();
    const bool active = d->state == QVX_Remote_surface_item_private::State::active;
    // A gesture id of 0 means that no touch is being forwarded, so there is nothing to end.
    if (session && d->touch_gesture_id != 0)
        session->send_touch_input(Remote_ui_touch_event{4, d->touch_gesture_id, 0, 0, {}});
    if (session && d->forwarded_buttons != 0 && active)
        session->send_pointer_cancel(0);
    // Withdraws a cadence only if one was sent; otherwise the producer has nothing to undo.
    if (session && d->cadence_sent)
        session->send_presentation_cadence(0);
}

bool QVX_Remote_surface_item::has_session() const { return !d->session.isNull(); }
bool QVX_Remote_surface_item::dark_mode() const { return d->dark_mode; }
bool QVX_Remote_surface_item::session_resize_enabled() const { return d->session_resize_enabled; }
bool QVX_Remote_surface_item::presentation_cadence_enabled() const { return d->presentation_cadence_enabled; }
QSizeF QVX_Remote_surface_item::source_logical_size() const { return d->source_logical_size; }

uint QVX_Remote_surface_item::required_present_flags() const
{
    std::lock_guard lock(d->mutex);
    return d->required_present_flags;
}

uint QVX_Remote_surface_item::present_flags() const
{
    std::lock_guard lock(d->mutex);
    return d->present_flags;
}

QVX_Remote_surface_item::Surface_state QVX_Remote_surface_item::surface_state() const
{
    std::lock_guard lock(d->mutex);
    return d->state;
}

bool QVX_Remote_surface_item::viewport_frame_ready() const
{
    std::lock_guard lock(d->mutex);
    return d->viewport_frame_ready_locked();
}

bool QVX_Remote_surface_item::is_dead() const { return surface_state() == Surface_state::dead; }

bool QVX_Remote_surface_item::is_host_ended() const
{
    std::lock_guard lock(d->mutex);
    return d->state == Surface_state::dead && d->reason == QVX_Remote_surface_session::Disconnect_reason::host_ended;
}

QVX_Remote_surface_item::Disconnect_reason_qml QVX_Remote_surface_item::disconnect_reason() const
{
    std::lock_guard lock(d->mutex);
    // The cast through int holds because the QML enum takes its values from the session's enum: 0
    // is host_ended and 1 is closed in both.
    return Disconnect_reason_qml(int(d->reason));
}

void QVX_Remote_surface_item::set_dark_mode(bool dark)
{
    if (dark == d->dark_mode)
        return;
    d->dark_mode = dark;
    Q_EMIT dark_mode_changed();
    // Asked after the signal, since a handler of dark_mode_changed may have unbound the session.
    if (d->session)
        d->session->send_dark_mode(dark);
}

void QVX_Remote_surface_item::set_required_present_flags(uint flags)
{
    // The value is refused whole, not masked: 0x00010000 is taken, while 0x00010001 leaves the old
    // flags and emits nothing.
    if ((flags & 0xFFFFu) != 0)
        return;
    {
        std::lock_guard lock(d->mutex);
        if (flags == d->required_present_flags)
            return;
        d->required_present_flags = flags;
        // The newest frame is judged again at the next paint.
        d->last_consumed_sequence = 0;
    }
    update();
    Q_EMIT required_present_flags_changed();
}

void QVX_Remote_surface_item::set_source_logical_size(QSizeF size)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;
    // A size with either side at or below zero means "no size" and is stored in one form: 800 × 0
    // becomes (-1, -1).
    if (std::min(size.width(), size.height()) <= 0)
        size = QSizeF(-1, -1);
    // qFuzzyCompare() is relative and unsuited to comparing with zero; the step above has already
    // turned a zero side into -1. Clearing an already cleared size therefore ends here without a
    // signal.
    if (qFuzzyCompare(size.width(), d->source_logical_size.width()) &&
        qFuzzyCompare(size.height(), d->source_logical_size.height()))
        return;
    {
        std::lock_guard lock(d->mutex);
        d->source_logical_size = size;
        // While session resizing is on, the size is only stored and the presentation is left
        // alone. Testing the width is enough, because both sides are positive or both are -1 here.
        if (!d->session_resize_enabled) {
            if (size.width() > 0)
                d->presentation.set_requested_logical_size(size.width(), size.height());
            else
                d->presentation.clear_requested_logical_size();
        }
    }
    update();
    Q_EMIT source_logical_size_changed();
}

void QVX_Remote_surface_item::bind_session(QObject* session)
{
    // An object of another type gives null here and is passed on as such, so the previous session
    // is released rather than kept.
    auto* typed = qobject_cast<QVX_Remote_surface_session*>(session);
    if (session && !typed)
        qz_warning() << "QVX_Remote_surface_item: bind_session received incompatible QObject "
                     << session->metaObject()->className();
    d->bind_typed_session(typed);
}

void QVX_Remote_surface_item_private::bind_typed_session(QVX_Remote_surface_session* new_session)
{
    if (new_session == session.data())
        return;
    // The old session is released before the new one is stored, so its cancel messages still go to
    // the old producer and its state is reset first.
    item.unbind_session();
    session = new_session;
    logical_request_sent = false;
    scale_sent = false;
    resize_sent = false;
    if (!new_session) {
        Q_EMIT item.session_changed();
        return;
    }
    using Session = QVX_Remote_surface_session;
    using Item = QVX_Remote_surface_item;
    // The item is the receiver or context of every connection, lambdas included. This runs them on
    // the item's thread and lets the single disconnect() in unbind_session() remove them all.
    QObject::connect(new_session, &Session::surface_created, &item, &Item::on_surface_created);
    QObject::connect(new_session, &Session::surface_destroyed, &item, &Item::on_surface_destroyed);
    QObject::connect(new_session, &Session::producer_process_id_changed, &item,
                     &Item::on_producer_process_id_changed);
    QObject::connect(new_session, &Session::cursor_changed, &item, &Item::on_cursor_changed);
    QObject::connect(new_session, &Session::connected_changed, &item, &Item::on_connected_changed);
    QObject::connect(new_session, &Session::touch_input_supported_changed, &item,
                     [this] { update_touch_input_acceptance(); });
    QObject::connect(new_session, &Session::file_drop_supported_changed, &item,
                     [this] { update_file_drop_acceptance(); });
    QObject::connect(new_session, &Session::render_scale_supported_changed, &item,
                     [this] { on_render_scale_supported_changed(); });
    update_touch_input_acceptance();
    item.setFlag(QQuickItem::ItemAcceptsDrops, new_session->file_drop_supported());
    QObject::connect(new_session, &Session::disconnected, &item, &Item::on_disconnected);
    QObject::connect(new_session, &Session::frame_ready, &item, &Item::on_frame_ready);
    QObject::connect(new_session, &QObject::destroyed, &item, &Item::on_session_destroyed);
    // A session may have created its surface before these connections existed, so its framebuffer
    // is picked up here instead of waiting for surface_created.
    if (new_session->connected() && !new_session->framebuffer_path().isEmpty()) {
        has_framebuffer_path = true;
        open_reader();
    }
    // Active is set even when the session is not connected yet or has no framebuffer.
    set_state(State::active);
    send_initial_state();
    update_foreground_ui_process_group();
    Q_EMIT item.session_changed();
    item.update();
}

void QVX_Remote_surface_item::unbind_session()
{
    QPointer<QVX_Remote_surface_session> session = d->session;
    if (!session)
        return;
    QPointer<QVX_Remote_surface_item> self(this);
    // Sent while the session is still bound, so the producer does not keep buttons pressed. The
    // call can delete the item or the session, hence the check after it.
    d->cancel_forwarded_mouse_buttons();
    if (!self || !session)
        return;
    if (d->cadence_sent) {
        // Cleared before the call, so that a nested unbind does not withdraw the cadence twice.
        d->cadence_sent = false;
        session->send_presentation_cadence(0);
        // A nested call may have bound another session; going on would reset the new one.
        if (!self || d->session != session)
            return;
    }
    disconnect(session, nullptr, this, nullptr);
    d->reset_session_state();
}

// Sends nothing to the session itself, because it also runs when the session has already been
// destroyed. The pointer is cleared first, so the steps below find no session to call.
void QVX_Remote_surface_item_private::reset_session_state()
{
    session = nullptr;
    cadence_sent = false;
    cadence_message_sent = false;
    item.setAcceptTouchEvents(false);
    item.setFlag(QQuickItem::ItemAcceptsDrops, false);
    hover_x = hover_y = -1;
    hover_message_current = false;
    forwarded_buttons = 0;
    touch_gesture_id = 0;
    session_visible = false;
    catch_up_pending = false;
    clear_foreground_ui_process_group();
    has_framebuffer_path = false;
    close_reader(false);
    clear_texture();
    logical_request_sent = false;
    scale_sent = false;
    render_scale_sent = false;
    resize_sent = false;
    {
        std::lock_guard lock(mutex);
        input_extent_width = input_extent_height = 0;
    }
    set_state(State::no_session);
    Q_EMIT item.session_changed();
    item.update();
}

void QVX_Remote_surface_item_private::set_state(State new_state)
{
    if (new_state != State::active) {
        // Cancelling can delete the item and this object with it. Without the check, the lock
        // below would touch freed memory.
        QPointer<QVX_Remote_surface_item> self(&item);
        cancel_forwarded_mouse_buttons();
        if (!self)
            return;
    }
    bool reason_changed = false;
    bool before = false;
    bool after = false;
    {
        std::lock_guard lock(mutex);
        if (new_state == state)
            return;
        // Readiness is taken before and after the change under one lock, so QML is notified only
        // when the change of state or reason really alters it.
        before = viewport_frame_ready_locked();
        // Entering or leaving the dead state changes what the reason means to QML.
        reason_changed = state == State::dead;
        state = new_state;
        // Only a dead item keeps a special reason. Going from dead with host_ended to active sets
        // the reason back to closed and emits disconnect_reason_changed after
        // surface_state_changed.
        if (new_state != State::dead && reason != Reason::closed) {
            reason = Reason::closed;
            reason_changed = true;
        }
        after = viewport_frame_ready_locked();
    }
    Q_EMIT item.surface_state_changed();
    if (before != after)
        notify_viewport_frame_ready_changed();
    // Emitted on each entry into dead even if the reason is the same, since is_host_ended depends
    // on the state too and has only this signal.
    if (new_state == State::dead || reason_changed)
        Q_EMIT item.disconnect_reason_changed();
}

void QVX_Remote_surface_item::on_surface_created()
{
    {
        // A new surface starts with fresh counts, so failures and the logged mismatch of the
        // previous one do not carry over.
        std::lock_guard lock(d->mutex);
        d->frame_ready_count = 0;
        d->reader_open_failures = 0;
        d->mismatch_logged = false;
    }
    if (!d->session)
        return;
    const QString path = d->session->framebuffer_path();
    // Must be set before the next call, which registers the producer only if this flag is true.
    d->has_framebuffer_path = d->session->connected() && !path.isEmpty();
    d->update_foreground_ui_process_group();
    if (!path.isEmpty())
        d->open_reader();
    d->send_initial_state();
    d->set_state(Surface_state::active);
    update();
}

// Drops the picture but leaves the state alone: the session is still bound and can create another
// surface.
void QVX_Remote_surface_item::on_surface_destroyed()
{
    d->clear_foreground_ui_process_group();
    d->has_framebuffer_path = false;
    d->close_reader(false);
    d->clear_texture();
    update();
}

void QVX_Remote_surface_item::on_connected_changed(bool connected)
{
    if (!d->session)
        return;
    // A reconnect takes the same steps as a new surface and brings a dead item back to active, but
    // keeps the frame and failure counts.
    if (connected) {
        const QString path = d->session->framebuffer_path();
        d->has_framebuffer_path = !path.isEmpty();
        d->update_foreground_ui_process_group();
        if (!path.isEmpty())
            d->open_reader();
        d->send_initial_state();
        d->set_state(Surface_state::active);
        update();
        return;
    }
    d->has_framebuffer_path = false;
    {
        std::lock_guard lock(d->mutex);
        d->input_extent_width = d->input_extent_height = 0;
    }
    d->render_scale_sent = false;
    d->clear_foreground_ui_process_group();
    d->close_reader(true);
    d->set_state(Surface_state::dead);
    update();
}

void QVX_Remote_surface_item::on_disconnected(QVX_Remote_surface_session::Disconnect_reason reason)
{
    d->clear_foreground_ui_process_group();
    d->has_framebuffer_path = false;
    d->close_reader(true);
    bool announce = false;
    {
        std::lock_guard lock(d->mutex);
        // set_state() stays silent when the item is already dead. If connected_changed(false) came
        // first, the item is dead with reason closed; a following host_ended must then be
        // announced here.
        announce = d->state == Surface_state::dead && d->reason != reason;
        d->reason = reason;
    }
    if (announce)
        Q_EMIT disconnect_reason_changed();
    // Comes after the reason is stored, so handlers of the state change already read the right
    // one.
    d->set_state(Surface_state::dead);
    update();
}

void QVX_Remote_surface_item::on_producer_process_id_changed(std::uint64_t)
{
    // The id is read again from the session rather than taken from the signal, so a signal
    // delivered late cannot register an outdated process.
    d->update_foreground_ui_process_group();
}

void QVX_Remote_surface_item::on_cursor_changed(int cursor_shape)
{
    // An index without a matching shape leaves the current cursor in place.
    if (const std::optional<Qt::CursorShape> shape = from_remote_cursor(cursor_shape))
        setCursor(*shape);
}

void QVX_Remote_surface_item::on_session_destroyed()
{
    // unbind_session() would not do: by the time destroyed() is emitted the QPointer is already
    // null, and it would return before resetting anything.
    d->reset_session_state();
}

void QVX_Remote_surface_item_private::update_foreground_ui_process_group()
{
    // The process counts only while the item is visible and has a framebuffer. If process 4200 is
    // registered and the item is hidden, the wanted id becomes 0, the group null, and 4200 is
    // removed below.
    const std::uint64_t wanted_process =
        session && has_framebuffer_path && item.isVisible() ? session->producer_process_id() : 0;
    QVX_Foreground_ui_process_group* wanted_group =
        item.window() && wanted_process != 0 ? QVX_Foreground_ui_process_group::for_window(item.window()) : nullptr;
    if (wanted_group == foreground_group.data() && wanted_process == registered_process_id)
        return;
    // The old pair is removed from the group it was added to, which may belong to another window
    // than the current one.
    clear_foreground_ui_process_group();
    if (wanted_group && wanted_process != 0) {
        wanted_group->add_process(wanted_process);
        foreground_group = wanted_group;
        registered_process_id = wanted_process;
    }
}

void QVX_Remote_surface_item_private::clear_foreground_ui_process_group()
{
    if (foreground_group && registered_process_id != 0)
        foreground_group->remove_process(registered_process_id);
    foreground_group = nullptr;
    registered_process_id = 0;
}

void QVX_Remote_surface_item_private::update_touch_input_acceptance()
{
    if (session && session->touch_input_supported()) {
        // Touch is refused while a forwarded mouse button is held, so the two kinds of input do
        // not overlap.
        item.setAcceptTouchEvents(forwarded_buttons == 0);
        return;
    }
    // Support can be withdrawn in the middle of a gesture, which is then cancelled before touch is
    // switched off.
    cancel_forwarded_touch();
    item.setAcceptTouchEvents(false);
}

void QVX_Remote_surface_item_private::update_file_drop_acceptance()
{
    item.setFlag(QQuickItem::ItemAcceptsDrops, session && session->file_drop_supported());
}

void QVX_Remote_surface_item_private::notify_viewport_frame_ready_changed()
{
    // The item's own thread emits directly; other threads post, so that QML handlers do not run on
    // them.
    if (QThread::currentThread() == item.thread()) {
        Q_EMIT item.viewport_frame_ready_changed();
        return;
    }
    QVX_Remote_surface_item* target = &item;
    const qt::Post_result result = qt::post(target, qt::ignore_exceptions,
                                            [target] { Q_EMIT target->viewport_frame_ready_changed(); });
    if (result != qt::Post_result::posted)
        qz_warning() << "QVX_Remote_surface_item: could not dispatch viewport_frame_ready_changed"
                     << " post_result=" << int(result);
}

void QVX_Remote_surface_item_private::notify_present_flags_changed()
{
    QVX_Remote_surface_item* target = &item;
    qt::post(target, qt::ignore_exceptions, [target] { Q_EMIT target->present_flags_changed(); });
}

// The caller passes the readiness it read before its own change. The lock is released before
// notifying, because handlers may read viewport_frame_ready().
void QVX_Remote_surface_item_private::notify_if_readiness_changed(bool before)
{
    bool after = false;
    {
        std::lock_guard lock(mutex);
        after = viewport_frame_ready_locked();
    }
    if (before != after)
        notify_viewport_frame_ready_changed();
}

void register_remote_surface_qml_types()
{
    // Makes repeated calls harmless, from several threads too: the type is registered once.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterType<QVX_Remote_surface_item>("QVX_Framework", 1, 0, "QVX_Remote_surface_item");
    });
}

}
