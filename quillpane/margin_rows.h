#pragma once

#include "quillpane/quillpane_item.h"

#include <QRect>

#include <vector>

class QPainter;
class ScintillaEditBase;

namespace quillpane {

struct Margin_row {
    Quillpane_item::text_margin_row_t row;
    QRect rect;
    bool right_aligned = false;
};

// Every visible row of every text margin, in engine viewport coordinates.
std::vector<Margin_row> visible_text_margin_rows(const ScintillaEditBase& engine, int viewport_height);

// Draws a row's replacement text in the look of the given style.
void paint_margin_row(QPainter& painter, const ScintillaEditBase& engine, const Margin_row& row,
                      const QByteArray& text, int style);

} // namespace quillpane
