import QtQuick
import QtTest
import QVX_Chrome 1.0

// The frame shell's rectangles, what it hands its title bar and resize layers, and the requests it passes on.
Item {
    id: root
    width: 1100
    height: 800

    Component {
        id: shell_component
        QVX_ChromeFrameShell {
            width: 800
            height: 600
            titlebar_height: 32
            device_pixel_ratio: 1
        }
    }

    Component {
        id: shell_with_content
        QVX_ChromeFrameShell {
            width: 800
            height: 600
            titlebar_height: 32
            device_pixel_ratio: 1

            property alias content_area: content_area

            MouseArea {
                id: content_area
                objectName: "declared_content"
                x: -20
                width: 900
                height: 900
            }
        }
    }

    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test_case
        name: "FrameShellComposition"
        when: windowShown

        function find_item(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find_item(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function geometry(item) {
            return [item.x, item.y, item.width, item.height]
        }

        function near_list(actual, expected, tag) {
            for (let i = 0; i < expected.length; ++i)
                verify(Math.abs(actual[i] - expected[i]) < 1e-9, tag + ": " + actual + " is not " + expected)
        }

        function spy(target, signal_name) {
            return createTemporaryObject(spy_component, test_case, {target: target, signalName: signal_name})
        }

        function test_rectangles_data() {
            return [
                {tag: "800 x 600 at ratio 1", properties: {}, rectangles: {
                    chrome_frame_shell_titlebar: [0, 0, 800, 32, true],
                    chrome_frame_shell_content: [5, 33, 790, 562, true],
                    chrome_frame_shell_frame_fill_top: [0, 0, 800, 33, true],
                    chrome_frame_shell_frame_fill_bottom: [0, 595, 800, 5, true],
                    chrome_frame_shell_frame_fill_left: [0, 33, 5, 562, true],
                    chrome_frame_shell_frame_fill_right: [795, 33, 5, 562, true],
                    chrome_frame_shell_inner_edge_top: [4, 32, 792, 1, true],
                    chrome_frame_shell_inner_edge_bottom: [4, 595, 792, 1, true],
                    chrome_frame_shell_inner_edge_left: [4, 32, 1, 564, true],
                    chrome_frame_shell_inner_edge_right: [795, 32, 1, 564, true],
                    chrome_window_frame_top: [0, 0, 800, 1, false],
                    chrome_window_frame_bottom: [0, 599, 800, 1, true],
                    chrome_window_frame_left: [0, 0, 1, 600, true],
                    chrome_window_frame_right: [799, 0, 1, 600, true],
                    chrome_frame_shell_bottom_resize_layer: [0, 589, 800, 11, true]
                }, titlebar_frames: [1, 5, 5], bottom_frame: 5},
                {tag: "1000 x 700 at ratio 1.5, physical 1501 x 1050", properties: {width: 1000, height: 700,
                    titlebar_height: 33, device_pixel_ratio: 1.5, render_target_physical_width: 1501,
                    render_target_physical_height: 1050}, rectangles: {
                    chrome_frame_shell_inner_edge_top: [4, 100 / 3, 2978 / 3, 2 / 3, true],
                    chrome_window_frame_right: [2998 / 3, 0, 4 / 3, 700, true],
                    chrome_window_frame_bottom: [0, 2096 / 3, 3002 / 3, 4 / 3, true],
                    chrome_frame_shell_frame_fill_right: [2986 / 3, 34, 1000 - 2986 / 3, 2084 / 3 - 34, true]
                }, titlebar_frames: [4 / 3, 16 / 3, 16 / 3], bottom_frame: 16 / 3}
            ]
        }

        function test_rectangles(data) {
            const shell = createTemporaryObject(shell_component, root, data.properties)
            for (const name in data.rectangles) {
                const item = find_item(shell, name)
                verify(item, name)
                const expected = data.rectangles[name]
                near_list(geometry(item), expected.slice(0, 4), name)
                compare(item.visible, expected[4], name + " visible")
            }
            const bar = shell.titlebar_item
            near_list([bar.top_frame_extent, bar.left_frame_extent, bar.right_frame_extent], data.titlebar_frames,
                      "title bar frames")
            const bottom_layer = find_item(shell, "chrome_frame_shell_bottom_resize_layer")
            verify(Math.abs(bottom_layer.bottom_frame_extent - data.bottom_frame) < 1e-9)
        }

        function test_outer_edge_zero_hides_the_outer_lines() {
            const shell = createTemporaryObject(shell_component, root, {frame_outer_edge: 0})
            verify(!find_item(shell, "chrome_frame_shell_outer_frame").visible)
            verify(!find_item(shell, "titlebar_window_frame_top").visible)
            shell.frame_outer_edge = 1
            verify(find_item(shell, "chrome_frame_shell_outer_frame").visible)
            verify(find_item(shell, "titlebar_window_frame_top").visible)
            shell.frame_outer_edge_color = "transparent"
            verify(!find_item(shell, "chrome_frame_shell_outer_frame").visible)
            verify(!find_item(shell, "titlebar_window_frame_top").visible, "the top line shares the colour")
        }

        function test_colour_switches() {
            const shell = createTemporaryObject(shell_component, root, {})
            shell.frame_inner_edge_color = "transparent"
            verify(!find_item(shell, "chrome_frame_shell_inner_edge_left").visible)
            shell.frame_inner_edge_color = "#2a313c"
            shell.frame_inner_edge = 0
            verify(!find_item(shell, "chrome_frame_shell_inner_edge_left").visible)
            shell.frame_color = "transparent"
            verify(!find_item(shell, "chrome_frame_shell_frame_fill_top").visible)
        }

        function test_titlebar_theme() {
            const shell = createTemporaryObject(shell_component, root, {frame_outer_edge_color: "#123456"})
            const theme = shell.titlebar_item.theme
            verify(theme !== shell.theme)
            compare(theme.titlebar_content_border, Qt.rgba(0, 0, 0, 0))
            compare(theme.window_frame_border, Qt.color("#123456"))
            shell.theme.titlebar = "#010203"
            shell.theme.mark_orange = "#040506"
            compare(theme.titlebar, Qt.color("#010203"))
            compare(theme.mark_orange, Qt.color("#040506"))
            const other = createTemporaryQmlObject("import QVX_Chrome 1.0; QVX_ChromeTheme { titlebar_text: '#0a0b0c' }", test_case)
            shell.theme = other
            compare(theme.titlebar_text, Qt.color("#0a0b0c"))
            compare(theme.titlebar_content_border, Qt.rgba(0, 0, 0, 0))
        }

        function test_declared_items_land_in_the_clipped_host() {
            const shell = createTemporaryObject(shell_with_content, root, {})
            const host = find_item(shell, "chrome_frame_shell_content")
            compare(shell.content_area.parent, host)
            verify(host.clip)
            compare(shell.content_area.mapToItem(shell, 20, 0), Qt.point(5, 33))
        }

        function test_empty_shell_hides_every_rectangle() {
            const shell = createTemporaryObject(shell_component, root, {width: 0, height: 0})
            const names = ["frame_fill_top", "frame_fill_bottom", "frame_fill_left", "frame_fill_right",
                           "inner_edge_top", "inner_edge_bottom", "inner_edge_left", "inner_edge_right"]
            for (const name of names)
                verify(!find_item(shell, "chrome_frame_shell_" + name).visible, name)
            for (const side of ["top", "bottom", "left", "right"])
                verify(!find_item(shell, "chrome_window_frame_" + side).visible, side)
            const host = find_item(shell, "chrome_frame_shell_content")
            compare([host.width, host.height], [0, 0])
        }

        function test_title_bar_requests_are_forwarded_once() {
            const shell = createTemporaryObject(shell_component, root, {})
            const bar = shell.titlebar_item
            const table = [["move_requested", []], ["resize_requested", [5]], ["minimize_requested", []],
                           ["maximize_toggle_requested", []], ["close_requested", []],
                           ["title_edit_accepted", ["new title"]], ["title_reset_requested", []],
                           ["theme_toggle_requested", []]]
            for (const [name, args] of table) {
                const forwarded = spy(shell, name)
                bar[name](...args)
                compare(forwarded.count, 1, name)
                compare(Array.from(forwarded.signalArguments[0]), args, name)
            }
        }

        // The resize bands reach into the content's outer strip and take presses there.
        function test_resize_presses_over_the_content_data() {
            return [
                {tag: "left band", x: 6, y: 300, edges: Qt.LeftEdge},
                {tag: "right band", x: 794, y: 300, edges: Qt.RightEdge},
                {tag: "bottom band", x: 400, y: 594, edges: Qt.BottomEdge},
                {tag: "bottom-left corner", x: 6, y: 594, edges: Qt.LeftEdge | Qt.BottomEdge},
                {tag: "title bar top", x: 400, y: 1, edges: Qt.TopEdge}
            ]
        }

        function test_resize_presses_over_the_content(data) {
            const shell = createTemporaryObject(shell_with_content, root, {})
            const resizes = spy(shell, "resize_requested")
            const content_presses = spy(shell.content_area, "pressed")
            mousePress(shell, data.x, data.y)
            mouseRelease(shell, data.x, data.y)
            compare(resizes.count, 1)
            compare(resizes.signalArguments[0][0], data.edges)
            compare(content_presses.count, 0, "the content saw nothing")
            mousePress(shell, 400, 300)
            mouseRelease(shell, 400, 300)
            compare(content_presses.count, 1, "the middle belongs to the content")
            compare(resizes.count, 1)
        }

        function test_resize_disabled_reaches_every_layer() {
            const shell = createTemporaryObject(shell_component, root, {resize_enabled: false})
            verify(!shell.titlebar_item.resize_enabled)
            verify(!find_item(shell, "chrome_frame_shell_side_resize_layer").resize_enabled)
            verify(!find_item(shell, "chrome_frame_shell_bottom_resize_layer").resize_enabled)
        }
    }
}
