import QtQuick
import QVX_Chrome

// Two bands straddle the layer's left and right edges; their top and bottom ends resize a corner.
Item {
    id: layer
    objectName: "side_resize_layer"
    z: 10

    property bool resize_enabled: true
    property real resize_target_extent: QVX_chrome_geometry.default_resize_target_extent
    property real left_frame_extent: 0
    property real right_frame_extent: 0

    readonly property real left_frame: non_negative(left_frame_extent)
    readonly property real right_frame: non_negative(right_frame_extent)
    readonly property real left_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(left_frame, resize_target_extent)
    readonly property real left_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(left_frame, resize_target_extent)
    readonly property real left_resize_hit_extent: left_resize_inward_extent + left_frame + left_resize_outward_extent
    readonly property real right_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(right_frame, resize_target_extent)
    readonly property real right_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(right_frame, resize_target_extent)
    readonly property real right_resize_hit_extent: right_resize_inward_extent + right_frame + right_resize_outward_extent

    signal resize_requested(int edges)

    function non_negative(value) {
        return isFinite(value) ? Math.max(0, value) : 0
    }

    // Both sides share one corner extent; on a short layer the top zone wins at the middle.
    function resize_edges_for_y(base_edges, local_y) {
        const corner = Math.max(0, Math.min(Math.max(left_resize_hit_extent, right_resize_hit_extent), height / 2))
        if (local_y <= corner)
            return base_edges | Qt.TopEdge
        if (local_y >= height - corner)
            return base_edges | Qt.BottomEdge
        return base_edges
    }

    function resize_cursor_for_y(base_edges, local_y) {
        const edges = resize_edges_for_y(base_edges, local_y)
        const left_side = (base_edges & Qt.LeftEdge) !== 0
        if (edges & Qt.TopEdge)
            return left_side ? Qt.SizeFDiagCursor : Qt.SizeBDiagCursor
        if (edges & Qt.BottomEdge)
            return left_side ? Qt.SizeBDiagCursor : Qt.SizeFDiagCursor
        return Qt.SizeHorCursor
    }

    QVX_ChromeResizeArea {
        id: left_area
        objectName: "left_resize_area"
        x: -layer.left_resize_outward_extent
        width: layer.left_resize_hit_extent
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        enabled: layer.resize_enabled
        edges: Qt.LeftEdge
        resolve_edges: function(mouse) { return layer.resize_edges_for_y(Qt.LeftEdge, mouse.y) }
        hoverEnabled: true
        cursorShape: containsMouse ? layer.resize_cursor_for_y(Qt.LeftEdge, mouseY) : Qt.SizeHorCursor
        onResize_requested: function(edges) { layer.resize_requested(edges) }
    }

    QVX_ChromeResizeArea {
        id: right_area
        objectName: "right_resize_area"
        x: layer.width - layer.right_frame - layer.right_resize_inward_extent
        width: layer.right_resize_hit_extent
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        enabled: layer.resize_enabled
        edges: Qt.RightEdge
        resolve_edges: function(mouse) { return layer.resize_edges_for_y(Qt.RightEdge, mouse.y) }
        hoverEnabled: true
        cursorShape: containsMouse ? layer.resize_cursor_for_y(Qt.RightEdge, mouseY) : Qt.SizeHorCursor
        onResize_requested: function(edges) { layer.resize_requested(edges) }
    }
}
