/*
 * Keeps the colours and fonts of the diff view and pushes them to the panes, gutters, toolbar,
 * context menu and boundary items. A setter stores the new value in `options`, stops if nothing
 * changed, runs the apply method for the parts concerned and then emits its signal. Colours set by
 * the host also go into two override lists, from which a switch between light and dark restores
 * them.
 */
#include "qvx_merge/diff_view_impl.h"

#include "text/default_syntax.h"

#include <algorithm>

namespace qvx_merge {
namespace {

// Keeps at most one entry per member, so the colour set last wins and the list cannot outgrow the
// number of colour members.
template <class Member>
void record_override(std::vector<std::pair<Member, Pane_colour>>& overrides, Member member, Pane_colour value)
{
    const auto found = std::find_if(overrides.begin(), overrides.end(),
                                    [member](const auto& entry) { return entry.first == member; });
    if (found != overrides.end())
        found->second = value;
    else
        overrides.emplace_back(member, value);
}

void set_colour_property(QObject* object, const char* name, Pane_colour colour)
{
    object->setProperty(name, opaque_colour(colour));
}

}

// `editor_group` picks what is refreshed: true for panes and gutters, false for toolbar, menu,
// boundaries and find panels. With the wrong flag a colour is stored but not shown until the other
// apply method runs.
void QVX_MergeDiffView::Impl::set_style_color(Style_colour_member member, const QColor& colour,
                                              bool editor_group)
{
    const Pane_colour value = pane_colour(colour);
    // Recorded before the equality test, because a host colour that equals the current one must
    // still survive a mode switch: #f6f8fa set for `panel` in light mode changes nothing now, yet
    // dark mode must not replace it with #26292e.
    record_override(style_overrides, member, value);
    if (options.style.*member == value)
        return;
    options.style.*member = value;
    if (editor_group)
        apply_editor_style(false);
    else
        apply_style_to_controls();
    Q_EMIT view.style_changed();
}

void QVX_MergeDiffView::Impl::set_find_panel_color(Find_panel_colour_member member, const QColor& colour)
{
    const Pane_colour value = pane_colour(colour);
    record_override(find_panel_overrides, member, value);
    if (options.find_panel.*member == value)
        return;
    options.find_panel.*member = value;
    apply_find_panel_style_to(left_pane);
    apply_find_panel_style_to(right_pane);
    Q_EMIT view.find_panel_style_changed();
}

void QVX_MergeDiffView::Impl::set_editor_font(const QFont& font)
{
    // Normalised before the comparison because the stored font is too; a font sized in pixels
    // would otherwise differ from its stored form in points and cause a full restyle at each call.
    const QFont normalised = normalised_editor_font(font, screen_dpi());
    if (normalised == options.style.editor_font)
        return;
    options.style.editor_font = normalised;
    apply_editor_style(true);
    Q_EMIT view.editor_font_changed();
}

void QVX_MergeDiffView::Impl::set_menu_font(const QFont& font)
{
    if (font == options.menu_font)
        return;
    options.menu_font = font;
    apply_style_to_controls();
    Q_EMIT view.menu_font_changed();
}

void QVX_MergeDiffView::Impl::set_find_panel_font(const QFont& font)
{
    if (font == options.find_panel.font)
        return;
    options.find_panel.font = font;
    apply_find_panel_style_to(left_pane);
    apply_find_panel_style_to(right_pane);
    Q_EMIT view.find_panel_style_changed();
}

void QVX_MergeDiffView::Impl::set_dark_mode(bool dark)
{
    if (dark == dark_mode)
        return;
    dark_mode = dark;
    // The order matters: all 22 colours are overwritten, the find panel is derived from this plain
    // set, and then the overrides go on top. A host colour for `panel_border` therefore does not
    // carry over to the find panel's `border`, which has its own override list.
    set_colour_set(options.style, dark);
    derive_find_panel_colours(options.find_panel, options.style);
    // Colours the host set keep winning over the set of either mode.
    for (const auto& [member, value] : style_overrides)
        options.style.*member = value;
    for (const auto& [member, value] : find_panel_overrides)
        options.find_panel.*member = value;
    apply_style_to_controls();
    apply_editor_style(false);
    Q_EMIT view.dark_mode_changed();
    Q_EMIT view.style_changed();
    Q_EMIT view.find_panel_style_changed();
}

void QVX_MergeDiffView::Impl::configure_syntax(Quillpane_item& pane, const QString& path)
{
    if (syntax_configurator)
        syntax_configurator(pane, path, dark_mode);
    else
        quillpane::configure_default_syntax(pane, path, dark_mode);
}

void QVX_MergeDiffView::Impl::apply_editor_style(bool full)
{
    const DiffWidgetStyle& style = options.style;
    if (full) {
        for (Quillpane_item* pane : {&left_pane, &right_pane}) {
            pane->set_font(style.editor_font);
            // SCI_STYLECLEARALL copies the default style over all others and wipes their settings,
            // so it must come before the colours and the syntax setup.
            pane->send(SCI_STYLECLEARALL);
        }
    }
    apply_pane_colors(left_pane, style, false);
    apply_pane_colors(right_pane, style, right_pane_editable());
    // Must follow apply_pane_colors, whose loop gives all styles the plain text colours and would
    // erase token colours set earlier.
    configure_syntax(left_pane, left_syntax_path);
    configure_syntax(right_pane, right_syntax_path);
    for (Quillpane_item* pane : {&left_pane, &right_pane}) {
        configure_diff_markers(*pane, style);
        // Indicator 0 marks inline changes with a box of full line height beneath the text. Its
        // fill (90 of 255) and outline (120) are translucent, so the row background shows through.
        pane->send(SCI_INDICSETSTYLE, 0, INDIC_FULLBOX);
        pane->send(SCI_INDICSETFORE, 0, style.inline_change_highlight);
        pane->send(SCI_INDICSETUNDER, 0, 1);
        pane->send(SCI_INDICSETALPHA, 0, 90);
        pane->send(SCI_INDICSETOUTLINEALPHA, 0, 120);
    }
    repaint_gutters();
    if (full) {
        // A new font changes text widths, so the margins are measured again, after the styles are
        // set, and then scroll width and layout follow.
        apply_source_line_gutter(left_pane, input.rows, true);
        apply_source_line_gutter(right_pane, input.rows, false);
        update_shared_horizontal_scroll_width();
        layout_panes();
        update_active_hunk_boundaries();
    }
}

void QVX_MergeDiffView::Impl::apply_pane_colors(Quillpane_item& pane, const DiffWidgetStyle& style,
                                                bool editable)
{
    // Styles 0 to 255 include STYLE_LINENUMBER, so the margin colours have to be set after this
    // loop or they would be overwritten.
    for (uptr_t number = 0; number <= 255; ++number) {
        pane.send(SCI_STYLESETFORE, number, style.editor_foreground);
        pane.send(SCI_STYLESETBACK, number, style.editor_background);
    }
    pane.send(SCI_STYLESETFORE, STYLE_LINENUMBER, style.margin_foreground);
    pane.send(SCI_STYLESETBACK, STYLE_LINENUMBER, style.margin_background);
    pane.send(SCI_SETSELFORE, 1, style.editor_foreground);
    pane.send(SCI_SETSELBACK, 1, style.selection_background);
    pane.send(SCI_SETSELALPHA, 80);
    // A pane that cannot be edited shows no caret: it gets width 0 and the background colour.
    pane.send(SCI_SETCARETFORE, editable ? style.editor_foreground : style.editor_background);
    pane.send(SCI_SETCARETWIDTH, editable ? 1 : 0);
}

void QVX_MergeDiffView::Impl::apply_source_line_gutter(Quillpane_item& pane, const std::vector<DiffRow>& rows,
                                                       bool left)
{
    int largest = 1;
    for (const DiffRow& row : rows)
        largest = std::max(largest, int(left ? row.left_line_number : row.right_line_number));
    // Room for at least four digits keeps the margin steady in short texts: a largest number of
    // 120 is measured as "9999", one of 12345 as itself.
    const QByteArray digits = QByteArray::number(std::max(largest, 9999));
    const auto width =
        pane.send(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<sptr_t>(digits.constData()));
    // Both margins have the plain background type and their text is cleared, so Scintilla reserves
    // the space but draws no line numbers itself.
    pane.send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_BACK);
    pane.send(SCI_SETMARGINWIDTHN, 0, width + 12);
    pane.send(SCI_SETMARGINTYPEN, 1, SC_MARGIN_BACK);
    pane.send(SCI_SETMARGINWIDTHN, 1, 18);
    pane.send(SCI_MARGINTEXTCLEARALL);
    pane.request_scene_graph_update(true, true, false);
}

void QVX_MergeDiffView::Impl::apply_find_panel_style_to(Quillpane_item& pane)
{
    const Find_panel_style& style = options.find_panel;
    pane.setFindPanelFont(style.font);
    pane.setFindPanelBackgroundColor(opaque_colour(style.background));
    pane.setFindPanelForegroundColor(opaque_colour(style.foreground));
    pane.setFindPanelFieldBackgroundColor(opaque_colour(style.field_background));
    pane.setFindPanelFieldForegroundColor(opaque_colour(style.field_foreground));
    pane.setFindPanelBorderColor(opaque_colour(style.border));
    pane.setFindPanelButtonHoverColor(opaque_colour(style.button_hover));
    pane.setFindPanelDisabledForegroundColor(opaque_colour(style.disabled_foreground));
    pane.setFindPanelSelectionBackgroundColor(opaque_colour(style.selection_background));
    pane.setFindPanelSelectionForegroundColor(opaque_colour(style.selection_foreground));
}

// Toolbar, menu and boundaries may be absent and are then skipped; their colours stay in `options`
// for a later call.
void QVX_MergeDiffView::Impl::apply_style_to_controls()
{
    const DiffWidgetStyle& style = options.style;
    apply_find_panel_style_to(left_pane);
    apply_find_panel_style_to(right_pane);
    view.setProperty("color", opaque_colour(style.backdrop));
    if (toolbar) {
        QObject* bar = toolbar.get();
        set_colour_property(bar, "panelColor", style.panel);
        set_colour_property(bar, "panelBorderColor", style.panel_border);
        set_colour_property(bar, "buttonTextColor", style.menu_foreground);
        set_colour_property(bar, "buttonDisabledTextColor", style.disabled_foreground);
        set_colour_property(bar, "buttonHoverColor", style.menu_hover_background);
        set_colour_property(bar, "buttonHoverTextColor", style.menu_hover_foreground);
        set_colour_property(bar, "lineAddedColor", style.added_text);
        set_colour_property(bar, "lineDeletedColor", style.deleted_text);
        bar->setProperty("uiFont", options.menu_font);
        apply_toolbar_layout_options();
    }
    if (context_menu) {
        QObject* menu = context_menu.get();
        set_colour_property(menu, "menuColor", style.menu_background);
        set_colour_property(menu, "menuBorderColor", style.panel_border);
        set_colour_property(menu, "menuTextColor", style.menu_foreground);
        set_colour_property(menu, "menuHoverColor", style.menu_hover_background);
        set_colour_property(menu, "menuHoverTextColor", style.menu_hover_foreground);
        set_colour_property(menu, "menuDisabledTextColor", style.disabled_foreground);
        set_colour_property(menu, "menuSeparatorColor", style.panel_border);
        menu->setProperty("uiFont", options.menu_font);
        // This is state, not style: a change of `viewer_mode` reaches an existing menu through
        // this line when the method runs.
        menu->setProperty("mergeActionsEnabled", !viewer_mode);
    }
    for (QQuickItem* boundary : {top_boundary.get(), bottom_boundary.get()})
        if (boundary)
            set_colour_property(boundary, "boundaryColor", style.boundary);
}

void QVX_MergeDiffView::Impl::repaint_gutters()
{
    left_gutter.set_style(options.style);
    right_gutter.set_style(options.style);
    left_gutter.repaint();
    right_gutter.repaint();
}

}
