import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0
import QVX_TextLayout 1.0

// A label for text holding file paths: the listed paths wrap only at their boundaries.
Control {
    id: control

    property color color: QVX_Globals.strong_text
    property bool panel_style: false
    property real background_radius: 0
    property real border_width: 1
    property color border_color: QVX_Globals.theme.surface_light
    property color background_color: QVX_Globals.theme.surface_bright
    property alias text: label_text.text
    property alias paths: label_text.paths
    property alias path_syntax: label_text.path_syntax
    property alias detect_paths: label_text.detect_paths

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    contentItem: PathText {
        id: label_text
        font: control.font
        color: control.color
        horizontalAlignment: control.panel_style ? Text.AlignHCenter : Text.AlignLeft
    }

    background: Rectangle {
        visible: control.panel_style
        opacity: 0.7
        radius: control.background_radius
        color: control.background_color
        border.width: control.border_width
        border.color: control.border_color
    }
}
