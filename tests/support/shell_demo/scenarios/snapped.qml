import QtQuick
import QVX_Chrome 1.0

// A red snapped rectangle at x 10.3, 20.3 wide, on white: where its edges land on the device grid.
Rectangle {
    id: root

    readonly property Item geometry: snapped.children[0]
    property bool settled: snapped.snapping_active

    function report() {
        return {
            geometry_x: geometry.x,
            geometry_width: geometry.width,
            snapping_active: snapped.snapping_active
        }
    }

    implicitWidth: 120
    implicitHeight: 40
    color: "white"

    QVX_Snapped_rectangle {
        id: snapped
        x: 10.3
        y: 4
        width: 20.3
        height: 10
        color: "#ff0000"
    }
}
