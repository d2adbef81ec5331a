import QtQuick
import QtTest
import QVX_Chrome 1.0

// Read back from the window at device pixel ratio 2: a frame one logical pixel wide is two device pixels.
Rectangle {
    id: root
    width: 80
    height: 50
    color: "white"

    QVX_ChromeWindowFrame {
        id: frame
        x: 10; y: 10; width: 60; height: 30
        top_edge_visible: false
    }

    TestCase {
        name: "WindowFramePixels"
        when: windowShown

        function same(actual, expected, tag) {
            verify(Qt.colorEqual(actual, expected), tag + ": " + actual + " is not " + expected)
        }

        function test_lines_along_the_inside() {
            waitForRendering(root, 5000)
            const image = grabImage(root)
            const line = "#35363a"
            same(image.pixel(19, 50), "#ffffff", "left of the left line")
            same(image.pixel(20, 50), line, "left line")
            same(image.pixel(21, 50), line, "left line")
            same(image.pixel(22, 50), "#ffffff", "inside")
            same(image.pixel(139, 50), line, "right line")
            same(image.pixel(80, 79), line, "bottom line")
            same(image.pixel(80, 77), "#ffffff", "above the bottom line")
            // The top line is off; the sides still reach the top edge.
            same(image.pixel(80, 20), "#ffffff", "top edge off")
            same(image.pixel(20, 20), line, "left line at the top")
        }
    }
}
