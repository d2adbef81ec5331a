/*
 * Sorts out where keys, input method text and navigation requests for a text item go. While the
 * item's input object is active it claims shortcuts and receives the key presses; otherwise a few
 * Control combinations become signals or a select-all, and the rest goes to the base editor.
 * Navigation calls check the session before they move the view. Symbol lookups work in two steps:
 * one call takes a snapshot of the word at a point, and a later one tells whether document and
 * view are still as they were.
 */
#include "text/qvx_text_document_item.h"

#include "text/qvx_text_document_item_private.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

namespace {

// Control means the physical Control key: Qt reports the Command key as Control on macOS unless told not to.
Qt::KeyboardModifiers physical_modifiers(int modifiers)
{
    auto result = Qt::KeyboardModifiers::fromInt(modifiers);
    if (QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta))
        return result;
    const bool control = result.testFlag(Qt::ControlModifier);
    const bool meta = result.testFlag(Qt::MetaModifier);
    result.setFlag(Qt::ControlModifier, meta);
    result.setFlag(Qt::MetaModifier, control);
    return result;
}

bool is_script_file(const QString& path)
{
    // Only the last suffix counts and case is ignored, so "app.test.JS" is a script.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("js") || suffix == QLatin1String("ts") || suffix == QLatin1String("jsx") ||
           suffix == QLatin1String("mjs");
}

}

bool QVX_text_document_item::is_bookmark_key(int key, int modifiers) const
{
    // The set must be Control alone; Control with Shift does not match.
    if (physical_modifiers(modifiers) != Qt::ControlModifier)
        return false;
    return key == Qt::Key_M || key == Qt::Key_Comma || key == Qt::Key_Period;
}

void QVX_text_document_item::navigate_bookmark(bool forward)
{
    QVX_text_document_session* bound = session();
    if (!bound)
        return;
    // Scintilla counts lines from 0, bookmarks from 1.
    const int line = int(send(SCI_LINEFROMPOSITION, uptr_t(send(SCI_GETCURRENTPOS)))) + 1;
    bound->navigate_bookmark(view_id(), line, forward);
}

bool QVX_text_document_item::event(QEvent* event)
{
    // Accepting a shortcut override makes Qt deliver the key as an ordinary key press instead of
    // firing the shortcut.
    if (event->type() == QEvent::ShortcutOverride && d->input->active()) {
        const bool claimed = d->input->claims(*static_cast<QKeyEvent*>(event));
        event->setAccepted(claimed);
        return claimed;
    }
    return Quillpane_item::event(event);
}

void QVX_text_document_item::keyPressEvent(QKeyEvent* event)
{
    if (d->input->active()) {
        // The input object gets every key here, so the Control combinations below do not apply
        // while it is active.
        d->input->key_press(*event);
        return;
    }
    // Tests for Control among the modifiers, so Control+Shift+S also asks for a save.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        switch (event->key()) {
        case Qt::Key_S:
            event->accept();
            Q_EMIT save_requested();
            return;
        case Qt::Key_R:
            event->accept();
            Q_EMIT reload_requested();
            return;
        case Qt::Key_A:
            event->accept();
            send(SCI_SELECTALL);
            return;
        default:
            break;
        }
    }
    Quillpane_item::keyPressEvent(event);
}

void QVX_text_document_item::focusOutEvent(QFocusEvent* event)
{
    if (d->input->active())
        d->input->focus_lost();
    Quillpane_item::focusOutEvent(event);
}

void QVX_text_document_item::inputMethodEvent(QInputMethodEvent* event)
{
    // The text is swallowed: accepted, but not passed to the editor.
    if (!d->input->accepts_input_method()) {
        event->accept();
        return;
    }
    // Preparing the input can delete the item or change its view. The event goes on only if
    // neither happened, and the pointer is tested first because reading the revision needs a
    // living item.
    const QPointer<QVX_text_document_item> alive(this);
    const std::uint64_t revision = d->view_revision;
    // An event that carries no text and replaces nothing needs no preparation.
    if (!event->preeditString().isEmpty() || !event->commitString().isEmpty() ||
        event->replacementLength() != 0)
        d->input->prepare_text_input();
    if (alive && d->view_revision == revision)
        Quillpane_item::inputMethodEvent(event);
}

QVariant QVX_text_document_item::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Reports input methods as disabled, so the platform has no reason to start a composition that
    // would be dropped.
    if (query == Qt::ImEnabled && !d->input->accepts_input_method())
        return false;
    return Quillpane_item::inputMethodQuery(query);
}

void QVX_text_document_item::cancel_editor_action()
{
    // One call closes the find panel; it takes another to cancel in the editor itself.
    if (findPanelVisible())
        hideFindPanel();
    else
        send(SCI_CANCEL);
}

bool QVX_text_document_item::reveal_match(int line_number, int byte_column, int byte_length)
{
    // Lines count from 1 and columns from 0, in bytes. A length of 0 is allowed and marks a place
    // rather than a range.
    if (line_number < 1 || byte_column < 0 || byte_length < 0 || !d->session ||
        d->session->file_path().isEmpty())
        return false;
    return Quillpane_item::reveal_match(line_number, byte_column, byte_length);
}

bool QVX_text_document_item::reveal_line(int line_number)
{
    // Needs a view known to the session but no file path, so it also works for a document that was
    // never saved.
    if (!d->session || !d->session->has_view(d->view_id))
        return false;
    return Quillpane_item::reveal_match(line_number, 0, 0);
}

bool QVX_text_document_item::scroll_to_line(int line_number)
{
    if (!d->session || !d->session->has_view(d->view_id) || line_number < 1 ||
        line_number > send(SCI_GETLINECOUNT))
        return false;
    // Folded and wrapped lines make display rows differ from document lines, and scrolling counts
    // display rows.
    const sptr_t visible = send(SCI_VISIBLEFROMDOCLINE, uptr_t(line_number - 1));
    // Places the line about halfway down. With 40 rows on screen, display row 100 scrolls to 80,
    // while row 5 gives -15 and is clamped to 0.
    const sptr_t target = visible - std::max<sptr_t>(send(SCI_LINESONSCREEN), 1) / 2;
    scrollVertical(int(std::clamp<sptr_t>(target, 0, vertical_scroll_max())));
    return true;
}

namespace {

bool symbol_source_ready(const QVX_text_document_session* session, const QString& view_id)
{
    return session && session->has_view(view_id) && session->source_available() &&
           !session->workspace_close_pending();
}

}

QVariantMap QVX_text_document_item::symbol_navigation_context_at(QPointF global_position) const
{
    const QVX_text_document_session* session = d->session;
    if (!symbol_source_ready(session, d->view_id))
        return {};
    const QPointF point = mapFromGlobal(global_position);
    if (!contains(point))
        return {};
    const sptr_t length = send(SCI_GETLENGTH);
    // Gives -1 when no character is close to the point, so empty space beside or below the text
    // yields no symbol.
    const sptr_t pos = send(SCI_CHARPOSITIONFROMPOINTCLOSE, uptr_t(point.x()), sptr_t(point.y()));
    if (pos < 0 || pos >= length)
        return {};
    const bool script = is_script_file(session->file_path());
    const auto byte_at = [this](sptr_t p) { return char(send(SCI_GETCHARAT, uptr_t(p))); };
    // In script files a '$' belongs to the name. With the pointer on one, the search for the end
    // starts a byte later, since it stops at the first byte that is not a word character.
    const sptr_t dollar = script && byte_at(pos) == '$' ? 1 : 0;
    sptr_t start = send(SCI_WORDSTARTPOSITION, uptr_t(pos), 1);
    sptr_t end = send(SCI_WORDENDPOSITION, uptr_t(pos + dollar), 1);
    if (pos < start || pos >= end)
        return {};
    // Joins word parts on both sides of a '$'. In "a$b$" with the pointer on b, the range 2 to 3
    // grows to 0 to 4.
    if (script) {
        while (start > 0 && byte_at(start - 1) == '$')
            start = send(SCI_WORDSTARTPOSITION, uptr_t(start - 1), 1);
        while (end < length && byte_at(end) == '$')
            end = send(SCI_WORDENDPOSITION, uptr_t(end + 1), 1);
    }
    // The extra byte is for the terminating NUL that Scintilla writes; the truncation below
    // removes it.
    QByteArray bytes(end - start + 1, '\0');
    Sci_TextRangeFull range{{start, end}, bytes.data()};
    send(SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&range));
    bytes.truncate(end - start);
    const sptr_t line = send(SCI_LINEFROMPOSITION, uptr_t(start));
    // Revisions and positions are stored as decimal text, which keeps 64-bit values exact. The
    // line counts from 1, the column from 0 in bytes.
    return {{QStringLiteral("document_id"), session->document_id()},
            {QStringLiteral("view_id"), d->view_id},
            {QStringLiteral("file_path"), session->file_path()},
            {QStringLiteral("content_revision"), QString::number(session->content_revision())},
            {QStringLiteral("view_revision"), QString::number(d->view_revision)},
            {QStringLiteral("symbol"), QString::fromUtf8(bytes)},
            {QStringLiteral("symbol_start"), QString::number(start)},
            {QStringLiteral("symbol_end"), QString::number(end)},
            {QStringLiteral("line"), qint64(line + 1)},
            {QStringLiteral("byte_column"), qint64(start - send(SCI_POSITIONFROMLINE, uptr_t(line)))}};
}

bool QVX_text_document_item::symbol_navigation_context_is_current(const QVariantMap& context) const
{
    const QVX_text_document_session* session = d->session;
    if (!symbol_source_ready(session, d->view_id))
        return false;
    // A missing key reads as an empty string, which never equals a revision number, so an
    // incomplete context is not current.
    const auto text = [&context](const char* key) { return context.value(QLatin1String(key)).toString(); };
    return text("document_id") == session->document_id() && text("view_id") == d->view_id &&
           text("file_path") == document_path() &&
           text("content_revision") == QString::number(session->content_revision()) &&
           text("view_revision") == QString::number(d->view_revision);
}
