/*
 * Supplies the light and dark colours, the default fonts and the conversion between QColor and the
 * packed form the editor takes. default_options fills the pane colours from a table and then
 * derives the find panel's from them, so that order must be kept. The font and palette calls go
 * through Qt and need an existing QGuiApplication.
 */
#include "qvx_merge/diff_widget_style.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>

namespace qvx_merge {
namespace {

struct Colour_entry {
    Style_colour_member member;
    const char* light;
    const char* dark;
};

// A new colour needs a row here and a larger array size; without a row it would keep its old value
// when the mode changes.
const std::array<Colour_entry, 22>& colour_table()
{
    static const std::array<Colour_entry, 22> table{{
        {&DiffWidgetStyle::editor_foreground, "#1f2328", "#dee2e6"},
        {&DiffWidgetStyle::editor_background, "#ffffff", "#1e2024"},
        {&DiffWidgetStyle::margin_foreground, "#57606a", "#9da6b2"},
        {&DiffWidgetStyle::margin_background, "#f6f8fa", "#26292e"},
        {&DiffWidgetStyle::selection_background, "#4876cd", "#5381bf"},
        {&DiffWidgetStyle::added_background, "#cdf0d1", "#1f472d"},
        {&DiffWidgetStyle::deleted_background, "#fbcfcf", "#532a2d"},
        {&DiffWidgetStyle::changed_background, "#fcefc5", "#5b4c23"},
        {&DiffWidgetStyle::absent_background, "#d4dbe5", "#343a43"},
        {&DiffWidgetStyle::inline_change_highlight, "#f5c050", "#89651c"},
        {&DiffWidgetStyle::gutter_sign, "#1f8fb0", "#6cc6da"},
        {&DiffWidgetStyle::backdrop, "#d6dbe1", "#191b1f"},
        {&DiffWidgetStyle::panel, "#f6f8fa", "#26292e"},
        {&DiffWidgetStyle::panel_border, "#d0d7de", "#4b525c"},
        {&DiffWidgetStyle::menu_background, "#ffffff", "#1e2024"},
        {&DiffWidgetStyle::menu_foreground, "#1f2328", "#dee2e6"},
        {&DiffWidgetStyle::menu_hover_background, "#0969da", "#316db8"},
        {&DiffWidgetStyle::menu_hover_foreground, "#ffffff", "#ffffff"},
        {&DiffWidgetStyle::disabled_foreground, "#6a737d", "#7b8492"},
        {&DiffWidgetStyle::added_text, "#2d8044", "#6ab37b"},
        {&DiffWidgetStyle::deleted_text, "#b84b52", "#d9827f"},
        {&DiffWidgetStyle::boundary, "#1f2328", "#dee2e6"},
    }};
    return table;
}

}

// #1f8fb0 becomes 0xb08f1f. Alpha is dropped, so a translucent colour comes back opaque.
Pane_colour pane_colour(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return Pane_colour(rgb.red()) | Pane_colour(rgb.green()) << 8 | Pane_colour(rgb.blue()) << 16;
}

QColor opaque_colour(Pane_colour colour)
{
    // Shifts bind tighter than `&`, so each byte is moved down before it is masked: 0xb08f1f gives
    // 31, 143 and 176.
    return QColor(int(colour & 0xff), int(colour >> 8 & 0xff), int(colour >> 16 & 0xff));
}

void set_colour_set(DiffWidgetStyle& style, bool dark)
{
    for (const Colour_entry& entry : colour_table())
        style.*entry.member = pane_colour(QColor(QLatin1String(dark ? entry.dark : entry.light)));
}

// Copies values once; a later change to the style does not reach the find panel until this runs
// again.
void derive_find_panel_colours(Find_panel_style& find_panel, const DiffWidgetStyle& style)
{
    find_panel.background = style.margin_background;
    find_panel.foreground = style.menu_foreground;
    find_panel.field_background = style.menu_background;
    find_panel.field_foreground = style.menu_foreground;
    find_panel.border = style.panel_border;
    find_panel.button_hover = style.menu_hover_background;
    find_panel.disabled_foreground = style.disabled_foreground;
    find_panel.selection_background = style.selection_background;
    find_panel.selection_foreground = style.menu_hover_foreground;
}

QFont default_editor_font()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont normalised_editor_font(QFont font, double dpi)
{
    if (font.family().isEmpty()) {
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    // Qt reports -1 points for a font sized in pixels. At 96 dots per inch, 16 pixels become 16 *
    // 72 / 96 = 12 points, while 1 pixel would give 0.75 and is raised to 1.
    if (font.pointSizeF() <= 0) {
        if (font.pixelSize() >= 1)
            font.setPointSizeF(std::max(1.0, font.pixelSize() * 72.0 / std::max(1.0, dpi)));
        else
            font.setPointSize(11);
    }
    return font;
}

bool palette_is_dark()
{
    // Lightness runs from 0 to 255 and is split in the middle; a white window gives 255 and counts
    // as light.
    return QGuiApplication::palette().color(QPalette::Current, QPalette::Window).lightness() < 128;
}

DiffWidgetOptions default_options(bool dark)
{
    DiffWidgetOptions options;
    options.style.editor_font = default_editor_font();
    set_colour_set(options.style, dark);
    options.menu_font = QGuiApplication::font();
    options.find_panel.font = options.menu_font;
    derive_find_panel_colours(options.find_panel, options.style);
    return options;
}

}
