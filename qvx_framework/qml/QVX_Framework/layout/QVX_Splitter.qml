import QtQuick
import QtQuick.Window
import QVX_Framework 1.0

// A divider between two neighbouring areas: a one-device-pixel line on the device grid, a highlight band
// while hovered or dragged, and drags turned into adjustment requests that a handler may take in whole, in
// part or not at all. With input blocked it is only a line.
Item {
    id: control

    property bool horizontal: true
    // Not typed Window: a QQuickView, which hosts scenes in tests and demos, is no QML Window.
    property QtObject host_window: Window.window
    property bool input_blocked: false
    property real reveal_progress: 0
    property var adjustment_handler: null
    property var wheel_handler: null
    property real blocked_drag_difference: 0
    property real last_applied_difference: 0
    property bool hover_active: pointer_area.containsMouse || drag_active
    property real hover_thickness: horizontal ? width : height
    property real hover_opacity: 1.0
    property color hover_color: QVX_Globals.splitter_hover
    readonly property bool drag_active: pointer_area.resizing

    signal drag_finished()

    function clear_blocked_drag() {
        last_applied_difference = 0
        blocked_drag_difference = 0
    }

    function applied_part(result, difference) {
        let applied = result === true ? difference : 0
        if (typeof result === "number")
            applied = result
        else if (result !== null && typeof result === "object" && result.applied_difference !== undefined)
            applied = Number(result.applied_difference)
        return isFinite(applied) ? applied : 0
    }

    // The handler can never move the seam further than asked, nor backwards.
    function adjust_items(difference) {
        last_applied_difference = 0
        if (input_blocked || typeof adjustment_handler !== "function" || typeof difference !== "number"
                || !isFinite(difference)) {
            blocked_drag_difference = 0
            return false
        }
        if (Math.abs(difference) < 0.001) {
            blocked_drag_difference = 0
            return true
        }
        let applied = applied_part(adjustment_handler(difference), difference)
        applied = difference > 0 ? Math.max(0, Math.min(difference, applied))
                                 : Math.min(0, Math.max(difference, applied))
        last_applied_difference = applied
        blocked_drag_difference = difference - applied
        return Math.abs(applied) >= 0.001
    }

    function end_drag() {
        if (!pointer_area.resizing)
            return
        pointer_area.resizing = false
        clear_blocked_drag()
        drag_finished()
    }

    z: 10
    implicitWidth: horizontal ? 10 : 0
    implicitHeight: horizontal ? 0 : 10
    width: horizontal ? implicitWidth : (parent ? parent.width : 0)
    height: horizontal ? (parent ? parent.height : 0) : implicitHeight

    Rectangle {
        id: separator_line
        objectName: "separator_line"

        // Qt 6.4's Window has no devicePixelRatio; the attached Screen's follows the window.
        readonly property real device_pixel_ratio: {
            if (!control.host_window)
                return 1
            const ratio = control.host_window.devicePixelRatio !== undefined ? control.host_window.devicePixelRatio
                                                                              : Screen.devicePixelRatio
            return Math.max(1, ratio)
        }
        readonly property real line_thickness: 1 / device_pixel_ratio
        readonly property real centred_offset: ((control.horizontal ? control.width : control.height) - line_thickness) / 2
        readonly property real grid_offset: {
            // Read so that the line follows every move of the splitter.
            control.x; control.y; control.width; control.height
            const origin = control.mapToItem(null, 0, 0)
            const s = control.horizontal ? origin.x : origin.y
            return Math.floor((s + centred_offset) * device_pixel_ratio + 0.5) / device_pixel_ratio - s
        }

        color: QVX_Globals.panel_border
        opacity: 1 - control.reveal_progress
        visible: opacity > 0
        x: control.horizontal ? grid_offset : 0
        y: control.horizontal ? 0 : grid_offset
        width: control.horizontal ? line_thickness : control.width
        height: control.horizontal ? control.height : line_thickness
    }

    Rectangle {
        id: hover_fill
        objectName: "hover_fill"

        property real thickness: control.hover_active ? control.hover_thickness : QVX_Globals.logical_line_width

        x: control.horizontal ? (control.width - width) / 2 : 0
        y: control.horizontal ? 0 : (control.height - height) / 2
        width: control.horizontal ? thickness : control.width
        height: control.horizontal ? control.height : thickness
        color: control.hover_color
        opacity: control.hover_active ? control.hover_opacity : 0

        Behavior on opacity {
            NumberAnimation { duration: 100 * QVX_Globals.animation_speed_factor }
        }
        Behavior on thickness {
            NumberAnimation { duration: 100 * QVX_Globals.animation_speed_factor }
        }
    }

    MouseArea {
        id: pointer_area
        objectName: "pointer_area"

        property bool resizing: false
        property real origin: 0

        function global_axis(mouse) {
            const point = mapToGlobal(mouse.x, mouse.y)
            return control.horizontal ? point.x : point.y
        }

        anchors.fill: parent
        enabled: !control.input_blocked
        hoverEnabled: enabled
        cursorShape: control.horizontal ? Qt.SplitHCursor : Qt.SplitVCursor

        onPressed: mouse => {
            resizing = true
            control.clear_blocked_drag()
            origin = global_axis(mouse)
        }
        // A refused or partly applied step leaves the origin behind the pointer, so the seam follows
        // again once the pointer is back within reach.
        onPositionChanged: mouse => {
            if (!resizing || !control.host_window || !control.visible || !enabled)
                return
            if (control.adjust_items(global_axis(mouse) - origin))
                origin += control.last_applied_difference
        }
        onReleased: control.end_drag()
        onCanceled: control.end_drag()
        onEnabledChanged: {
            if (!enabled)
                control.end_drag()
        }
        onWheel: wheel => {
            if (typeof control.wheel_handler !== "function") {
                wheel.accepted = false
                return
            }
            control.wheel_handler(wheel)
        }
    }

    Connections {
        target: control.host_window
        function onActiveFocusItemChanged() {
            if (control.host_window && control.host_window.activeFocusItem === null)
                control.end_drag()
        }
    }
}
