/*
 * Stacks the blocks of a text document vertically, giving each visible block's text to the
 * path-aware paragraph layout and recording the resulting rectangle. A document change rebuilds
 * the whole list of rectangles and the total size; drawing, hit testing and size queries then read
 * that stored geometry. Line positions live in each block's own QTextLayout, so the two must be
 * refreshed together, as lay_out_document() does.
 */
#include "framework/path_document_layout.h"

#include "framework/path_paragraph_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>

namespace qvx::text_layout {
namespace {

constexpr qreal update_extent = 1e9;

// Derives a block's option from the document default, letting the block's own tabs and alignment
// override it.
QTextOption block_text_option(const QTextOption& default_option, const QTextBlock& block)
{
    const QTextBlockFormat format = block.blockFormat();
    QTextOption option = default_option;
    option.setTextDirection(block.textDirection());
    if (format.hasProperty(QTextFormat::TabPositions))
        option.setTabs(format.tabPositions());
    Qt::Alignment alignment = default_option.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
        alignment = format.alignment();
        if (int(alignment) == 0 || int(alignment) == 1)
            alignment = Qt::AlignLeft;
    }
    // Left and right mean leading and trailing here unless AlignAbsolute is set, so a
    // right-to-left block with AlignLeft ends up aligned right.
    if (block.textDirection() == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute)) {
        if (alignment & Qt::AlignLeft)
            alignment = (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
        else if (alignment & Qt::AlignRight)
            alignment = (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
    }
    option.setAlignment(alignment);
    return option;
}

// The first entry with the smallest vertical distance between [top, bottom) and y.
template <typename Range, typename Span> int nearest_index(const Range& range, qreal y, Span span)
{
    int best = -1;
    qreal best_distance = 0;
    for (int index = 0; index < int(range.size()); ++index) {
        const auto [top, bottom] = span(range[index]);
        // Zero inside the span, otherwise the gap to the nearer edge: for [0, 10], y = 25 gives
        // max(-25, 15, 0) = 15. At an edge shared by two spans both give 0 and the strict
        // comparison below keeps the earlier one.
        const qreal distance = std::max({top - y, y - bottom, 0.0});
        if (best < 0 || distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    return best;
}

}

Path_document_layout::Path_document_layout(QTextDocument* document, const QStringList& paths,
                                           Path_syntax syntax, bool detect)
    : QAbstractTextDocumentLayout(document), m_paths(paths), m_syntax(syntax), m_detect(detect)
{
}

void Path_document_layout::set_path_options(const QStringList& paths, Path_syntax syntax, bool detect)
{
    if (m_paths == paths && m_syntax == syntax && m_detect == detect)
        return;
    m_paths = paths;
    m_syntax = syntax;
    m_detect = detect;
    // Marking the whole text dirty makes QTextDocument call documentChanged(), so the new options
    // take the same guarded route as an edit.
    document()->markContentsDirty(0, document()->characterCount());
}

int Path_document_layout::pageCount() const
{
    return 1;
}

QSizeF Path_document_layout::documentSize() const
{
    return m_size;
}

QRectF Path_document_layout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != document()->rootFrame())
        return {};
    return QRectF(QPointF(0, 0), m_size);
}

QRectF Path_document_layout::blockBoundingRect(const QTextBlock& block) const
{
    // Invisible blocks have no entry and therefore get an empty rectangle.
    for (const Block_geometry& geometry : m_blocks) {
        if (geometry.block == block)
            return geometry.rect;
    }
    return {};
}

void Path_document_layout::documentChanged(int, int, int)
{
    // lay_out_document() may call setTextWidth(), which calls back here; without the guard the
    // layout would recurse while m_blocks is being built.
    if (m_laying_out)
        return;
    QScopedValueRollback<bool> laying_out(m_laying_out, true);
    lay_out_document();
}

void Path_document_layout::lay_out_document()
{
    QTextDocument* doc = document();
    const qreal text_width = doc->textWidth();
    const QTextOption default_option = doc->defaultTextOption();
    const bool wraps = text_width >= 0 && default_option.wrapMode() != QTextOption::NoWrap &&
                       default_option.wrapMode() != QTextOption::ManualWrap;
    const QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    m_blocks.clear();

    qreal y = frame.topMargin();
    qreal previous_bottom = 0;
    qreal widest = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (!block.isVisible()) {
            // Removes lines left from when the block was visible. previous_bottom stays as it was,
            // so the margins of the visible neighbours still collapse across the gap.
            layout->clearLayout();
            continue;
        }
        const QTextBlockFormat format = block.blockFormat();
        layout->setTextOption(block_text_option(default_option, block));
        layout->setCacheEnabled(true);
        const bool right_to_left = block.textDirection() == Qt::RightToLeft;
        const qreal indent = format.indent() * doc->indentWidth();
        // Indentation sits on the side where reading starts: left normally, right for
        // right-to-left text.
        const qreal left = frame.leftMargin() + format.leftMargin() + (right_to_left ? 0 : indent);
        const qreal right = frame.rightMargin() + format.rightMargin() + (right_to_left ? indent : 0);
        // -1 asks for an unwrapped paragraph, while 0 means wrapping with no room left, so the two
        // must not be mixed up.
        const qreal available =
            !wraps || format.nonBreakableLines() ? -1 : std::max(0.0, text_width - left - right);
        const QString text = block.text();
        const Path_paragraph_metrics metrics =
            layout_path_paragraph(*layout, text, available,
                                  find_path_spans(text, m_paths, m_syntax, m_detect), format.textIndent());
        // A paragraph without any height still takes up one row of its font.
        const qreal height =
            metrics.height > 0 ? metrics.height : QFontMetricsF(block.charFormat().font()).height();
        // Adjacent margins collapse to the larger: a bottom margin of 10 followed by a top margin
        // of 6 leaves 10, not 16.
        y += std::max(previous_bottom, format.topMargin());
        layout->setPosition(QPointF(left, y));
        // The block fills the available width, which its background then covers, and grows past it
        // if a line cannot be broken to fit. With available at -1 the text's own width is used.
        const qreal width =
            metrics.width > std::max(0.0, available) ? metrics.width : std::max(0.0, available);
        m_blocks.append({block, QRectF(left, y, width, height)});
        widest = std::max(widest, left + width + right);
        y += height;
        previous_bottom = format.bottomMargin();
    }

    const qreal height = y + previous_bottom + frame.bottomMargin();
    qreal width;
    if (!wraps) {
        width = widest;
        // Gives the document the width of its widest block. The call re-enters documentChanged(),
        // where m_laying_out stops it.
        if (doc->textWidth() != widest)
            doc->setTextWidth(widest);
    } else {
        width = std::max(widest, text_width);
    }
    const QSizeF size(width, height);
    const QSizeF old_size = m_size;
    // Stored before the signal so that slots calling documentSize() see the new value.
    m_size = size;
    // QSizeF compares fuzzily.
    if (old_size != size)
        Q_EMIT documentSizeChanged(size);
    // The oversized rectangle also repaints the area a shrunken document no longer covers.
    Q_EMIT update(QRectF(0, 0, update_extent, update_extent));
}

void Path_document_layout::draw(QPainter* painter, const PaintContext& context)
{
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    const QRectF clip = context.clip;
    // A clip without area means that everything is drawn.
    const bool clipped = clip.width() > 0 && clip.height() > 0;
    if (clipped)
        painter->setClipRect(clip, Qt::IntersectClip);
    for (const Block_geometry& geometry : m_blocks) {
        if (clipped && !geometry.rect.intersects(clip))
            continue;
        const QTextBlock& block = geometry.block;
        const int start = block.position();
        // The length includes the block separator, so a selection running into the next block
        // covers this block's end too.
        const int end = start + block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& selection : context.selections) {
            const int from =
                std::max(start, std::min(selection.cursor.selectionStart(), selection.cursor.selectionEnd()));
            const int to =
                std::min(end, std::max(selection.cursor.selectionStart(), selection.cursor.selectionEnd()));
            // Ranges are relative to the block: with start 10 and end 16, a selection from 12 to
            // 30 becomes offset 2, length 4. A selection elsewhere gives from >= to and is
            // dropped.
            if (from < to)
                selections.append({from - start, to - from, selection.format});
        }
        const QBrush background = block.blockFormat().background();
        if (background.style() != Qt::NoBrush)
            painter->fillRect(geometry.rect, background);
        // The zero offset is right because lay_out_document() has already set the layout's
        // position in document coordinates.
        block.layout()->draw(painter, QPointF(0, 0), selections, clip);
        // The half-open test gives a cursor on a block boundary to the following block, so it is
        // drawn once.
        if (context.cursorPosition >= start && context.cursorPosition < end)
            block.layout()->drawCursor(painter, QPointF(0, 0), context.cursorPosition - start);
    }
    painter->restore();
}

int Path_document_layout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    // nearest_index() would return -1 for an empty list, which must not be used as an index below.
    if (m_blocks.isEmpty())
        return accuracy == Qt::ExactHit ? -1 : 0;
    const int block_index = nearest_index(m_blocks, point.y(), [](const Block_geometry& geometry) {
        return std::pair{geometry.rect.top(), geometry.rect.bottom()};
    });
    const QTextBlock& block = m_blocks[block_index].block;
    const QTextLayout* layout = block.layout();
    // Line coordinates are relative to the layout, so the block's position is taken off before
    // they are compared.
    const QPointF local = point - layout->position();
    QList<QTextLine> lines;
    for (int index = 0; index < layout->lineCount(); ++index)
        lines.append(layout->lineAt(index));
    if (lines.isEmpty())
        return accuracy == Qt::FuzzyHit ? block.position() : -1;
    const QTextLine line = lines[nearest_index(lines, local.y(), [](const QTextLine& candidate) {
        return std::pair{candidate.y(), candidate.y() + candidate.height()};
    })];
    // The nearest line was chosen by height alone; an exact hit must also lie on its text, not in
    // the space beside it.
    if (accuracy == Qt::ExactHit && !line.naturalTextRect().contains(local))
        return -1;
    // The cap keeps the result before the block separator: "abc" has length 4, so the offset is at
    // most 3.
    return block.position() + std::min(line.xToCursor(local.x()), block.length() - 1);
}

bool supports_path_document(const QTextDocument& document)
{
    // Tables are frames too, so this test rejects them along with nested frames.
    if (!document.rootFrame()->childFrames().isEmpty())
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            return false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A nonzero object type marks a fragment standing for an inline object, such as an
            // image, rather than text.
            if (it.fragment().charFormat().intProperty(QTextFormat::ObjectType) != 0)
                return false;
        }
    }
    return true;
}

}
