/*
 * Turns git's path bytes into text and back without loss, and spells a path for a quoted diff
 * header or a glob. Decoding moves a byte outside valid UTF-8 to a lone low surrogate. The
 * encoder, the raw-byte check and the pattern maker find those units through one shared test, so
 * the base, the range and that test must change together.
 */
#include "git/git_path_text.h"

#include <algorithm>

namespace sorvane {
namespace {

// Added to the byte: 0xE9 becomes U+DCE9. ASCII is valid UTF-8 by itself, so no byte below 0x80
// gets here.
constexpr char16_t k_raw_byte_base = 0xDC00;

// A low surrogate after a high one is half of a character, not a byte.
bool is_raw_byte(QStringView text, qsizetype index)
{
    const char16_t unit = text[index].unicode();
    return unit >= 0xDC80 && unit <= 0xDCFF && (index == 0 || !text[index - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at the start of bytes, 0 when there is none: the shortest valid
// prefix is one whole character, as no valid text starts with part of one.
qsizetype valid_sequence_length(QByteArrayView bytes)
{
    constexpr qsizetype k_longest_sequence = 4;
    for (qsizetype length = 1; length <= std::min(k_longest_sequence, bytes.size()); ++length) {
        if (bytes.first(length).isValidUtf8())
            return length;
    }
    return 0;
}

}

QString git_path_text(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    while (!bytes.isEmpty()) {
        const qsizetype length = valid_sequence_length(bytes);
        // One byte is given up and decoding resumes at the next, so 0xC3 0x41 gives U+DCC3 and
        // then "A".
        if (length == 0) {
            text.append(QChar(char16_t(k_raw_byte_base + static_cast<unsigned char>(bytes[0]))));
            bytes = bytes.sliced(1);
            continue;
        }
        text.append(QString::fromUtf8(bytes.first(length)));
        bytes = bytes.sliced(length);
    }
    return text;
}

QByteArray git_path_bytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype run_start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (!is_raw_byte(text, index))
            continue;
        // The text between raw bytes is encoded as a whole run, which keeps surrogate pairs
        // together. A raw unit must stay out of it, since toUtf8 would replace a lone surrogate.
        bytes.append(text.sliced(run_start, index - run_start).toUtf8());
        bytes.append(char(text[index].unicode() - k_raw_byte_base));
        run_start = index + 1;
    }
    bytes.append(text.sliced(run_start).toUtf8());
    return bytes;
}

bool git_path_has_raw_bytes(QStringView text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (is_raw_byte(text, index))
            return true;
    }
    return false;
}

QByteArray git_quoted_path(QByteArrayView bytes)
{
    const auto needs_escape = [](unsigned char byte) {
        return byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7f;
    };
    // An empty path has no byte to escape and comes back empty, without quotes.
    if (std::none_of(bytes.begin(), bytes.end(), [&](char byte) { return needs_escape(byte); }))
        return bytes.toByteArray();
    QByteArray quoted("\"");
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (!needs_escape(value)) {
            quoted.append(byte);
            continue;
        }
        static constexpr char named[] = "abtnvfr";
        quoted.append('\\');
        // The codes 7 to 13 index the letters in order: a newline, 10, takes named[3], 'n'. Other
        // control and high bytes get three octal digits, so 0x01 becomes \001.
        if (value >= '\a' && value <= '\r')
            quoted.append(named[value - '\a']);
        else if (value == '"' || value == '\\')
            quoted.append(byte);
        else
            quoted.append(QByteArray::number(value, 8).rightJustified(3, '0'));
    }
    quoted.append('"');
    return quoted;
}

QString git_path_pattern(QStringView text)
{
    QString pattern;
    pattern.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (is_raw_byte(text, index)) {
            pattern.append(QLatin1Char('?'));
            continue;
        }
        if (QStringView(u"*?[\\").contains(text[index]))
            pattern.append(QLatin1Char('\\'));
        pattern.append(text[index]);
    }
    return pattern;
}

}
