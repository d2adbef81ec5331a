/*
 * Carries bookmarked line numbers from an old text to a new one. It strips the lines both texts
 * share at the start and at the end, then asks an optional alignment callback to pair up lines in
 * the differing middle. Bookmarks before the middle stay, those after it shift by the change in
 * line count, and those inside follow their pair or the nearest place between pairs. The old text
 * is reached only through a reader callback, so it need not be held in memory whole.
 */
#include "text/bookmark_relocation.h"

#include <QByteArray>

#include <algorithm>

namespace qvx::text {

namespace {

constexpr qint64 window_size = 4096;
constexpr qint64 alignment_byte_limit = 4194304;
constexpr qint64 alignment_line_limit = 65536;
// Stricter than the separate limits. Lines cost 512 each, so even without bytes at most 65408
// pass, and 4194304 bytes leave room for only 40832 lines.
constexpr qint64 alignment_weighted_limit = 33488896;
constexpr qint64 alignment_budget = 1000000;

bool is_terminator(char c)
{
    return c == '\n' || c == '\r';
}

// Byte access to one side; the old side keeps a single window of its content.
class Text_side {
public:
    explicit Text_side(QByteArrayView bytes) : size_(bytes.size()), direct_(bytes) {}
    // Keeps a pointer to the reader, which must therefore outlive this object.
    Text_side(qint64 size, const Old_content_reader& reader) : size_(size), reader_(&reader) {}

    qint64 size() const { return size_; }

    // The position must lie inside the text, as nothing here checks it.
    char at(qint64 position)
    {
        if (!reader_)
            return direct_[position];
        if (position < window_start_ || position >= window_start_ + window_.size()) {
            // Windows start at multiples of 4096: position 5000 loads from 4096 onward, and the
            // last window is cut at the end of the text. The window starts out empty, so the first
            // access always loads.
            window_start_ = position / window_size * window_size;
            window_.resize(std::min(window_size, size_ - window_start_));
            (*reader_)(window_start_, window_.data(), window_.size());
        }
        return window_[position - window_start_];
    }

    // The position after the terminator that starts at `position`.
    qint64 skip_terminator(qint64 position)
    {
        // CR followed by LF is one terminator, while either alone also ends a line. The size check
        // keeps a CR at the very end from reading past the text.
        if (at(position) == '\r' && position + 1 < size_ && at(position + 1) == '\n')
            return position + 2;
        return position + 1;
    }

    qint64 count_terminators(qint64 begin, qint64 end)
    {
        qint64 count = 0;
        for (qint64 position = begin; position < end;) {
            if (is_terminator(at(position))) {
                ++count;
                position = skip_terminator(position);
            } else {
                ++position;
            }
        }
        return count;
    }

    // The start of the line that ends at `end`, never before `floor`.
    qint64 line_start_before(qint64 end, qint64 floor)
    {
        for (qint64 position = end - 1; position >= floor; --position) {
            if (is_terminator(at(position)))
                return position + 1;
        }
        return floor;
    }

    // The end of the line content before a line that starts at `line_start`.
    qint64 previous_content_end(qint64 line_start, qint64 floor)
    {
        // Needs a line start beyond the floor, so that a terminator precedes it. The floor test
        // keeps the result from moving into the leading part.
        if (at(line_start - 1) == '\n' && line_start - 2 >= floor && at(line_start - 2) == '\r')
            return line_start - 2;
        return line_start - 1;
    }

private:
    qint64 size_ = 0;
    QByteArrayView direct_;
    const Old_content_reader* reader_ = nullptr;
    QByteArray window_;
    qint64 window_start_ = 0;
};

bool same_bytes(Text_side& old_side, qint64 old_begin, Text_side& new_side, qint64 new_begin, qint64 length)
{
    for (qint64 i = 0; i < length; ++i) {
        if (old_side.at(old_begin + i) != new_side.at(new_begin + i))
            return false;
    }
    return true;
}

// Returns exactly the requested number of lines, adding empty ones once the bytes run out. For
// "a\n", a count of 2 gives "a" and an empty line, while a count of 1 gives just "a".
QList<QString> materialize_lines(QByteArrayView bytes, qsizetype count)
{
    QList<QString> lines;
    lines.reserve(count);
    qsizetype start = 0;
    while (lines.size() < count) {
        qsizetype end = start;
        while (end < bytes.size() && !is_terminator(bytes[end]))
            ++end;
        lines.append(QString::fromUtf8(bytes.sliced(start, end - start)));
        if (end >= bytes.size()) {
            start = end;
            continue;
        }
        start = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? end + 2 : end + 1;
    }
    return lines;
}

bool alignment_fits(qint64 old_bytes, qint64 new_bytes, qint64 old_lines, qint64 new_lines)
{
    return old_lines > 0 && new_lines > 0 && old_bytes <= alignment_byte_limit &&
           old_bytes + new_bytes <= alignment_byte_limit && old_lines <= alignment_line_limit &&
           old_lines + new_lines <= alignment_line_limit &&
           3 * (old_bytes + new_bytes) + 512 * (old_lines + new_lines) <= alignment_weighted_limit;
}

QByteArray read_range(const Old_content_reader& read_old, qint64 begin, qint64 end)
{
    QByteArray bytes(end - begin, Qt::Uninitialized);
    // Reads in pieces of at most one window; 10000 bytes arrive as 4096, 4096 and 1808. Each byte
    // is overwritten, so the buffer needs no initial value.
    for (qint64 offset = 0; offset < bytes.size(); offset += window_size)
        read_old(begin + offset, bytes.data() + offset, std::min(window_size, qint64(bytes.size()) - offset));
    return bytes;
}

}

// Expects 1-based bookmarks in ascending order: the last one is taken as the highest, and the walk
// over the pairs never goes back.
QList<int> relocate_text_document_bookmarks(qint64 old_size, const Old_content_reader& read_old,
                                            QByteArrayView new_content, const QList<int>& bookmark_lines,
                                            const Bookmark_line_alignment& line_alignment)
{
    if (bookmark_lines.isEmpty())
        return {};
    Text_side old_side(old_size, read_old);
    Text_side new_side(new_content);

    // Common leading lines.
    qint64 leading = 0;
    qint64 old_position = 0;
    qint64 new_position = 0;
    bool ended_on_new = false;
    for (;;) {
        qint64 length = 0;
        bool differ = false;
        for (;; ++length) {
            const bool old_end =
                old_position + length >= old_side.size() || is_terminator(old_side.at(old_position + length));
            const bool new_end =
                new_position + length >= new_side.size() || is_terminator(new_side.at(new_position + length));
            if (old_end || new_end) {
                // Both lines ending together counts as equal whatever terminators follow, so a
                // change from LF to CRLF alone moves no bookmark.
                differ = old_end != new_end;
                break;
            }
            if (old_side.at(old_position + length) != new_side.at(new_position + length)) {
                differ = true;
                break;
            }
        }
        if (differ)
            break;
        ++leading;
        const bool old_last = old_position + length == old_side.size();
        const bool new_last = new_position + length == new_side.size();
        // Each old line has matched, so no bookmark moves. This must precede the skip, which would
        // otherwise read a terminator beyond the end.
        if (old_last)
            return bookmark_lines;
        old_position = old_side.skip_terminator(old_position + length);
        // The new text is used up while old lines remain, as with "a\nb" against "a". The new
        // middle then has no lines at all, not one empty line.
        if (new_last) {
            ended_on_new = true;
            new_position = new_side.size();
            break;
        }
        new_position = new_side.skip_terminator(new_position + length);
    }
    if (leading >= bookmark_lines.last())
        return bookmark_lines;

    // Common trailing lines.
    const qint64 old_middle_start = old_position;
    const qint64 new_middle_start = new_position;
    qint64 old_middle_end = old_side.size();
    qint64 new_middle_end = new_side.size();
    qint64 trailing = 0;
    if (!ended_on_new) {
        qint64 old_content_end = old_side.size();
        qint64 new_content_end = new_side.size();
        for (;;) {
            const qint64 old_start = old_side.line_start_before(old_content_end, old_middle_start);
            const qint64 new_start = new_side.line_start_before(new_content_end, new_middle_start);
            const qint64 length = old_content_end - old_start;
            if (length != new_content_end - new_start ||
                !same_bytes(old_side, old_start, new_side, new_start, length))
                break;
            ++trailing;
            old_middle_end = old_start;
            new_middle_end = new_start;
            // Stops when either middle is used up, so a line already counted as leading is never
            // counted as trailing too, and a terminator always precedes the next step back.
            if (old_start == old_middle_start || new_start == new_middle_start)
                break;
            old_content_end = old_side.previous_content_end(old_start, old_middle_start);
            new_content_end = new_side.previous_content_end(new_start, new_middle_start);
        }
    }

    // Middle sizes.
    const qint64 open_line = trailing == 0 ? 1 : 0;
    const qint64 old_lines = old_side.count_terminators(old_middle_start, old_middle_end) + open_line;
    const qint64 new_lines =
        new_side.count_terminators(new_middle_start, new_middle_end) + (ended_on_new ? 0 : open_line);

    // Alignment of the middles, within bounds.
    QList<std::pair<int, int>> pairs;
    const qint64 old_bytes = old_middle_end - old_middle_start;
    const qint64 new_bytes = new_middle_end - new_middle_start;
    // If the callback is empty or the middle too large, no pairs exist and bookmarks are placed by
    // their offset within the middle.
    if (line_alignment && alignment_fits(old_bytes, new_bytes, old_lines, new_lines)) {
        const QByteArray old_middle = read_range(read_old, old_middle_start, old_middle_end);
        pairs = line_alignment(materialize_lines(old_middle, old_lines),
                               materialize_lines(new_content.sliced(new_middle_start, new_bytes), new_lines),
                               alignment_budget);
    }

    // Mapping.
    const qint64 total = leading + new_lines + trailing;
    const qint64 highest = std::max<qint64>(total - 1, 0);
    // Stands for an imaginary pair just before the middle; the counterpart after it is (old_lines,
    // new_lines).
    qint64 previous_old = -1;
    qint64 previous_new = -1;
    qsizetype cursor = 0;
    QList<int> result;
    for (const int bookmark : bookmark_lines) {
        const qint64 index = qint64(bookmark) - 1;
        qint64 new_index = 0;
        if (bookmark > leading + old_lines) {
            new_index = index + new_lines - old_lines;
        } else if (bookmark <= leading) {
            new_index = index;
        } else {
            const qint64 relative = index - leading;
            while (cursor < pairs.size() && pairs[cursor].first < relative) {
                previous_old = pairs[cursor].first;
                previous_new = pairs[cursor].second;
                ++cursor;
            }
            const qint64 next_old = cursor < pairs.size() ? pairs[cursor].first : old_lines;
            const qint64 next_new = cursor < pairs.size() ? pairs[cursor].second : new_lines;
            const qint64 gap = next_old - relative;
            if (gap == 0) {
                new_index = leading + next_new;
            } else if (previous_new + 1 < next_new) {
                new_index = leading + previous_new + 1 +
                            std::min(next_new - previous_new - 2, relative - previous_old - 1);
            } else if (leading + next_new >= total ||
                       (leading + previous_new >= 0 && relative - previous_old <= gap)) {
                // No free line is left between the neighbours. The preceding one wins when the
                // following one would lie past the end, or when it exists and is no farther away.
                new_index = leading + previous_new;
            } else {
                new_index = leading + next_new;
            }
        }
        const int line = new_index < 0 ? 1 : int(std::min(new_index, highest) + 1);
        if (result.isEmpty() || result.last() != line)
            result.append(line);
    }
    return result;
}

}
