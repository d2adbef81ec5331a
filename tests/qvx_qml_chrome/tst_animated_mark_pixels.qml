import QtQuick
import QtTest
import QVX_Chrome 1.0

// Read back from the window at device pixel ratio 2, on the title bar's colour.
Rectangle {
    id: root
    width: 210
    height: 40
    color: "#202124"

    QVX_AnimatedMark { id: idle_mark; x: 10; y: 10 }
    QVX_AnimatedMark { id: on_top_mark; x: 50; y: 10; stay_on_top_active: true }
    QVX_AnimatedMark { id: alt_mark; x: 90; y: 10; alt_reveal_forced: true }
    QVX_AnimatedMark { id: cross_mark; x: 130; y: 10; mark_shape: "cross" }
    QVX_AnimatedMark { id: hover_cross_mark; x: 170; y: 10; mark_shape: "cross"; stay_on_top_active: true }

    TestCase {
        name: "animated_mark_pixels"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // (x, y) in logical pixels of the mark; read at the device pixel that holds that point.
        function same(image, mark, x, y, expected, tag) {
            const actual = image.pixel(Math.floor((mark.x + x) * 2), Math.floor((mark.y + y) * 2))
            verify(Qt.colorEqual(actual, expected), tag + ": " + actual + " is not " + expected)
        }

        function test_five_poses_on_the_title_bar() {
            tryCompare(find(alt_mark, "qvx_mark_rotor"), "rotation", 45)
            tryCompare(find(on_top_mark, "qvx_mark_orange"), "scale", on_top_mark.orange_scale)
            verify(on_top_mark.circle_settled())
            tryCompare(hover_cross_mark, "cross_morph", 1)
            tryCompare(find(on_top_mark, "qvx_mark_stay_on_top_eye"), "opacity", 1)
            waitForRendering(root, 5000)
            const image = grabImage(root)
            const grey = "#a7acb4", orange = "#c44d28", underlay = "#323660", background = "#202124"

            same(image, idle_mark, 3, 17, orange, "idle: lower left")
            same(image, idle_mark, 17, 3, grey, "idle: upper right")

            same(image, on_top_mark, 1, 1, background, "circle: corner")
            same(image, on_top_mark, 10, 19.2, orange, "circle: bottom, below the eye")
            same(image, on_top_mark, 19.2, 10, orange, "circle: right, beside the eye")
            same(image, on_top_mark, 10, 10, "#ffffff", "eye: iris")

            same(image, alt_mark, 19, 1, underlay, "Alt: corner beside the tip")
            same(image, alt_mark, 1, 10, orange, "Alt: left")
            same(image, alt_mark, 15, 10, grey, "Alt: towards the tip")
            same(image, alt_mark, 18.5, 10, grey, "Alt: close to the tip at the right edge")

            same(image, cross_mark, 3, 3, orange, "cross: upper left corner square")
            same(image, cross_mark, 17, 17, orange, "cross: lower right corner square")
            same(image, cross_mark, 10, 10, grey, "cross: centre")
            same(image, cross_mark, 10, 1, grey, "cross: top arm")
            same(image, cross_mark, 1, 10, grey, "cross: left arm")

            same(image, hover_cross_mark, 1, 1, background, "cross circle: corner")
            same(image, hover_cross_mark, 10.5, 1, orange, "cross circle: top, no arm")
            same(image, hover_cross_mark, 1.2, 10, orange, "cross circle: left, no arm")
        }
    }
}
