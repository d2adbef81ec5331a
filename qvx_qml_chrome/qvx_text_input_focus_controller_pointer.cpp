// The pointer side of the focus controller: a press outside the focused text input takes its focus away,
// a press inside it (or inside a popup belonging to it) keeps it.
#include "qvx_qml_chrome/qvx_text_input_focus_controller.h"

#include "qvx_qml_chrome/qvx_text_input_focus_controller_private.h"

#include <QPointerEvent>
#include <QtGui/private/qpointingdevice_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuickTemplates2/private/qquickoverlay_p.h>
#include <QtQuickTemplates2/private/qquickpopup_p.h>

using namespace qvx_text_input_focus;

// Sees a press twice: first when it is sent to a window, where a possible boundary is looked up,
// then when the window hands it to items, where those items are noted as targets. The case with an
// item therefore comes first in each pointer branch.
bool QVX_Text_input_focus_controller::eventFilter(QObject* watched, QEvent* event)
{
    auto* item = qobject_cast<QQuickItem*>(watched);
    const bool to_tracked_window = watched && watched == d->tracked_window;
    switch (event->type()) {
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        if (to_tracked_window)
            clear_tracked_focus(Qt::ActiveWindowFocusReason);
        break;
    case QEvent::ApplicationDeactivate:
        clear_tracked_focus(Qt::ActiveWindowFocusReason);
        break;
    case QEvent::Hide:
        if (to_tracked_window)
            clear_tracked_focus(Qt::OtherFocusReason);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TabletPress: {
        if (item) {
            observe_pointer_target(item);
            break;
        }
        auto* pointer_event = static_cast<QPointerEvent*>(event);
        if (pointer_event->pointCount() < 1)
            break;
        // A new press starts a new judgement, so what is left of an earlier one is thrown away.
        d->outside_press_seen = false;
        d->pending_presses.clear();
        const QEventPoint& point = pointer_event->point(0);
        if (QQuickItem* boundary = begin_pointer_press(watched, point.globalPosition()))
            schedule_pointer_resolution(pointer_event->pointingDevice(), point.id(), boundary);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        if (item) {
            observe_pointer_target(item);
            break;
        }
        auto* touch_event = static_cast<QPointerEvent*>(event);
        const QList<QEventPoint>& points = touch_event->points();
        auto in_state = [](QEventPoint::State state) {
            return [state](const QEventPoint& point) { return point.state() == state; };
        };
        // A finger added to a running touch arrives as a TouchUpdate with a Pressed point. The
        // reset happens once per event, before the loop, so two fingers landing together are
        // judged together.
        if (std::any_of(points.begin(), points.end(), in_state(QEventPoint::Pressed))) {
            d->outside_press_seen = false;
            d->pending_presses.clear();
        }
        for (const QEventPoint& point : points) {
            if (point.state() != QEventPoint::Pressed)
                continue;
            if (QQuickItem* boundary = begin_pointer_press(watched, point.globalPosition()))
                schedule_pointer_resolution(touch_event->pointingDevice(), point.id(), boundary);
        }
        // The filter runs before the release is delivered, so the grabbers of the press can still
        // be read here.
        if (std::any_of(points.begin(), points.end(), in_state(QEventPoint::Released)))
            resolve_now();
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease:
    case QEvent::TouchEnd:
        // A quick click can be released before the timer fires. Resolving now settles the focus
        // before items react to the release.
        if (!item)
            resolve_now();
        break;
    case QEvent::NonClientAreaMouseButtonPress:
        // A press on a window frame is outside every input, whichever window it belongs to.
        clear_tracked_focus(Qt::MouseFocusReason);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QVX_Text_input_focus_controller::resolve_now()
{
    if (d->pending_presses.isEmpty())
        return;
    // Stopped so that the same presses are not resolved a second time from the event loop.
    d->resolution_timer.stop();
    resolve_pending_pointer_presses();
}

void QVX_Text_input_focus_controller::observe_pointer_target(QQuickItem* item)
{
    if (!item)
        return;
    // Items are added to every pending press, as the event is not matched to a point here.
    // pointer_press_editor_boundary() uses this list only if the device no longer knows the point.
    for (Pending_pointer_press& press : d->pending_presses)
        press.targets.append(item);
}

void QVX_Text_input_focus_controller::schedule_pointer_resolution(const QPointingDevice* device, int point_id,
                                                                  QQuickItem* boundary)
{
    if (!device || !boundary)
        return;
    // Stores the records as they are at the time of the press. An editor that gains focus from
    // this very press is not in the list, so resolving cannot take its focus away. Starting the
    // timer again for a second point leaves a single resolution for all of them.
    d->pending_presses.append({device, point_id, boundary, {}, contexts_of_all_records()});
    d->resolution_timer.start();
}

// Makes the first, geometric decision, before any item has seen the press. A press on another
// window or beside every boundary clears the focus right away; a hit is only a candidate, since an
// item on top may still take the press.
QQuickItem* QVX_Text_input_focus_controller::begin_pointer_press(QObject* receiver, QPointF global_position)
{
    if (d->editor_records.isEmpty())
        return nullptr;
    validate_tracked_focus();
    if (d->editor_records.isEmpty())
        return nullptr;
    // Popups are tested first because they are drawn above the content. A press on a popup that
    // belongs to a boundary counts as inside, even where it lies far from the editor.
    if (QQuickItem* popup_item = pressed_popup_item(receiver, global_position)) {
        for (const Editor_record& record : std::as_const(d->editor_records))
            if (is_descendant_or_self(popup_item, record.boundary))
                return record.boundary;
    }
    if (receiver && receiver == d->tracked_window) {
        QQuickItem* boundary =
            editor_boundary_at_scene_position(d->tracked_window->mapFromGlobal(global_position));
        if (!boundary)
            clear_tracked_focus(Qt::MouseFocusReason);
        return boundary;
    }
    clear_tracked_focus(Qt::MouseFocusReason);
    return nullptr;
}

// Popups are never windows of their own in Qt 6.4: only the tracked window's overlay holds them.
QQuickItem* QVX_Text_input_focus_controller::pressed_popup_item(QObject* receiver,
                                                                QPointF global_position) const
{
    QQuickWindow* window = d->tracked_window;
    if (!window || receiver != window)
        return nullptr;
    QQuickOverlay* overlay = QQuickOverlay::overlay(window);
    if (!overlay)
        return nullptr;
    const QPointF scene_position = window->mapFromGlobal(global_position);
    const QList<QQuickItem*> children = QQuickItemPrivate::get(overlay)->paintOrderChildItems();
    // Walks from the topmost child down, and the first visible one under the point decides. If
    // that child is not a popup's own item, the result is null even when a popup lies beneath it.
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (!(*child)->isVisible() || !(*child)->contains((*child)->mapFromScene(scene_position)))
            continue;
        auto* popup = qobject_cast<QQuickPopup*>((*child)->parent());
        return popup && popup->popupItem() == *child ? *child : nullptr;
    }
    return nullptr;
}

QQuickItem* QVX_Text_input_focus_controller::editor_boundary_at_scene_position(QPointF scene_position) const
{
    // Clipping ancestors must contain the point too. If a clipping view has scrolled the lower
    // half of an editor out of sight, a press at that half's position does not count as inside.
    auto takes_point = [scene_position](QQuickItem* boundary) {
        if (!boundary || !boundary->contains(boundary->mapFromScene(scene_position)))
            return false;
        for (QQuickItem* ancestor = boundary->parentItem(); ancestor; ancestor = ancestor->parentItem())
            if (ancestor->clip() && !ancestor->contains(ancestor->mapFromScene(scene_position)))
                return false;
        return true;
    };
    // The editor with active focus has priority where boundaries overlap; the others follow in the
    // order they were recorded.
    for (const Editor_record& record : std::as_const(d->editor_records))
        if (record.editor == d->tracked_focus_item && takes_point(record.boundary))
            return record.boundary;
    for (const Editor_record& record : std::as_const(d->editor_records))
        if (takes_point(record.boundary))
            return record.boundary;
    return nullptr;
}

// Finds which boundary really received the press. As long as the device knows the point, its
// exclusive grabber decides; after that, the items seen by the filter do. Null means the press
// went to something outside the recorded boundaries.
QQuickItem*
QVX_Text_input_focus_controller::pointer_press_editor_boundary(const Pending_pointer_press& press) const
{
    QList<QObject*> targets;
    const QPointingDevicePrivate::EventPointData* point =
        press.device ? QPointingDevicePrivate::get(press.device)->queryPointById(press.point_id) : nullptr;
    if (point) {
        if (point->exclusiveGrabber)
            targets.append(point->exclusiveGrabber);
    } else {
        for (const QPointer<QObject>& target : press.targets)
            if (target)
                targets.append(target);
    }
    // Nobody is known to have taken the press, so the geometric result from begin_pointer_press()
    // stands.
    if (targets.isEmpty())
        return press.boundary;
    QQuickItem* result = nullptr;
    for (int index = 0; index < targets.size(); ++index) {
        QQuickItem* item = item_of_grabber(targets[index]);
        QQuickItem* boundary = nullptr;
        // Picks the innermost boundary around the target: with one recorded boundary nested in
        // another, a target in the inner one resolves to the inner one.
        for (const Editor_record& record : std::as_const(d->editor_records))
            if (item && is_descendant_or_self(item, record.boundary) &&
                (!boundary || is_descendant_or_self(record.boundary, boundary)))
                boundary = record.boundary;
        // All targets must agree. One target outside, or two in different boundaries, makes the
        // press count as outside.
        if (!boundary || (index > 0 && boundary != result))
            return nullptr;
        result = boundary;
    }
    return result;
}

// Settles all pending presses together. They count as inside only if each resolves to the same
// boundary and no outside press was seen. Two fingers on two different editors are ambiguous, so
// both editors lose their focus.
void QVX_Text_input_focus_controller::resolve_pending_pointer_presses()
{
    // The list is emptied first, so handlers that run while focus is cleared find no presses left
    // to resolve again.
    const QList<Pending_pointer_press> presses = std::exchange(d->pending_presses, {});
    bool ambiguous = d->outside_press_seen;
    QQuickItem* last_boundary = nullptr;
    for (int index = 0; index < presses.size(); ++index) {
        QQuickItem* boundary = pointer_press_editor_boundary(presses[index]);
        if (!boundary || (index > 0 && boundary != last_boundary))
            ambiguous = true;
        last_boundary = boundary;
    }
    QList<Editor_context> collected;
    for (const Pending_pointer_press& press : presses) {
        for (const Editor_context& context : press.contexts) {
            if (!context.editor)
                continue;
            // Keeps the editor whose boundary holds the press. With editors 1 and 2 recorded and a
            // press that resolves to 2, only editor 1 is collected.
            if (!ambiguous && is_descendant_or_self(last_boundary, find_text_input_boundary(context.editor)))
                continue;
            collected.append(context);
        }
    }
    d->outside_press_seen = false;
    // With two presses the same context may be collected twice; its record is gone after the
    // first, so the second is skipped.
    clear_focus_items(collected, Qt::MouseFocusReason);
}
