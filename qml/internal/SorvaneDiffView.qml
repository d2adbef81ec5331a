import QtQuick
import QVX.Merge 1.0
import QVX_Framework 1.0

// The side-by-side diff item in the application's look: monospace panes, house-font menus and find panel,
// colours from the active theme.
QVX_MergeDiffView {
    readonly property font house_font: Qt.font({ family: QVX_Globals.font_brano_name,
                                                 pixelSize: QVX_Globals.reference_font_size_px })

    editor_font: Qt.font({ family: QVX_Globals.font_mono_name, pixelSize: QVX_Globals.reference_font_size_px })
    editor_foreground: QVX_Globals.primary_text
    editor_background: QVX_Globals.theme.panel_background
    margin_foreground: QVX_Globals.secondary_text
    margin_background: QVX_Globals.theme.panel_background_alt
    selection_background: QVX_Globals.theme.accent_blue
    dark_mode: QVX_Globals.dark_mode
    menu_font: house_font
    menu_background: QVX_Globals.panel_primary_background
    menu_foreground: QVX_Globals.strong_text
    menu_hover_background: QVX_Globals.theme.button_hover
    menu_hover_foreground: QVX_Globals.strong_text
    find_panel_font: house_font
    find_panel_background: QVX_Globals.theme.panel_background_alt
    find_panel_foreground: QVX_Globals.strong_text
    find_panel_field_background: QVX_Globals.panel_primary_background
    find_panel_field_foreground: QVX_Globals.strong_text
    find_panel_border: QVX_Globals.text_field_border_idle
    find_panel_button_hover: QVX_Globals.theme.button_hover
    find_panel_disabled_foreground: QVX_Globals.disabled_text
    find_panel_selection_background: QVX_Globals.theme.status_progress
    find_panel_selection_foreground: QVX_Globals.selection_text
}
