/*
 * Carries out the commands that act at the caret or on the visual selection: undo and redo,
 * entering insert mode, opening lines, toggling visual mode, replacing, joining and pasting.
 * Methods that change text ask can_edit first, work out positions and text, then edit under a
 * Guard and return once it is no longer current. Replacing, joining and pasting also group their
 * edits in an Undo_action. The caret and mode are set after the text has changed.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>

namespace {

// Either format marks clipboard text as a copy of whole lines; paste checks for both.
const char* const line_copy_tag = "VisualStudioEditorOperationsLineCutCopyClipboardTag";
const char* const windows_line_copy_tag =
    "application/x-qt-windows-mime;value=\"VisualStudioEditorOperationsLineCutCopyClipboardTag\"";

}

void QVX_text_editor_input::undo_steps(bool redo, int count)
{
    if (!can_edit())
        return;
    end_all_undo();
    const Guard guard(*this);
    for (int i = 0; i < count && send(redo ? SCI_CANREDO : SCI_CANUNDO); ++i) {
        send(redo ? SCI_REDO : SCI_UNDO);
        if (!guard.current())
            return;
    }
    place_caret(normal_position(send(SCI_GETCURRENTPOS)));
}

void QVX_text_editor_input::enter_insert(long position)
{
    const Guard guard(*this);
    place_caret(position);
    set_context(Context::editing);
    if (guard.current())
        begin_insert();
}

void QVX_text_editor_input::open_line(bool above)
{
    if (!can_edit())
        return;
    begin_insert();
    const long line = line_of(caret());
    // With no line below to push down, the break goes in at the end of the text and the caret
    // follows it: for the single line ab, at is 2 and a one-byte break puts the caret at 3.
    const bool below_last = !above && line == send(SCI_GETLINECOUNT) - 1;
    const long at = line_start(above ? line : line + 1);
    const QByteArray line_break = newline();
    const Guard guard(*this);
    item_.sends(SCI_INSERTTEXT, std::uintptr_t(at), line_break.constData());
    if (!guard.current())
        return;
    place_caret(below_last ? at + line_break.size() : at);
    set_context(Context::editing);
}

void QVX_text_editor_input::toggle_visual(bool linewise)
{
    const long c = caret();
    if (context_ == Context::vim_visual && visual_linewise_ == linewise) {
        place_caret(c);
        set_context(Context::vim_normal);
        return;
    }
    // Switching between the two visual kinds keeps the anchor, which is read before set_context
    // changes the mode.
    const long anchor = context_ == Context::vim_visual ? visual_anchor() : c;
    const Guard guard(*this);
    set_context(Context::vim_visual);
    if (!guard.current())
        return;
    visual_linewise_ = linewise;
    select_visual(anchor, c);
}

void QVX_text_editor_input::replace_characters(char32_t ch, int count)
{
    if (!can_edit())
        return;
    const bool visual = context_ == Context::vim_visual;
    long start = send(SCI_GETSELECTIONSTART);
    long end = send(SCI_GETSELECTIONEND);
    if (!visual) {
        start = end = caret();
        const long line_stop = line_end(line_of(start));
        for (int i = 0; i < count; ++i) {
            // With too few characters left on the line the whole command is dropped and nothing is
            // replaced.
            if (end >= line_stop)
                return;
            end = next(end);
        }
    }
    if (!range_editable(start, end))
        return;
    const QByteArray unit = ch == 10 ? newline() : QString::fromUcs4(&ch, 1).toUtf8();
    long q = start;
    const Guard guard(*this);
    {
        const Undo_action group(*this);
        // Runs from the last line up because start and end are offsets into the unchanged text; a
        // longer replacement higher up would make end stale. Segments stop at line ends, so
        // existing line breaks survive.
        for (long line = line_of(end); line >= line_of(start); --line) {
            const long segment_start = std::max(start, line_start(line));
            const long segment_end = std::min(end, line_end(line));
            if (segment_start >= segment_end)
                continue;
            QByteArray replacement;
            // A line break replaces the whole counted run once: a count of 3 gives one break, not
            // three.
            if (!visual && ch == 10) {
                replacement = unit;
            } else {
                for (long p = segment_start; p < segment_end; p = next(p))
                    replacement += unit;
            }
            if (!replace_range(segment_start, segment_end, replacement) || !guard.current())
                return;
            if (!visual) {
                // q ends on the last replaced character: three ASCII letters at offset 5 give 8,
                // then 7. After a break it stays at the start of the new line.
                q = segment_start + replacement.size();
                if (ch != 10)
                    q = previous(q);
            }
        }
    }
    set_context(Context::vim_normal);
    place_caret(normal_position(q));
}

void QVX_text_editor_input::join_lines(bool raw, int count)
{
    if (!can_edit())
        return;
    const long c = caret();
    long first = line_of(c);
    long last = first + std::max(count, 2) - 1;
    if (context_ == Context::vim_visual) {
        const long anchor_line = line_of(visual_anchor());
        first = std::min(anchor_line, line_of(c));
        last = std::max(std::max(anchor_line, line_of(c)), first + 1);
    }
    const long lines = send(SCI_GETLINECOUNT);
    // The empty line after a final break is left out: "a", "b" and that empty line make three
    // lines, and joinable is 1.
    const long joinable = line_start(lines - 1) == length() && lines > 1 ? lines - 2 : lines - 1;
    last = std::min(last, joinable);
    if (first >= last)
        return;

    QByteArray text = range_text(line_start(first), line_end(first));
    long join_point = 0;
    for (long line = first + 1; line <= last; ++line) {
        // After the loop this is the offset where the last line was added, which is where the
        // caret goes.
        join_point = text.size();
        if (raw) {
            text += range_text(line_start(line), line_end(line));
            continue;
        }
        const long content = first_nonblank(line);
        const long end = line_end(line);
        // No space is added before a closing parenthesis, before a blank line or after empty text.
        // After a full stop, exclamation or question mark the gap grows to two spaces.
        if (!text.isEmpty() && content < end && send(SCI_GETCHARAT, std::uintptr_t(content)) != ')') {
            if (!text.endsWith(' ') && !text.endsWith('\t'))
                text += ' ';
            if (text.size() >= 2 && text.endsWith(' ') && std::strchr(".!?", text.at(text.size() - 2)))
                text += ' ';
        }
        text += range_text(content, end);
    }
    const Guard guard(*this);
    const Undo_action group(*this);
    if (!replace_range(line_start(first), line_end(last), text) || !guard.current())
        return;
    set_context(Context::vim_normal);
    place_caret(normal_position(line_start(first) + join_point));
}

void QVX_text_editor_input::paste(bool after, int count)
{
    if (!can_edit())
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return;
    const bool linewise = data->hasFormat(QString::fromLatin1(line_copy_tag)) ||
                          data->hasFormat(QString::fromLatin1(windows_line_copy_tag));
    QString text = data->text();
    // The text is later passed as a C string, which a NUL would cut short. CRLF is folded before
    // lone CR, or one break would become two.
    text.replace(QChar(0), QLatin1Char(' '));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (linewise && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    const QByteArray line_break = newline();
    const QByteArray bytes = text.toUtf8().replace("\n", line_break);
    if (bytes.isEmpty())
        return;
    // A counted paste is built on the GUI thread; one far beyond any real use is refused whole.
    if (std::int64_t(bytes.size()) * count > paste_limit_bytes)
        return;

    const Guard guard(*this);
    const Undo_action group(*this);
    const long c = caret();
    const long line = line_of(c);
    long at = c;
    if (linewise) {
        at = line_start(after ? line + 1 : line);
        // The last line has no break of its own, so one is added first; an empty text needs none.
        if (after && line == send(SCI_GETLINECOUNT) - 1 && length() > 0) {
            item_.sends(SCI_INSERTTEXT, std::uintptr_t(at), line_break.constData());
            if (!guard.current())
                return;
            at += line_break.size();
        }
    } else if (after && c < line_end(line)) {
        at = next(c);
    }
    place_caret(at);
    for (int i = 0; i < count && can_edit(); ++i) {
        const long before = length();
        item_.sends(SCI_REPLACESEL, 0, bytes.constData());
        if (!guard.current())
            return;
        // An insertion that left the length unchanged would do so again, so the loop ends.
        if (length() == before)
            break;
    }
    place_caret(linewise ? normal_position(first_nonblank(line_of(at)))
                         : normal_position(previous(send(SCI_GETCURRENTPOS))));
}
