import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The themed label: left-aligned text, or centred on a half-transparent box with panel_style; an optional tip.
Label {
    id: control

    property bool panel_style: false
    property real background_radius: 0
    property real border_width: 1
    property color border_color: QVX_Globals.theme.surface_light
    property color background_color: QVX_Globals.theme.surface_bright
    property string tip: ""
    property int tipFormat: Text.PlainText
    // A label inside a list row can outlive its hover handler while the row is made or torn down.
    readonly property bool hovered: !!hover_handler && hover_handler.hovered
    readonly property alias tooltip: label_tip.item

    color: QVX_Globals.strong_text
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: panel_style ? Text.AlignHCenter : Text.AlignLeft
    background: panel_style ? rect : null

    QVX_TipLoader {
        id: label_tip
        reference_item: control
        sourceComponent: QVX_Tip {
            parent: control
            reference_item: control
            textFormat: control.tipFormat
        }
    }

    Rectangle {
        id: rect
        opacity: 0.7
        radius: control.background_radius
        color: control.background_color
        border.width: control.border_width
        border.color: control.border_color
    }

    HoverHandler {
        id: hover_handler
    }
}
