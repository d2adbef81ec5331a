import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// A square button showing one glyph of the solid icon face, given as its text.
QVX_Button {
    property real icon_scale: 1.0

    font_name: QVX_Globals.font_fa7_solid_name
    font_size: Math.trunc(QVX_Globals.reference_font_size_px * 11 / 15 * icon_scale)
    Layout.preferredWidth: QVX_Globals.control_height
    Layout.preferredHeight: QVX_Globals.control_height
}
