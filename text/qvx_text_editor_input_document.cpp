/*
 * Wraps the Scintilla messages sent through send into the position, line, character and text
 * helpers that the other editor input code builds on. Positions are byte offsets; next and
 * previous step over a whole character and treat CR LF as one step, so callers walk with them
 * instead of adding one. Text changes made through replace_range first pass range_editable and are
 * then checked against the document, so a true result means the bytes are really there.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_session.h"

#include <algorithm>

namespace {

constexpr unsigned char carriage_return = 13;
constexpr unsigned char line_feed = 10;

}

bool QVX_text_editor_input::can_edit() const
{
    const QVX_text_document_session* session = item_.session();
    return session && !session->read_only() && send(SCI_GETREADONLY) == 0;
}

long QVX_text_editor_input::length() const
{
    return send(SCI_GETLENGTH);
}

long QVX_text_editor_input::line_of(long pos) const
{
    return send(SCI_LINEFROMPOSITION, std::uintptr_t(pos));
}

long QVX_text_editor_input::line_start(long line) const
{
    // A line past the last one resolves to the document length, which lets line_after of the last
    // line serve as the end of the text.
    if (line >= send(SCI_GETLINECOUNT))
        return length();
    return send(SCI_POSITIONFROMLINE, std::uintptr_t(std::max(line, 0L)));
}

long QVX_text_editor_input::line_end(long line) const
{
    return send(SCI_GETLINEENDPOSITION, std::uintptr_t(line));
}

long QVX_text_editor_input::line_after(long line) const
{
    return line_start(line + 1);
}

long QVX_text_editor_input::next(long pos) const
{
    if (pos >= length())
        return length();
    long q = send(SCI_POSITIONAFTER, std::uintptr_t(pos));
    if (send(SCI_GETCHARAT, std::uintptr_t(pos)) == carriage_return &&
        send(SCI_GETCHARAT, std::uintptr_t(q)) == line_feed)
        q = send(SCI_POSITIONAFTER, std::uintptr_t(q));
    return q;
}

long QVX_text_editor_input::previous(long pos) const
{
    if (pos < 1)
        return 0;
    long q = send(SCI_POSITIONBEFORE, std::uintptr_t(pos));
    // Landing on LF with CR before it means the break was entered from behind, so one more step
    // keeps the position from resting between the two.
    if (q > 0 && send(SCI_GETCHARAT, std::uintptr_t(q)) == line_feed &&
        send(SCI_GETCHARAT, std::uintptr_t(q - 1)) == carriage_return)
        --q;
    return q;
}

long QVX_text_editor_input::first_nonblank(long line) const
{
    const long end = line_end(line);
    long p = line_start(line);
    while (p < end) {
        const long c = send(SCI_GETCHARAT, std::uintptr_t(p));
        if (c != ' ' && c != '\t')
            break;
        p = next(p);
    }
    // A line of only blanks yields its end, so a result equal to line_end is how callers recognise
    // a blank line.
    return std::min(p, end);
}

char32_t QVX_text_editor_input::character_at(long pos) const
{
    if (pos >= length() || pos < 0)
        return 0;
    // The mask keeps a negative char value from spoiling the bit tests below.
    const auto byte = [this](long p) { return std::uint32_t(send(SCI_GETCHARAT, std::uintptr_t(p)) & 0xFF); };
    const std::uint32_t lead = byte(pos);
    int extra = 0;
    std::uint32_t code = lead;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    }
    for (int i = 1; i <= extra; ++i) {
        // A sequence that is cut off or broken returns its lead byte alone, so malformed UTF-8
        // still gives a value. For a good one, C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        if (pos + i >= length())
            return lead;
        const std::uint32_t continuation = byte(pos + i);
        if ((continuation & 0xC0) != 0x80)
            return lead;
        code = (code << 6) | (continuation & 0x3F);
    }
    return code;
}

QByteArray QVX_text_editor_input::newline() const
{
    switch (send(SCI_GETEOLMODE)) {
    case SC_EOL_CRLF:
        return QByteArrayLiteral("\r\n");
    case SC_EOL_CR:
        return QByteArrayLiteral("\r");
    default:
        return QByteArrayLiteral("\n");
    }
}

long QVX_text_editor_input::normal_position(long pos) const
{
    pos = std::clamp(pos, 0L, length());
    const long line = line_of(pos);
    const long end = line_end(line);
    // On a line spanning 10 to 13, position 13 becomes 12, because the caret must stand on a
    // character. An empty line has none and keeps its position.
    if (pos < end || end == line_start(line))
        return pos;
    return previous(end);
}

void QVX_text_editor_input::place_caret(long pos)
{
    send(SCI_SETEMPTYSELECTION, std::uintptr_t(pos));
    send(SCI_SCROLLCARET);
}

bool QVX_text_editor_input::range_editable(long start, long end) const
{
    const QVX_text_document_session* session = item_.session();
    if (!session || session->read_only() || send(SCI_GETREADONLY) != 0)
        return false;
    if (end < start || start < 0 || end > length())
        return false;
    // An empty range still tests the character at start, so an insertion at a protected position
    // is refused.
    const long last = std::max(end, start + 1) - 1;
    long style = -1;
    for (long p = start; p <= last; ++p) {
        const long here = send(SCI_GETSTYLEINDEXAT, std::uintptr_t(p));
        if (here == style)
            continue;
        style = here;
        if (send(SCI_STYLEGETCHANGEABLE, std::uintptr_t(style)) == 0)
            return false;
    }
    return true;
}

QByteArray QVX_text_editor_input::range_text(long start, long end) const
{
    if (end <= start)
        return QByteArray();
    // The message also writes a terminating NUL, hence the extra byte that is cut off afterwards.
    QByteArray bytes(end - start + 1, '\0');
    Sci_TextRangeFull range{{start, end}, bytes.data()};
    send(SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<std::intptr_t>(&range));
    bytes.truncate(end - start);
    return bytes;
}

bool QVX_text_editor_input::replace_range(long start, long end, const QByteArray& bytes)
{
    if (!range_editable(start, end))
        return false;
    if (range_text(start, end) == bytes)
        return true;
    const long before = length();
    const Guard guard(*this);
    send(SCI_SETTARGETRANGE, std::uintptr_t(start), end);
    item_.sends(SCI_REPLACETARGET, std::uintptr_t(bytes.size()), bytes.constData());
    if (!guard.current())
        return false;
    // Replacing 10 to 14 with 2 bytes in a document of 100 must leave 10 + 2 + 100 - 14 = 98
    // bytes, with the new text at 10.
    return length() == start + bytes.size() + before - end &&
           range_text(start, start + bytes.size()) == bytes;
}
