/*
 * Translates the Qt Quick item's keyboard, input method, mouse, wheel and drag events into events
 * for the hidden widgets. Keys and composition follow focus_target, while mouse events go to the
 * widget under the pointer or to the one that took the press. Each event is rebuilt or cloned for
 * its receiver, with positions mapped to that widget, and where the scene needs the answer the
 * accepted state is copied back. Key presses, clicks, drops and commits aimed at the editor are
 * wrapped in as_user_input so an edit handler can intercept them.
 */
#include "quillpane/quillpane_item_impl.h"

#include <QLineEdit>

namespace {

// Decides which keys the editor claims ahead of application shortcuts: navigation and editing
// keys, the standard clipboard and undo sequences, and plain printable text. Shift is not among
// the excluded modifiers, so Shift+A counts as typing, while Ctrl+F does not and stays available
// to a shortcut.
bool is_editing_key(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Insert:
        return true;
    default:
        break;
    }
    for (auto key : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy,
                     QKeySequence::Paste, QKeySequence::SelectAll})
        if (event.matches(key))
            return true;
    const auto commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !(event.modifiers() & commands) && !event.text().isEmpty() && event.text().at(0).isPrint();
}

} // namespace

bool Quillpane_item::event(QEvent* event)
{
    // Qt asks with ShortcutOverride before it triggers a shortcut. Accepting makes the key arrive
    // as an ordinary key press instead, so without this an application shortcut on Delete or
    // Ctrl+C would take the key from the editor.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While a find panel widget has the keys, every key is claimed, not just the editing ones.
        const bool in_find = impl_->focus_target != impl_->editor;
        if (is_editing_key(*key) || in_find || (key->key() == Qt::Key_Escape && findPanelVisible())) {
            event->accept();
            return true;
        }
    }
    return QQuickItem::event(event);
}

void Quillpane_item::keyPressEvent(QKeyEvent* event)
{
    auto& d = *impl_;
    QWidget* target = d.focus_target ? d.focus_target.data() : d.editor;
    if (target != d.editor) {
        // The panel gets the first say on its own keys, and only what it declines reaches the
        // focused widget. The event is accepted either way, so no key typed in the panel leaks to
        // the editor or a parent item.
        if (!d.find_panel->handle_key(event, target)) {
            std::unique_ptr<QEvent> copy(event->clone());
            d.forward(target, copy.get());
        }
        event->accept();
        return;
    }
    const bool empty_selection = send(SCI_GETSELECTIONEMPTY) != 0;
    // With line_copy on and nothing selected, copy and cut act on the whole caret line. This has
    // to come before the general forwarding, which would hand the key to the editor's normal
    // binding. A copy changes no text, so it produces no transaction.
    if (d.line_copy && empty_selection &&
        (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
        const unsigned int message = event->matches(QKeySequence::Copy) ? SCI_COPYALLOWLINE : SCI_LINECUT;
        d.as_user_input([&] { send(message); });
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        showFind();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::FindNext) || event->matches(QKeySequence::FindPrevious)) {
        d.find(event->matches(QKeySequence::FindNext));
        event->accept();
        return;
    }
    // Escape closes the panel only while it is visible; otherwise it falls through to the editor.
    if (event->key() == Qt::Key_Escape && findPanelVisible()) {
        hideFindPanel();
        event->accept();
        return;
    }
    std::unique_ptr<QEvent> copy(event->clone());
    d.as_user_input([&] { d.forward(d.editor, copy.get()); });
    // The clone has its own accepted flag. Copying it back lets a key the editor ignored travel on
    // to the parent item.
    event->setAccepted(copy->isAccepted());
}

void Quillpane_item::keyReleaseEvent(QKeyEvent* event)
{
    std::unique_ptr<QEvent> copy(event->clone());
    impl_->forward(impl_->focus_target, copy.get());
    event->accept();
}

void Quillpane_item::focusInEvent(QFocusEvent* event)
{
    QFocusEvent in(QEvent::FocusIn, event->reason());
    impl_->forward(impl_->focus_target, &in);
    QQuickItem::focusInEvent(event);
}

void Quillpane_item::focusOutEvent(QFocusEvent* event)
{
    QFocusEvent out(QEvent::FocusOut, event->reason());
    impl_->forward(impl_->focus_target, &out);
    QQuickItem::focusOutEvent(event);
}

void Quillpane_item::inputMethodEvent(QInputMethodEvent* event)
{
    auto& d = *impl_;
    event->accept();
    if (d.focus_target != d.editor) {
        std::unique_ptr<QEvent> copy(event->clone());
        d.forward(d.focus_target, copy.get());
        return;
    }
    // A replacement length with an empty commit string deletes text, so it counts as an edit too.
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (!d.edit_handler || !commits) {
        std::unique_ptr<QEvent> copy(event->clone());
        d.forward(d.editor, copy.get());
        // Remembers whether a pre-edit is on display, so that a handler installed in the middle of
        // a composition still finds it to drop.
        d.composing = !event->preeditString().isEmpty();
        return;
    }
    // With an edit handler only the committed text is an edit: the pre-edit is dropped first,
    // so the transaction refers to the text the handler knows.
    if (d.composing) {
        // An event with neither pre-edit nor commit string removes the displayed composition.
        QInputMethodEvent drop;
        d.forward(d.editor, &drop);
        d.composing = false;
    }
    // The commit travels without the new pre-edit, so the recorder sees the final text alone. For
    // an event that commits "ka" and goes on composing "n", the transaction holds "ka" and the "n"
    // is shown afterwards.
    QInputMethodEvent commit;
    commit.setCommitString(event->commitString(), event->replacementStart(), event->replacementLength());
    d.as_user_input([&] { d.forward(d.editor, &commit); });
    // The next pre-edit is shown outside as_user_input and after the handler has answered, so it
    // is never recorded or reverted as an edit.
    if (!event->preeditString().isEmpty()) {
        QInputMethodEvent pre_edit(event->preeditString(), event->attributes());
        d.forward(d.editor, &pre_edit);
        d.composing = true;
    }
}

QVariant Quillpane_item::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const auto& d = *impl_;
    QWidget* target = d.focus_target ? d.focus_target.data() : d.editor;
    // Answered here without asking the widget, so input methods stay enabled whichever widget has
    // the focus.
    if (query == Qt::ImEnabled)
        return true;
    QVariant answer = target->inputMethodQuery(query);
    // The widget answers in its own coordinates, but the input method needs the item's, which
    // match the container's. A cursor rectangle at (5, 2) in a field placed at (200, 10) becomes
    // (205, 12); without the shift, candidate windows would open in the wrong place.
    const QPoint offset = target->mapTo(d.container.get(), QPoint());
    if (answer.typeId() == QMetaType::QRect)
        return answer.toRect().translated(offset);
    if (answer.typeId() == QMetaType::QRectF)
        return answer.toRectF().translated(offset);
    return answer;
}

void Quillpane_item::mousePressEvent(QMouseEvent* event)
{
    auto& d = *impl_;
    forceActiveFocus(Qt::MouseFocusReason);
    QWidget* target = d.widget_at(event->position());
    // Remembered so that moves and the release go to the widget that got the press, even when the
    // pointer leaves it during a drag.
    d.press_target = target;
    const bool in_panel = d.find_panel->isAncestorOf(target);
    // A click outside the panel's widgets gives the keys to the editor, and a click in a line edit
    // gives them to that field. Other panel widgets, such as buttons, leave the focus where it
    // was.
    if (!in_panel)
        d.set_focus_target(d.editor);
    else if (qobject_cast<QLineEdit*>(target))
        d.set_focus_target(target);
    d.as_user_input([&] { d.forward_mouse(event, target); });
    // The menu opens after the press has been forwarded, so the editor has already reacted to the
    // click.
    if (event->button() == Qt::RightButton && !in_panel)
        d.open_context_menu(event->position());
}

void Quillpane_item::mouseMoveEvent(QMouseEvent* event)
{
    auto& d = *impl_;
    QWidget* target = d.press_target ? d.press_target.data() : d.widget_at(event->position());
    d.forward_mouse(event, target);
    if (!d.margin_cursor)
        setCursor(target->cursor());
}

void Quillpane_item::mouseReleaseEvent(QMouseEvent* event)
{
    auto& d = *impl_;
    QWidget* target = d.press_target ? d.press_target.data() : d.widget_at(event->position());
    // A release can finish an operation that edits text, so it goes through as_user_input like the
    // press.
    d.as_user_input([&] { d.forward_mouse(event, target); });
    d.press_target = nullptr;
}

void Quillpane_item::mouseDoubleClickEvent(QMouseEvent* event)
{
    auto& d = *impl_;
    QWidget* target = d.widget_at(event->position());
    // Set here as well, so the moves and the release that follow a double click stay with this
    // widget.
    d.press_target = target;
    d.as_user_input([&] { d.forward_mouse(event, target); });
}

void Quillpane_item::hoverMoveEvent(QHoverEvent* event)
{
    auto& d = *impl_;
    QWidget* target = d.widget_at(event->position());
    // Moves without a pressed button reach the item as hover events, which the widgets would not
    // treat as mouse moves. An equivalent move with no buttons is built for them, so their cursor
    // and hover reactions keep working.
    QMouseEvent move(QEvent::MouseMove, d.map_to(target, event->position()), event->scenePosition(),
                     event->globalPosition(), Qt::NoButton, Qt::NoButton, event->modifiers(),
                     event->pointingDevice());
    d.forward(target, &move);
    if (!d.margin_cursor)
        setCursor(target->cursor());
    QQuickItem::hoverMoveEvent(event);
}

void Quillpane_item::wheelEvent(QWheelEvent* event)
{
    auto& d = *impl_;
    QWidget* viewport = d.editor->viewport();
    // The wheel goes to the editor's viewport wherever the pointer is, also above the find panel.
    QWheelEvent copy(d.map_to(viewport, event->position()), event->globalPosition(), event->pixelDelta(),
                     event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                     event->inverted(), event->source(), event->pointingDevice());
    d.forward(viewport, &copy);
    event->accept();
}

void Quillpane_item::dragEnterEvent(QDragEnterEvent* event)
{
    auto& d = *impl_;
    QWidget* viewport = d.editor->viewport();
    QDragEnterEvent copy(d.map_to(viewport, event->position()).toPoint(), event->possibleActions(),
                         event->mimeData(), event->buttons(), event->modifiers());
    d.forward(viewport, &copy);
    // The drag source reads the answer from the original event, so both the chosen action and the
    // acceptance must be carried back from the copy.
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
}

void Quillpane_item::dragMoveEvent(QDragMoveEvent* event)
{
    auto& d = *impl_;
    QWidget* viewport = d.editor->viewport();
    QDragMoveEvent copy(d.map_to(viewport, event->position()).toPoint(), event->possibleActions(),
                        event->mimeData(), event->buttons(), event->modifiers());
    d.forward(viewport, &copy);
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
}

void Quillpane_item::dragLeaveEvent(QDragLeaveEvent* event)
{
    QDragLeaveEvent copy;
    impl_->forward(impl_->editor->viewport(), &copy);
    event->accept();
}

void Quillpane_item::dropEvent(QDropEvent* event)
{
    auto& d = *impl_;
    QWidget* viewport = d.editor->viewport();
    QDropEvent copy(d.map_to(viewport, event->position()), event->possibleActions(), event->mimeData(),
                    event->buttons(), event->modifiers());
    // Dropped text is an edit, so with a handler it is reverted and offered as a transaction like
    // typed text.
    d.as_user_input([&] { d.forward(viewport, &copy); });
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
}
