import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0
import QVX_TextLayout 1.0

// The framework's one tooltip: the reference item's tip, above it, once it has been hovered for a while.
// Plain tips wrap only at path boundaries; other formats are laid out as ordinary text.
ToolTip {
    id: control

    property Item reference_item: null
    property int maximumWidth: 350
    property int internalPadding: 6
    property int positionOffsetY: 5
    property int textFormat: Text.PlainText
    property var paths: []

    // Whether the tip is asked for; the tooltip shows it once the delay has passed.
    readonly property bool show_requested: reference_item !== null && reference_item.hovered === true
                                           && reference_item.tip !== ""
    readonly property point reference_origin: reference_item && parent ? reference_item.mapToItem(parent, 0, 0)
                                                                        : Qt.point(0, 0)

    delay: 800
    timeout: 15000
    x: reference_item && parent ? reference_origin.x : 0
    y: reference_item && parent ? reference_origin.y - height - positionOffsetY : 0
    visible: show_requested
    text: reference_item ? reference_item.tip : ""
    leftPadding: internalPadding
    rightPadding: internalPadding
    topPadding: internalPadding
    bottomPadding: internalPadding
    // A tip inside a list row can outlive its content item while the row is made or torn down.
    implicitWidth: Math.min(tipText ? tipText.implicitWidth : 0, maximumWidth) + leftPadding + rightPadding
    implicitHeight: (tipText ? tipText.implicitHeight : 0) + topPadding + bottomPadding
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px * 12 / 15

    contentItem: Loader {
        id: tipText
        sourceComponent: control.textFormat === Text.PlainText ? plain_tip : formatted_tip
    }

    background: QVX_Snapped_rectangle {
        color: QVX_Globals.theme.surface_bright
        border_color: QVX_Globals.theme.surface_light
        border_width: 1
    }

    Component {
        id: plain_tip
        PathText {
            text: control.text
            paths: control.paths
            detect_paths: true
            font: control.font
            color: QVX_Globals.strong_text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Component {
        id: formatted_tip
        Text {
            text: control.text
            font: control.font
            textFormat: control.textFormat
            wrapMode: control.textFormat === Text.MarkdownText ? Text.Wrap : Text.WordWrap
            color: QVX_Globals.strong_text
        }
    }
}
