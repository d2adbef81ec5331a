import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: layer_component
        QVX_ChromeSideResizeLayer {
            x: 40; y: 20; width: 800; height: 600
        }
    }

    SignalSpy { id: requests; signalName: "resize_requested" }

    TestCase {
        name: "SideResizeLayer"
        when: windowShown

        function make(properties) {
            const layer = createTemporaryObject(layer_component, root, properties || {})
            requests.clear()
            requests.target = layer
            return layer
        }

        function area(layer, name) {
            for (let index = 0; index < layer.children.length; ++index)
                if (layer.children[index].objectName === name)
                    return layer.children[index]
            return null
        }

        function test_presses_and_cursors_by_zone_data() {
            return [
                { tag: "left top corner at y 11", side: "left_resize_area", y: 11, edges: 3, cursor: Qt.SizeFDiagCursor },
                { tag: "left middle at y 12", side: "left_resize_area", y: 12, edges: 2, cursor: Qt.SizeHorCursor },
                { tag: "left bottom corner at y 589", side: "left_resize_area", y: 589, edges: 10, cursor: Qt.SizeBDiagCursor },
                { tag: "right top corner at y 11", side: "right_resize_area", y: 11, edges: 5, cursor: Qt.SizeBDiagCursor },
                { tag: "right middle at y 12", side: "right_resize_area", y: 12, edges: 4, cursor: Qt.SizeHorCursor },
                { tag: "right bottom corner at y 589", side: "right_resize_area", y: 589, edges: 12, cursor: Qt.SizeFDiagCursor },
            ]
        }

        function test_presses_and_cursors_by_zone(data) {
            const layer = make()
            const band = area(layer, data.side)
            mouseMove(band, band.width / 2, data.y)
            tryCompare(band, "containsMouse", true, 5000)
            compare(band.cursorShape, data.cursor)
            mousePress(band, band.width / 2, data.y)
            compare(requests.count, 1)
            compare(requests.signalArguments[0][0], data.edges)
            mouseRelease(band, band.width / 2, data.y)
            compare(requests.count, 1)
            mouseMove(root, 450, 350)
            tryCompare(band, "containsMouse", false, 5000)
            compare(band.cursorShape, Qt.SizeHorCursor)
        }

        function test_band_geometry() {
            const layer = make()
            const left = area(layer, "left_resize_area")
            compare(left.x, -8)
            compare(left.width, 11)
            compare(layer.left_resize_inward_extent, 3)

            for (const value of [-3, NaN]) {
                layer.left_frame_extent = value
                compare(layer.left_frame, 0)
                compare(layer.left_resize_inward_extent, 3)
                compare(layer.left_resize_outward_extent, 8)
                compare(left.width, 11)
            }

            layer.right_frame_extent = 1
            const right = area(layer, "right_resize_area")
            fuzzyCompare(right.x, 800 - 1 - 30 / 11, 1e-9)
            fuzzyCompare(right.x + right.width, 800 + 80 / 11, 1e-9)

            layer.right_frame_extent = 20
            compare(layer.resize_edges_for_y(Qt.LeftEdge, 20), Qt.LeftEdge | Qt.TopEdge)
            compare(layer.resize_edges_for_y(Qt.LeftEdge, 21), Qt.LeftEdge)

            layer.right_frame_extent = 0
            layer.resize_target_extent = NaN
            compare(left.width, 0)
            compare(right.width, 0)
        }

        function test_a_short_layer_is_all_corners() {
            const layer = make({ height: 15 })
            compare(layer.resize_edges_for_y(Qt.LeftEdge, 7.5), Qt.LeftEdge | Qt.TopEdge)
            compare(layer.resize_edges_for_y(Qt.LeftEdge, 7.6), Qt.LeftEdge | Qt.BottomEdge)
            layer.height = 0
            compare(layer.resize_edges_for_y(Qt.RightEdge, 0), Qt.RightEdge | Qt.TopEdge)
        }

        function test_disabled_or_other_buttons_request_nothing() {
            const layer = make()
            const left = area(layer, "left_resize_area")
            mousePress(left, 5, 300, Qt.RightButton)
            mouseRelease(left, 5, 300, Qt.RightButton)
            compare(requests.count, 0)
            layer.resize_enabled = false
            verify(!left.visible)
            verify(!area(layer, "right_resize_area").visible)
            mousePress(root, 40 + 1, 20 + 300)
            mouseRelease(root, 40 + 1, 20 + 300)
            compare(requests.count, 0)
        }
    }
}
