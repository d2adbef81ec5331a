import QtQuick
import QVX_Chrome

// The bottom band straddles the layer's bottom edge; the corners reach past its sides.
Item {
    id: layer
    objectName: "bottom_resize_layer"
    z: 30

    property bool resize_enabled: true
    property real resize_target_extent: QVX_chrome_geometry.default_resize_target_extent
    property real left_frame_extent: 0
    property real right_frame_extent: 0
    property real bottom_frame_extent: 0

    readonly property real left_frame: non_negative(left_frame_extent)
    readonly property real right_frame: non_negative(right_frame_extent)
    readonly property real bottom_frame: non_negative(bottom_frame_extent)
    readonly property real left_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(left_frame, resize_target_extent)
    readonly property real left_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(left_frame, resize_target_extent)
    readonly property real left_resize_hit_extent: left_resize_inward_extent + left_frame + left_resize_outward_extent
    readonly property real right_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(right_frame, resize_target_extent)
    readonly property real right_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(right_frame, resize_target_extent)
    readonly property real right_resize_hit_extent: right_resize_inward_extent + right_frame + right_resize_outward_extent
    readonly property real bottom_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(bottom_frame, resize_target_extent)
    readonly property real bottom_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(bottom_frame, resize_target_extent)
    readonly property real bottom_resize_hit_extent: bottom_resize_inward_extent + bottom_frame + bottom_resize_outward_extent

    signal resize_requested(int edges)

    function non_negative(value) {
        return isFinite(value) ? Math.max(0, value) : 0
    }

    implicitHeight: bottom_resize_hit_extent

    QVX_ChromeResizeArea {
        objectName: "bottom_resize_area"
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: layer.left_frame + layer.left_resize_inward_extent
        anchors.rightMargin: layer.right_frame + layer.right_resize_inward_extent
        y: layer.height - layer.bottom_frame - layer.bottom_resize_inward_extent
        height: layer.bottom_resize_hit_extent
        edges: Qt.BottomEdge
        cursorShape: Qt.SizeVerCursor
        enabled: layer.resize_enabled
        onResize_requested: function(edges) { layer.resize_requested(edges) }
    }

    QVX_ChromeResizeArea {
        objectName: "bottom_left_resize_area"
        z: 2
        x: -layer.left_resize_outward_extent
        width: layer.left_resize_hit_extent
        y: layer.height - layer.bottom_frame - layer.bottom_resize_inward_extent
        height: layer.bottom_resize_hit_extent
        edges: Qt.LeftEdge | Qt.BottomEdge
        cursorShape: Qt.SizeBDiagCursor
        enabled: layer.resize_enabled
        onResize_requested: function(edges) { layer.resize_requested(edges) }
    }

    QVX_ChromeResizeArea {
        objectName: "bottom_right_resize_area"
        z: 2
        x: layer.width - layer.right_frame - layer.right_resize_inward_extent
        width: layer.right_resize_hit_extent
        y: layer.height - layer.bottom_frame - layer.bottom_resize_inward_extent
        height: layer.bottom_resize_hit_extent
        edges: Qt.RightEdge | Qt.BottomEdge
        cursorShape: Qt.SizeFDiagCursor
        enabled: layer.resize_enabled
        onResize_requested: function(edges) { layer.resize_requested(edges) }
    }
}
