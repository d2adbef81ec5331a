/*
 * Builds the editor's colours for the light or dark look from fixed pairs, the caller's bookmark
 * colour and shades derived from the background.
 */
#include "text/editor_theme_colors.h"

namespace qvx::text {

QColor subtle_selection_color(const QColor& background, bool dark)
{
    // The factors are percentages of brightness: the dark background's 31 rises to about 52, the
    // light one's 255 falls to about 205.
    return dark ? background.lighter(170) : background.darker(124);
}

QColor subtle_caret_line_color(const QColor& background, bool dark)
{
    return dark ? background.lighter(132) : background.darker(116);
}

Editor_theme_colors editor_theme_colors(bool dark, const QColor& bookmark_color)
{
    Editor_theme_colors colors;
    colors.background = dark ? QColor(31, 31, 31) : QColor(255, 255, 255);
    colors.text = dark ? QColor(230, 230, 230) : QColor(32, 32, 32);
    colors.line_numbers = dark ? QColor(138, 138, 138) : QColor(96, 96, 96);
    colors.margin_background = dark ? QColor(37, 37, 38) : QColor(240, 240, 240);
    // Needs colors.background, so that must be set first.
    colors.selection = subtle_selection_color(colors.background, dark);
    colors.caret_line = subtle_caret_line_color(colors.background, dark);
    colors.edge = QColor(dark ? "#404040" : "#d8d8d8");
    colors.attribution_label = bookmark_color;
    colors.attribution_label_hovered = dark ? bookmark_color.lighter(150) : bookmark_color.darker(130);
    return colors;
}

}
