/*
 * Implements the line-based commands: commenting, duplicating, moving, inserting, copying and
 * cutting. They turn the selection into whole lines or a byte range, then change the text through
 * replace_range, cut_range or an engine command. A guard taken before the change is asked again
 * after each step, and the method returns false once it is no longer current. Several edits made
 * by one command sit in one Undo_action, and the caret or selection is put back by offsets worked
 * out from the lengths added or removed.
 */
#include "text/qvx_text_editor_input.h"

#include "text/clipboard_snapshot.h"
#include "text/document_syntax.h"
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_session.h"

#include <QMimeData>

#include <algorithm>
#include <memory>

namespace {

const char* const line_copy_tag = "VisualStudioEditorOperationsLineCutCopyClipboardTag";

}

QVX_text_editor_input::Line_range QVX_text_editor_input::selected_line_range() const
{
    const long start = send(SCI_GETSELECTIONSTART);
    long end = send(SCI_GETSELECTIONEND);
    if (end > start) {
        end = send(SCI_POSITIONBEFORE, std::uintptr_t(end));
        if (end > start && send(SCI_GETCHARAT, std::uintptr_t(end)) == '\n' &&
            send(SCI_GETCHARAT, std::uintptr_t(end - 1)) == '\r')
            --end;
    }
    return Line_range{line_of(start), line_of(std::max(start, end))};
}

bool QVX_text_editor_input::comment(Action action)
{
    if (!can_edit())
        return false;
    const QVX_text_document_session* session = item_.session();
    const QString name =
        item_.document_path().isEmpty() ? session->suggested_file_name() : item_.document_path();
    const qvx::text::Comment_syntax syntax = qvx::text::document_comment_syntax(item_, name);
    // Languages without a line comment token fall back to block comments. Only the block toggle
    // respects the exact selection; the line actions widen it to whole lines.
    if (action == Action::toggle_block_comment || !*syntax.line_comment) {
        if (!*syntax.block_open)
            return false;
        return comment_block(action, syntax.block_open, syntax.block_close,
                             action != Action::toggle_block_comment);
    }
    const QByteArray token(syntax.line_comment);
    const Line_range lines = selected_line_range();
    // The whole span is tested before the first edit, so a protected stretch in a later line
    // cannot leave the selection half commented.
    if (!range_editable(line_start(lines.first), line_end(lines.last)))
        return false;

    bool all_commented = true;
    bool any_nonblank = false;
    for (long line = lines.first; line <= lines.last; ++line) {
        const long start = first_nonblank(line);
        const long end = line_end(line);
        if (start == end)
            continue;
        any_nonblank = true;
        if (range_text(start, std::min<long>(start + token.size(), end)) != token)
            all_commented = false;
    }
    // The toggle removes only when every nonblank line has the token; one uncommented line makes
    // it add the token to all of them. With nothing but blank lines there is nothing to remove, so
    // it adds.
    const bool remove = action == Action::uncomment_lines ||
                        (action == Action::toggle_line_comment && any_nonblank && all_commented);
    const bool single_line = lines.first == lines.last;

    const Guard guard(*this);
    const Undo_action group(*this);
    // Going from the bottom up, an edit shifts only lines that are already done, and no line break
    // is touched, so the line numbers in the range stay valid.
    for (long line = lines.last; line >= lines.first; --line) {
        const long start = first_nonblank(line);
        const long end = line_end(line);
        // Blank lines inside a larger selection are left alone, but a single blank line does get
        // the token so that a comment can be typed there.
        if (start == end && !single_line)
            continue;
        bool done = true;
        if (remove) {
            if (range_text(start, std::min<long>(start + token.size(), end)) != token)
                continue;
            long removed = start + token.size();
            // One following space goes with the token, matching the one that is added. With a
            // token of //, the text //  x loses three characters and keeps its second space.
            if (removed < end && send(SCI_GETCHARAT, std::uintptr_t(removed)) == ' ')
                ++removed;
            done = replace_range(start, removed, QByteArray());
        } else {
            done = replace_range(start, start, token + ' ');
        }
        if (!done || !guard.current())
            return false;
    }
    send(SCI_SCROLLCARET);
    return true;
}

// Wraps a range in block comment tokens or takes them off. It first looks for tokens at the inner
// edges of the range, then just outside it, and records an outer range with tokens and an inner
// range without them. Unwrapping deletes the gaps between the two; wrapping inserts at start and
// end.
bool QVX_text_editor_input::comment_block(Action action, const char* open_token, const char* close_token,
                                          bool whole_lines)
{
    const QByteArray open(open_token);
    const QByteArray close(close_token);
    const long anchor = send(SCI_GETANCHOR);
    const long caret = send(SCI_GETCURRENTPOS);
    const long s = std::min(anchor, caret);
    const long e = std::max(anchor, caret);
    const bool empty_selection = s == e;
    long start = s;
    long end = e;
    // An empty selection stands for its line, from the first nonblank character to the line end,
    // so the indentation stays outside the comment.
    if (whole_lines || empty_selection) {
        start = first_nonblank(line_of(s));
        end = line_end(selected_line_range().last);
    }
    const QByteArray prefix = open + ' ';
    const QByteArray suffix = ' ' + close;
    const QByteArray range = range_text(start, end);

    bool wrapped = false;
    long outer_start = start, outer_end = end, inner_start = start, inner_end = end;
    if (range.size() >= open.size() + close.size() && range.startsWith(open) && range.endsWith(close)) {
        wrapped = true;
        inner_start = start + open.size();
        if (inner_start < end - close.size() && range.at(inner_start - start) == ' ')
            ++inner_start;
        inner_end = end - close.size();
        if (inner_end > inner_start && range.at(inner_end - 1 - start) == ' ')
            --inner_end;
    } else {
        // The padded pair is tried first, since the bare pair would never match when a space
        // stands between token and selection.
        for (const auto& [before, after] : {std::pair{prefix, suffix}, std::pair{open, close}}) {
            if (start < before.size() || end + after.size() > length())
                continue;
            if (range_text(start - before.size(), start) == before &&
                range_text(end, end + after.size()) == after) {
                wrapped = true;
                outer_start = start - before.size();
                outer_end = end + after.size();
                break;
            }
        }
    }
    const bool unwrap = action == Action::uncomment_lines || (wrapped && action != Action::comment_lines);
    if (unwrap && !wrapped)
        return false;
    if (!range_editable(outer_start, outer_end))
        return false;
    // A closing token inside the range would end the new comment early and leave the rest of the
    // text uncommented.
    if (!unwrap && range.contains(close))
        return false;

    const Guard guard(*this);
    const Undo_action group(*this);
    if (unwrap) {
        // The closing token goes first, because removing the opening one would shift inner_end and
        // outer_end.
        if (!replace_range(inner_end, outer_end, QByteArray()) || !guard.current())
            return false;
        if (!replace_range(outer_start, inner_start, QByteArray()) || !guard.current())
            return false;
        const long removed_open = inner_start - outer_start;
        if (empty_selection) {
            const long new_end = outer_start + (inner_end - inner_start);
            place_caret(std::clamp(caret - removed_open, outer_start, new_end));
        } else {
            const long text_start = outer_start;
            const long text_end = outer_start + (inner_end - inner_start);
            // Anchor and caret keep their order, so extending the selection afterwards continues
            // from the same end.
            if (caret < anchor)
                send(SCI_SETSEL, std::uintptr_t(text_end), text_start);
            else
                send(SCI_SETSEL, std::uintptr_t(text_start), text_end);
        }
        return true;
    }
    // The suffix is inserted first so that start is still right for the prefix.
    if (!replace_range(end, end, suffix) || !guard.current())
        return false;
    if (!replace_range(start, start, prefix) || !guard.current())
        return false;
    if (empty_selection) {
        // A caret left of start, in the indentation, is not pushed along by the inserted prefix.
        place_caret(caret >= start ? caret + prefix.size() : caret);
    } else {
        const long shift = prefix.size();
        send(SCI_SETSEL, std::uintptr_t(anchor + shift), caret + shift);
    }
    return true;
}

bool QVX_text_editor_input::duplicate_lines(bool up)
{
    const Line_range lines = selected_line_range();
    const long start = line_start(lines.first);
    const long end = line_after(lines.last);
    QByteArray text = range_text(start, end);
    const bool final_without_break = lines.last == send(SCI_GETLINECOUNT) - 1 && line_end(lines.last) == end;
    // The last line has no break to copy, so one is added on the side that touches the original:
    // ab becomes ab plus a break when copying up, or a break plus ab when copying down.
    if (final_without_break)
        text = up ? text + newline() : newline() + text;
    const long anchor = send(SCI_GETANCHOR);
    const long caret = send(SCI_GETCURRENTPOS);
    const Guard guard(*this);
    const Undo_action group(*this);
    const long at = up ? start : end;
    if (!replace_range(at, at, text) || !guard.current())
        return false;
    // The selection ends up on the new copy. Copying up puts it at the old offsets; copying down
    // puts it text.size() bytes further on.
    const long shift = up ? 0 : text.size();
    send(SCI_SETSEL, std::uintptr_t(anchor + shift), caret + shift);
    return true;
}

bool QVX_text_editor_input::move_lines(bool up)
{
    const Line_range lines = selected_line_range();
    const long last_line = send(SCI_GETLINECOUNT) - 1;
    if ((up && lines.first == 0) || (!up && lines.last >= last_line))
        return false;
    // The checked span includes the neighbouring line that changes places with the block, since
    // its text moves too.
    const long from = up ? line_start(lines.first - 1) : line_start(lines.first);
    const long to = up ? line_after(lines.last) : line_start(lines.last + 2);
    if (!range_editable(from, to))
        return false;
    const long old_start = line_start(lines.first);
    const long anchor = send(SCI_GETANCHOR);
    const long caret = send(SCI_GETCURRENTPOS);
    const Guard guard(*this);
    send(up ? SCI_MOVESELECTEDLINESUP : SCI_MOVESELECTEDLINESDOWN);
    if (!guard.current())
        return false;
    const long new_start = line_start(up ? lines.first - 1 : lines.first + 1);
    // Moving the second line of aa, bbb up takes its start from 3 to 0, a shift of -3 that is
    // applied to both anchor and caret.
    const long shift = new_start - old_start;
    const long end = length();
    // A block that becomes the last line has no break after it. With aa and b, selecting 0 to 3
    // and moving down gives 3 + 2 = 5, which is clamped to the length 4.
    send(SCI_SETSEL, std::uintptr_t(std::clamp(anchor + shift, 0L, end)), std::clamp(caret + shift, 0L, end));
    return true;
}

bool QVX_text_editor_input::insert_line(bool above)
{
    const long line = line_of(send(SCI_GETCURRENTPOS));
    const long start = line_start(line);
    const QByteArray indentation = range_text(start, first_nonblank(line));
    const long at = above ? start : line_end(line);
    // Above, the new line brings its own indentation and break, so the old line is pushed down
    // unchanged. Below, the break comes first and the indentation follows it.
    const QByteArray text = above ? indentation + newline() : newline() + indentation;
    const Guard guard(*this);
    const Undo_action group(*this);
    if (!replace_range(at, at, text) || !guard.current())
        return false;
    // With four spaces of indentation on a line at 20, inserting above leaves the caret at 24,
    // before the new break.
    place_caret(above ? at + indentation.size() : at + text.size());
    return true;
}

bool QVX_text_editor_input::copy_lines(bool cut)
{
    if (cut && !can_edit())
        return false;
    const Line_range lines = selected_line_range();
    const long start = line_start(lines.first);
    const long end = line_after(lines.last);
    // An empty last line gives a cut nothing to remove, so it continues to the plain copy below.
    if (cut && end > start) {
        const Guard guard(*this);
        const Undo_action group(*this);
        const QMetaObject::Connection tagging = line_copy_connection(false, QByteArray());
        const bool cut_done = cut_range(start, end);
        QObject::disconnect(tagging);
        if (!cut_done || !guard.current())
            return false;
        place_caret(std::min(start, length()));
        return true;
    }
    const QMetaObject::Connection tagging = line_copy_connection(false, QByteArray());
    send(SCI_COPYRANGE, std::uintptr_t(start), end);
    // The handler must not outlive this one copy, or later ordinary copies would be tagged as line
    // copies too.
    QObject::disconnect(tagging);
    return true;
}

bool QVX_text_editor_input::cut_to(Action action)
{
    if (!can_edit())
        return false;
    const long p = send(SCI_GETCURRENTPOS);
    long q = p;
    const Guard guard(*this);
    if (action == Action::kill_line) {
        const long end = line_end(line_of(p));
        // At the end of a line the break itself is cut, which joins the next line. At the end of
        // the document q stays equal to p and the method returns false.
        q = p != end ? end : std::min(send(SCI_POSITIONAFTER, std::uintptr_t(p)), length());
    } else {
        // The engine's own word movement finds the other end, so the caret really moves here and p
        // has to be read beforehand.
        send(action == Action::kill_word_left ? SCI_WORDLEFT : SCI_WORDRIGHTEND);
        if (!guard.current())
            return false;
        q = send(SCI_GETCURRENTPOS);
    }
    if (q == p || !guard.current())
        return false;
    const Undo_action group(*this);
    if (!cut_range(std::min(p, q), std::max(p, q)) || !guard.current())
        return false;
    place_caret(std::min(p, q));
    return true;
}

// Connects a handler that rewrites the clipboard data while a copy is in progress, so the text
// ends in a line break and carries the line copy tag. The caller owns the returned connection and
// disconnects it right after the copy.
QMetaObject::Connection QVX_text_editor_input::line_copy_connection(bool drop_leading_break,
                                                                    const QByteArray& suffix)
{
    const QString line_break = QString::fromLatin1(newline());
    return QObject::connect(
        &item_, &Quillpane_item::aboutToCopy, &item_,
        [line_break, drop_leading_break, suffix](QMimeData* data) {
            if (!data)
                return;
            QString text = data->text();
            if (drop_leading_break)
                text.remove(0, text.startsWith(QLatin1String("\r\n")) ? 2 : 1);
            text += QString::fromLatin1(suffix);
            // A last line without a break gets one here, so a copied ab becomes ab plus a break
            // and pastes as a full line.
            if (!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
                text += line_break;
            data->setText(text);
            data->setData(QString::fromLatin1(line_copy_tag), QByteArray());
        },
        Qt::DirectConnection);
}

void QVX_text_editor_input::copy_range(long from, long to, bool as_lines)
{
    const QMetaObject::Connection tagging =
        as_lines ? line_copy_connection(false, QByteArray()) : QMetaObject::Connection();
    send(SCI_COPYRANGE, std::uintptr_t(from), to);
    if (as_lines)
        QObject::disconnect(tagging);
}

bool QVX_text_editor_input::cut_range(long from, long to)
{
    const long anchor = send(SCI_GETANCHOR);
    const long caret = send(SCI_GETCURRENTPOS);
    const long before = length();
    const Guard guard(*this);
    send(SCI_SETSEL, std::uintptr_t(from), to);
    if (!guard.current())
        return false;
    // The engine fills the clipboard before it removes the text: a cut that removes something else,
    // or nothing, must not leave its text behind as if it had worked.
    std::unique_ptr<QMimeData> clipboard_before = qvx::text::clipboard_snapshot();
    send(SCI_CUT);
    if (!guard.current())
        return false;
    // The length is the proof that the right amount went: cutting 10 to 14 from 50 bytes must
    // leave 46. Otherwise the earlier clipboard and selection are put back and the caller sees
    // false.
    if (length() == before - (to - from))
        return true;
    qvx::text::restore_clipboard(std::move(clipboard_before));
    send(SCI_SETSEL, std::uintptr_t(anchor), caret);
    return false;
}
