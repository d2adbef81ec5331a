import QtQuick
import QVX_Framework 1.0

// A short message over the foot of the editor: it fades in, stays 3000 ms after the last show and fades out.
QVX_Label {
    id: transient_message

    function show_message(message) {
        text = message
        message_timeout.restart()
    }

    function dismiss() {
        message_timeout.stop()
    }

    objectName: "text_document_transient_message"
    enabled: false
    panel_style: true
    background_radius: 4
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    background_color: QVX_Globals.theme.panel_background_alt
    border_color: QVX_Globals.text_field_border_idle
    opacity: message_timeout.running ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation {
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }

    Timer {
        id: message_timeout
        interval: 3000
        repeat: false
    }
}
