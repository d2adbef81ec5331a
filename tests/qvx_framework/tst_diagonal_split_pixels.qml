import QtQuick
import QtTest
import QVX_Framework 1.0

// Read back at ratio 1 from a real window: the split of a 40 × 10 swatch runs from its top-right corner to
// its bottom-left corner.
Rectangle {
    id: root
    width: 120
    height: 60
    color: "#ffffff"

    ProviderColorSplit {
        id: split
        x: 10; y: 10; width: 40; height: 10
    }

    Component { id: split_component; ProviderColorSplit {} }

    TestCase {
        name: "diagonal_split_pixels"
        when: windowShown

        function init() {
            split.width = 40
            split.height = 10
        }

        function same(actual, expected, tag) {
            verify(Qt.colorEqual(actual, expected), tag + ": " + actual + " is not " + expected)
        }

        // A repaint is asked for at once but drawn on a later frame.
        function wait_for_pixel(x, y, expected) {
            tryVerify(() => Qt.colorEqual(grabImage(root).pixel(x, y), expected), 10000,
                      "pixel " + x + "," + y + " becomes " + expected)
        }

        // Points just either side of the line y = 10 - x / 4 of the swatch.
        function test_split_of_two_colours_data() {
            return [
                { tag: "near the top-left corner", x: 3, y: 2, colour: "#ff0000" },
                { tag: "near the bottom-right corner", x: 37, y: 8, colour: "#0000ff" },
                { tag: "above the line, right half", x: 27, y: 1, colour: "#ff0000" },
                { tag: "below the line, right half", x: 33, y: 4, colour: "#0000ff" },
                { tag: "above the line, left half", x: 10, y: 6, colour: "#ff0000" },
                { tag: "below the line, left half", x: 10, y: 8, colour: "#0000ff" },
                { tag: "outside the swatch", x: 45, y: 5, colour: "#ffffff", outside: true }
            ]
        }

        function test_split_of_two_colours(row) {
            split.top_color = "#ff0000"
            split.bottom_color = "#0000ff"
            wait_for_pixel(10 + 37, 10 + 8, "#0000ff")
            same(grabImage(root).pixel(10 + row.x, 10 + row.y), row.colour, row.tag)
        }

        function test_one_colour_fills_everything() {
            createTemporaryObject(split_component, root,
                                                 { x: 60, y: 10, width: 40, height: 10, top_color: "#00ff00" })
            wait_for_pixel(60 + 37, 10 + 8, "#00ff00")
            const image = grabImage(root)
            for (const point of [[1, 1], [38, 1], [1, 8], [38, 8], [20, 5]])
                same(image.pixel(60 + point[0], 10 + point[1]), "#00ff00", "point " + point)
        }

        // The canvas is cleared before every paint: transparent colours leave what lies behind.
        function test_transparent_colours_show_nothing() {
            split.top_color = "#ff0000"
            split.bottom_color = "#0000ff"
            wait_for_pixel(10 + 37, 10 + 8, "#0000ff")
            split.top_color = "transparent"
            split.bottom_color = "transparent"
            wait_for_pixel(10 + 37, 10 + 8, "#ffffff")
            same(grabImage(root).pixel(10 + 3, 10 + 2), "#ffffff", "top-left")
        }

        function test_resize_repaints() {
            split.top_color = "#ff0000"
            split.bottom_color = "#0000ff"
            wait_for_pixel(10 + 37, 10 + 8, "#0000ff")
            split.height = 40
            // Now the line is y = 40 - x: (30, 5) lies above it, (30, 30) below.
            wait_for_pixel(10 + 30, 10 + 30, "#0000ff")
            same(grabImage(root).pixel(10 + 30, 10 + 5), "#ff0000", "above the new line")
        }
    }
}
