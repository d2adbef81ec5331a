import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic

Basic.RoundButton {
    id: control

    property QVX_ChromeTheme theme: QVX_ChromeTheme {}
    property string label: ""
    property string tooltip_text: ""

    width: 22
    height: 22
    hoverEnabled: true
    padding: 0

    QVX_ChromeToolTip {
        objectName: "round_button_tooltip"
        parent: control
        theme: control.theme
        delay: 350
        text: control.tooltip_text
        visible: control.hovered && control.tooltip_text.length > 0
    }

    background: Rectangle {
        radius: width / 2
        border.width: 1
        border.color: control.theme.round_button_border
        color: control.pressed ? control.theme.titlebar_button_pressed : control.theme.round_button_background
    }

    contentItem: Text {
        text: control.label
        color: control.theme.round_button_text
        font.pixelSize: 8
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
