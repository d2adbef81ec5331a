import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// A hairline whose colour is derived from the surface it lies on; in layouts it fills its long side.
Rectangle {
    id: separator

    property bool vertical: false
    property color baseColor: parent && parent.color !== undefined ? parent.color : QVX_Globals.theme.panel_background
    property int level: 0
    readonly property real line_width: QVX_Globals.logical_line_width

    color: QVX_Globals.separator_line_color(baseColor, level)
    antialiasing: true
    implicitWidth: vertical ? line_width : 1
    implicitHeight: vertical ? 1 : line_width

    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical
    Layout.preferredWidth: vertical ? line_width : -1
    Layout.preferredHeight: vertical ? -1 : line_width
    Layout.maximumWidth: vertical ? line_width : -1
    Layout.maximumHeight: vertical ? -1 : line_width
}
