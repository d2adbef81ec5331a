import QtQuick
import QtTest
import QVX_Chrome 1.0

// Read back from the window at device pixel ratio 2: the rectangle at x 10.3, 20.3 wide, covers device
// columns 21 to 61 exactly.
Rectangle {
    id: root
    width: 120
    height: 60
    color: "white"

    QVX_Snapped_rectangle {
        id: snapped
        x: 10.3; y: 4; width: 20.3; height: 10
        color: "#ff0000"
    }

    QVX_Snapped_rectangle {
        id: cornered
        x: 60; y: 20; width: 40; height: 30
        color: "#ff0000"
        radius: 8
        topLeftRadius: 0
    }

    QVX_Snapped_rectangle {
        id: bordered
        x: 10; y: 30; width: 30; height: 20
        color: "#ffffff"
        border_color: "#000000"
        border_width: 1
    }

    TestCase {
        name: "SnappedRectanglePixels"
        when: windowShown

        function same(actual, expected, tag) {
            verify(Qt.colorEqual(actual, expected), tag + ": " + actual + " is not " + expected)
        }

        function test_device_columns() {
            compare(snapped.device_pixel_ratio, 2)
            tryCompare(snapped, "snapping_active", true, 5000)
            waitForRendering(root, 5000)
            const image = grabImage(root)
            same(image.pixel(20, 16), "#ffffff", "column 20")
            for (let x = 21; x <= 61; ++x)
                same(image.pixel(x, 16), "#ff0000", "column " + x)
            same(image.pixel(62, 16), "#ffffff", "column 62")
        }

        // A border of one logical pixel is two device pixels, inside the outer edge.
        function test_border_lies_inside() {
            waitForRendering(root, 5000)
            const image = grabImage(root)
            same(image.pixel(19, 80), "#ffffff", "outside")
            same(image.pixel(20, 80), "#000000", "outer column")
            same(image.pixel(21, 80), "#000000", "second column")
            same(image.pixel(22, 80), "#ffffff", "inside")
            same(image.pixel(79, 80), "#000000", "right column")
            same(image.pixel(80, 80), "#ffffff", "right of it")
        }

        function test_one_square_corner() {
            waitForRendering(root, 5000)
            const image = grabImage(root)
            same(image.pixel(2 * 60 + 1, 2 * 20 + 1), "#ff0000", "top left")
            same(image.pixel(2 * 100 - 2, 2 * 20 + 1), "#ffffff", "top right")
            same(image.pixel(2 * 100 - 2, 2 * 50 - 2), "#ffffff", "bottom right")
            same(image.pixel(2 * 80, 2 * 35), "#ff0000", "middle")
        }
    }
}
