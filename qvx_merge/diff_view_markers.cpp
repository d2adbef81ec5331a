/*
 * Paints the diff onto the panes: line markers colour whole rows, and indicator 0 highlights the
 * differing characters within rows changed on both sides. The apply functions for whole panes
 * clear their earlier drawing first, so they can be run again after a refresh. They use the row
 * index as the pane line, so the pane text must already hold one line per row. Marker numbers are
 * the row kind's numeric value less one, which ties the order of the colour table to that of the
 * kind enum.
 */
#include "qvx_merge/diff_view_impl.h"

#include <algorithm>

namespace qvx_merge {
namespace {

// True if position lies between the two halves of one character. The bounds tests come first, so
// position 0 and the end of the line give false without reading outside the string.
bool splits_surrogate_pair(const QString& line, int position)
{
    return position > 0 && position < line.size() && line.at(position - 1).isHighSurrogate() &&
           line.at(position).isLowSurrogate();
}

// Spans count UTF-16 units while the pane counts UTF-8 bytes; é is one unit but two bytes.
int utf8_length(QStringView units)
{
    return int(units.toUtf8().size());
}

void clear_indicator(Quillpane_item& pane)
{
    // SCI_INDICATORCLEARRANGE works on the current indicator, so it must be selected first.
    pane.send(SCI_SETINDICATORCURRENT, 0);
    pane.send(SCI_INDICATORCLEARRANGE, 0, pane.send(SCI_GETLENGTH));
}

// Returns a reference into lines, so the list must outlive the result.
const QString& side_line(const QList<QString>& lines, std::int32_t source_line)
{
    if (source_line < 1 || source_line > lines.size())
        qFatal("[qvx_merge] QVX Merge diff row names source line %d of a %d line side text.", source_line,
               int(lines.size()));
    return lines[source_line - 1];
}

}

// Cuts the common prefix and then the common suffix; what remains on each side is its half-open
// span. "int a = 1;" against "int a = 25;" shares 8 units in front and the semicolon behind,
// giving 8 to 9 and 8 to 10.
std::pair<InlineChangedSpan, InlineChangedSpan> inline_changed_spans(const QString& left_line,
                                                                     const QString& right_line)
{
    const int left_length = int(left_line.size());
    const int right_length = int(right_line.size());
    const int shorter = std::min(left_length, right_length);
    int prefix = 0;
    while (prefix < shorter && left_line.at(prefix) == right_line.at(prefix))
        ++prefix;
    // Two different characters can share a high surrogate. Stepping back keeps the whole character
    // in the span and avoids converting half a pair to UTF-8.
    while (prefix > 0 &&
           (splits_surrogate_pair(left_line, prefix) || splits_surrogate_pair(right_line, prefix)))
        --prefix;
    int left_end = left_length;
    int right_end = right_length;
    // Stopping at the prefix keeps the two matches from overlapping. For "aa" against "aaa" the
    // prefix is 2, so the left span is empty and the right one is 2 to 3.
    while (left_end > prefix && right_end > prefix &&
           left_line.at(left_end - 1) == right_line.at(right_end - 1)) {
        --left_end;
        --right_end;
    }
    // The end moves outward for the same reason, to take in the low half of a split pair.
    while (left_end < left_length && splits_surrogate_pair(left_line, left_end))
        ++left_end;
    while (right_end < right_length && splits_surrogate_pair(right_line, right_end))
        ++right_end;
    return {InlineChangedSpan{prefix, left_end}, InlineChangedSpan{prefix, right_end}};
}

void configure_diff_markers(Quillpane_item& pane, const DiffWidgetStyle& style)
{
    const auto margins = uptr_t(pane.send(SCI_GETMARGINS));
    // With the markers taken out of every margin mask, Scintilla shows them on the text line and
    // not in a margin.
    for (uptr_t margin = 0; margin < margins; ++margin)
        pane.send(SCI_SETMARGINMASKN, margin, 0);
    const Pane_colour backgrounds[] = {style.added_background, style.deleted_background,
                                       style.changed_background, style.absent_background};
    // The row colour is the line's base background: the engine draws translucent under-text markers over
    // under-text indicators, which would hide the inline highlight behind an opaque row colour.
    for (uptr_t marker = 0; marker < 4; ++marker) {
        pane.send(SCI_MARKERDEFINE, marker, SC_MARK_FULLRECT);
        pane.send(SCI_MARKERSETBACK, marker, backgrounds[marker]);
        pane.send(SCI_MARKERSETALPHA, marker, 255);
        pane.send(SCI_MARKERSETLAYER, marker, SC_LAYER_BASE);
    }
}

void apply_diff_markers(Quillpane_item& pane, const DiffWidgetInput& input, bool left,
                        const DiffWidgetStyle& style)
{
    configure_diff_markers(pane, style);
    for (uptr_t marker = 0; marker < 4; ++marker)
        pane.send(SCI_MARKERDELETEALL, marker);
    for (std::size_t r = 0; r < input.rows.size(); ++r) {
        const auto kind = int(left ? input.rows[r].left_kind : input.rows[r].right_kind);
        // Kind 0 gets no marker; kinds 1 to 4 use markers 0 to 3.
        if (kind >= 1 && kind <= 4)
            pane.send(SCI_MARKERADD, r, kind - 1);
    }
}

void apply_inline_changed_text_highlights(Quillpane_item& left_pane, Quillpane_item& right_pane,
                                          const DiffWidgetInput& input, const DiffWidgetStyle& style)
{
    for (Quillpane_item* pane : {&left_pane, &right_pane}) {
        pane->send(SCI_INDICSETSTYLE, 0, INDIC_FULLBOX);
        pane->send(SCI_INDICSETFORE, 0, style.inline_change_highlight);
        pane->send(SCI_INDICSETUNDER, 0, 1);
        pane->send(SCI_INDICSETALPHA, 0, 90);
        pane->send(SCI_INDICSETOUTLINEALPHA, 0, 120);
        clear_indicator(*pane);
    }
    const QList<QString> left_lines = split_source_lines(input.left_text);
    const QList<QString> right_lines = split_source_lines(input.right_text);
    for (std::size_t r = 0; r < input.rows.size(); ++r) {
        const DiffRow& row = input.rows[r];
        // Both lines must exist to be compared, and side_line would abort on -1.
        if (row.left_kind != DiffSideKind::changed || row.right_kind != DiffSideKind::changed ||
            row.left_source_line == -1 || row.right_source_line == -1)
            continue;
        const QString& left_line = side_line(left_lines, row.left_source_line);
        const QString& right_line = side_line(right_lines, row.right_source_line);
        const auto [left_span, right_span] = inline_changed_spans(left_line, right_line);
        apply_inline_changed_text_highlight(left_pane, int(r), left_line, left_span);
        apply_inline_changed_text_highlight(right_pane, int(r), right_line, right_span);
    }
}

void apply_inline_changed_text_highlight(Quillpane_item& pane, int row, const QString& line,
                                         const InlineChangedSpan& span)
{
    // One side is empty when text was only inserted or removed, and there is nothing to mark on
    // it.
    if (span.start >= span.end)
        return;
    const QStringView units(line);
    const int length = int(units.size());
    // first() and sliced() require offsets within the string, and end may not fall before start.
    const int start = std::clamp(span.start, 0, length);
    const int end = std::clamp(span.end, start, length);
    // The row start is a byte position, so the units before the span are converted too. In "é=1" a
    // span of 2 to 3 starts 3 bytes into the line and is 1 byte long.
    const sptr_t position = pane.send(SCI_POSITIONFROMLINE, uptr_t(row)) + utf8_length(units.first(start));
    pane.send(SCI_SETINDICATORCURRENT, 0);
    pane.send(SCI_INDICATORFILLRANGE, uptr_t(position), utf8_length(units.sliced(start, end - start)));
}

}
