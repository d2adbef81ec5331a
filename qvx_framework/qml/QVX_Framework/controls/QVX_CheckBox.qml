import QtQuick
import QtQuick.Controls.Basic
import QVX_Framework 1.0

// The themed check box: a rounded square with a check glyph, or a bar when partly checked, and a focus ring.
CheckBox {
    id: control

    spacing: 8
    hoverEnabled: true
    implicitHeight: QVX_Globals.control_height
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: QVX_Globals.control_radius
        opacity: control.enabled ? 1 : 0.45
        color: control.checkState !== Qt.Unchecked ? QVX_Globals.theme.accent_blue : "transparent"
        border.width: QVX_Globals.logical_line_width
        border.color: control.checkState !== Qt.Unchecked ? QVX_Globals.theme.accent_blue : QVX_Globals.separator_line_emphasis

        Text {
            objectName: "check_glyph"
            anchors.centerIn: parent
            text: "\uf00c"
            font.family: QVX_Globals.font_fa7_solid_name
            font.pixelSize: Math.trunc(QVX_Globals.reference_font_size_px * 8 / 15)
            color: QVX_Globals.theme.text_on_surface
            visible: control.checkState === Qt.Checked
        }

        Rectangle {
            objectName: "focus_ring"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 2
            color: "transparent"
            border.width: 2
            border.color: QVX_Globals.theme.accent_blue
            visible: control.activeFocus
        }

        Rectangle {
            objectName: "partial_mark"
            anchors.centerIn: parent
            width: 8
            height: 2
            color: QVX_Globals.theme.text_on_surface
            visible: control.checkState === Qt.PartiallyChecked
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? QVX_Globals.strong_text : QVX_Globals.disabled_text
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
    }
}
