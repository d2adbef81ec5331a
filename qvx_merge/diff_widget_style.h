#pragma once

#include <QColor>
#include <QFont>

#include <cstdint>
#include <utility>
#include <vector>

namespace qvx_merge {

// Colours are kept as the editor takes them: red in the lowest byte, then green, then blue.
using Pane_colour = std::uint32_t;

Pane_colour pane_colour(const QColor& colour);
QColor opaque_colour(Pane_colour colour);

struct DiffWidgetStyle {
    QFont editor_font;
    Pane_colour editor_foreground = 0;
    Pane_colour editor_background = 0;
    Pane_colour margin_foreground = 0;
    Pane_colour margin_background = 0;
    Pane_colour selection_background = 0;
    Pane_colour added_background = 0;
    Pane_colour deleted_background = 0;
    Pane_colour changed_background = 0;
    Pane_colour absent_background = 0;
    Pane_colour inline_change_highlight = 0;
    Pane_colour gutter_sign = 0;
    Pane_colour backdrop = 0;
    Pane_colour panel = 0;
    Pane_colour panel_border = 0;
    Pane_colour menu_background = 0;
    Pane_colour menu_foreground = 0;
    Pane_colour menu_hover_background = 0;
    Pane_colour menu_hover_foreground = 0;
    Pane_colour disabled_foreground = 0;
    Pane_colour added_text = 0;
    Pane_colour deleted_text = 0;
    Pane_colour boundary = 0;
};

struct Find_panel_style {
    QFont font;
    Pane_colour background = 0;
    Pane_colour foreground = 0;
    Pane_colour field_background = 0;
    Pane_colour field_foreground = 0;
    Pane_colour border = 0;
    Pane_colour button_hover = 0;
    Pane_colour disabled_foreground = 0;
    Pane_colour selection_background = 0;
    Pane_colour selection_foreground = 0;
};

struct DiffWidgetOptions {
    DiffWidgetStyle style;
    QFont menu_font;
    Find_panel_style find_panel;
    double toolbar_button_top_margin = 26;
    double toolbar_button_bottom_margin = 4;
    double scroll_bar_thickness = 16;
};

using Style_colour_member = Pane_colour DiffWidgetStyle::*;
using Find_panel_colour_member = Pane_colour Find_panel_style::*;
using Style_overrides = std::vector<std::pair<Style_colour_member, Pane_colour>>;
using Find_panel_overrides = std::vector<std::pair<Find_panel_colour_member, Pane_colour>>;

// The 22 colours of the light or dark set; the editor font is left as it is.
void set_colour_set(DiffWidgetStyle& style, bool dark);

// The find panel follows the pane colours; its font is left as it is.
void derive_find_panel_colours(Find_panel_style& find_panel, const DiffWidgetStyle& style);

// The system fixed font at 11 points.
QFont default_editor_font();

// Gives a font without a family the fixed font's, and a font without a point size one from its pixel
// size at the given logical dots per inch (below 1 counts as 1), or 11 points.
QFont normalised_editor_font(QFont font, double dpi);

// True when a palette's Window colour asks for the dark set.
bool palette_is_dark();

DiffWidgetOptions default_options(bool dark);

}
