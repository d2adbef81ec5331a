import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QVX_Chrome 1.0

// The strip along the top of a full-screen window that reveals its exit button while the pointer is over it.
// The button is made the first time the strip is shown.
Item {
    id: full_screen_menu
    objectName: "full_screen_menu"

    required property Window window
    required property QVX_ChromeTheme theme
    property bool shown: false
    property string exit_label: ""
    signal exit_requested()
    readonly property bool revealed: full_screen_menu_hover.hovered
    property Item _made_exit_button: null
    readonly property Item exit_button: _made_exit_button

    parent: window.contentItem
    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
    z: 20000
    clip: true
    visible: shown
    height: revealed && exit_button ? exit_button.height : 4

    HoverHandler {
        id: full_screen_menu_hover
        blocking: false
    }

    function make_exit_button_once_shown() {
        if (shown && !_made_exit_button)
            _made_exit_button = exit_button_component.createObject(full_screen_menu)
    }

    onShownChanged: make_exit_button_once_shown()
    Component.onCompleted: make_exit_button_once_shown()

    Component {
        id: exit_button_component

        Button {
            id: full_screen_exit_button
            objectName: "full_screen_exit_button"

            anchors.horizontalCenter: parent.horizontalCenter
            y: full_screen_menu.revealed ? 0 : -height
            width: Math.min(implicitWidth, full_screen_menu.width)
            height: implicitHeight
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            text: full_screen_menu.exit_label
            focusPolicy: Qt.NoFocus
            enabled: full_screen_menu.revealed
            onClicked: full_screen_menu.exit_requested()

            Behavior on y {
                NumberAnimation {
                    duration: 180
                    easing.type: Easing.OutCubic
                }
            }

            background: Rectangle {
                radius: 4
                color: full_screen_exit_button.pressed ? full_screen_menu.theme.titlebar_button_pressed
                       : full_screen_exit_button.hovered ? full_screen_menu.theme.titlebar_button_hover
                       : full_screen_menu.theme.titlebar
                border.color: full_screen_menu.theme.window_frame_border
            }

            contentItem: Text {
                text: full_screen_exit_button.text
                font: full_screen_exit_button.font
                color: full_screen_menu.theme.titlebar_text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
}
