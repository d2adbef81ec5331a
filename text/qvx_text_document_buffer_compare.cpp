#include "text/qvx_text_document_buffer.h"

#include "text/qvx_text_document_buffer_private.h"

#include <cstring>

namespace {

constexpr qint64 window_bytes = 4096;
constexpr int no_character = -1;
// A short read from the editor: never equal to anything, so it reads as a difference.
constexpr int unreadable = -2;

// The document as seen through one window of at most 4096 bytes, fetched where it is needed.
class Document_window {
public:
    Document_window(const QVX_text_document_buffer_private& buffer, qint64 length)
        : m_buffer(buffer), m_length(length)
    {
    }

    qint64 end() const { return m_start + m_bytes.size(); }
    qint64 length() const { return m_length; }

    // The byte at a position inside the document, or `unreadable` when the fetch came back short.
    int byte_at(qint64 position)
    {
        if (position < m_start || position >= end())
            fetch(position);
        if (position >= end())
            return unreadable;
        return static_cast<unsigned char>(m_bytes[position - m_start]);
    }

    // Loads the window at a position and answers the bytes from there to the window's end.
    QByteArrayView run_from(qint64 position)
    {
        if (position < m_start || position >= end())
            fetch(position);
        if (position >= end())
            return {};
        return QByteArrayView(m_bytes).sliced(position - m_start);
    }

private:
    void fetch(qint64 position)
    {
        const qint64 wanted = std::min(window_bytes, m_length - position);
        m_start = position;
        m_bytes.resize(wanted + 1);
        Sci_TextRangeFull range{{position, position + wanted}, m_bytes.data()};
        const qint64 copied = m_buffer.send(SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&range));
        m_bytes.resize(std::clamp<qint64>(copied, 0, wanted));
    }

    const QVX_text_document_buffer_private& m_buffer;
    qint64 m_length;
    qint64 m_start = 0;
    QByteArray m_bytes;
};

// One logical character of the expected bytes (CR LF and a lone CR read as LF), and how far it reaches.
int expected_character(QByteArrayView expected, qint64 at, qint64& advance)
{
    advance = 1;
    if (at >= expected.size())
        return no_character;
    const char byte = expected[at];
    if (byte != '\r')
        return static_cast<unsigned char>(byte);
    if (at + 1 < expected.size() && expected[at + 1] == '\n')
        advance = 2;
    return '\n';
}

int document_character(Document_window& document, qint64 at, qint64& advance)
{
    advance = 1;
    if (at >= document.length())
        return no_character;
    const int byte = document.byte_at(at);
    if (byte != '\r')
        return byte;
    // A short read past the CR leaves the CR a line end of its own.
    if (at + 1 < document.length() && document.byte_at(at + 1) == '\n')
        advance = 2;
    return '\n';
}

}

bool QVX_text_document_buffer::content_matches(QByteArrayView expected,
                                               text_document_mismatch_t& mismatch) const
{
    if (!d->document_owner)
        return false;
    const qint64 length = this->length();

    if (mismatch.expected_offset >= 0) {
        const qint64 offset = mismatch.expected_offset;
        int expected_side = no_character;
        if (offset < expected.size())
            expected_side = expected[offset] == '\r' ? '\n' : static_cast<unsigned char>(expected[offset]);
        const qint64 line_start = d->send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(mismatch.line));
        if (line_start < 0) {
            if (expected_side != no_character)
                return false;
        } else {
            const qint64 probed = line_start + mismatch.column;
            const qint64 line_end = d->send(SCI_GETLINEENDPOSITION, static_cast<uptr_t>(mismatch.line));
            if (probed > line_end)
                return false;
            int document_side = no_character;
            if (probed < line_end)
                document_side = static_cast<int>(d->send(SCI_GETCHARAT, static_cast<uptr_t>(probed)) & 0xFF);
            else if (line_end < length)
                document_side = '\n';
            if (document_side != expected_side)
                return false;
        }
    }

    if (expected.isEmpty() && length == 0) {
        mismatch = {};
        return true;
    }

    Document_window document(*d, length);
    qint64 i = 0;
    qint64 j = 0;
    while (i < expected.size() || j < length) {
        const qint64 window_end = document.end();
        do {
            qint64 expected_advance = 0;
            qint64 document_advance = 0;
            const int left = expected_character(expected, i, expected_advance);
            const int right = document_character(document, j, document_advance);
            if (left != right || right == unreadable) {
                const qint64 line = d->send(SCI_LINEFROMPOSITION, static_cast<uptr_t>(j));
                mismatch = {i, line, j - d->send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(line))};
                return false;
            }
            if (left == no_character)
                break;
            i += expected_advance;
            j += document_advance;
        } while (j < window_end);

        if (i >= expected.size() || j >= length)
            continue;
        const QByteArrayView run = document.run_from(j);
        const qint64 count = std::min<qint64>(run.size(), expected.size() - i);
        if (count <= 0 || std::memcmp(run.data(), expected.data() + i, static_cast<size_t>(count)) != 0)
            continue;
        // A CR ending the run may pair with an LF beyond it: leave it to the character comparison.
        const qint64 advance = expected[i + count - 1] == '\r' ? count - 1 : count;
        i += advance;
        j += advance;
    }
    mismatch = {};
    return true;
}
