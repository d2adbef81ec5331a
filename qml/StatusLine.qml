import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0

// One line of the viewer's status under its tables: secondary text, shown only when there is some.
Text {
    Layout.fillWidth: true
    Layout.leftMargin: 8
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px
    color: QVX_Globals.secondary_text
    visible: text !== ""
}
