/*
 * Tracks the text inputs, and with include_controls also the controls, that hold focus in one
 * window, and takes that focus away once they stop being eligible. Focus changes reach
 * update_tracked_focus(), which keeps a record of the focused item and of the boundary around it
 * that counts as inside. Window and item signals lead to validate_tracked_focus() or
 * clear_tracked_focus(), and both end in clear_focus_items(), which cancels pointer grabs and
 * drops the focus. A record gets a new serial when focus returns to it, so a list of contexts
 * taken earlier no longer matches it.
 */
#include "qvx_qml_chrome/qvx_text_input_focus_controller.h"

#include "qvx_qml_chrome/qvx_text_input_focus_controller_private.h"

#include <QGuiApplication>
#include <QTimer>
#include <QtGui/private/qpointingdevice_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuickTemplates2/private/qquickcontrol_p.h>
#include <QtQuickTemplates2/private/qquickoverlay_p.h>
#include <QtQuickTemplates2/private/qquicktextarea_p_p.h>
#include <QtQuickTemplates2/private/qquicktextfield_p_p.h>

using namespace qvx_text_input_focus;

namespace {

void disconnect_all(QList<QMetaObject::Connection>& connections)
{
    for (const QMetaObject::Connection& connection : std::as_const(connections))
        QObject::disconnect(connection);
    connections.clear();
}

// A true clear_focus_on_outside_click makes any item count as a text input. A false value does not
// opt out: a TextField declaring it false still passes the type check, since it inherits
// QQuickTextInput.
bool is_text_input(const QQuickItem* item)
{
    const QVariant declared = item->property("clear_focus_on_outside_click");
    return (declared.isValid() && declared.toBool()) || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit");
}

bool is_control(const QQuickItem* item)
{
    return item->inherits("QQuickControl");
}

// Ends a press-and-hold that is still being timed, so it cannot fire after the focus has gone. The
// pointer is nulled after the delete because the handler would otherwise keep a dangling event.
void reset_press_and_hold(QQuickPressHandler& handler)
{
    handler.timer.stop();
    delete handler.delayedMousePressEvent;
    handler.delayedMousePressEvent = nullptr;
    handler.longPress = false;
}

}

QVX_Text_input_focus_controller::QVX_Text_input_focus_controller(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    // With interval 0 the timer fires once control is back in the event loop, so a press has been
    // delivered to its items before resolve_pending_pointer_presses() asks who took it.
    d->resolution_timer.setSingleShot(true);
    d->resolution_timer.setInterval(0);
    connect(&d->resolution_timer, &QTimer::timeout, this,
            &QVX_Text_input_focus_controller::resolve_pending_pointer_presses);
    // A filter on the application object sees the events of other windows too, so a press there
    // can count as outside.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

QVX_Text_input_focus_controller::~QVX_Text_input_focus_controller()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    disconnect_all(d->window_connections);
    QObject::disconnect(d->scope_connection);
    stop_tracking_focus();
}

QQuickWindow* QVX_Text_input_focus_controller::window() const
{
    return d->tracked_window;
}

QQuickItem* QVX_Text_input_focus_controller::scope() const
{
    return d->scope;
}

bool QVX_Text_input_focus_controller::include_controls() const
{
    return d->include_controls;
}

// Moves tracking to another window, or ends it on null. Old connections go first so that the
// previous window can no longer clear records, and those records are dropped without changing the
// focus there.
void QVX_Text_input_focus_controller::set_window(QQuickWindow* window)
{
    if (window == d->tracked_window)
        return;
    disconnect_all(d->window_connections);
    stop_tracking_focus();
    d->tracked_window = window;
    if (window) {
        // Qt 6.4 never makes popups windows of their own, so no other focus window belongs to this one.
        d->window_connections.append(
            connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus_window) {
                if (focus_window != d->tracked_window)
                    clear_tracked_focus(Qt::ActiveWindowFocusReason);
            }));
        d->window_connections.append(connect(window, &QQuickWindow::activeFocusItemChanged, this,
                                             &QVX_Text_input_focus_controller::update_tracked_focus));
        d->window_connections.append(connect(window, &QWindow::activeChanged, this, [this] {
            if (d->tracked_window && !d->tracked_window->isActive())
                clear_tracked_focus(Qt::ActiveWindowFocusReason);
        }));
        d->window_connections.append(connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                validate_tracked_focus();
            else
                clear_tracked_focus(Qt::OtherFocusReason);
        }));
        // A window without width shows nothing, so width 0 clears every record just as hiding
        // does. At a positive width the records are only checked one by one.
        d->window_connections.append(connect(window, &QWindow::widthChanged, this, [this] {
            if (d->tracked_window && d->tracked_window->geometry().width() <= 0)
                clear_tracked_focus(Qt::OtherFocusReason);
            else
                validate_tracked_focus();
        }));
        d->window_connections.append(connect(window, &QWindow::heightChanged, this, [this] {
            if (d->tracked_window && d->tracked_window->geometry().height() <= 0)
                clear_tracked_focus(Qt::OtherFocusReason);
            else
                validate_tracked_focus();
        }));
        // The window may already have an active focus item, for which no change signal would
        // arrive.
        update_tracked_focus();
    }
    Q_EMIT window_changed();
}

void QVX_Text_input_focus_controller::set_scope(QQuickItem* item)
{
    if (item == d->scope)
        return;
    QObject::disconnect(d->scope_connection);
    stop_tracking_focus();
    d->scope = item;
    if (item)
        d->scope_connection = connect(item, &QObject::destroyed, this, [this] {
            // A null scope admits every item, so the window is let go as well; otherwise tracking
            // would widen from the scope to the whole window.
            set_window(nullptr);
            Q_EMIT scope_changed();
        });
    update_tracked_focus();
    Q_EMIT scope_changed();
}

void QVX_Text_input_focus_controller::set_include_controls(bool value)
{
    if (value == d->include_controls)
        return;
    // Boundaries depend on this flag. The records are dropped before it changes, and the current
    // focus is then looked up again under the new value.
    stop_tracking_focus();
    d->include_controls = value;
    update_tracked_focus();
    Q_EMIT include_controls_changed();
}

// Climbs the parent chain, but leaves a popup through the popup's own parent item. The visual
// parent of an open popup is the overlay, so a plain climb would miss the scope in which the popup
// was declared. A null item is outside any scope that is set.
bool QVX_Text_input_focus_controller::is_within_scope(QQuickItem* item) const
{
    if (!d->scope)
        return true;
    for (QQuickItem* current = item; current;) {
        if (current == d->scope)
            return true;
        QQuickPopup* popup = popup_of_item(current);
        current = popup ? popup->parentItem() : current->parentItem();
    }
    return false;
}

// The window must be visible with a positive size, and the editor must still lie in that window
// and in the scope. The size test covers each ancestor too: a 200 by 30 editor inside an item of
// width 0 is not eligible, even if that item does not clip.
bool QVX_Text_input_focus_controller::tracked_focus_is_eligible(const Editor_record& record) const
{
    QQuickWindow* window = d->tracked_window;
    if (!window || !record.editor || !record.boundary || !window->isVisible())
        return false;
    if (window->geometry().width() <= 0 || window->geometry().height() <= 0)
        return false;
    if (record.editor->window() != window || !is_within_scope(record.editor))
        return false;
    for (QQuickItem* item = record.editor; item; item = item->parentItem())
        if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return false;
    return true;
}

// Returns the outermost item that counts as part of the input holding the given item, or null if
// there is none. Without include_controls the nearest text input wins at once. With it, the
// nearest text input or control is taken first, and the climb goes on to find a control wrapped
// around it or a popup that belongs to another control. The climb ends at the scope or at the
// window's contentItem.
QQuickItem* QVX_Text_input_focus_controller::find_text_input_boundary(QQuickItem* item) const
{
    if (d->scope && (!item || !is_within_scope(item)))
        return nullptr;
    // Read by property name, so an ApplicationWindow gives its own content area rather than the
    // root item of the window.
    QQuickItem* content_item =
        d->tracked_window ? d->tracked_window->property("contentItem").value<QQuickItem*>() : nullptr;
    QQuickItem* boundary = nullptr;
    bool text_input_found = false;
    for (QQuickItem* current = item; current; current = current->parentItem()) {
        if (d->include_controls) {
            if (QQuickPopup* popup = popup_of_item(current)) {
                // A text input inside a popup stands for itself, so it does not merge with the
                // control that opened the popup.
                if (text_input_found)
                    return boundary;
                QQuickItem* owner = nullptr;
                if (qobject_cast<QQuickMenu*>(popup))
                    owner = popup->parentItem();
                else
                    owner = combo_box_owning(popup);
                if (!owner)
                    return boundary;
                // A menu or combo box popup counts as part of its owner: a press on an entry in a
                // combo box list resolves to the combo box. If the owner has no boundary, what was
                // found inside the popup stands.
                QQuickItem* owner_boundary = find_text_input_boundary(owner);
                return owner_boundary ? owner_boundary : boundary;
            }
        }
        if (!boundary) {
            if (is_text_input(current)) {
                boundary = current;
                text_input_found = true;
            } else if (d->include_controls && is_control(current)) {
                boundary = current;
                text_input_found = false;
            } else {
                if (current == d->scope || current == content_item)
                    return boundary;
                continue;
            }
        } else if (d->include_controls && current->isFocusScope() && is_control(current) &&
                   current->property("contentItem").value<QQuickItem*>() == boundary) {
            // A control that is a focus scope and has the boundary as its contentItem takes over
            // as the boundary. For an editable combo box the climb starts at the inner text field
            // and ends with the whole box, so its arrow counts as inside.
            boundary = current;
        }
        if (!d->include_controls)
            return boundary;
        if (current == d->scope || current == content_item)
            return boundary;
    }
    return boundary;
}

// Forgets everything tracked but leaves the focus where it is; clear_tracked_focus() is the
// variant that removes it.
void QVX_Text_input_focus_controller::stop_tracking_focus()
{
    for (Editor_record& record : d->editor_records)
        disconnect_all(record.connections);
    d->editor_records.clear();
    d->tracked_focus_item = nullptr;
    d->resolution_timer.stop();
    d->pending_presses.clear();
}

QList<QVX_Text_input_focus_controller::Editor_context>
QVX_Text_input_focus_controller::contexts_of_all_records() const
{
    QList<Editor_context> contexts;
    for (const Editor_record& record : d->editor_records)
        contexts.append({record.editor, record.serial});
    return contexts;
}

void QVX_Text_input_focus_controller::clear_tracked_focus(Qt::FocusReason reason)
{
    if (reason == Qt::MouseFocusReason)
        d->outside_press_seen = true;
    // The contexts are copied because clear_focus_items() erases records while it walks them.
    const QList<Editor_context> contexts = contexts_of_all_records();
    d->resolution_timer.stop();
    d->pending_presses.clear();
    clear_focus_items(contexts, reason);
}

// Brings the records in line with the window's active focus item. Records of other editors stay
// while these still hold focus within their focus scope, so several can exist at once although
// only one is the tracked focus item.
void QVX_Text_input_focus_controller::update_tracked_focus()
{
    prune_destroyed_records();
    QQuickItem* focus = d->tracked_window ? d->tracked_window->activeFocusItem() : nullptr;
    QQuickItem* boundary = find_text_input_boundary(focus);
    // When focus sits in a popup that belongs to an outer control, that control is recorded
    // instead of the popup's content, which may vanish when the popup closes.
    if (d->include_controls && boundary && focus && focus != boundary) {
        for (QQuickItem* item = focus; item && item != boundary; item = item->parentItem())
            if (popup_of_item(item)) {
                focus = boundary;
                break;
            }
    }
    if (!boundary) {
        d->tracked_focus_item = nullptr;
    } else {
        QQuickItem* previous = d->tracked_focus_item;
        d->tracked_focus_item = focus;
        auto record = std::find_if(d->editor_records.begin(), d->editor_records.end(),
                                   [focus](const Editor_record& r) { return r.editor == focus; });
        if (record != d->editor_records.end()) {
            // Focus that comes back gets a new serial. If a press was scheduled with serial 3 and
            // the editor has since regained focus as serial 5, resolving that press leaves it
            // alone.
            if (focus != previous)
                record->serial = ++d->next_serial;
        } else {
            d->editor_records.append({focus, boundary, ++d->next_serial, {}});
            rebuild_eligibility_connections(d->editor_records.last());
        }
    }
    validate_tracked_focus();
}

void QVX_Text_input_focus_controller::validate_tracked_focus()
{
    prune_destroyed_records();
    QList<Editor_context> contexts;
    for (const Editor_record& record : d->editor_records)
        if (!tracked_focus_is_eligible(record))
            contexts.append({record.editor, record.serial});
    // Clearing waits until the loop is done, since it erases from the list being iterated.
    clear_focus_items(contexts, Qt::OtherFocusReason);
}

// Qt 6.4's popups remember no item to give focus back to: closing one refocuses the window's content
// item, which reaches only an editor that still holds its scoped focus. So an editor without focus is done.
void QVX_Text_input_focus_controller::prune_destroyed_records()
{
    for (auto record = d->editor_records.begin(); record != d->editor_records.end();) {
        if (!record->editor || !record->boundary || !record->editor->hasFocus()) {
            // The connections are held on ancestors as well, and those can outlive the editor, so
            // erasing the record alone would leave them active.
            disconnect_all(record->connections);
            record = d->editor_records.erase(record);
        } else {
            ++record;
        }
    }
}

// Watches the editor and all its ancestors, as a change in one of them can end eligibility. Each
// item gets five connections, so an editor with two ancestors has fifteen. Old ones are removed
// first, or repeated calls would pile them up.
void QVX_Text_input_focus_controller::rebuild_eligibility_connections(Editor_record& record)
{
    disconnect_all(record.connections);
    for (QQuickItem* item = record.editor; item; item = item->parentItem()) {
        for (auto signal :
             {&QQuickItem::visibleChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged})
            record.connections.append(
                connect(item, signal, this, &QVX_Text_input_focus_controller::validate_tracked_focus));
        record.connections.append(connect(item, &QQuickItem::windowChanged, this,
                                          &QVX_Text_input_focus_controller::validate_tracked_focus));
        // A new parent means a different ancestor chain, so the watched items are collected afresh
        // before eligibility is checked.
        record.connections.append(connect(item, &QQuickItem::parentChanged, this, [this] {
            rebuild_all_eligibility_connections();
            validate_tracked_focus();
        }));
    }
}

void QVX_Text_input_focus_controller::rebuild_all_eligibility_connections()
{
    prune_destroyed_records();
    for (Editor_record& record : d->editor_records)
        rebuild_eligibility_connections(record);
}

// Takes focus from the editors named by the contexts. A context whose serial has no record is
// skipped, so a duplicate or outdated entry does no harm.
void QVX_Text_input_focus_controller::clear_focus_items(const QList<Editor_context>& contexts,
                                                        Qt::FocusReason reason)
{
    for (const Editor_context& context : contexts) {
        auto record = std::find_if(d->editor_records.begin(), d->editor_records.end(),
                                   [&context](const Editor_record& r) { return r.serial == context.serial; });
        if (!context.editor || record == d->editor_records.end())
            continue;
        // Copied out before the record is erased. The record goes before setFocus(), because that
        // call can emit activeFocusItemChanged and re-enter update_tracked_focus(), which changes
        // the same list.
        QPointer<QQuickItem> editor = context.editor;
        QPointer<QQuickItem> boundary = record->boundary;
        disconnect_all(record->connections);
        d->editor_records.erase(record);
        if (d->tracked_focus_item == editor)
            d->tracked_focus_item = nullptr;
        if (boundary != editor)
            cancel_editor_pointer_gestures(editor);
        cancel_editor_pointer_gestures(boundary);
        // True while a record that is not being cleared shares the editor or the boundary. If two
        // editors share one boundary and only the first is named, the first loses its record, but
        // no focus is taken away.
        auto still_in_use = [&] {
            for (const Editor_record& remaining : std::as_const(d->editor_records)) {
                const bool named =
                    std::any_of(contexts.begin(), contexts.end(),
                                [&](const Editor_context& c) { return c.serial == remaining.serial; });
                if (!named && (remaining.editor == editor || remaining.boundary == boundary))
                    return true;
            }
            return false;
        };
        if (!editor || still_in_use())
            continue;
        if (boundary && boundary != editor)
            boundary->setFocus(false, reason);
        // Checked again because handlers run by the boundary's focus change may have destroyed the
        // editor or recorded it anew.
        if (editor && !still_in_use())
            editor->setFocus(false, reason);
    }
    prune_destroyed_records();
}

// Withdraws the item and its descendants from pointer gestures in progress, so that a drag or long
// press does not go on in an input that is losing focus. A null item is ignored.
void QVX_Text_input_focus_controller::cancel_editor_pointer_gestures(QQuickItem* item)
{
    if (!item)
        return;
    QList<QPair<QPointer<const QPointingDevice>, QPointer<QObject>>> grabbers;
    for (const QInputDevice* input_device : QInputDevice::devices()) {
        const auto* device = qobject_cast<const QPointingDevice*>(input_device);
        if (!device)
            continue;
        const auto* device_private = QPointingDevicePrivate::get(device);
        for (auto entry = device_private->activePoints.cbegin(); entry != device_private->activePoints.cend();
             ++entry) {
            const auto& point = entry.value();
            QList<QPointer<QObject>> point_grabbers = point.passiveGrabbers;
            point_grabbers.prepend(point.exclusiveGrabber);
            for (const QPointer<QObject>& grabber : point_grabbers) {
                if (!grabber || !is_descendant_or_self(item_of_grabber(grabber), item))
                    continue;
                const QPair<QPointer<const QPointingDevice>, QPointer<QObject>> pair(device, grabber);
                // A grabber holding two touch points of one device is listed once, since
                // removeGrabber() works on the whole device. Collecting first also keeps the
                // removal from changing the points being iterated.
                if (!grabbers.contains(pair))
                    grabbers.append(pair);
            }
        }
    }
    if (auto* text_field = qobject_cast<QQuickTextField*>(item))
        reset_press_and_hold(QQuickTextFieldPrivate::get(text_field)->pressHandler);
    else if (auto* text_area = qobject_cast<QQuickTextArea*>(item))
        reset_press_and_hold(QQuickTextAreaPrivate::get(text_area)->pressHandler);
    for (const auto& [device, grabber] : grabbers)
        if (device && grabber)
            QPointingDevicePrivate::get(const_cast<QPointingDevice*>(device.data()))
                ->removeGrabber(grabber, true);
}
