import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 400
    height: 300

    // The layer sits away from the window's edges so that the band's outward parts can be pressed.
    Item {
        id: host
        x: 50
        y: 50
        width: 300
        height: 100

        MouseArea {
            id: beneath
            anchors.fill: parent
            anchors.margins: -20
            acceptedButtons: Qt.AllButtons
        }
    }

    Component {
        id: layer_component
        QVX_ChromeBottomResizeLayer {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: implicitHeight
        }
    }

    Component {
        id: area_component
        QVX_ChromeResizeArea {
            width: 20
            height: 20
            edges: Qt.RightEdge
        }
    }

    SignalSpy {
        id: requests
        signalName: "resize_requested"
    }

    SignalSpy {
        id: presses_beneath
        target: beneath
        signalName: "pressed"
    }

    TestCase {
        name: "resize_areas"
        when: windowShown

        function init() {
            requests.clear()
            presses_beneath.clear()
        }

        function make_layer(properties) {
            const layer = createTemporaryObject(layer_component, host, properties || {})
            verify(layer)
            requests.target = layer
            return layer
        }

        function test_default_band_straddles_the_bottom_edge() {
            const layer = make_layer()
            compare(layer.implicitHeight, 11)
            compare(layer.height, 11)
            const bottom = findChild(layer, "bottom_resize_area")
            const left = findChild(layer, "bottom_left_resize_area")
            const right = findChild(layer, "bottom_right_resize_area")
            compare(left.x, -8)
            compare(left.x + left.width, 3)
            compare(bottom.x, 3)
            compare(bottom.x + bottom.width, layer.width - 3)
            compare(right.x, layer.width - 3)
            compare(right.x + right.width, layer.width + 8)
            compare(bottom.y, layer.height - 3)
            compare(bottom.y + bottom.height, layer.height + 8)
            compare(left.y, bottom.y)
            compare(right.height, bottom.height)
            verify(left.z > bottom.z)
        }

        function test_frames_that_are_not_positive_count_as_zero_data() {
            return [
                { tag: "NaN", frame: NaN, hit: 11 },
                { tag: "infinity", frame: Infinity, hit: 11 },
                { tag: "negative", frame: -4, hit: 11 },
                { tag: "wider than the target", frame: 12, hit: 12 },
            ]
        }

        function test_frames_that_are_not_positive_count_as_zero(data) {
            const layer = make_layer({ left_frame_extent: data.frame, right_frame_extent: data.frame,
                                       bottom_frame_extent: data.frame })
            compare(layer.left_resize_hit_extent, data.hit)
            compare(layer.right_resize_hit_extent, data.hit)
            compare(layer.implicitHeight, data.hit)
            if (data.hit === 12) {
                compare(layer.bottom_resize_inward_extent, 0)
                compare(layer.bottom_resize_outward_extent, 0)
            }
        }

        function test_left_presses_emit_the_area_edges_data() {
            return [
                { tag: "bottom-left corner", area: "bottom_left_resize_area", edges: 10 },
                { tag: "bottom-right corner", area: "bottom_right_resize_area", edges: 12 },
                { tag: "bottom", area: "bottom_resize_area", edges: 8 },
            ]
        }

        function test_left_presses_emit_the_area_edges(data) {
            const layer = make_layer()
            const area = findChild(layer, data.area)
            mousePress(area, area.width / 2, area.height / 2, Qt.RightButton)
            mouseRelease(area, area.width / 2, area.height / 2, Qt.RightButton)
            mousePress(area, area.width / 2, area.height / 2, Qt.MiddleButton)
            mouseRelease(area, area.width / 2, area.height / 2, Qt.MiddleButton)
            compare(requests.count, 0)
            mousePress(area, area.width / 2, area.height / 2, Qt.LeftButton)
            compare(requests.count, 1)
            compare(requests.signalArguments[0][0], data.edges)
            mouseRelease(area, area.width / 2, area.height / 2, Qt.LeftButton)
            compare(presses_beneath.count, 2, "right and middle presses fall through")
        }

        function test_a_disabled_layer_lets_presses_through() {
            const layer = make_layer({ resize_enabled: false })
            const bottom = findChild(layer, "bottom_resize_area")
            verify(!bottom.visible)
            verify(!bottom.enabled)
            mousePress(layer, layer.width / 2, layer.height - 1, Qt.LeftButton)
            mouseRelease(layer, layer.width / 2, layer.height - 1, Qt.LeftButton)
            compare(requests.count, 0)
            compare(presses_beneath.count, 1)
        }

        function test_resolve_edges_decides_only_when_it_is_a_function_data() {
            return [
                { tag: "null", resolve: null, edges: 4 },
                { tag: "a number", resolve: 5, edges: 4 },
                { tag: "a function", resolve: function(mouse) { return mouse.x < 10 ? 5 : 6 }, edges: 5 },
                { tag: "a function giving 0", resolve: function(mouse) { return 0 }, edges: 0 },
            ]
        }

        function test_resolve_edges_decides_only_when_it_is_a_function(data) {
            const area = createTemporaryObject(area_component, root, { resolve_edges: data.resolve })
            requests.target = area
            mousePress(area, 5, 5, Qt.LeftButton)
            mouseRelease(area, 5, 5, Qt.LeftButton)
            compare(requests.count, 1)
            compare(requests.signalArguments[0][0], data.edges)
        }
    }
}
