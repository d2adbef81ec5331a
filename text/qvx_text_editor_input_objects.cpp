/*
 * Turns word, quote and bracket objects into text ranges and hands them on. text_object takes a
 * half-open range from word_object or delimited_object, then either passes it to operate or, in
 * visual mode, makes it the new selection. Both finders only read the text. In visual mode caret
 * and anchor sit on characters, so previous and next convert between the last character and an
 * exclusive end.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool is_quote(char32_t ch)
{
    return ch == U'"' || ch == U'\'' || ch == U'`';
}

std::optional<std::pair<char, char>> bracket_pair(char32_t ch)
{
    switch (ch) {
    case U'(':
    case U')':
    case U'b':
        return std::pair{'(', ')'};
    case U'<':
    case U'>':
        return std::pair{'<', '>'};
    case U'{':
    case U'}':
    case U'B':
        return std::pair{'{', '}'};
    case U'[':
    case U']':
        return std::pair{'[', ']'};
    default:
        return std::nullopt;
    }
}

}

// An odd run of backslashes before pos escapes the character. Two before a quote leave it a
// delimiter, three escape it.
bool QVX_text_editor_input::escaped(long pos) const
{
    long backslashes = 0;
    for (long p = pos - 1; p >= 0 && send(SCI_GETCHARAT, std::uintptr_t(p)) == '\\'; --p)
        ++backslashes;
    return backslashes % 2 == 1;
}

void QVX_text_editor_input::text_object(Action op, char32_t ch, bool around, int count)
{
    const bool visual = context_ == Context::vim_visual;
    const long c = caret();
    const long a = visual ? visual_anchor() : c;
    const bool extent = c != a;
    const bool word = ch == U'w' || ch == U'W';

    // Extending a word selection searches from one character past the caret, away from the anchor,
    // so a repeat takes in the next word instead of finding the same one.
    long h = c;
    if (visual && word && extent)
        h = a < c ? next(c) : previous(c);
    std::optional<Text_range> r =
        word ? word_object(h, around, ch == U'W', count) : delimited_object(ch, around, count);
    if (!r)
        return;
    if (!visual) {
        // An empty range is passed on too, because a change inside an empty pair of brackets must
        // still enter insert mode there.
        if (op != Action::none)
            operate(op, r->start, r->end, motion_t{false, false, true});
        return;
    }
    if (!word && !is_quote(ch) && extent) {
        // A selection that already covers the block grows to the next enclosing one.
        const long low = std::min(a, c);
        const long high = std::max(a, c);
        if (r->start >= low && r->end <= next(high)) {
            r = delimited_object(ch, around, count + 1);
            if (!r)
                return;
        }
    }
    if (r->start >= r->end)
        return;
    // Keeps the anchor character in the result, so these objects extend the selection, while
    // brackets replace it.
    if (extent && (word || (is_quote(ch) && around))) {
        r->start = std::min(a, r->start);
        r->end = std::max(next(a), r->end);
    }
    visual_linewise_ = false;
    if (c < a)
        select_visual(previous(r->end), r->start);
    else
        select_visual(r->start, previous(r->end));
}

// Word class 0 counts as blank. Without around, a blank run is a step of its own: in "foo bar",
// count 2 from foo gives 0 to 4, count 3 gives 0 to 7.
std::optional<QVX_text_editor_input::Text_range> QVX_text_editor_input::word_object(long pos, bool around,
                                                                                    bool big, int count) const
{
    const long line_begin = line_start(line_of(pos));
    // The empty range lets a change insert here without taking the line break. Testing before the
    // end of text covers an empty last line.
    if (!around && count == 1 && line_begin == line_end(line_of(pos)))
        return Text_range{pos, pos};
    const long end = length();
    if (pos >= end)
        return std::nullopt;
    const int k = word_class(pos, big);
    long start = pos;
    while (start > line_begin && word_class(previous(start), big) == k)
        start = previous(start);

    long e = start;
    for (int i = 0; i < count && e < end; ++i) {
        if (around) {
            while (e < end && word_class(e, big) == 0)
                e = next(e);
        }
        const long run_line_end = line_end(line_of(e));
        if (e < run_line_end) {
            const int run_class = word_class(e, big);
            while (e < run_line_end && word_class(e, big) == run_class)
                e = next(e);
            if (i + 1 < count && e == run_line_end)
                e = next(e);
        } else {
            e = next(e);
        }
    }
    // Blanks after the word are preferred, those before it are the fallback: on bar in "foo bar"
    // the range becomes " bar". A start on blanks already has them in front.
    if (around && k != 0) {
        const long trailing_end = line_end(line_of(e));
        long t = e;
        while (t < trailing_end && word_class(t, big) == 0)
            t = next(t);
        if (t > e) {
            e = t;
        } else {
            const long leading_start = line_start(line_of(start));
            while (start > leading_start && word_class(previous(start), big) == 0)
                start = previous(start);
        }
    }
    return Text_range{start, e};
}

// Delimiters are ASCII, so the search reads bytes: no byte of a multi-byte character can match them.
std::optional<QVX_text_editor_input::Text_range>
QVX_text_editor_input::delimited_object(char32_t ch, bool around, int count) const
{
    const long c = caret();
    const auto byte_at = [this](long p) { return char(send(SCI_GETCHARAT, std::uintptr_t(p))); };

    if (is_quote(ch)) {
        const long line = line_of(c);
        const long begin = line_start(line);
        const long end = line_end(line);
        std::vector<long> quotes;
        for (long p = begin; p < end; ++p) {
            if (byte_at(p) == char(ch) && !escaped(p))
                quotes.push_back(p);
        }
        // Quotes pair up from the line start, and the first pair closing at or after the caret
        // wins. In a "b" c "d" they are at 2, 4, 8 and 10, so a caret at 6 picks 8 to 10.
        for (std::size_t i = 0; i + 1 < quotes.size(); i += 2) {
            const long open = quotes[i];
            const long close = quotes[i + 1];
            if (close < c)
                continue;
            if (!around)
                return count < 2 ? Text_range{open + 1, close} : Text_range{open, close + 1};
            long after = close + 1;
            while (after < end && (byte_at(after) == ' ' || byte_at(after) == '\t'))
                ++after;
            if (after > close + 1)
                return Text_range{open, after};
            long before = open;
            while (before > begin && (byte_at(before - 1) == ' ' || byte_at(before - 1) == '\t'))
                --before;
            return Text_range{before, close + 1};
        }
        return std::nullopt;
    }

    const std::optional<std::pair<char, char>> pair = bracket_pair(ch);
    if (!pair)
        return std::nullopt;
    const auto [opening, closing] = *pair;
    long open = -1;
    long depth = 0;
    int level = 0;
    // Walks back, cancelling closed inner pairs through depth. A closing bracket under the caret
    // is not counted, so its own opening is found. In (a(b)c) from c, the result is position 0.
    for (long p = std::min(c, length() - 1); p >= 0; --p) {
        const char b = byte_at(p);
        if (b == closing && p != c && !escaped(p)) {
            ++depth;
        } else if (b == opening && !escaped(p)) {
            if (depth > 0) {
                --depth;
            } else if (++level == count) {
                open = p;
                break;
            }
        }
    }
    if (open < 0) {
        if (count != 1)
            return std::nullopt;
        for (long p = c, end = line_end(line_of(c)); p < end; ++p) {
            if (byte_at(p) == opening && !escaped(p)) {
                open = p;
                break;
            }
        }
        if (open < 0)
            return std::nullopt;
    }
    long close = -1;
    depth = 1;
    for (long p = open + 1, end = length(); p < end; ++p) {
        const char b = byte_at(p);
        if (b == opening && !escaped(p)) {
            ++depth;
        } else if (b == closing && !escaped(p)) {
            if (depth == 1) {
                close = p;
                break;
            }
            --depth;
        }
    }
    if (close < 0)
        return std::nullopt;
    if (around)
        return Text_range{open, close + 1};
    long start = open + 1;
    long end = close;
    // A block over several lines gives up the break after its opening and the indentation before
    // its closing, leaving whole lines that operate can treat as linewise.
    if (line_of(start) != line_of(end)) {
        if (start == line_end(line_of(start)))
            start = next(start);
        if (first_nonblank(line_of(end)) == end)
            end = line_start(line_of(end));
    }
    return Text_range{start, end};
}
