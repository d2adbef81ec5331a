/*
 * Runs the modal commands. execute_vim gathers counts, a pending operator and awaited characters
 * over several calls, and once a command is complete it copies that state, resets it and
 * dispatches. Motions go through motion and apply_motion, which either operates on the range,
 * extends the visual selection or places the caret. caret, visual_anchor and select_visual
 * translate between the engine's positions between characters and the modal view, in which caret
 * and anchor are characters.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <algorithm>

namespace {

using qvx::text_keybindings::Action;

// Compares enumerator values, so the range helpers below depend on the declaration order of
// Action: an enumerator added between two bounds joins that group.
bool in_range(Action action, Action first, Action last)
{
    return std::uint32_t(action) >= std::uint32_t(first) && std::uint32_t(action) <= std::uint32_t(last);
}

bool is_operator(Action action)
{
    return in_range(action, Action::vim_delete, Action::vim_outdent);
}

bool waits_for_character(Action action)
{
    return in_range(action, Action::vim_find_char, Action::vim_till_char_backward) ||
           action == Action::vim_replace_char || action == Action::vim_inner_object ||
           action == Action::vim_around_object;
}

bool is_motion(Action action)
{
    return in_range(action, Action::vim_left, Action::vim_last_line);
}

}

// Counts, pending operators and character waits are collected here until a command can run.
void QVX_text_editor_input::execute_vim(Action action, int argument, bool auto_repeat)
{
    Action a = action;
    // After an operator, the insert and append keys select an inner or surrounding text object
    // instead of entering insert mode.
    if (pending_operator_ != Action::none && a == Action::vim_insert)
        a = Action::vim_inner_object;
    else if (pending_operator_ != Action::none && a == Action::vim_append)
        a = Action::vim_around_object;

    // Argument 0 means the character has not arrived yet. The action is only stored, and it runs
    // when it comes in again with the character as its argument.
    if (waits_for_character(a) && argument == 0) {
        // Replacing a character cannot serve as the range of an operator, so the pair is dropped.
        if (a == Action::vim_replace_char && pending_operator_ != Action::none) {
            reset_pending();
            return;
        }
        pending_character_action_ = a;
        touch_pending();
        return;
    }
    if (a == Action::vim_count_digit) {
        // Digits build the count in decimal: 1 then 2 gives 1 * 10 + 2 = 12, capped at
        // count_limit.
        count_ = std::min(count_ * 10 + argument, count_limit);
        touch_pending();
        return;
    }
    // The line start key doubles as the digit zero once a count has begun: after 1 it makes 10,
    // while without a count it stays a motion.
    if (a == Action::vim_line_start && count_ != 0) {
        count_ = std::min(count_ * 10, count_limit);
        touch_pending();
        return;
    }
    // Only normal mode waits for a motion. In visual mode the selection already gives the range,
    // so the operator runs further down.
    if (is_operator(a) && pending_operator_ == Action::none && context_ == Context::vim_normal) {
        pending_operator_ = a;
        operator_count_ = std::max(count_, 1);
        operator_count_given_ = count_ != 0;
        count_ = 0;
        touch_pending();
        return;
    }

    // Counts before and after the operator multiply, so 2 and 3 act 6 times. The product is formed
    // in 64 bits and capped before it is narrowed to int.
    const std::int64_t total = std::int64_t(std::max(count_, 1)) * operator_count_;
    const int n = int(std::min<std::int64_t>(total, count_limit));
    const bool count_given = count_ != 0 || operator_count_given_;
    const Action op = pending_operator_;
    // Everything needed has been copied to locals by now. Resetting before the command runs means
    // that no early return below can leave an operator pending.
    reset_pending();
    const Guard guard(*this);
    const long c = caret();
    // Stored before the motion runs, because find_character reads the character from this field,
    // both now and on a later repeat.
    if (in_range(a, Action::vim_find_char, Action::vim_till_char_backward)) {
        last_find_action_ = a;
        last_find_character_ = char32_t(argument);
    }

    if (a == Action::vim_inner_object || a == Action::vim_around_object) {
        column_memory_.reset();
        text_object(op, char32_t(argument), a == Action::vim_around_object, n);
        return;
    }
    if (is_motion(a)) {
        const bool big = a == Action::vim_big_word_forward;
        if (op == Action::vim_change && (a == Action::vim_word_forward || big) && word_class(c, false) != 0) {
            // c w changes to the end of the word under the caret, not up to the next word.
            const int k = word_class(c, big);
            long t = c;
            // word_end would leave a word when the caret is already on its last character, so the
            // first word is walked by class. In foo bar from 0, t stops at 2 and the inclusive
            // range covers foo.
            while (next(t) < length() && word_class(next(t), big) == k)
                t = next(t);
            for (int i = 1; i < n; ++i)
                t = word_end(t, big);
            column_memory_.reset();
            apply_motion(op, c, t, motion_t{true, false, true});
            return;
        }
        const Motion_target target = motion(a, n, count_given, op != Action::none);
        apply_motion(op, c, target.position, target.range);
        return;
    }

    column_memory_.reset();
    if (is_operator(a) && context_ == Context::vim_visual) {
        const long anchor = visual_anchor();
        // Indenting works on whole lines and takes the count as n; the other operators act on the
        // selected characters, or on lines in linewise mode.
        if (a == Action::vim_indent || a == Action::vim_outdent)
            shift_lines(std::min(line_of(anchor), line_of(c)), std::max(line_of(anchor), line_of(c)),
                        a == Action::vim_indent, n);
        else
            operate(a, anchor, c, motion_t{true, visual_linewise_, true});
        return;
    }
    if (is_operator(a)) {
        if (a == op) {
            const long line = line_of(c);
            operate_lines(a, line, std::min<long>(line + n, send(SCI_GETLINECOUNT)) - 1);
        } else {
            // A different operator replaces the pending one, and the count typed so far is gone
            // with the reset above.
            pending_operator_ = a;
            touch_pending();
        }
        return;
    }
    // Any other command after an operator cancels both; the pending state is already cleared.
    if (op != Action::none)
        return;

    switch (a) {
    case Action::undo:
    case Action::redo:
        undo_steps(a == Action::redo, n);
        return;
    case Action::vim_escape:
        if (context_ == Context::editing) {
            leave_insert();
            // Leaving insert mode can change the document, so the mode is switched only if the
            // guard still holds.
            if (guard.current())
                set_context(Context::vim_normal);
        } else if (context_ == Context::vim_visual) {
            place_caret(normal_position(c));
            set_context(Context::vim_normal);
        } else {
            item_.cancel_editor_action();
        }
        return;
    case Action::vim_command_line:
        Q_EMIT item_.command_line_requested();
        return;
    case Action::vim_save_and_close:
        Q_EMIT item_.save_and_close_requested();
        return;
    case Action::vim_discard_and_close:
        Q_EMIT item_.discard_and_close_requested();
        return;
    case Action::vim_insert:
        enter_insert(c);
        return;
    case Action::vim_append:
        // The line end caps the step, so appending on an empty line stays there instead of
        // crossing into the next one.
        enter_insert(std::min(next(c), line_end(line_of(c))));
        return;
    case Action::vim_insert_at_line_start:
        enter_insert(first_nonblank(line_of(c)));
        return;
    case Action::vim_append_at_line_end:
        enter_insert(line_end(line_of(c)));
        return;
    case Action::vim_open_line_below:
    case Action::vim_open_line_above:
        open_line(a == Action::vim_open_line_above);
        return;
    case Action::vim_visual:
    case Action::vim_visual_line:
        toggle_visual(a == Action::vim_visual_line);
        return;
    case Action::vim_visual_swap_ends:
        select_visual(c, visual_anchor());
        return;
    case Action::vim_replace_char:
        replace_characters(char32_t(argument), n);
        return;
    case Action::vim_join_lines:
    case Action::vim_join_lines_raw:
        join_lines(a == Action::vim_join_lines_raw, n);
        return;
    case Action::vim_paste_after:
    case Action::vim_paste_before:
        paste(a == Action::vim_paste_after, n);
        return;
    case Action::vim_delete_char:
    case Action::vim_delete_char_before:
    case Action::vim_delete_to_line_end:
    case Action::vim_change_to_line_end:
    case Action::vim_substitute_char:
    case Action::vim_substitute_line:
        operator_shortcut(a, n);
        return;
    default:
        execute_common(action, auto_repeat);
        return;
    }
}

long QVX_text_editor_input::caret() const
{
    const long pos = send(SCI_GETCURRENTPOS);
    switch (context_) {
    case Context::vim_visual:
        if (visual_linewise_)
            return normal_position(visual_caret_);
        // With the caret behind the anchor, the engine position is one past the last selected
        // character: anchor 5 and position 8 mean the character at 7.
        return send(SCI_GETANCHOR) < pos ? previous(pos) : normal_position(pos);
    case Context::vim_normal:
        return normal_position(pos);
    default:
        return pos;
    }
}

long QVX_text_editor_input::visual_anchor() const
{
    if (visual_linewise_)
        return normal_position(visual_anchor_position_);
    const long anchor = send(SCI_GETANCHOR);
    // The mirror case of caret: in a backward selection the anchor lies one past its character, so
    // 8 becomes 7.
    return anchor <= send(SCI_GETCURRENTPOS) ? anchor : previous(anchor);
}

// Both ends of the visual selection are characters that belong to it.
void QVX_text_editor_input::select_visual(long anchor, long caret)
{
    if (visual_linewise_) {
        // The engine selection covers full lines and loses the columns, so the real ends are kept
        // here for caret and visual_anchor to read back.
        visual_caret_ = caret;
        visual_anchor_position_ = anchor;
        const long start = line_start(std::min(line_of(anchor), line_of(caret)));
        const long end = line_start(std::max(line_of(anchor), line_of(caret)) + 1);
        if (caret < anchor)
            send(SCI_SETSEL, std::uintptr_t(end), start);
        else
            send(SCI_SETSEL, std::uintptr_t(start), end);
    } else if (caret < anchor) {
        // The far end is pushed past the anchor character so that it is included. Anchor 7 and
        // caret 5 select 8 to 5, and visual_anchor turns the 8 back into 7.
        send(SCI_SETSEL, std::uintptr_t(next(anchor)), caret);
    } else {
        send(SCI_SETSEL, std::uintptr_t(anchor), next(caret));
    }
    send(SCI_SCROLLCARET);
}

void QVX_text_editor_input::apply_motion(Action op, long from, long to, motion_t range)
{
    // An invalid range drops the operator without touching the text; the caret still moves if the
    // motion found another position.
    if (!range.valid) {
        if (to != from)
            place_caret(to);
        return;
    }
    if (op != Action::none)
        operate(op, from, to, range);
    else if (context_ == Context::vim_visual)
        select_visual(visual_anchor(), to);
    else
        place_caret(to);
}
