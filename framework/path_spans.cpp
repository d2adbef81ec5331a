/*
 * Finds the file paths in a text by two routes whose results meet in one list. Known paths are
 * searched for literally, in several spellings; then, on request, a scan from left to right looks
 * for anything that begins like a path and decides where it ends. The known paths have to go in
 * first, because the scan drops each candidate that touches one of their characters. A final sort
 * and merge turns the list into ordered ranges without overlap.
 */
#include "framework/path_spans.h"

#include <QDir>

#include <algorithm>

namespace qvx::text_layout {
namespace {

// Drive letters are ASCII, so QChar::isLetter, which accepts letters of other scripts too, would
// be too wide here.
bool is_ascii_letter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Tab and line breaks fall in this range, so they end a candidate outright, while a plain space
// may be part of a path.
bool is_control(QChar c)
{
    return c.unicode() < 0x20;
}

bool is_quote(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`';
}

// Characters after which a path may start without a space before it, as in "path=/tmp/a" or
// "(/tmp/a)".
bool is_opening(QChar c)
{
    return is_quote(c) || c == u'(' || c == u'[' || c == u'{' || c == u'=' || c == u':';
}

bool is_stop(QChar c)
{
    return is_quote(c) || c == u'<' || c == u'>' || c == u'|';
}

bool is_trailing(QChar c)
{
    return QStringView(u".,;:!?)]} \t").contains(c);
}

bool starts_with_file_url(QStringView view)
{
    return view.startsWith(u"file://", Qt::CaseInsensitive);
}

// A drive letter and colon, or two backslashes, make a Windows path.
bool has_windows_form(QStringView view)
{
    return (view.size() >= 2 && is_ascii_letter(view[0]) && view[1] == u':') || view.startsWith(u"\\\\");
}

// Stricter than has_windows_form: a drive needs a separator after its colon, so "C:/a" starts a
// path in running text but "C:a" does not.
bool starts_path(QStringView view)
{
    if (view.size() >= 3 && is_ascii_letter(view[0]) && view[1] == u':' &&
        (view[2] == u'/' || view[2] == u'\\'))
        return true;
    return view.startsWith(u"\\\\") || view.startsWith(u'/') || view.startsWith(u"./") ||
           view.startsWith(u"../") || starts_with_file_url(view);
}

void add_known_path(const QString& text, const QString& path, Path_syntax syntax, QList<path_span_t>& spans)
{
    const Path_syntax resolved = resolve_path_syntax(syntax, path);
    const bool windows = resolved == Path_syntax::WINDOWS;
    QString cleaned = path;
    // cleanPath works on forward slashes, so backslashes have to be turned first: "C:\a\..\b"
    // becomes "C:/a/../b" and then "C:/b". The list of variants later gets "C:\b" as well.
    if (windows)
        cleaned.replace(u'\\', u'/');
    cleaned = QDir::cleanPath(cleaned);
    QStringList variants = {path, cleaned};
    if (windows)
        variants.append(QString(cleaned).replace(u'/', u'\\'));
    variants.removeDuplicates();
    for (const QString& variant : variants) {
        // An empty variant would match at the same position again and again, and the loop below
        // would never advance.
        if (variant.isEmpty())
            continue;
        for (qsizetype at = text.indexOf(variant); at >= 0; at = text.indexOf(variant, at + variant.size()))
            spans.append({qint32(at), qint32(variant.size()), resolved});
    }
}

// Where a drive colon may stand in the candidate from start, or -1.
qsizetype drive_colon(QStringView text, qsizetype start)
{
    const QStringView rest = text.mid(start);
    qsizetype root = start;
    if (rest.size() >= 4 && rest.startsWith(u"\\\\") && (rest[2] == u'?' || rest[2] == u'.') &&
        rest[3] == u'\\') {
        // Skips the four characters of a "\\?\" or "\\.\" prefix, so in "\\?\C:\a" the drive colon
        // is at offset 5.
        root = start + 4;
    } else if (starts_with_file_url(rest)) {
        const qsizetype slash = text.indexOf(u'/', start + 7);
        if (slash < 0)
            return -1;
        root = slash + 1;
        while (root < text.size() && text[root] == u'/')
            ++root;
    }
    if (root + 1 < text.size() && is_ascii_letter(text[root]) && text[root + 1] == u':')
        return root + 1;
    return -1;
}

// Finds the end of a candidate that has no quote before it, in two passes. The first runs to a
// hard stop and notes the first space and the last separator; the second decides which spaces
// belong to the path. The result is exclusive and may still include closing punctuation, which
// trim_trailing removes.
qsizetype unquoted_end(QStringView text, qsizetype start, bool windows)
{
    const qsizetype colon = drive_colon(text, start);
    const bool file_url = starts_with_file_url(text.mid(start));
    qsizetype last_separator = start;
    qsizetype first_space = -1;
    qsizetype end = text.size();
    for (qsizetype j = start + 1; j < text.size(); ++j) {
        // A space followed by the start of another path ends this one, so "/a /b" gives two
        // candidates rather than one with a space in it.
        if (text[j - 1].isSpace() && starts_path(text.mid(j))) {
            end = j;
            break;
        }
        const QChar c = text[j];
        if (is_control(c) || is_stop(c)) {
            end = j;
            break;
        }
        // Colons other than those of the drive and of "file:" end the path, which cuts a line
        // number off: "/src/a.cpp:12" ends at 10.
        if (c == u':' && j != colon) {
            if (file_url && j == start + 4)
                continue;
            end = j;
            break;
        }
        if (c.isSpace() && first_space < 0)
            first_space = j;
        if (c == u'/' || (c == u'\\' && windows))
            last_separator = j;
    }
    // Spaces before the last separator are kept, and the first one after it ends the path. In "/my
    // dir/file.txt next" the last separator is at 7, so the search starts at 8 and ends the path
    // at 16, giving "/my dir/file.txt".
    if (first_space >= 0) {
        for (qsizetype q = std::max(first_space, last_separator + 1); q < end; ++q) {
            if (text[q].isSpace()) {
                end = q;
                break;
            }
        }
    }
    return end;
}

QChar opening_bracket(QChar closing)
{
    return closing == u')' ? u'(' : closing == u']' ? u'[' : closing == u'}' ? u'{' : QChar();
}

// Strips punctuation of the surrounding sentence from the end, one character at a time. A closing
// bracket stays if its opening partner is inside the candidate: "/a/b(1)." loses only the full
// stop, while "/a/b)" taken from "(/a/b)" loses the bracket.
qsizetype trim_trailing(QStringView text, qsizetype start, qsizetype end)
{
    while (end > start && is_trailing(text[end - 1])) {
        const QChar last = text[end - 1];
        const QChar opening = opening_bracket(last);
        if (!opening.isNull()) {
            const QStringView candidate = text.sliced(start, end - start);
            if (candidate.count(opening) >= candidate.count(last))
                break;
        }
        --end;
    }
    return end;
}

// Both ranges are half open, so spans that only touch do not overlap.
bool overlaps_any(const QList<path_span_t>& spans, qsizetype start, qsizetype end)
{
    return std::any_of(spans.cbegin(), spans.cend(), [&](const path_span_t& span) {
        return span.start < end && span.start + span.length > start;
    });
}

void detect_paths(const QString& text, QList<path_span_t>& spans)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView rest = QStringView(text).mid(i);
        if ((i > 0 && !text[i - 1].isSpace() && !is_opening(text[i - 1])) || !starts_path(rest)) {
            ++i;
            continue;
        }
        const bool windows = has_windows_form(rest);
        qsizetype end;
        // After a quote the path runs to the same quote character, spaces and colons included, and
        // is not trimmed. Without a closing quote it runs to a control character or the end of the
        // text.
        if (i > 0 && is_quote(text[i - 1])) {
            end = i;
            while (end < text.size() && text[end] != text[i - 1] && !is_control(text[end]))
                ++end;
        } else {
            end = trim_trailing(text, i, unquoted_end(text, i, windows));
        }
        // A single character, such as a lone "/", is no path. After a rejected candidate the scan
        // moves on by one character only, so a later start inside it can still be found.
        if (end - i >= 2 && !overlaps_any(spans, i, end)) {
            spans.append({qint32(i), qint32(end - i), windows ? Path_syntax::WINDOWS : Path_syntax::POSIX});
            i = end;
        } else {
            ++i;
        }
    }
}

QList<path_span_t> merge_overlapping(QList<path_span_t> spans)
{
    std::sort(spans.begin(), spans.end(), [](const path_span_t& a, const path_span_t& b) {
        // With equal starts the longer span comes first, and its syntax is the one the merged span
        // keeps.
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    QList<path_span_t> merged;
    for (const path_span_t& span : spans) {
        // Each span is compared with the last merged one only, which is enough because the starts
        // ascend. Start 0 with length 5 and start 3 with length 6 become start 0 with length 9.
        if (!merged.isEmpty() && span.start < merged.last().start + merged.last().length) {
            path_span_t& last = merged.last();
            last.length = std::max(last.start + last.length, span.start + span.length) - last.start;
        } else {
            merged.append(span);
        }
    }
    return merged;
}

}

QList<path_span_t> find_path_spans(const QString& text, const QStringList& paths, Path_syntax syntax,
                                   bool detect)
{
    QList<path_span_t> spans;
    for (const QString& path : paths) {
        if (!path.isEmpty())
            add_known_path(text, path, syntax, spans);
    }
    if (detect)
        detect_paths(text, spans);
    return merge_overlapping(std::move(spans));
}

Path_syntax resolve_path_syntax(Path_syntax syntax, QStringView path)
{
    switch (syntax) {
    case Path_syntax::NATIVE:
        return Path_syntax::POSIX;
    case Path_syntax::AUTOMATIC:
        return has_windows_form(path) ? Path_syntax::WINDOWS : Path_syntax::POSIX;
    default:
        return syntax;
    }
}

}
