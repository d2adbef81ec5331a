import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// A small round glyph button in the status bar's colours.
QVX_Button {
    font_name: QVX_Globals.font_fa7_solid_name
    font_color_enabled: QVX_Globals.status_bar_font
    font_color_over: QVX_Globals.theme.accent_blue
    color_up: QVX_Globals.status_bar_background
    color_over: QVX_Globals.status_bar_hover
    color_down: QVX_Globals.status_bar_pressed
    radius: width / 2
    Layout.preferredWidth: 20
    Layout.preferredHeight: 20
    Layout.leftMargin: 4
    Layout.rightMargin: 4
}
