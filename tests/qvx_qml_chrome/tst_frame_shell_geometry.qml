import QtQuick
import QtQuick.Window
import QtTest
import QVX_Chrome 1.0

// The frame shell's edges in logical and physical mode; each case sets its own ratio, and the suite runs
// at several window ratios.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: shell_component
        QVX_ChromeFrameShell {
            width: 400
            height: 300
            titlebar_height: 32
        }
    }

    TestCase {
        name: "FrameShellGeometry"
        when: windowShown

        function make_shell(properties) {
            const shell = createTemporaryObject(shell_component, root, properties)
            verify(shell)
            return shell
        }

        function check_values(shell, expected) {
            for (const name in expected) {
                const actual = shell[name]
                verify(Math.abs(actual - expected[name]) <= 1e-9, name + ": " + actual + " is not " + expected[name])
            }
        }

        function test_worked_example_data() {
            const ratio_2 = {
                effective_render_target_physical_width: 0, effective_render_target_physical_height: 0,
                outer_right_far_edge: 400, outer_bottom_far_edge: 300, outer_left_far_edge: 1, outer_top_far_edge: 1,
                outer_right_edge_width: 1, outer_bottom_edge_width: 1, outer_right_near_edge: 399,
                outer_bottom_near_edge: 299, side_inner_left: 4, side_gap_width: 3, content_left: 5,
                inner_edge_width: 1, inner_right_far_edge: 396, side_inner_right: 395, content_right: 395,
                content_top: 33, inner_bottom_far_edge: 296, content_bottom: 295, left_resize_frame_extent: 5,
                right_resize_frame_extent: 5, bottom_resize_frame_extent: 5, top_resize_frame_extent: 1,
                left_resize_outward_extent: 48 / 11, right_resize_outward_extent: 48 / 11,
                bottom_resize_outward_extent: 48 / 11, top_resize_outward_extent: 80 / 11,
                content_interior_x: 5, content_interior_y: 33, content_interior_width: 390,
                content_interior_height: 262
            }
            const ratio_1_5 = {
                effective_render_target_physical_width: 0, effective_render_target_physical_height: 0,
                outer_right_far_edge: 400, outer_bottom_far_edge: 300, outer_left_far_edge: 4 / 3,
                outer_top_far_edge: 4 / 3, outer_right_edge_width: 1, outer_bottom_edge_width: 1,
                outer_right_near_edge: 399, outer_bottom_near_edge: 299, side_inner_left: 4, side_gap_width: 8 / 3,
                content_left: 16 / 3, inner_edge_width: 4 / 3, inner_right_far_edge: 396, side_inner_right: 1186 / 3,
                content_right: 1186 / 3, content_top: 100 / 3, inner_bottom_far_edge: 296, content_bottom: 886 / 3,
                left_resize_frame_extent: 16 / 3, right_resize_frame_extent: 14 / 3,
                bottom_resize_frame_extent: 14 / 3, top_resize_frame_extent: 4 / 3,
                left_resize_outward_extent: (11 - 16 / 3) * 8 / 11, right_resize_outward_extent: (11 - 14 / 3) * 8 / 11,
                bottom_resize_outward_extent: (11 - 14 / 3) * 8 / 11, top_resize_outward_extent: (11 - 4 / 3) * 8 / 11,
                content_interior_x: 16 / 3, content_interior_y: 100 / 3, content_interior_width: 390,
                content_interior_height: 262
            }
            const physical = {
                effective_render_target_physical_width: 601, effective_render_target_physical_height: 450,
                outer_right_far_edge: 1202 / 3, outer_bottom_far_edge: 300, outer_left_far_edge: 4 / 3,
                outer_top_far_edge: 4 / 3, outer_right_edge_width: 4 / 3, outer_bottom_edge_width: 4 / 3,
                outer_right_near_edge: 1198 / 3, outer_bottom_near_edge: 896 / 3, side_inner_left: 4,
                side_gap_width: 8 / 3, content_left: 16 / 3, inner_edge_width: 4 / 3, inner_right_far_edge: 1190 / 3,
                side_inner_right: 1186 / 3, content_right: 1186 / 3, content_top: 100 / 3, inner_bottom_far_edge: 296,
                content_bottom: 884 / 3, left_resize_frame_extent: 16 / 3, right_resize_frame_extent: 16 / 3,
                bottom_resize_frame_extent: 16 / 3, top_resize_frame_extent: 4 / 3,
                left_resize_outward_extent: (11 - 16 / 3) * 8 / 11, right_resize_outward_extent: (11 - 16 / 3) * 8 / 11,
                bottom_resize_outward_extent: (11 - 16 / 3) * 8 / 11, top_resize_outward_extent: (11 - 4 / 3) * 8 / 11,
                content_interior_x: 16 / 3, content_interior_y: 100 / 3, content_interior_width: 390,
                content_interior_height: 784 / 3
            }
            return [
                {tag: "ratio 2", properties: {device_pixel_ratio: 2}, expected: ratio_2},
                {tag: "ratio 1.5", properties: {device_pixel_ratio: 1.5}, expected: ratio_1_5},
                {tag: "ratio 1.5, physical 601 x 450", properties: {device_pixel_ratio: 1.5,
                    render_target_physical_width: 601, render_target_physical_height: 450}, expected: physical}
            ]
        }

        function test_worked_example(data) {
            const shell = make_shell(data.properties)
            check_values(shell, data.expected)
            const rect = shell.content_interior_rect
            check_values({x: rect.x, y: rect.y, width: rect.width, height: rect.height},
                         {x: data.expected.content_interior_x, y: data.expected.content_interior_y,
                          width: data.expected.content_interior_width, height: data.expected.content_interior_height})
        }

        function test_physical_matching_data() {
            return [
                {tag: "802 within one pixel", physical: 802, effective: 802, far: 401},
                {tag: "801", physical: 801, effective: 801, far: 400.5},
                {tag: "803 too far: logical mode", physical: 803, effective: 0, far: 400},
                {tag: "NaN given: logical mode", physical: NaN, effective: 0, far: 400},
                {tag: "negative given: logical mode", physical: -800, effective: 0, far: 400}
            ]
        }

        function test_physical_matching(data) {
            const shell = make_shell({device_pixel_ratio: 2, render_target_physical_width: data.physical})
            compare(shell.effective_render_target_physical_width, data.effective)
            compare(shell.outer_right_far_edge, data.far)
        }

        // The runtime detects no native size here, so a failing given size must leave the axis logical.
        function test_failing_size_is_not_replaced() {
            const shell = make_shell({device_pixel_ratio: 1, render_target_physical_width: 900})
            compare(shell.detected_render_target_physical_size.width, -1)
            compare(shell.effective_render_target_physical_width, 0)
            compare(shell.positive_or_default(900, 400), 900)
            compare(shell.positive_or_default(0, 400), 400)
            compare(shell.positive_or_default(NaN, -1), 0)
        }

        function test_narrow_window_data() {
            return [
                {tag: "logical", physical: 0, inner_right_far_edge: -1, side_inner_right: -2},
                {tag: "physical", physical: 3, inner_right_far_edge: 0, side_inner_right: 0}
            ]
        }

        function test_narrow_window(data) {
            const shell = make_shell({width: 3, device_pixel_ratio: 1, render_target_physical_width: data.physical})
            compare(shell.content_left, 5)
            compare(shell.inner_right_far_edge, data.inner_right_far_edge)
            compare(shell.side_inner_right, data.side_inner_right)
            compare(shell.content_interior_width, 0)
        }

        function test_bad_ratios_act_as_1_data() {
            return [{tag: "0", ratio: 0}, {tag: "-2", ratio: -2}, {tag: "NaN", ratio: NaN}, {tag: "Infinity", ratio: Infinity}]
        }

        function test_bad_ratios_act_as_1(data) {
            const shell = make_shell({device_pixel_ratio: data.ratio, frame_outer_edge: 1.4, titlebar_height: 32.4})
            compare(shell.outer_left_far_edge, 1)
            compare(shell.content_left, 5)
            compare(shell.content_top, 33)
            compare(shell.snapped_edge(0.5), 1)
        }

        function test_snapping_rounds_halves_away_from_zero() {
            const shell = make_shell({device_pixel_ratio: 2})
            compare(shell.snapped_edge(0.25), 0.5)
            compare(shell.snapped_edge(-0.25), -0.5)
            shell.device_pixel_ratio = 1.5
            compare(shell.snapped_edge(1), 4 / 3)
            compare(shell.snapped_edge(33), 100 / 3)
        }

        function test_bad_frame_values_data() {
            return [
                {tag: "outer edge -2", properties: {frame_outer_edge: -2}, expected: {outer_edge: 0, outer_left_far_edge: 0, content_left: 4}},
                {tag: "title bar height NaN", properties: {titlebar_height: NaN}, expected: {titlebar_extent: 0, content_top: 1}},
                {tag: "gap Infinity", properties: {frame_gap: Infinity}, expected: {side_gap: 0, content_left: 2}},
                {tag: "target 0", properties: {resize_target_extent: 0}, expected: {left_resize_outward_extent: 0, top_resize_outward_extent: 0}},
                {tag: "frame as large as the target", properties: {frame_gap: 9}, expected: {content_left: 11, left_resize_outward_extent: 0}}
            ]
        }

        function test_bad_frame_values(data) {
            const properties = data.properties
            properties.device_pixel_ratio = 1
            check_values(make_shell(properties), data.expected)
        }

        function test_ratio_follows_the_window() {
            const shell = make_shell({})
            compare(shell.window_device_pixel_ratio, root.Screen.devicePixelRatio)
            compare(shell.device_pixel_ratio, shell.window_device_pixel_ratio)
            compare(shell.titlebar_item.device_pixel_ratio, shell.device_pixel_ratio)
        }
    }
}
