/*
 * Draws right-aligned line numbers and a minus or plus sign beside the rows visible in a pane. A
 * change of input or style takes effect on screen only once a repaint is requested, which gathers
 * positions and colours from the pane before the frame and draws from a copy of them. The pane
 * must hold one line per input row, because the row index doubles as the pane's line number.
 */
#include "qvx_merge/source_line_gutter_overlay.h"

#include "quillpane/quillpane_item.h"

#include <QPainter>

#include <algorithm>

namespace qvx_merge {
namespace {

constexpr double sign_width = 18;

bool shows_sign(DiffSideKind kind)
{
    return kind == DiffSideKind::added || kind == DiffSideKind::deleted || kind == DiffSideKind::changed;
}

}

SourceLineGutterOverlay::SourceLineGutterOverlay(Quillpane_item& pane, const DiffWidgetStyle& style,
                                                 bool left, QQuickItem* parent)
    : QQuickPaintedItem(parent), pane_(pane), style_(style), left_(left)
{
    // Taking no buttons lets clicks pass through to the pane underneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(false);
    setOpaquePainting(false);
    setZ(4);
}

SourceLineGutterOverlay::~SourceLineGutterOverlay() = default;

void SourceLineGutterOverlay::set_input(const DiffWidgetInput* input)
{
    // Only the pointer is kept, so the input has to outlive its use here or be replaced by null
    // first.
    input_ = input;
}

void SourceLineGutterOverlay::set_style(const DiffWidgetStyle& style)
{
    style_ = style;
}

void SourceLineGutterOverlay::repaint()
{
    // Both requests are needed: polish() has the rows read again, and update() has them drawn.
    // With update() alone the previous rows would be painted once more.
    polish();
    update();
}

void SourceLineGutterOverlay::updatePolish()
{
    // Clearing comes before the null check so that a removed input leaves an empty gutter and not
    // the old rows.
    read_.rows.clear();
    read_.font = pane_.font();
    read_.width = width();
    read_.sign_colour = style_.gutter_sign;
    read_.number_colour = style_.margin_foreground;
    if (!input_)
        return;
    const auto row_count = std::int64_t(input_->rows.size());
    const std::int64_t first = std::max<sptr_t>(0, pane_.send(SCI_GETFIRSTVISIBLELINE));
    // The end is exclusive and goes two rows past the full lines, which covers partly visible
    // ones. With first = 10 and 20 lines on screen it is 32, or row_count if that is smaller.
    const std::int64_t last =
        std::min<std::int64_t>(first + std::max<sptr_t>(1, pane_.send(SCI_LINESONSCREEN)) + 2, row_count);
    for (std::int64_t r = first; r < last; ++r) {
        const DiffRow& row = input_->rows[std::size_t(r)];
        Painted_row painted;
        const sptr_t position = pane_.send(SCI_POSITIONFROMLINE, uptr_t(r));
        painted.y = double(pane_.send(SCI_POINTYFROMPOSITION, 0, position));
        painted.height = std::max<double>(1, double(pane_.send(SCI_TEXTHEIGHT, uptr_t(r))));
        painted.sign = shows_sign(left_ ? row.left_kind : row.right_kind);
        painted.line_number = left_ ? row.left_line_number : row.right_line_number;
        read_.rows.push_back(painted);
    }
}

QSGNode* SourceLineGutterOverlay::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data)
{
    // The copy has to precede the base call, which may lead straight into paint().
    painted_ = read_;
    return QQuickPaintedItem::updatePaintNode(old_node, data);
}

void SourceLineGutterOverlay::paint(QPainter* painter)
{
    if (painted_.rows.empty())
        return;
    painter->setFont(painted_.font);
    const double gutter_width = painted_.width;
    // A width of 50 puts the sign at 32 and gives the number 28; a gutter narrower than 18 leaves
    // no room for numbers.
    const double sign_x = std::max(0.0, gutter_width - sign_width);
    const double number_width = std::max(0.0, sign_x - 4);
    const QColor sign_colour = opaque_colour(painted_.sign_colour);
    const QColor number_colour = opaque_colour(painted_.number_colour);
    const QString sign = left_ ? QStringLiteral("-") : QStringLiteral("+");
    for (const Painted_row& row : painted_.rows) {
        if (row.sign) {
            painter->setPen(sign_colour);
            painter->drawText(QRectF(sign_x, row.y, sign_width, row.height), Qt::AlignCenter, sign);
        }
        if (row.line_number != -1) {
            painter->setPen(number_colour);
            painter->drawText(QRectF(0, row.y, number_width, row.height), Qt::AlignRight | Qt::AlignVCenter,
                              QString::number(row.line_number));
        }
    }
}

}
