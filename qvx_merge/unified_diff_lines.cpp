/*
 * Parses the separate pieces of a unified diff: hunk headers, the text of hunk lines, file header
 * paths and the metadata lines between them. The hunk parsers report malformed or overflowing
 * input by an empty optional or false, leaving the reaction to the caller. Line numbers are kept
 * within 32 bits by checking sums in 64 bits before they are narrowed.
 */
#include "qvx_merge/unified_diff_lines.h"

#include <QByteArray>
#include <QList>

#include <limits>

namespace qvx_merge {
namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// Text that is not a number or does not fit gives no value. A minus sign is accepted, which is why
// parse_hunk_range checks for negative values.
std::optional<std::int32_t> decimal_int32(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

int octal_digit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

char escaped_byte(char c)
{
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    default:
        return c;
    }
}

// Git quotes unusual paths C-style, with octal escapes for the bytes of non-ASCII UTF-8.
QString unquote_c_style_path(QStringView quoted)
{
    const QByteArray bytes = quoted.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == bytes.size()) {
            decoded.append(c);
            continue;
        }
        ++i;
        if (octal_digit(bytes[i]) < 0) {
            decoded.append(escaped_byte(bytes[i]));
            continue;
        }
        unsigned value = 0;
        // An octal escape has at most three digits. The escapes \303\251 become the bytes 0xC3 and
        // 0xA9, which together are é in UTF-8.
        const qsizetype end = std::min(i + 3, bytes.size());
        for (; i < end && octal_digit(bytes[i]) >= 0; ++i)
            value = value * 8 + static_cast<unsigned>(octal_digit(bytes[i]));
        // The digit loop stops one past the last digit, and the outer loop will advance again;
        // without this step the next byte would be lost.
        --i;
        decoded.append(static_cast<char>(value & 0xff));
    }
    // Decoding waits until every byte is collected, because one character can span several
    // escapes.
    return QString::fromUtf8(decoded);
}

}

bool parse_hunk_range(QStringView range, std::int32_t& start, std::int32_t& count)
{
    const qsizetype comma = range.indexOf(QLatin1Char(','));
    // A range without a comma means one line: "5" gives start 5 and count 1.
    if (comma < 0) {
        const std::optional<std::int32_t> only_start = decimal_int32(range);
        if (!only_start || *only_start < 1)
            return false;
        start = *only_start;
        count = 1;
        return true;
    }
    const std::optional<std::int32_t> parsed_start = decimal_int32(range.first(comma));
    const std::optional<std::int32_t> parsed_count = decimal_int32(range.sliced(comma + 1));
    if (!parsed_start || !parsed_count || *parsed_start < 0 || *parsed_count < 0)
        return false;
    // A start of 0 is valid only with a count of 0, as in "0,0" for a side without lines. The last
    // line number, start + count - 1, must also fit: 2147483647 passes with a count of 1 but not
    // with 2.
    if (*parsed_count > 0 &&
        (*parsed_start < 1 || std::int64_t(*parsed_start) + *parsed_count - 1 > int32_max))
        return false;
    start = *parsed_start;
    count = *parsed_count;
    return true;
}

std::optional<Diff_hunk_header> parse_hunk_header(QStringView line)
{
    // In "@@ -3,2 +5 @@ f()" the old range is "3,2" and the new one "5"; whatever follows the
    // closing marker is ignored.
    if (!line.startsWith(QLatin1String("@@ -")))
        return std::nullopt;
    const qsizetype old_end = line.indexOf(QLatin1String(" +"), 4);
    if (old_end < 0)
        return std::nullopt;
    const qsizetype new_begin = old_end + 2;
    const qsizetype new_end = line.indexOf(QLatin1String(" @@"), new_begin);
    if (new_end < 0)
        return std::nullopt;
    Diff_hunk_header header;
    if (!parse_hunk_range(line.sliced(4, old_end - 4), header.old_start, header.old_count) ||
        !parse_hunk_range(line.sliced(new_begin, new_end - new_begin), header.new_start, header.new_count))
        return std::nullopt;
    return header;
}

// A lone CR inside a hunk line also ends a source line, so one payload can yield several cells.
// With start_line 5 and offset 0, "a\rb\r" gives a at 5 and b at 6, sets the carriage return flag
// and leaves offset at 2. The caller passes the same offset on to keep numbering continuous.
std::optional<Parsed_payload> parse_hunk_payload(QStringView payload, std::int32_t start_line,
                                                 std::int32_t& offset)
{
    Parsed_payload parsed;
    QList<QStringView> parts;
    if (!payload.contains(QLatin1Char('\r'))) {
        parts.append(payload);
    } else {
        parts = payload.split(QLatin1Char('\r'));
        if (payload.endsWith(QLatin1Char('\r'))) {
            parts.removeLast();
            parsed.ended_with_carriage_return = true;
        }
    }
    parsed.cells.reserve(std::size_t(parts.size()));
    for (QStringView part : parts) {
        // Checked before adding, as the sum could overflow. On failure offset keeps the steps
        // already made for earlier cells.
        if (offset > int32_max - start_line)
            return std::nullopt;
        const std::int32_t line_number = start_line + offset;
        if (line_number == 1 && part.startsWith(QChar(0xFEFF)))
            part = part.sliced(1);
        parsed.cells.push_back(Pending_cell{part.toString(), line_number});
        ++offset;
    }
    return parsed;
}

QString file_header_path(QStringView line)
{
    // The line must have at least four characters, the length of "--- " or "+++ ". A tab ends the
    // path, and a prefix such as "a/" stays in it.
    QStringView path = line.sliced(4);
    const qsizetype tab = path.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        path = path.first(tab);
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        return unquote_c_style_path(path.sliced(1, path.size() - 2));
    return path.toString();
}

bool is_allowed_metadata_line(QStringView line)
{
    static const QLatin1String prefixes[] = {
        QLatin1String("index "),
        QLatin1String("old mode "),
        QLatin1String("new mode "),
        QLatin1String("deleted file mode "),
        QLatin1String("new file mode "),
        QLatin1String("similarity index "),
        QLatin1String("dissimilarity index "),
        QLatin1String("rename from "),
        QLatin1String("rename to "),
        QLatin1String("copy from "),
        QLatin1String("copy to "),
    };
    if (line.isEmpty())
        return true;
    for (QLatin1String prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

}
