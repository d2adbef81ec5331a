import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 300
    height: 300

    Component {
        id: frame_component
        QVX_ChromeWindowFrame { width: 100; height: 2 }
    }
    Component {
        id: theme_component
        QVX_ChromeTheme {}
    }

    TestCase {
        name: "WindowFrame"
        when: windowShown

        function line(frame, side) {
            for (let index = 0; index < frame.children.length; ++index)
                if (frame.children[index].objectName === "chrome_window_frame_" + side)
                    return frame.children[index]
            return null
        }

        function test_frame_width_data() {
            return [
                { tag: "0", width: 0, effective: 0 },
                { tag: "-1", width: -1, effective: 0 },
                { tag: "NaN", width: NaN, effective: 0 },
                { tag: "Inf", width: Infinity, effective: 0 },
                { tag: "3", width: 3, effective: 3 },
            ]
        }

        function test_frame_width(data) {
            const frame = createTemporaryObject(frame_component, root, { frame_width: data.width })
            compare(frame.effective_frame_width, data.effective)
            compare(frame.effective_frame_visible, data.effective > 0)
            compare(frame.visible, data.effective > 0)
            if (data.effective === 0)
                return
            // 3 wide on a frame 2 high: the horizontal lines cover the height, the vertical ones are 3 wide.
            compare(line(frame, "top").height, 2)
            compare(line(frame, "bottom").height, 2)
            compare(line(frame, "left").width, 3)
            compare(line(frame, "right").width, 3)
            compare(line(frame, "left").height, 2)
            compare(line(frame, "top").color, Qt.color("#35363a"))
        }

        function test_transparent_colour_hides_the_frame() {
            // The frame is made first so that it is torn down before the theme it reads.
            const frame = createTemporaryObject(frame_component, root, { frame_width: 2 })
            frame.theme = createTemporaryObject(theme_component, root, { window_frame_border: "transparent" })
            verify(!frame.effective_frame_visible)
            verify(!frame.visible)
        }

        function test_top_edge_off_leaves_the_sides_full_height() {
            const frame = createTemporaryObject(frame_component, root, { height: 50, top_edge_visible: false })
            verify(!line(frame, "top").visible)
            verify(line(frame, "bottom").visible)
            verify(line(frame, "left").visible)
            compare(line(frame, "left").y, 0)
            compare(line(frame, "left").height, 50)
            verify(!frame.enabled)
            compare(frame.z, 1000)
        }

        function test_a_frame_without_height() {
            const frame = createTemporaryObject(frame_component, root, { height: 0 })
            verify(!line(frame, "top").visible)
            verify(!line(frame, "bottom").visible)
            verify(line(frame, "left").visible)
            compare(line(frame, "left").height, 0)
        }
    }
}
