/*
 * Draws multi-paragraph text in a Qt Quick item and passes the path spans found in it to the
 * paragraph layout. Setters store an input and, except for the colour, schedule a new layout
 * through invalidate_layout. updatePolish then rebuilds one QTextLayout per paragraph along with
 * the content size, implicit size and baseline, and updatePaintNode turns those layouts into scene
 * graph nodes. Both steps share the paragraph list, so painting depends on the polish that
 * precedes it in the frame.
 */
#include "framework/qvx_path_text.h"

#include "framework/path_paragraph_layout.h"

#include <QQuickWindow>
#include <QTextLayout>
#include <QtQuick/private/qquicktextnode_p.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The layout sits behind a pointer because a QTextLayout can't be copied or moved when the vector
// grows. The position is relative to the item, with x at 0.
struct Paragraph {
    std::unique_ptr<QTextLayout> layout;
    QPointF position;
};

bool is_paragraph_break(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// [start, end) of every paragraph; CR LF is one break, and a text ending in a break ends in an empty one.
std::vector<std::pair<qsizetype, qsizetype>> paragraph_ranges(const QString& text)
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    // Without this return, the final emplace_back would give empty text one empty paragraph.
    if (text.isEmpty())
        return ranges;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!is_paragraph_break(text[i]))
            continue;
        // The break itself belongs to no range: "a\r\nb\n" gives [0, 1), [3, 4) and [5, 5).
        ranges.emplace_back(start, i);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    ranges.emplace_back(start, text.size());
    return ranges;
}

}

// The content size and the paragraphs are results of the last updatePolish; the other fields are
// its inputs or, for the colour, used at painting. After an input changes, the results stay old
// until the next polish.
class QVX_Path_text_private {
public:
    QString text;
    QStringList paths;
    QVX_Path_text::Path_syntax path_syntax = QVX_Path_text::NATIVE;
    bool detect_paths = false;
    bool wrap = true;
    QFont font;
    QColor color = Qt::black;
    Qt::Alignment horizontal_alignment = Qt::AlignLeft;
    double content_width = 0;
    double content_height = 0;
    std::vector<Paragraph> paragraphs;
};

QVX_Path_text::QVX_Path_text(QQuickItem* parent)
    : QQuickItem(parent), d(std::make_unique<QVX_Path_text_private>())
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents, true);
}

QVX_Path_text::~QVX_Path_text() = default;

QString QVX_Path_text::text() const
{
    return d->text;
}

void QVX_Path_text::set_text(const QString& text)
{
    if (d->text == text)
        return;
    d->text = text;
    invalidate_layout();
    Q_EMIT text_changed();
}

QStringList QVX_Path_text::paths() const
{
    return d->paths;
}

void QVX_Path_text::set_paths(const QStringList& paths)
{
    if (d->paths == paths)
        return;
    d->paths = paths;
    invalidate_layout();
    Q_EMIT paths_changed();
}

QVX_Path_text::Path_syntax QVX_Path_text::path_syntax() const
{
    return d->path_syntax;
}

void QVX_Path_text::set_path_syntax(Path_syntax syntax)
{
    if (d->path_syntax == syntax)
        return;
    d->path_syntax = syntax;
    invalidate_layout();
    Q_EMIT path_syntax_changed();
}

bool QVX_Path_text::detect_paths() const
{
    return d->detect_paths;
}

void QVX_Path_text::set_detect_paths(bool detect)
{
    if (d->detect_paths == detect)
        return;
    d->detect_paths = detect;
    invalidate_layout();
    Q_EMIT detect_paths_changed();
}

bool QVX_Path_text::wrap() const
{
    return d->wrap;
}

void QVX_Path_text::set_wrap(bool wrap)
{
    if (d->wrap == wrap)
        return;
    d->wrap = wrap;
    invalidate_layout();
    Q_EMIT wrap_changed();
}

QFont QVX_Path_text::font() const
{
    return d->font;
}

void QVX_Path_text::set_font(const QFont& font)
{
    if (d->font == font)
        return;
    d->font = font;
    invalidate_layout();
    Q_EMIT font_changed();
}

QColor QVX_Path_text::color() const
{
    return d->color;
}

void QVX_Path_text::set_color(const QColor& color)
{
    if (d->color == color)
        return;
    d->color = color;
    // Colour does not change the layout.
    update();
    Q_EMIT color_changed();
}

Qt::Alignment QVX_Path_text::horizontal_alignment() const
{
    return d->horizontal_alignment;
}

void QVX_Path_text::set_horizontal_alignment(Qt::Alignment alignment)
{
    if (d->horizontal_alignment == alignment)
        return;
    d->horizontal_alignment = alignment;
    invalidate_layout();
    Q_EMIT horizontal_alignment_changed();
}

double QVX_Path_text::content_width() const
{
    return d->content_width;
}

double QVX_Path_text::content_height() const
{
    return d->content_height;
}

// polish() schedules updatePolish and update() schedules updatePaintNode. Both are needed, since
// the node must be refilled from the new layouts; several changes before a frame share one layout
// pass.
void QVX_Path_text::invalidate_layout()
{
    polish();
    update();
}

void QVX_Path_text::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    // Only the wrapping width affects line breaks, so height changes and moves keep the layout.
    if (d->wrap && new_geometry.width() != old_geometry.width())
        invalidate_layout();
}

void QVX_Path_text::updatePolish()
{
    using namespace qvx::text_layout;
    // Spans are searched in the whole text, so their offsets count from its start and may cross
    // paragraphs. The cast needs both Path_syntax enums to keep matching values.
    const QList<path_span_t> spans =
        find_path_spans(d->text, d->paths, qvx::text_layout::Path_syntax(d->path_syntax), d->detect_paths);
    // An item without an explicit width takes its implicit width, which is computed below; using
    // it here would feed the result back into the layout.
    const double available_width = d->wrap && widthValid() ? width() : -1;
    const double old_width = d->content_width;
    const double old_height = d->content_height;
    d->content_width = 0;
    d->content_height = 0;
    d->paragraphs.clear();

    QTextOption option;
    option.setAlignment(d->horizontal_alignment);
    // The metrics must suit the renderer chosen in updatePaintNode, or glyph spacing would not
    // match what is drawn.
    option.setUseDesignMetrics(QQuickWindow::textRenderType() != QQuickWindow::NativeTextRendering);
    double natural_width = 0;
    for (const auto& [start, end] : paragraph_ranges(d->text)) {
        const QString text = d->text.sliced(start, end - start);
        auto layout = std::make_unique<QTextLayout>(text, d->font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        QList<path_span_t> paragraph_spans;
        for (const path_span_t& span : spans) {
            // Clips the span to this paragraph and makes it relative to it: for paragraph [10,
            // 20), a span at 15 of length 10 becomes start 5, length 5. Spans outside give from >=
            // to and are dropped.
            const qsizetype from = std::max<qsizetype>(span.start, start);
            const qsizetype to = std::min<qsizetype>(span.start + span.length, end);
            if (from < to)
                paragraph_spans.append({qint32(from - start), qint32(to - from), span.syntax});
        }
        const Path_paragraph_metrics metrics =
            layout_path_paragraph(*layout, text, available_width, paragraph_spans, 0);
        d->content_width = std::max(d->content_width, metrics.width);
        // The position uses the height before this paragraph is added: heights 20 and 15 give y
        // positions 0 and 20 and a total of 35.
        d->paragraphs.push_back({std::move(layout), QPointF(0, d->content_height)});
        d->content_height += metrics.height;
        natural_width = std::max(natural_width, metrics.natural_width);
    }
    // Rounded up so that the implicit size is never smaller than the measured text: 99.2 becomes
    // 100.
    setImplicitSize(std::ceil(natural_width), std::ceil(d->content_height));
    qreal baseline = 0;
    // Empty text has no paragraphs, and its baseline stays 0.
    if (!d->paragraphs.empty() && d->paragraphs.front().layout->lineCount() > 0) {
        const QTextLine first = d->paragraphs.front().layout->lineAt(0);
        baseline = first.y() + first.ascent();
    }
    setBaselineOffset(baseline);
    // Compared with the sizes saved before the reset, so a layout of unchanged size stays silent.
    // Handlers run after the implicit size and baseline are set.
    if (d->content_width != old_width || d->content_height != old_height)
        Q_EMIT content_size_changed();
}

// May run on the render thread, but the GUI thread is blocked meanwhile, so reading the private
// data needs no lock.
QSGNode* QVX_Path_text::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    // An item that returns null must delete its old node itself.
    if (d->text.isEmpty()) {
        delete old_node;
        return nullptr;
    }
    auto* node = static_cast<QQuickTextNode*>(old_node);
    if (!node)
        node = new QQuickTextNode(this);
    // The node is reused between frames; without clearing it, the new text would be added over the
    // old.
    node->deleteContent();
    // Qt 6.4 has native and Qt rendering only; "curve" rendering falls back to Qt's.
    node->setUseNativeRenderer(QQuickWindow::textRenderType() == QQuickWindow::NativeTextRendering);
    for (const Paragraph& paragraph : d->paragraphs)
        node->addTextLayout(paragraph.position, paragraph.layout.get(), d->color);
    return node;
}
