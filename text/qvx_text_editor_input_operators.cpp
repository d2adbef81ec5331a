/*
 * Applies delete, change, yank and indent operators to ranges and whole lines. operate sorts its
 * two ends, sends indents to shift_lines and linewise ranges to operate_lines, and cuts or copies
 * the rest itself. operator_shortcut only works out a range and feeds the other methods. operate,
 * operate_lines and shift_lines hold a Guard while they work; once current() is false they return
 * without touching caret or mode.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <algorithm>

void QVX_text_editor_input::operate(Action op, long a, long b, motion_t range)
{
    if (op != Action::vim_yank && !can_edit())
        return;
    const long s = std::min(a, b);
    const long e = std::max(a, b);
    const Guard guard(*this);

    if (op == Action::vim_indent || op == Action::vim_outdent) {
        long last = line_of(e);
        if (!range.inclusive && !range.linewise && s < e && e == line_start(line_of(e)))
            --last;
        shift_lines(line_of(s), last, op == Action::vim_indent, 1);
        return;
    }
    if (range.linewise) {
        operate_lines(op, line_of(s), line_of(e));
        // After a backward yank the caret belongs at the motion's target, not where operate_lines
        // put it.
        if (op == Action::vim_yank && b < a && guard.current())
            place_caret(normal_position(b));
        return;
    }

    long o = e;
    if (range.inclusive) {
        // An inclusive motion that ended on an empty line takes nothing of it, except in visual mode.
        if (context_ == Context::vim_visual || e < line_end(line_of(e)))
            o = next(e);
    } else if (line_of(e) > line_of(s) && e == line_start(line_of(e))) {
        if (s <= first_nonblank(line_of(s))) {
            operate_lines(op, line_of(s), line_of(e) - 1);
            return;
        }
        o = line_end(line_of(e) - 1);
    }

    // There is nothing to take, yet a change still enters insert mode; empty brackets and empty
    // lines arrive here.
    if (o <= s) {
        if (op == Action::vim_change) {
            begin_insert();
            place_caret(s);
            set_context(Context::editing);
        } else if (context_ == Context::vim_visual) {
            set_context(Context::vim_normal);
        }
        return;
    }
    if (op == Action::vim_yank) {
        copy_range(s, o, false);
        if (!guard.current())
            return;
        if (context_ == Context::vim_visual)
            set_context(Context::vim_normal);
        place_caret(normal_position(s));
        return;
    }
    // A delete that spans lines, starts within the indentation and ends at a line end goes
    // linewise, so no blank line stays behind.
    if (op == Action::vim_delete && context_ != Context::vim_visual && line_of(o) != line_of(s) &&
        s <= first_nonblank(line_of(s)) && o >= line_end(line_of(o))) {
        operate_lines(Action::vim_delete, line_of(s), line_of(o));
        return;
    }
    if (op == Action::vim_change)
        begin_insert();
    const Undo_action group(*this);
    if (!cut_range(s, o)) {
        // The change will not reach insert mode, so end_all_undo balances the begin_insert above.
        if (op == Action::vim_change && guard.current())
            end_all_undo();
        return;
    }
    if (!guard.current())
        return;
    if (op == Action::vim_change) {
        place_caret(s);
        set_context(Context::editing);
    } else {
        place_caret(normal_position(s));
        set_context(Context::vim_normal);
    }
}

void QVX_text_editor_input::operate_lines(Action op, long first, long last)
{
    if (op != Action::vim_yank && !can_edit())
        return;
    const Guard guard(*this);
    long p = caret();
    if (context_ == Context::vim_visual)
        p = std::min(p, visual_anchor());
    long s = line_start(first);
    long e = line_start(last + 1);

    if (op == Action::vim_yank) {
        copy_range(s, e, true);
        if (!guard.current())
            return;
        if (context_ == Context::vim_visual)
            set_context(Context::vim_normal);
        place_caret(normal_position(p));
        return;
    }
    if (op == Action::vim_indent || op == Action::vim_outdent) {
        shift_lines(first, last, op == Action::vim_indent, 1);
        return;
    }

    bool drop_leading_break = false;
    QByteArray suffix;
    if (op == Action::vim_delete) {
        // Deleting through the last line takes the break before it, so no empty line is left behind.
        if (first > 0 && last + 1 >= send(SCI_GETLINECOUNT)) {
            s = previous(s);
            drop_leading_break = true;
        }
    } else {
        // A change keeps the last line's break, so one empty line is left to type on. The break is
        // passed on as suffix for the copy instead.
        suffix = range_text(line_end(last), e);
        e = line_end(last);
        begin_insert();
    }

    const Undo_action group(*this);
    // The connection must exist before the cut and end right after it, ahead of the early returns,
    // so that it affects this copy alone.
    const QMetaObject::Connection tagging = line_copy_connection(drop_leading_break, suffix);
    bool done = true;
    if (s < e)
        done = cut_range(s, e);
    else
        send(SCI_COPYRANGE, std::uintptr_t(s), s);
    QObject::disconnect(tagging);
    if (!guard.current())
        return;
    if (!done) {
        if (op == Action::vim_change)
            end_all_undo();
        return;
    }
    if (op == Action::vim_delete) {
        // Deleting through the end leaves first past the last line, so it is clamped.
        place_caret(normal_position(first_nonblank(std::min<long>(send(SCI_GETLINECOUNT) - 1, first))));
        set_context(Context::vim_normal);
    } else {
        place_caret(s);
        set_context(Context::editing);
    }
}

void QVX_text_editor_input::shift_lines(long first, long last, bool right, int count)
{
    if (!can_edit())
        return;
    // At least 1, because wanted is divided by it below.
    const long tab = std::max<long>(send(SCI_GETTABWIDTH), 1);
    const long indent = send(SCI_GETINDENT);
    const bool use_tabs = send(SCI_GETUSETABS) != 0;
    const long step = (indent >= 1 ? indent : tab) * count;
    // A counted indent over many lines grows the text like a counted paste, and is held to the same limit.
    if (right && std::int64_t(last - first + 1) * step > paste_limit_bytes)
        return;
    if (!range_editable(line_start(first), line_end(last)))
        return;
    const Guard guard(*this);
    {
        const Undo_action group(*this);
        for (long line = last; line >= first; --line) {
            const long start = line_start(line);
            if (start == line_end(line))
                continue;
            const long current = send(SCI_GETLINEINDENTATION, std::uintptr_t(line));
            // Outdenting stops at column 0. With tab width 8, step 4 and an indentation of 6, a
            // right shift wants 10: one tab and two spaces, or ten spaces without tabs.
            const long wanted = std::max(0L, right ? current + step : current - step);
            const QByteArray text = use_tabs ? QByteArray(wanted / tab, '\t') + QByteArray(wanted % tab, ' ')
                                             : QByteArray(wanted, ' ');
            if (!replace_range(start, first_nonblank(line), text) || !guard.current())
                return;
        }
    }
    set_context(Context::vim_normal);
    place_caret(normal_position(first_nonblank(first)));
}

// x, X, D, C, s and S: operators over a fixed range.
void QVX_text_editor_input::operator_shortcut(Action action, int count)
{
    const long c = caret();
    const bool visual = context_ == Context::vim_visual;
    const long anchor = visual ? visual_anchor() : c;
    const motion_t linewise{false, true, true};
    switch (action) {
    case Action::vim_delete_char:
    case Action::vim_substitute_char: {
        const Action op = action == Action::vim_delete_char ? Action::vim_delete : Action::vim_change;
        if (visual) {
            operate(op, anchor, c, motion_t{true, visual_linewise_, true});
            return;
        }
        const long end = line_end(line_of(c));
        long t = c;
        for (int i = 0; i < count && t < end; ++i)
            t = next(t);
        operate(op, c, t, motion_t{false, false, true});
        return;
    }
    case Action::vim_delete_char_before:
    case Action::vim_delete_to_line_end:
    case Action::vim_change_to_line_end: {
        const Action op = action == Action::vim_change_to_line_end ? Action::vim_change : Action::vim_delete;
        // In visual mode these act on whole lines, even when the selection is by character.
        if (visual) {
            operate(op, anchor, c, linewise);
            return;
        }
        const Motion_target target =
            motion(action == Action::vim_delete_char_before ? Action::vim_left : Action::vim_line_end, count,
                   true, true);
        operate(op, c, target.position, target.range);
        return;
    }
    case Action::vim_substitute_line:
        if (visual) {
            operate(Action::vim_change, anchor, c, linewise);
            return;
        }
        operate_lines(Action::vim_change, line_of(c),
                      std::min<long>(line_of(c) + count, send(SCI_GETLINECOUNT)) - 1);
        return;
    default:
        return;
    }
}
