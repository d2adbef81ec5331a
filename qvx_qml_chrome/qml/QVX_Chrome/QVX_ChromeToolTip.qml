import QtQuick
import QtQuick.Controls.Basic

ToolTip {
    id: tooltip

    property QVX_ChromeTheme theme: QVX_ChromeTheme {}

    contentItem: Text {
        objectName: "chrome_tooltip_text"
        text: tooltip.text
        font: tooltip.font
        wrapMode: Text.Wrap
        color: "white"
    }

    background: Rectangle {
        objectName: "chrome_tooltip_background"
        radius: 3
        color: tooltip.theme.round_button_background
        border.width: 0
    }
}
