import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0

// The grip between two header cells that resizes the column before it.
Item {
    id: resize_handle
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null

    property real resize_base_width: 0
    signal resizeRequested(real width)

    implicitWidth: viewer.table_inter_column_spacing
    implicitHeight: viewer.row_height
    Layout.preferredWidth: viewer.table_inter_column_spacing
    Layout.fillHeight: true

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: viewer.physical_pixel
        color: "white"
        opacity: grip_mouse.pressed ? 0.55 : grip_mouse.containsMouse ? 0.36 : 0.18
    }
    MouseArea {
        id: grip_mouse
        property real start_width: 0
        property real start_x: 0
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeHorCursor
        onPressed: function(mouse) {
            start_width = resize_handle.resize_base_width
            start_x = mapToItem(panel, mouse.x, mouse.y).x
            mouse.accepted = true
        }
        onPositionChanged: function(mouse) {
            if (pressed)
                resize_handle.resizeRequested(start_width + mapToItem(panel, mouse.x, mouse.y).x - start_x)
        }
    }
}
