/*
 * Draws a miniature of the editor's text with the visible range, bookmarks and occurrences on top,
 * and turns clicks into line requests. Changes in the editor or in size start a short timer, after
 * which rebuild samples the lines into rows_ as coloured segments. Changes to marks or their
 * colours need no new samples and only repaint. Painting and hit testing share row_height and
 * sampled_every_, so a click finds the line drawn at that place. The item never scrolls the editor
 * itself; it emits line_requested.
 */
#include "quillpane/quillpane_source_preview.h"

#include "quillpane/quillpane_item.h"

#include <QPainter>

namespace {

// At most this many bytes of a line are sampled, and the item's width is divided by it to get the
// column width.
constexpr int sample_columns = 160;

// Unpacks the engine's colour, which has red in the lowest byte: 0x0080FF gives red 255, green
// 128, blue 0.
QColor colour_of(sptr_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff),
                  static_cast<int>((bgr >> 16) & 0xff));
}

} // namespace

Quillpane_source_preview::Quillpane_source_preview(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    // One shot of 60 ms gathers a burst of editor signals into a single rebuild.
    rebuild_timer_.setSingleShot(true);
    rebuild_timer_.setInterval(60);
    connect(&rebuild_timer_, &QTimer::timeout, this, &Quillpane_source_preview::rebuild);
}

Quillpane_item* Quillpane_source_preview::editor() const
{
    return editor_;
}
bool Quillpane_source_preview::detailed_view() const
{
    return detailed_;
}
QVariantMap Quillpane_source_preview::bookmark_projection() const
{
    return bookmarks_;
}
QColor Quillpane_source_preview::bookmark_color() const
{
    return bookmark_colour_;
}
QObject* Quillpane_source_preview::occurrence_source() const
{
    return occurrence_source_;
}
QByteArray Quillpane_source_preview::occurrence_rows() const
{
    return occurrence_rows_;
}
QColor Quillpane_source_preview::occurrence_color() const
{
    return occurrence_colour_;
}
QColor Quillpane_source_preview::viewport_color() const
{
    return viewport_colour_;
}

void Quillpane_source_preview::set_editor(Quillpane_item* editor)
{
    if (editor == editor_)
        return;
    // Drops every connection from the old editor, so its changes no longer trigger rebuilds of the
    // new one's preview.
    if (editor_)
        disconnect(editor_, nullptr, this, nullptr);
    editor_ = editor;
    if (editor_) {
        connect(editor_, &Quillpane_item::textChanged, this, &Quillpane_source_preview::schedule);
        connect(editor_, &Quillpane_item::updateUi, this, &Quillpane_source_preview::schedule);
        connect(editor_, &Quillpane_item::vertical_scroll_value_changed, this,
                &Quillpane_source_preview::schedule);
        connect(editor_, &Quillpane_item::vertical_scroll_page_changed, this,
                &Quillpane_source_preview::schedule);
    }
    schedule();
    Q_EMIT editor_changed();
}

void Quillpane_source_preview::set_detailed_view(bool detailed)
{
    if (detailed == detailed_)
        return;
    detailed_ = detailed;
    schedule();
    Q_EMIT detailed_view_changed();
}

void Quillpane_source_preview::set_bookmark_projection(const QVariantMap& projection)
{
    bookmarks_ = projection;
    update();
    Q_EMIT bookmark_projection_changed();
}

void Quillpane_source_preview::set_bookmark_color(const QColor& colour)
{
    bookmark_colour_ = colour;
    update();
    Q_EMIT bookmark_color_changed();
}

void Quillpane_source_preview::set_occurrence_source(QObject* source)
{
    occurrence_source_ = source;
    Q_EMIT occurrence_source_changed();
}

void Quillpane_source_preview::set_occurrence_rows(const QByteArray& rows)
{
    if (rows == occurrence_rows_)
        return;
    occurrence_rows_ = rows;
    update();
    Q_EMIT occurrence_rows_changed();
}

void Quillpane_source_preview::set_occurrence_color(const QColor& colour)
{
    occurrence_colour_ = colour;
    update();
    Q_EMIT occurrence_color_changed();
}

void Quillpane_source_preview::set_viewport_color(const QColor& colour)
{
    viewport_colour_ = colour;
    update();
    Q_EMIT viewport_color_changed();
}

void Quillpane_source_preview::refresh_style()
{
    // Colours are read from the editor's styles during sampling, so a style change needs new
    // samples, taken at once without the timer.
    rebuild();
}

void Quillpane_source_preview::schedule()
{
    // A running timer is not restarted. During steady typing or scrolling the preview therefore
    // still refreshes, instead of being put off until the changes stop.
    if (!rebuild_timer_.isActive())
        rebuild_timer_.start();
}

// A row is 2 pixels high in the detailed view and 1 otherwise, or less if the rows would not fit.
// That happens after the item shrinks and before the next rebuild: 143 rows in 100 pixels get
// about 0.7 each.
qreal Quillpane_source_preview::row_height() const
{
    const qreal natural = detailed_ ? 2.0 : 1.0;
    const int rows = std::max(1, (line_count_ + sampled_every_ - 1) / sampled_every_);
    return std::min(natural, height() / rows) * 1.0;
}

qreal Quillpane_source_preview::y_of_line(int line) const
{
    return line / static_cast<qreal>(sampled_every_) * row_height();
}

int Quillpane_source_preview::line_at(qreal y) const
{
    const qreal h = row_height();
    if (h <= 0)
        return 0;
    return std::clamp(static_cast<int>(y / h) * sampled_every_, 0, std::max(0, line_count_ - 1));
}

// Samples the text on the GUI thread; painting only reads the samples.
void Quillpane_source_preview::rebuild()
{
    rows_.clear();
    if (!editor_) {
        update();
        return;
    }
    Quillpane_item& e = *editor_;
    line_count_ = std::max<int>(1, static_cast<int>(e.send(SCI_GETLINECOUNT)));
    // The engine counts visible lines here, which differ from document lines when text is folded
    // or wrapped, so the value is converted before it is compared with sampled lines.
    first_line_ = static_cast<int>(e.send(SCI_DOCLINEFROMVISIBLE, e.send(SCI_GETFIRSTVISIBLELINE)));
    lines_on_screen_ = std::max<int>(1, static_cast<int>(e.send(SCI_LINESONSCREEN)));
    background_ = colour_of(e.send(SCI_STYLEGETBACK, STYLE_DEFAULT));
    const qreal natural = detailed_ ? 2.0 : 1.0;
    const int capacity = std::max(1, static_cast<int>(height() / natural));
    // Rounded up so that the rows fit the height. In the detailed view, 300 pixels hold 150 rows,
    // so 1000 lines are sampled every 7th line and give 143 rows.
    sampled_every_ = std::max(1, (line_count_ + capacity - 1) / capacity);
    const qreal column_width = std::max<qreal>(1.0, width() / sample_columns);
    // Styled text comes as pairs of character and style byte, followed by two zero bytes, so 160
    // columns need 322 bytes.
    std::vector<char> styled(2 * sample_columns + 2);
    for (int line = 0; line < line_count_; line += sampled_every_) {
        Row row;
        const sptr_t start = e.send(SCI_POSITIONFROMLINE, line);
        // The cap at sample_columns also keeps the read within the buffer, however long the line
        // is.
        const sptr_t end = std::min<sptr_t>(e.send(SCI_GETLINEENDPOSITION, line), start + sample_columns);
        if (end > start) {
            Sci_TextRangeFull range{{start, end}, styled.data()};
            e.send(SCI_GETSTYLEDTEXTFULL, 0, reinterpret_cast<sptr_t>(&range));
            const int count = static_cast<int>(end - start);
            for (int i = 0; i < count; ++i) {
                const char c = styled[2 * i];
                // Blanks add no segment but still use up their column, so indentation and gaps
                // stay visible.
                if (c == ' ' || c == '\t' || c == '\r')
                    continue;
                const int style = static_cast<unsigned char>(styled[2 * i + 1]);
                // The plain view draws all text in the default style's colour, while the detailed
                // view uses the colour of each byte's style.
                QColor colour = detailed_ ? colour_of(e.send(SCI_STYLEGETFORE, style))
                                          : colour_of(e.send(SCI_STYLEGETFORE, STYLE_DEFAULT));
                const float x = static_cast<float>(i * column_width);
                // Neighbouring columns of one colour are joined to keep the number of rectangles
                // low. With 2-pixel columns and one colour, "ab c" gives a segment from 0 to 4 and
                // another from 6 to 8. The 0.01 absorbs rounding in the float positions.
                if (!row.segments.empty() && row.segments.back().colour == colour &&
                    row.segments.back().start + row.segments.back().length >= x - 0.01f)
                    row.segments.back().length =
                        x + static_cast<float>(column_width) - row.segments.back().start;
                else
                    row.segments.push_back({x, static_cast<float>(column_width), colour});
            }
        }
        // Empty lines get a row too, because painting derives a row's position from its index
        // alone.
        rows_.push_back(std::move(row));
    }
    update();
}

void Quillpane_source_preview::paint(QPainter* painter)
{
    // Layers are painted from back to front: background, text, the translucent viewport band, then
    // the marks, so bookmarks and occurrences stay visible over everything else.
    painter->fillRect(boundingRect(), background_.isValid() ? background_ : QColor(Qt::white));
    const qreal h = row_height();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const qreal y = index * h;
        for (const auto& segment : rows_[index].segments) {
            QColor colour = segment.colour;
            colour.setAlphaF(detailed_ ? 0.8f : 0.45f);
            // Text fills 80 percent of the row to leave a gap between lines, but never less than
            // one pixel.
            painter->fillRect(QRectF(segment.start, y, segment.length, std::max<qreal>(1.0, h * 0.8)),
                              colour);
        }
    }
    QColor viewport = viewport_colour_;
    viewport.setAlphaF(0.18f);
    // The band runs from the first visible line over the lines on screen and is at least 2 pixels
    // high, so it can still be seen in a very long document.
    const qreal top = y_of_line(first_line_);
    painter->fillRect(
        QRectF(0, top, width(), std::max<qreal>(2.0, y_of_line(first_line_ + lines_on_screen_) - top)),
        viewport);

    // Marks keep a minimum height and width, so one line stays noticeable even where rows are a
    // pixel high or less.
    const qreal tick = std::max<qreal>(2.0, h);
    const qreal mark_width = std::max<qreal>(3.0, width() / 8);
    // Bookmarks go along the left edge and occurrences along the right, so both show on the same
    // line. Both lists count lines from 1, hence the subtraction.
    for (const auto& value : bookmarks_.value(QStringLiteral("lines")).toList())
        painter->fillRect(QRectF(0, y_of_line(value.toInt() - 1), mark_width, tick), bookmark_colour_);
    for (const auto& part : occurrence_rows_.split(',')) {
        // An empty part would convert to 0 and put a mark at line -1.
        if (part.isEmpty())
            continue;
        painter->fillRect(QRectF(width() - mark_width, y_of_line(part.toInt() - 1), mark_width, tick),
                          occurrence_colour_);
    }
}

void Quillpane_source_preview::mousePressEvent(QMouseEvent* event)
{
    // Listeners get a line counted from 1, while line_at counts from 0.
    Q_EMIT line_requested(line_at(event->position().y()) + 1);
    event->accept();
}

void Quillpane_source_preview::mouseMoveEvent(QMouseEvent* event)
{
    // Moves arrive while the left button is held, so dragging keeps requesting the line under the
    // pointer.
    Q_EMIT line_requested(line_at(event->position().y()) + 1);
    event->accept();
}

void Quillpane_source_preview::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickPaintedItem::geometryChange(new_geometry, old_geometry);
    // Row capacity and column width depend on the size, so the samples must be taken again after a
    // resize.
    schedule();
}
