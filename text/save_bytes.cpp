/*
 * Rewrites line ends for saving, and compares two texts regardless of their line-end style without
 * copying either.
 */
#include "text/save_bytes.h"

namespace qvx::text {
namespace {

// One logical character at `at`, advancing past it; -1 past the end.
int next_logical_character(QByteArrayView bytes, qsizetype& at)
{
    if (at >= bytes.size())
        return -1;
    const char byte = bytes[at++];
    // The unsigned cast below keeps byte 0xFF at 255; as a signed char it would be -1 and pass for
    // the end.
    if (byte != '\r')
        return static_cast<unsigned char>(byte);
    if (at < bytes.size() && bytes[at] == '\n')
        ++at;
    return '\n';
}

}

QByteArray normalized_save_bytes(QByteArray bytes, QStringView style)
{
    // Pairs go first: otherwise the CR of "\r\n" would become an LF of its own and one line end
    // would turn into two.
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    if (style == u"cr")
        bytes.replace('\n', '\r');
    else if (style == u"crlf")
        bytes.replace("\n", "\r\n");
    return bytes;
}

bool content_equal(QByteArrayView a, QByteArrayView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        const int left = next_logical_character(a, i);
        const int right = next_logical_character(b, j);
        if (left != right)
            return false;
        if (left < 0)
            return true;
    }
}

}
