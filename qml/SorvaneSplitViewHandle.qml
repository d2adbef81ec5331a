import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The line between the commit pane and the file pane: thin to look at, ten units wide to grab. The split
// view does the dragging, so the splitter's own drag handling stays off.
QVX_Splitter {
    id: control

    readonly property real pointer_extent: 10
    readonly property real pointer_margin: Math.max(0, (pointer_extent - width) / 2)

    horizontal: true
    input_blocked: true
    hover_active: SplitHandle.hovered || SplitHandle.pressed
    hover_thickness: pointer_extent
    implicitWidth: QVX_Globals.logical_line_width
    implicitHeight: 10
    containmentMask: Item {
        x: -control.pointer_margin
        width: control.pointer_extent
        height: control.height
    }

    HoverHandler {
        margin: control.pointer_margin
        cursorShape: Qt.SplitHCursor
    }
}
