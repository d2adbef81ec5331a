/*
 * Declares the editor's colour set and the functions that fill it, including those deriving
 * selection and caret-line shades from a background.
 */
#pragma once

#include <QColor>

namespace qvx::text {

// The editor's colours for one of its two looks.
struct Editor_theme_colors {
    QColor background;
    QColor text;
    QColor line_numbers;
    QColor margin_background;
    QColor selection;
    QColor caret_line;
    QColor edge;
    // The bookmark colour, taken unchanged.
    QColor attribution_label;
    QColor attribution_label_hovered;
};

QColor subtle_selection_color(const QColor& background, bool dark);
QColor subtle_caret_line_color(const QColor& background, bool dark);
Editor_theme_colors editor_theme_colors(bool dark, const QColor& bookmark_color);

}
