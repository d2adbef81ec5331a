import QtQuick
import QtTest
import QVX_Chrome 1.0

// A real window at device pixel ratio 2: the bands draw nothing over the content, and a press on the band's
// outermost device pixel resizes while one device pixel further out does not.
Rectangle {
    id: root
    width: 200
    height: 120
    color: "white"

    Rectangle {
        id: content
        x: 40; y: 10; width: 120; height: 100
        color: "#2050a0"
    }

    QVX_ChromeSideResizeLayer {
        id: layer
        x: 40; y: 10; width: 120; height: 100
        left_frame_extent: 1
        right_frame_extent: 1
    }

    SignalSpy { id: requests; target: layer; signalName: "resize_requested" }

    TestCase {
        name: "SideResizeLayerPixels"
        when: windowShown

        function same(actual, expected, tag) {
            verify(Qt.colorEqual(actual, expected), tag + ": " + actual + " is not " + expected)
        }

        function test_bands_draw_nothing() {
            compare(Screen.devicePixelRatio, 2)
            waitForRendering(root, 5000)
            const image = grabImage(root)
            const row = 2 * 60
            for (let x = 2 * 20; x < 2 * 40; ++x)
                same(image.pixel(x, row), "#ffffff", "outside, device column " + x)
            for (let x = 2 * 40; x < 2 * 160; ++x)
                same(image.pixel(x, row), "#2050a0", "content, device column " + x)
        }

        function test_band_ends_on_device_pixels_data() {
            const left_outer = 40 - layer.left_resize_outward_extent
            const right_outer = 40 + 120 - layer.right_frame - layer.right_resize_inward_extent
                    + layer.right_resize_hit_extent
            return [
                {tag: "left band, outermost device pixel", x: left_outer + 0.25, presses: 1, edges: Qt.LeftEdge},
                {tag: "left of the left band", x: left_outer - 0.25, presses: 0},
                {tag: "right band, outermost device pixel", x: right_outer - 0.25, presses: 1, edges: Qt.RightEdge},
                {tag: "right of the right band", x: right_outer + 0.25, presses: 0},
            ]
        }

        function test_band_ends_on_device_pixels(data) {
            requests.clear()
            mousePress(root, data.x, 60, Qt.LeftButton)
            mouseRelease(root, data.x, 60, Qt.LeftButton)
            compare(requests.count, data.presses)
            if (data.presses > 0)
                compare(requests.signalArguments[0][0], data.edges)
        }
    }
}
