/*
 * Breaks a paragraph into lines that prefer to end after a path separator instead of inside a path
 * component. An unwrapped pass measures the natural size; if a width is given, two lists of break
 * positions are built, one ordinary and one path-aware, and a trial pass picks a column count per
 * line. A final pass replays those counts to place the lines. All passes reuse the caller's
 * QTextLayout, so their order matters and the last one determines what remains in it.
 */
#include "framework/path_paragraph_layout.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <vector>

namespace qvx::text_layout {
namespace {

using Boundaries = std::vector<bool>;

constexpr int all_columns = INT_MAX;
// The largest int that can be doubled without overflow: twice it is 2147483646.
constexpr int last_doubling = 1073741823;

Boundaries text_boundaries(const QString& text, QTextBoundaryFinder::BoundaryType type)
{
    // One flag per position between characters, including both ends, hence size + 1.
    Boundaries set(std::size_t(text.size()) + 1, false);
    set[0] = true;
    QTextBoundaryFinder finder(type, text);
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary())
        set[std::size_t(p)] = true;
    return set;
}

bool is_breakable_whitespace(QChar c)
{
    if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
        return false;
    // No-break spaces count as spaces for isSpace(), but their decomposition tag keeps them out.
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

qsizetype next_grapheme(const Boundaries& graphemes, qsizetype p)
{
    const qsizetype end = qsizetype(graphemes.size()) - 1;
    while (p < end && !graphemes[std::size_t(p)])
        ++p;
    return p;
}

// The allowed positions moved onto grapheme boundaries and past the breakable spaces that follow them.
QList<int> break_positions(const QString& text, const Boundaries& allowed, const Boundaries& graphemes)
{
    QList<int> breaks;
    for (qsizetype p = 0; p < qsizetype(allowed.size()); ++p) {
        if (!allowed[std::size_t(p)])
            continue;
        // In "ab  cd" an allowed position 2 moves to 4, so the spaces stay at the end of the
        // earlier line instead of starting the next.
        qsizetype at = next_grapheme(graphemes, p);
        while (at < text.size() && is_breakable_whitespace(text[at]))
            at = next_grapheme(graphemes, at + 1);
        breaks.append(int(at));
    }
    // Different positions can land on the same place, and the binary searches over this list need
    // it sorted.
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    return breaks;
}

bool is_separator(QChar c, bool windows)
{
    return c == u'/' || (windows && c == u'\\');
}

bool is_ascii_letter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Measures the indivisible start of a Windows path: 3 for "C:\", 7 for "\\?\C:\", 8 for "\\?\UNC\"
// and 4 for other device prefixes. A plain "\\server" gives 1, which root_length() extends over
// the second separator.
qsizetype windows_root_length(QStringView span)
{
    const auto separator = [&](qsizetype i) { return is_separator(span[i], true); };
    const qsizetype n = span.size();
    if (n >= 4 && separator(0) && separator(1) && (span[2] == u'?' || span[2] == u'.') && separator(3)) {
        if (n >= 8 && span.sliced(4, 3).compare(u"UNC", Qt::CaseInsensitive) == 0 && separator(7))
            return 8;
        // Guards the reads of span[4] to span[6] below.
        if (n <= 6)
            return 4;
        return is_ascii_letter(span[4]) && span[5] == u':' && separator(6) ? 7 : 4;
    }
    if (n >= 3 && is_ascii_letter(span[0]) && span[1] == u':' && separator(2))
        return 3;
    return n > 0 && separator(0) ? 1 : 0;
}

// How much of a path's start (drive, device or URL prefix) a line may never end inside.
qsizetype root_length(QStringView span, bool windows)
{
    qsizetype root;
    if (span.startsWith(u"file://", Qt::CaseInsensitive)) {
        const qsizetype slash = span.size() >= 8 ? span.indexOf(u'/', 7) : -1;
        root = slash >= 0 ? slash + 1 : span.size();
    } else if (windows) {
        root = windows_root_length(span);
    } else {
        root = span.startsWith(u'/') ? 1 : 0;
    }
    if (root >= 1 && root < span.size()) {
        while (root < span.size() && is_separator(span[root], windows))
            ++root;
    }
    return root;
}

// Replaces the breaks inside each span by breaks after separators, leaving those at its two ends
// alone. "C:\a\b" may break at 3 and 5, giving "C:\", "a\" and "b". Working on a copy keeps the
// ordinary boundaries intact for the fallback. Only the end of a span is clamped, so its start
// must lie within text.
Boundaries path_aware_boundaries(const QString& text, Boundaries allowed, const QList<path_span_t>& spans)
{
    for (const path_span_t& span : spans) {
        if (span.length <= 0)
            continue;
        const qsizetype s = span.start;
        const qsizetype end = std::min<qsizetype>(s + span.length, text.size());
        for (qsizetype p = s + 1; p < end; ++p)
            allowed[std::size_t(p)] = false;
        const QStringView span_text = QStringView(text).sliced(s, end - s);
        const bool windows = resolve_path_syntax(span.syntax, span_text) == Path_syntax::WINDOWS;
        const qsizetype root = root_length(span_text, windows);
        for (qsizetype p = s + 1; p < end; ++p) {
            // In a run of separators just the position after the last one qualifies, so "a//b"
            // never breaks between the slashes.
            if (is_separator(text[p - 1], windows) && p >= s + root && !is_separator(text[p], windows))
                allowed[std::size_t(p)] = true;
        }
    }
    return allowed;
}

int line_end(const QTextLine& line)
{
    return line.textStart() + line.textLength();
}

// Without an alignment width: Qt's text engine keeps widths in 26.6 fixed point, and a float-sized
// width overflows it, which leaves every trial line one character long.
void set_columns(QTextLine& line, int columns)
{
    line.setNumColumns(columns);
}

// The smallest column count with which the line reaches position target (or the largest tried).
int columns_reaching(QTextLine& line, int target)
{
    // The distance in characters is a first guess; it is doubled until the line reaches the target
    // or the limit.
    int columns = std::max(1, target - line.textStart());
    set_columns(line, columns);
    while (line_end(line) < target && columns <= last_doubling) {
        columns = columns > INT_MAX / 2 ? INT_MAX : columns * 2;
        set_columns(line, columns);
    }
    int low = 1;
    int high = columns;
    // Halving relies on the line end never moving back as columns grow. If target was out of
    // reach, low climbs to high and the largest count tried comes back.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        set_columns(line, middle);
        if (line_end(line) >= target)
            high = middle;
        else
            low = middle + 1;
    }
    // The last trial may have used another count, and the caller goes on to read the line's end
    // and width.
    set_columns(line, high);
    return high;
}

// Zero can stand for "none" in both fields, since a break considered for a line lies after its
// start and takes at least one column.
struct Fit {
    int columns = 0;
    int first_candidate = 0;
};

// The column count of the furthest break that fits in line_width, and the first break met.
Fit last_fitting_boundary(QTextLine& line, qreal line_width, const QList<int>& breaks, int limit)
{
    Fit fit;
    auto candidate = std::upper_bound(breaks.cbegin(), breaks.cend(), line.textStart());
    while (candidate != breaks.cend() && *candidate <= limit) {
        const int target = *candidate;
        const int columns = columns_reaching(line, target);
        const int end = line_end(line);
        // The line stops short of this break, for instance at a forced line end, so later breaks
        // are out of reach too.
        if (end < target) {
            if (fit.first_candidate == 0)
                fit.first_candidate = target;
            break;
        }
        // The target lies inside something the line cannot split. Resuming at the first break at
        // or after the real end also guarantees progress.
        if (end > target) {
            candidate = std::lower_bound(candidate, breaks.cend(), end);
            continue;
        }
        if (fit.first_candidate == 0)
            fit.first_candidate = target;
        // Breaks are tried from near to far, so the first one too wide ends the search and the
        // previous one stands.
        if (line.naturalTextWidth() > line_width)
            break;
        fit.columns = columns;
        ++candidate;
    }
    return fit;
}

bool has_break_within(const QList<int>& breaks, const QTextLine& line)
{
    const auto next = std::upper_bound(breaks.cbegin(), breaks.cend(), line.textStart());
    return next != breaks.cend() && *next <= line_end(line);
}

qreal line_x(const QTextLine& line, double indent)
{
    return line.textStart() == 0 ? indent : 0;
}

void begin_pass(QTextLayout& layout, QTextOption::WrapMode wrap)
{
    QTextOption option = layout.textOption();
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.clearLayout();
    layout.beginLayout();
}

// One column count per line (0: the line keeps what setLineWidth gave it).
QList<int> decide_lines(QTextLayout& layout, const QString& text, double available_width, double indent,
                        const QList<int>& ordinary, const QList<int>& path)
{
    QList<int> decisions;
    // Wrapping anywhere lets a line without a usable break still fill its width, and so sets the
    // fallback for decision 0.
    begin_pass(layout, QTextOption::WrapAnywhere);
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const qreal x = line_x(line, indent);
        const qreal width = std::max(0.0, available_width - x);
        line.setLineWidth(width);
        int decision = 0;
        // Skips the costly searches when no break lies within the characters that fit.
        if (!text.isEmpty() && (has_break_within(path, line) || has_break_within(ordinary, line))) {
            const Fit path_fit = last_fitting_boundary(line, width, path, int(text.size()));
            decision = path_fit.columns;
            if (decision == 0) {
                // Ordinary breaks are tried no further than the first path break. If that one is
                // at 14 and too wide, an ordinary break at 5 that fits is used.
                const int limit = path_fit.first_candidate ? path_fit.first_candidate : int(text.size());
                decision = last_fitting_boundary(line, width, ordinary, limit).columns;
            }
            // The searches leave the line at some trial size, so it has to be set again in either
            // case.
            if (decision > 0)
                line.setNumColumns(decision, width);
            else
                line.setLineWidth(width);
        }
        line.setPosition(QPointF(x, 0));
        decisions.append(decision);
    }
    layout.endLayout();
    return decisions;
}

}

// Leaves the layout holding the finished lines and returns their size. A negative available_width
// keeps the unwrapped pass as the result; otherwise natural_width still reports what that pass
// measured.
Path_paragraph_metrics layout_path_paragraph(QTextLayout& layout, const QString& text, double available_width,
                                             const QList<path_span_t>& spans, double indent)
{
    Path_paragraph_metrics metrics;
    begin_pass(layout, QTextOption::NoWrap);
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const qreal x = line_x(line, indent);
        // With the maximum column count a line ends just at a forced break or at the end of the
        // text.
        line.setNumColumns(all_columns);
        line.setPosition(QPointF(x, y));
        metrics.natural_width = std::max(metrics.natural_width, x + line.naturalTextWidth());
        y += line.height();
    }
    layout.endLayout();
    if (available_width < 0) {
        metrics.width = metrics.natural_width;
        metrics.height = y;
        return metrics;
    }

    const Boundaries lines = text_boundaries(text, QTextBoundaryFinder::Line);
    const Boundaries graphemes = text_boundaries(text, QTextBoundaryFinder::Grapheme);
    const QList<int> ordinary = break_positions(text, lines, graphemes);
    const QList<int> path = break_positions(text, path_aware_boundaries(text, lines, spans), graphemes);
    const QList<int> decisions = decide_lines(layout, text, available_width, indent, ordinary, path);

    layout.clearLayout();
    layout.beginLayout();
    y = 0;
    // Repeats the trial pass line by line, now with real heights. The wrap mode set by
    // decide_lines() is still in force, so a 0 yields the same break as before.
    for (int decision : decisions) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const qreal x = line_x(line, indent);
        // An indent wider than the available space leaves 0 rather than a negative width.
        const qreal width = std::max(0.0, available_width - x);
        if (decision > 0)
            line.setNumColumns(decision, width);
        else
            line.setLineWidth(width);
        line.setPosition(QPointF(x, y));
        y += line.height();
        metrics.width = std::max(metrics.width, x + line.naturalTextWidth());
    }
    layout.endLayout();
    metrics.height = y;
    return metrics;
}

}
