/*
 * Runs the hidden widgets behind the item: it paints them into an image, forwards events to them
 * and keeps the cached state in step with the engine. Engine notifications reach on_notify, which
 * raises revisions, marks save fences as changed and then emits the item's signals. Mouse and
 * focus events go the other way, translated to the coordinates of the widget that gets them.
 * Searches and replacements share the found range, which any text change clears.
 */
#include "quillpane/quillpane_item_impl.h"

#include "quillpane/margin_rows.h"
#include "quillpane/text_search.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QQuickWindow>

using quillpane::Find_panel;
using quillpane::Paint_gate;

Quillpane_item::Impl::Impl(Quillpane_item& owner)
    : q(owner), container(std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint)),
      editor(new ScintillaEditBase(container.get())), find_panel(new Find_panel(container.get()))
{
    // Lets the widgets count as shown, with layout and painting, while no window appears on
    // screen.
    container->setAttribute(Qt::WA_DontShowOnScreen);
    container->resize(1, 1);
    editor->setGeometry(0, 0, 1, 1);
    focus_target = editor;
    // The event filters are installed before show, so the gate also sees the events that show sets
    // off.
    gate = std::make_unique<Paint_gate>(
        container.get(), [this] { schedule_render(); }, rendering);
    container->installEventFilter(gate.get());
    for (auto* widget : container->findChildren<QWidget*>())
        widget->installEventFilter(gate.get());
    container->show();

    // The code page has to match the toUtf8 conversions used for text, searches and replacements.
    // The popup and scroll bars are off because the menu and scroll state are offered through the
    // item's signals and properties.
    engine(SCI_SETCODEPAGE, SC_CP_UTF8);
    engine(SCI_USEPOPUP, SC_POPUP_NEVER);
    engine(SCI_SETVSCROLLBAR, 0);
    engine(SCI_SETHSCROLLBAR, 0);
    engine(SCI_SETMODEVENTMASK, SC_MODEVENTMASKALL);
}

Quillpane_item::Impl::~Impl()
{
    // The widgets go first, while everything their signals might reach still exists.
    editor->disconnect();
    find_panel->disconnect();
    // The editor and find panel are children of the container, so this deletes both.
    container.reset();
}

void Quillpane_item::Impl::schedule_render()
{
    q.polish();
    q.update();
}

void Quillpane_item::Impl::render()
{
    const QSize size = container->size();
    const qreal ratio = q.window() ? q.window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a fractional scale does not cut off the last pixels: 801 wide at 1.25 is
    // 1001.25, which becomes 1002. The image is allocated again only if this size changes.
    const QSize pixels(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
    if (image.size() != pixels)
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    rendering = true;
    container->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    rendering = false;

    // Margin texts are painted after the widgets, so they lie on top. The row rectangles are
    // relative to the viewport, hence the translation by its offset in the container.
    const auto rows = quillpane::visible_text_margin_rows(*editor, editor->viewport()->height());
    if (!rows.empty()) {
        QPainter painter(&image);
        const QPoint offset = editor->viewport()->mapTo(container.get(), QPoint());
        painter.translate(offset);
        for (const auto& row : rows) {
            QByteArray text;
            int style = STYLE_DEFAULT;
            if (q.margin_text_for_row(row.row, text, style))
                quillpane::paint_margin_row(painter, *editor, row, text, style);
        }
    }
    image_changed = true;
}

void Quillpane_item::Impl::on_notify(Scintilla::NotificationData* data)
{
    switch (static_cast<int>(data->nmhdr.code)) {
    case SCN_MODIFIED: {
        const int type = static_cast<int>(data->modificationType);
        if (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)) {
            ++content_revision;
            if (data->linesAdded != 0) {
                ++lines_revision;
                refresh_auto_margin();
            }
            // Revisions, fences and the found range are all updated before textChanged, so that a
            // receiver never sees new text with old state. The found range must go because its
            // positions may have shifted.
            invalidate_fences();
            recorder.record(type & SC_MOD_INSERTTEXT, data->position, data->text, data->length);
            found_start = found_end = -1;
            Q_EMIT q.textChanged();
        }
        if (type & SC_MOD_CHANGEMARKER)
            ++markers_revision;
        break;
    }
    case SCN_UPDATEUI:
        refresh_scroll_values();
        // The input method asks for the caret position and surrounding text again, which matters
        // only while this item has the focus.
        if (q.hasActiveFocus())
            QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
        break;
    case SCN_ZOOM:
        refresh_auto_margin();
        break;
    default:
        break;
    }
}

// Each value is stored before its signal, and only real changes are signalled, so the several
// callers can refresh as often as they like.
void Quillpane_item::Impl::refresh_scroll_values()
{
    const int vertical = static_cast<int>(engine(SCI_GETFIRSTVISIBLELINE));
    const int horizontal = static_cast<int>(engine(SCI_GETXOFFSET));
    if (vertical != vertical_value) {
        vertical_value = vertical;
        Q_EMIT q.vertical_scroll_value_changed();
    }
    if (horizontal != horizontal_value) {
        horizontal_value = horizontal;
        Q_EMIT q.horizontal_scroll_value_changed();
    }
}

void Quillpane_item::Impl::refresh_auto_margin()
{
    if (auto_margin < 0)
        return;
    // Measures as many nines as the line count has digits, so the width changes only with the
    // number of digits: 1234 lines measure "9999". If that is 28 pixels wide, the margin gets 36,
    // or the minimum if that is larger.
    const QByteArray digits(QByteArray::number(engine(SCI_GETLINECOUNT)).size(), '9');
    const int text = static_cast<int>(
        engine(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<sptr_t>(digits.constData())));
    const int width = std::max(auto_margin_minimum, text + 8);
    if (engine(SCI_GETMARGINWIDTHN, static_cast<uptr_t>(auto_margin)) != width)
        engine(SCI_SETMARGINWIDTHN, static_cast<uptr_t>(auto_margin), width);
}

void Quillpane_item::Impl::invalidate_fences()
{
    for (auto& weak : fences)
        if (auto fence = weak.lock())
            fence->state.fetch_or(Save_fence::changed_bit);
    // A marked fence needs no second mark, so the list can be emptied.
    fences.clear();
}

void Quillpane_item::Impl::forward(QWidget* target, QEvent* event)
{
    if (target)
        QCoreApplication::sendEvent(target, event);
}

QWidget* Quillpane_item::Impl::widget_at(QPointF point) const
{
    QWidget* child = container->childAt(point.toPoint());
    return child ? child : editor->viewport();
}

// The old widget gets its focus-out before the new one gets its focus-in. While the item itself
// has no focus, only the target is remembered.
void Quillpane_item::Impl::set_focus_target(QWidget* target)
{
    if (focus_target == target)
        return;
    if (q.hasActiveFocus() && focus_target) {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        forward(focus_target, &out);
    }
    focus_target = target;
    if (q.hasActiveFocus() && focus_target) {
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        forward(focus_target, &in);
    }
}

QPointF Quillpane_item::Impl::map_to(QWidget* target, QPointF point) const
{
    // A target at (40, 10) in the container turns the point (50, 30) into (10, 20).
    return point - QPointF(target->mapTo(container.get(), QPoint()));
}

void Quillpane_item::Impl::forward_mouse(QMouseEvent* event, QWidget* target)
{
    QMouseEvent copy(event->type(), map_to(target, event->position()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    copy.setTimestamp(event->timestamp());
    forward(target, &copy);
    // Accepted whatever the widget did with its copy, since Qt Quick sends the moves and the
    // release only to an item that accepted the press.
    event->setAccepted(true);
}

void Quillpane_item::Impl::open_context_menu(QPointF position)
{
    // Copy and Select All do not depend on this, so they stay available in read-only text.
    const bool writable = engine(SCI_GETREADONLY) == 0;
    const bool selection = engine(SCI_GETSELECTIONEMPTY) == 0;
    Q_EMIT q.clearContextMenu();
    Q_EMIT q.addToContextMenu(quillpane::menu_undo, QStringLiteral("Undo"), writable && engine(SCI_CANUNDO));
    Q_EMIT q.addToContextMenu(quillpane::menu_redo, QStringLiteral("Redo"), writable && engine(SCI_CANREDO));
    Q_EMIT q.addToContextMenu(quillpane::menu_cut, QStringLiteral("Cut"), writable && selection);
    Q_EMIT q.addToContextMenu(quillpane::menu_copy, QStringLiteral("Copy"), selection);
    Q_EMIT q.addToContextMenu(quillpane::menu_paste, QStringLiteral("Paste"),
                              writable && engine(SCI_CANPASTE));
    Q_EMIT q.addToContextMenu(quillpane::menu_delete, QStringLiteral("Delete"), writable && selection);
    Q_EMIT q.addToContextMenu(quillpane::menu_select_all, QStringLiteral("Select All"),
                              engine(SCI_GETLENGTH) > 0);
    Q_EMIT q.showContextMenu(q.mapToGlobal(position).toPoint());
}

bool Quillpane_item::Impl::find(bool forward)
{
    const QByteArray needle = find_panel->needle().toUtf8();
    const auto match = quillpane::find_text(
        *editor, needle, quillpane::search_flags(find_panel->match_case(), find_panel->whole_word()),
        forward);
    if (!match) {
        found_start = found_end = -1;
        // An empty search field clears the status instead of reporting that nothing was found.
        find_panel->set_status(needle.isEmpty() ? QString() : QStringLiteral("No results"));
        return false;
    }
    engine(SCI_SETSEL, static_cast<uptr_t>(match->start), match->end);
    engine(SCI_SCROLLRANGE, static_cast<uptr_t>(match->start), match->end);
    found_start = match->start;
    found_end = match->end;
    find_panel->set_status(QString());
    return true;
}

void Quillpane_item::Impl::replace_one()
{
    if (engine(SCI_GETREADONLY))
        return;
    // If the selection is not the last match, nothing is replaced and the call only moves on to
    // the next match; a second call then replaces that one. The edit clears the found range
    // through on_notify, and find sets it anew.
    if (q.hasFindSelection()) {
        const QByteArray replacement = find_panel->replacement().toUtf8();
        as_user_input([&] { editor->sends(SCI_REPLACESEL, 0, replacement.constData()); });
    }
    find(true);
}

void Quillpane_item::Impl::replace_all()
{
    if (engine(SCI_GETREADONLY))
        return;
    // Both strings are read before the edits start, so the whole run uses the same pair.
    const QByteArray needle = find_panel->needle().toUtf8();
    const QByteArray replacement = find_panel->replacement().toUtf8();
    int count = 0;
    as_user_input([&] {
        count = quillpane::replace_all(
            *editor, needle, replacement,
            quillpane::search_flags(find_panel->match_case(), find_panel->whole_word()));
    });
    find_panel->set_status(QStringLiteral("%1 replaced").arg(count));
}

void Quillpane_item::Impl::apply_find_style()
{
    find_panel->apply_style(find_style);
    schedule_render();
    Q_EMIT q.findPanelStyleChanged();
}

void Quillpane_item::Impl::follow_window()
{
    // Keeps the hidden container at the item's place on screen, so that global positions worked
    // out by the widgets agree with what the user sees.
    if (q.window())
        container->move(q.mapToGlobal(QPointF()).toPoint());
}
