import QtQuick
import QtQuick.Window
import QVX_Chrome 1.0

// A frame shell filling a 400 x 300 window around white content, told the render target's physical size.
Item {
    id: root

    property bool settled: shell.Window.window !== null

    function report() {
        return {
            content_left: shell.content_left,
            content_right: shell.content_right,
            content_top: shell.content_top,
            content_bottom: shell.content_bottom
        }
    }

    implicitWidth: 400
    implicitHeight: 300

    QVX_ChromeFrameShell {
        id: shell
        anchors.fill: parent
        render_target_physical_width: width * Screen.devicePixelRatio
        render_target_physical_height: height * Screen.devicePixelRatio

        Rectangle {
            anchors.fill: parent
            color: "white"
        }
    }
}
