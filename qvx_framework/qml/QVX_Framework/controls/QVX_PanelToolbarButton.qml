import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The small glyph button of panel tool bars; its glyph turns bright red under the pointer.
QVX_Button {
    font_name: QVX_Globals.font_fa7_solid_name
    font_size: 11
    font_color_enabled: QVX_Globals.theme.text_primary
    font_color_over: QVX_Globals.bright_red
    color_up: QVX_Globals.panel_alt_button_base
    color_over: QVX_Globals.panel_alt_button_hover
    color_up_checked: QVX_Globals.panel_alt_button_checked
    checked_border_color: QVX_Globals.panel_alt_button_border
    topPadding: 0
    bottomPadding: 0
    Layout.preferredWidth: 20
    Layout.preferredHeight: 20
    Layout.rightMargin: 5
}
