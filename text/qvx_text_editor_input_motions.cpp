/*
 * Computes where the modal motions lead. motion starts from the caret, applies the count and
 * returns a position together with a range that says whether it is inclusive, linewise and valid
 * for an operator. Word motions compare the classes given by word_class, and character searches
 * stay within the caret line. Only vertical motions keep column_memory_, and the last searched
 * character is read from state that must be set before the call.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <QChar>

#include <algorithm>

namespace {

using qvx::text_keybindings::Action;

constexpr char32_t brackets[] = {U'(', U')', U'[', U']', U'{', U'}'};

bool is_blank(char32_t ch)
{
    switch (ch) {
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 32:
    case 0x85:
    case 0xA0:
        return true;
    default:
        return ch >= 128 && QChar::isSpace(ch);
    }
}

bool is_word_character(char32_t ch)
{
    if (ch == U'_' || (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9'))
        return true;
    if (ch < 128)
        return false;
    if (QChar::isLetterOrNumber(ch))
        return true;
    const QChar::Category category = QChar::category(ch);
    // Combining marks count as word characters, so a letter followed by a separate accent does not
    // split the word.
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Swaps the direction of a search but keeps whether it stops on or beside the character. An action
// that is no search, such as none, comes back unchanged.
Action reversed(Action action)
{
    switch (action) {
    case Action::vim_find_char:
        return Action::vim_find_char_backward;
    case Action::vim_find_char_backward:
        return Action::vim_find_char;
    case Action::vim_till_char:
        return Action::vim_till_char_backward;
    case Action::vim_till_char_backward:
        return Action::vim_till_char;
    default:
        return action;
    }
}

}

// Returns 0 for blanks and the end of the text, 1 for word characters and 2 for other signs. The
// text a.b is therefore three runs, but a single one when big merges 1 and 2.
int QVX_text_editor_input::word_class(long pos, bool big) const
{
    if (pos >= length())
        return 0;
    const char32_t ch = character_at(pos);
    if (is_blank(ch))
        return 0;
    if (big || is_word_character(ch))
        return 1;
    return 2;
}

long QVX_text_editor_input::word_forward(long pos, bool big) const
{
    const long end = length();
    long p = pos;
    const int k = word_class(p, big);
    if (k != 0) {
        // Leaves the current run first, then skips blanks: in foo bar, 0 goes to 3 and then to 4.
        while (p < end && word_class(p, big) == k)
            p = next(p);
    } else {
        p = next(p);
    }
    while (p < end && word_class(p, big) == 0) {
        const long line = line_of(p);
        // An empty line counts as a word and stops the motion. The test p > pos lets a motion that
        // starts on an empty line get away from it.
        if (p > pos && p == line_start(line) && p == line_end(line))
            return p;
        p = next(p);
    }
    return p;
}

long QVX_text_editor_input::word_backward(long pos, bool big) const
{
    // Starting one character back lets a caret at the start of a word reach the word before: in
    // foo bar, 4 steps to 3, skips the blank to 2 and runs back to 0.
    long p = previous(pos);
    for (;;) {
        const int k = word_class(p, big);
        if (k != 0) {
            while (p > 0 && word_class(previous(p), big) == k)
                p = previous(p);
            return p;
        }
        const long line = line_of(p);
        // Empty lines stop the backward motion as well, as they do in word_forward.
        if (p == line_start(line) && p == line_end(line))
            return p;
        if (p == 0)
            return 0;
        p = previous(p);
    }
}

long QVX_text_editor_input::word_end(long pos, bool big) const
{
    const long end = length();
    // Stepping first means a caret on the last letter goes on to the next word: in foo bar, 2
    // leads to 6.
    long p = next(pos);
    while (p < end && word_class(p, big) == 0)
        p = next(p);
    // With no word left, the result is the document length, not a character; motion pulls it back
    // when no operator is pending.
    if (p >= end)
        return end;
    const int k = word_class(p, big);
    while (next(p) < end && word_class(next(p), big) == k)
        p = next(p);
    return p;
}

QVX_text_editor_input::Motion_target QVX_text_editor_input::find_character(Action action, int count,
                                                                           bool repeat) const
{
    const long c = caret();
    const Motion_target failed{c, motion_t{}};
    if (action == Action::none)
        return failed;
    const long line = line_of(c);
    const long start = line_start(line);
    const long end = line_end(line);
    const bool forward = action == Action::vim_find_char || action == Action::vim_till_char;
    const bool till = action == Action::vim_till_char || action == Action::vim_till_char_backward;
    long p = c;
    // A repeated till search stands right beside its last match and would find it again. In a,b,c
    // the first search for a comma stays at 0; the repeat starts at 1, finds the comma at 3 and
    // stops at 2.
    if (till && repeat)
        p = forward ? next(c) : previous(c);
    for (int found = 0; found < count;) {
        // The search ends at the line's edges, and too few matches count as failure: the caret
        // position is returned rather than the last match seen.
        if (forward ? p >= end : p <= start)
            return failed;
        p = forward ? next(p) : previous(p);
        if (p >= end)
            return failed;
        if (character_at(p) == last_find_character_)
            ++found;
    }
    if (till)
        p = forward ? previous(p) : next(p);
    // Forward searches include the character they end on, while backward ones leave out the
    // character under the caret.
    return Motion_target{p, motion_t{forward, false, true}};
}

QVX_text_editor_input::Motion_target QVX_text_editor_input::motion(Action action, int count, bool count_given,
                                                                   bool operator_pending)
{
    const long c = caret();
    const long line = line_of(c);
    const long lines = send(SCI_GETLINECOUNT);
    if (action != Action::vim_up && action != Action::vim_down)
        column_memory_.reset();
    const bool big = action == Action::vim_big_word_forward || action == Action::vim_big_word_backward ||
                     action == Action::vim_big_word_end;
    long t = c;
    motion_t range{false, false, true};

    switch (action) {
    case Action::vim_left: {
        const long start = line_start(line);
        for (int i = 0; i < count && t > start; ++i)
            t = previous(t);
        break;
    }
    case Action::vim_right: {
        const long end = line_end(line);
        for (int i = 0; i < count && t < end; ++i)
            t = next(t);
        break;
    }
    case Action::vim_up:
    case Action::vim_down: {
        // The column is read only on the first of several vertical moves. From column 20 through a
        // line of 5 columns, the next longer line is entered at 20 again.
        if (!column_memory_)
            column_memory_ = send(SCI_GETCOLUMN, std::uintptr_t(c));
        const long target_line =
            std::clamp<long>(action == Action::vim_up ? line - count : line + count, 0, lines - 1);
        t = normal_position(
            send(SCI_FINDCOLUMN, std::uintptr_t(target_line), std::intptr_t(*column_memory_)));
        if (operator_pending) {
            range.linewise = true;
            range.valid = action == Action::vim_up ? line > 0 : line + count < lines;
        }
        break;
    }
    case Action::vim_word_forward:
    case Action::vim_big_word_forward:
        for (int i = 0; i < count && t < length(); ++i) {
            // With foo on one line and an indented bar on the next, one word from 0 lands on bar,
            // and the target is pulled back to 3. If the last step began at a line end, crossing
            // the break is allowed.
            const long before = t;
            t = word_forward(t, big);
            // An operator on the last word of a line stops at its end instead of joining the next line.
            if (operator_pending && i == count - 1 && line_of(t) > line_of(before) &&
                before < line_end(line_of(before)))
                t = line_end(line_of(before));
        }
        break;
    case Action::vim_word_backward:
    case Action::vim_big_word_backward:
        for (int i = 0; i < count && t > 0; ++i)
            t = word_backward(t, big);
        break;
    case Action::vim_word_end:
    case Action::vim_big_word_end:
        range.inclusive = true;
        for (int i = 0; i < count && t < length(); ++i)
            t = word_end(t, big);
        break;
    case Action::vim_find_char:
    case Action::vim_find_char_backward:
    case Action::vim_till_char:
    case Action::vim_till_char_backward: {
        const Motion_target found = find_character(action, count, false);
        t = found.position;
        range = found.range;
        break;
    }
    case Action::vim_repeat_find:
    case Action::vim_repeat_find_reverse: {
        const Action find =
            action == Action::vim_repeat_find ? last_find_action_ : reversed(last_find_action_);
        const Motion_target found = find_character(find, count, true);
        t = found.position;
        range = found.range;
        break;
    }
    case Action::vim_match_pair:
        if (count_given) {
            range.linewise = operator_pending;
            if (count > 100)
                range.valid = false;
            else
                t = first_nonblank((lines * count + 99) / 100 - 1);
            break;
        }
        range.inclusive = true;
        range.valid = false;
        // The first bracket at or after the caret on this line decides. If it has no partner, the
        // loop still ends and the range stays invalid, so an operator does nothing.
        for (long p = c, end = line_end(line); p < end; p = next(p)) {
            if (std::find(std::begin(brackets), std::end(brackets), character_at(p)) == std::end(brackets))
                continue;
            const long partner = send(SCI_BRACEMATCH, std::uintptr_t(p), 0);
            if (partner >= 0) {
                t = partner;
                range.valid = true;
            }
            break;
        }
        break;
    case Action::vim_line_start:
        t = line_start(line);
        break;
    case Action::vim_first_non_blank:
        t = first_nonblank(line);
        break;
    case Action::vim_line_end:
        range.inclusive = true;
        t = normal_position(line_end(std::min<long>(line + count - 1, lines - 1)));
        break;
    case Action::vim_first_line:
    case Action::vim_last_line: {
        const long target_line = count_given                        ? std::min<long>(lines - 1, count - 1)
                                 : action == Action::vim_first_line ? 0
                                                                    : lines - 1;
        t = first_nonblank(target_line);
        range.linewise = operator_pending;
        break;
    }
    default:
        range.valid = false;
        break;
    }
    // An operator keeps the raw position so that its range can reach the line end: moving right
    // from the last character must still cover that character. A plain caret move has to land on a
    // character.
    if (!operator_pending)
        t = normal_position(t);
    return Motion_target{t, range};
}
