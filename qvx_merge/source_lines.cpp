/*
 * Splits text into lines at LF, CR LF or a lone CR, and joins such lines again. One scanner serves
 * both splitters and the line counter, so they agree on where lines begin and end. Splitting with
 * ends and then joining gives back the same text.
 */
#include "qvx_merge/diff_rows.h"

namespace qvx_merge {
namespace {

// Calls line(begin, length, end) for every line of the text, the last one with the default break.
template <typename Line> void for_each_source_line(QStringView text, Line line)
{
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        Merge_line_end end = Merge_line_end::line_feed;
        if (c == QLatin1Char('\r')) {
            // A CR directly before an LF is one break, so the LF is skipped; otherwise it would
            // produce an extra empty line.
            const bool pair = i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
            end = pair ? Merge_line_end::carriage_return_line_feed : Merge_line_end::carriage_return;
            i += pair ? 1 : 0;
        }
        // For "ab\r\nc", i is 3 here, so the length is 3 + 1 - 0 - 2 = 2 and the next line begins
        // at 4.
        line(begin, i + 1 - begin - qsizetype(line_end_text(end).size()), end);
        begin = i + 1;
    }
    // Runs even when nothing is left: "a\n" gives "a" and an empty line.
    line(begin, text.size() - begin, Merge_line_end::line_feed);
}

}

QList<QString> split_source_lines(QStringView text)
{
    QList<QString> lines;
    lines.reserve(text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r')) + 1);
    for_each_source_line(text, [&](qsizetype begin, qsizetype length, Merge_line_end) {
        lines.append(text.sliced(begin, length).toString());
    });
    return lines;
}

std::vector<Source_line> split_source_lines_with_ends(QStringView text)
{
    std::vector<Source_line> lines;
    // CR LF is counted twice, so this may reserve too much but never too little.
    lines.reserve(std::size_t(text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r')) + 1));
    for_each_source_line(text, [&](qsizetype begin, qsizetype length, Merge_line_end end) {
        lines.push_back({text.sliced(begin, length).toString(), end});
    });
    return lines;
}

std::int32_t source_line_count(QStringView text, bool had_final_newline)
{
    if (text.isEmpty() && !had_final_newline)
        return 0;
    std::int32_t count = 0;
    for_each_source_line(text, [&](qsizetype, qsizetype, Merge_line_end) { ++count; });
    return count;
}

QString join_source_lines(const std::vector<Source_line>& lines)
{
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The last line's own end is not written, since the splitter gives that line a default
        // break the text did not contain.
        if (i > 0)
            text += line_end_text(lines[i - 1].end);
        text += lines[i].text;
    }
    return text;
}

}
