import QtQuick
import QtQuick.Window
import QtTest
import QVX_Chrome 1.0

// Resize bands, insets and line widths of the title bar over ratios, frames and targets; the suite runs
// at several window ratios, and each case sets its own ratio.
Item {
    id: root
    width: 900
    height: 120

    Component {
        id: bar_component
        QVX_ChromeTitleBar {
            y: 40
            width: 800
        }
    }

    TestCase {
        name: "TitleBarExtents"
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

        function near(actual, expected, tag) {
            verify(Math.abs(actual - expected) < 1e-9, tag + ": " + actual + " is not " + expected)
        }

        function make_bar(properties) {
            const bar = createTemporaryObject(bar_component, root, properties)
            verify(bar)
            return bar
        }

        function test_ratio_follows_the_window() {
            const bar = make_bar({})
            compare(bar.window_device_pixel_ratio, root.Screen.devicePixelRatio)
            compare(bar.device_pixel_ratio, bar.window_device_pixel_ratio)
            verify(bar.implicitHeight >= 32)
            compare(bar.implicitHeight, Math.ceil(bar.implicitHeight))
            compare(bar.height, bar.implicitHeight)
        }

        function test_bands_data() {
            return [
                {tag: "ratio 1", ratio: 1, frame: 0, target: 11, near: 3, outward: 8, hit: 11},
                {tag: "ratio 1.25", ratio: 1.25, frame: 0, target: 11, near: 3.2, outward: 8, hit: 11.2},
                {tag: "ratio 1.5", ratio: 1.5, frame: 0, target: 11, near: 10 / 3, outward: 8, hit: 34 / 3},
                {tag: "ratio 2", ratio: 2, frame: 0, target: 11, near: 3, outward: 8, hit: 11},
                {tag: "frame 1, ratio 1", ratio: 1, frame: 1, target: 11, near: 4, outward: 7, hit: 11},
                {tag: "frame 1, ratio 2", ratio: 2, frame: 1, target: 11, near: 3.5, outward: 7.5, hit: 11},
                {tag: "frame 1, ratio 1.25", ratio: 1.25, frame: 1, target: 11, near: 4, outward: 7.2, hit: 11.2},
                {tag: "frame 12 beyond the target", ratio: 1, frame: 12, target: 11, near: 12, outward: 0, hit: 12},
                {tag: "frame 12, ratio 1.5", ratio: 1.5, frame: 12, target: 11, near: 12, outward: 0, hit: 12},
                {tag: "target 0", ratio: 1, frame: 0, target: 0, near: 0, outward: 0, hit: 0},
                {tag: "target NaN, frame 1", ratio: 1, frame: 1, target: NaN, near: 1, outward: 0, hit: 1},
                {tag: "target NaN, frame 1, ratio 1.25", ratio: 1.25, frame: 1, target: NaN, near: 0.8, outward: 0, hit: 0.8},
                {tag: "target 0, frame 12, ratio 2", ratio: 2, frame: 12, target: 0, near: 12, outward: 0, hit: 12},
                {tag: "frame NaN", ratio: 1, frame: NaN, target: 11, near: 3, outward: 8, hit: 11},
                {tag: "frame -1", ratio: 1, frame: -1, target: 11, near: 3, outward: 8, hit: 11},
                {tag: "frame Infinity", ratio: 1, frame: Infinity, target: 11, near: 3, outward: 8, hit: 11},
                {tag: "ratio 0 as 1", ratio: 0, frame: 1, target: 11, near: 4, outward: 7, hit: 11},
                {tag: "ratio NaN as 1", ratio: NaN, frame: 0, target: 11, near: 3, outward: 8, hit: 11}
            ]
        }

        function test_bands(data) {
            const bar = make_bar({device_pixel_ratio: data.ratio, resize_target_extent: data.target,
                                  top_frame_extent: data.frame, left_frame_extent: data.frame,
                                  right_frame_extent: data.frame})
            for (const side of ["top", "left", "right"]) {
                near(bar["snapped_" + side + "_resize_near_extent"], data.near, side + " near")
                near(bar["snapped_" + side + "_resize_outward_extent"], data.outward, side + " outward")
                near(bar["snapped_" + side + "_resize_hit_extent"], data.hit, side + " hit")
            }
            near(bar.snapped_content_left_inset, data.near, "content inset")

            const top_area = find_item(bar, "top_resize_area")
            near(top_area.x, data.near, "top area x")
            near(top_area.y, -data.outward, "top area y")
            near(top_area.height, data.hit, "top area height")
            const top_left = find_item(bar, "top_left_resize_area")
            near(top_left.x, -data.outward, "top-left x")
            near(top_left.width, data.hit, "top-left width")
            const top_right = find_item(bar, "top_right_resize_area")
            near(top_right.x, bar.width - data.near, "top-right x")
            near(top_right.width, data.hit, "top-right width")
        }

        function test_line_widths_data() {
            return [
                {tag: "ratio 1", ratio: 1, frame_width: 1, border: 1, top_width: 1},
                {tag: "ratio 1.25", ratio: 1.25, frame_width: 1, border: 0.8, top_width: 0.8},
                {tag: "ratio 1.5", ratio: 1.5, frame_width: 1, border: 2 / 3, top_width: 4 / 3},
                {tag: "ratio 2", ratio: 2, frame_width: 1, border: 0.5, top_width: 1},
                {tag: "ratio -2 as 1", ratio: -2, frame_width: 1.4, border: 1, top_width: 1},
                {tag: "frame width above the bar", ratio: 1, frame_width: 100, border: 1, top_width: "bar height"},
                {tag: "frame width NaN", ratio: 1, frame_width: NaN, border: 1, top_width: 0},
                {tag: "frame width 0", ratio: 1, frame_width: 0, border: 1, top_width: 0},
                {tag: "frame width negative", ratio: 1.5, frame_width: -1, border: 2 / 3, top_width: 0},
                {tag: "frame width Infinity", ratio: 1, frame_width: Infinity, border: 1, top_width: 0}
            ]
        }

        function test_line_widths(data) {
            const bar = make_bar({device_pixel_ratio: data.ratio, window_frame_width: data.frame_width,
                                  window_frame_top_visible: true, height: 32})
            const top_width = data.top_width === "bar height" ? bar.height : data.top_width
            near(bar.content_border_width, data.border, "content border")
            near(bar.window_frame_top_width, top_width, "frame top width")
            const line = find_item(bar, "titlebar_window_frame_top")
            compare(line.visible, top_width > 0)
            near(line.height, top_width, "frame top line height")
        }

        function test_frame_top_line_switches() {
            const bar = make_bar({device_pixel_ratio: 1, window_frame_width: 1})
            const line = find_item(bar, "titlebar_window_frame_top")
            verify(!line.visible, "off unless asked for")
            bar.window_frame_top_visible = true
            verify(line.visible)
            bar.theme.window_frame_border = "transparent"
            verify(!line.visible, "a transparent colour hides it")
        }

        // Defaults at ratio 1: the top area stops at the buttons, the corners reach 8 out and 3 in.
        function test_default_areas() {
            const bar = make_bar({device_pixel_ratio: 1, custom_buttons: [{}]})
            const top_area = find_item(bar, "top_resize_area")
            compare([top_area.x, top_area.y, top_area.width, top_area.height], [3, -8, 800 - 3 - 138 - 46, 11])
            const top_left = find_item(bar, "top_left_resize_area")
            compare([top_left.x, top_left.y, top_left.width, top_left.height], [-8, -8, 11, 11])
            const top_right = find_item(bar, "top_right_resize_area")
            compare([top_right.x, top_right.y, top_right.width, top_right.height], [797, -8, 11, 11])
            compare(bar.content_border_width, 1)
            compare(bar.window_frame_top_width, 0)
        }

        function test_content_inset_is_snapped_and_non_negative() {
            const bar = make_bar({device_pixel_ratio: 1.5, content_left_inset: 7.1})
            near(bar.snapped_content_left_inset, 22 / 3, "7.1 at 1.5")
            bar.content_left_inset = -4
            compare(bar.snapped_content_left_inset, 0)
            bar.content_left_inset = NaN
            compare(bar.snapped_content_left_inset, 0)
        }

        function test_outside_a_window() {
            const bar = bar_component.createObject(null)
            verify(bar)
            compare(bar.window_stays_on_top, false)
            compare(bar.window_device_pixel_ratio, bar.Screen.devicePixelRatio)
            compare(bar.local_ui_font, QVX_system_window.application_font)
            bar.destroy()
        }

        function test_requested_font() {
            const bar = make_bar({})
            const factory_font = QVX_system_window.chrome_font(bar.local_ui_font)
            const label = find_item(bar, "title_label")
            compare(label.font.family, factory_font.family)
            bar.title_font_family = "DejaVu Serif"
            compare(label.font.family, "DejaVu Serif")
            compare(label.font.pointSize, factory_font.pointSize)
        }
    }
}
