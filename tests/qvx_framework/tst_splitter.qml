import QtQuick
import QtQuick.Window
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts

Item {
    id: root
    width: 820
    height: 300

    Component {
        id: splitter_component
        QVX_Splitter { x: 100; height: 200 }
    }

    Component {
        id: vertical_splitter_component
        QVX_Splitter { horizontal: false; y: 100 }
    }

    // A split node as the layout seam sees it: two children side by side and the factor writes it receives.
    Component {
        id: fake_split_component
        Item {
            id: split
            property bool horizontal: true
            property var children_items: [first_child, second_child]
            property var factors: [0.75, 1.25]
            property var hidden_items: []
            property var factor_writes: []
            function child_logical_visible(item) { return hidden_items.indexOf(item) < 0 }
            function set_child_factors(first_index, first_factor, second_index, second_factor) {
                factor_writes = factor_writes.concat([[first_index, first_factor, second_index, second_factor]])
                const copy = factors.slice()
                copy[first_index] = first_factor
                copy[second_index] = second_factor
                factors = copy
            }
            width: 810
            height: 200
            Item { id: first_child; objectName: "first"; x: 0; width: 300; height: 200 }
            Item { id: second_child; objectName: "second"; x: 310; width: 500; height: 200 }
            LayoutParts.QVX_ML_Splitter {
                objectName: "seam"
                x: 305
                left_item_index: 0
                right_item_index: 1
                horizontal: split.horizontal
            }
        }
    }

    Component {
        id: fake_tree_component
        QtObject {
            property int saves: 0
            property QtObject drop_overlay: QtObject {
                property bool reveal_scene_sampling_active: false
                property real reveal_progress: 0
            }
            function save_layout_after_user_change() { ++saves }
        }
    }

    Component { id: signal_spy; SignalSpy {} }
    Component {
        id: other_window_component
        Window { width: 100; height: 100; visible: true; Item { focus: true; anchors.fill: parent } }
    }
    Component {
        id: wheel_catcher_component
        MouseArea {
            property int wheels: 0
            anchors.fill: parent
            onWheel: wheel => { ++wheels; wheel.accepted = true }
        }
    }
    Component { id: focus_taker; Rectangle { width: 10; height: 10; focus: true } }

    TestCase {
        id: test
        name: "splitter"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
        }

        function seam_of(split) {
            for (let i = 0; i < split.children.length; ++i) {
                if (split.children[i].objectName === "seam")
                    return split.children[i]
            }
            return null
        }

        function child(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    return item.children[i]
            }
            return null
        }

        function test_handler_answers_data() {
            return [
                { tag: "true applies the whole step", answer: true, asked: 10, result: true, applied: 10, blocked: 0 },
                { tag: "more than asked is clamped", answer: 12, asked: 10, result: true, applied: 10, blocked: 0 },
                { tag: "backwards applies nothing", answer: -3, asked: 10, result: false, applied: 0, blocked: 10 },
                { tag: "a record's text is a number", answer: { applied_difference: "4" }, asked: 10, result: true,
                  applied: 4, blocked: 6 },
                { tag: "a negative step in part", answer: -7, asked: -10, result: true, applied: -7, blocked: -3 },
                { tag: "false applies nothing", answer: false, asked: 10, result: false, applied: 0, blocked: 10 },
                { tag: "nothing applies nothing", answer: undefined, asked: 10, result: false, applied: 0, blocked: 10 },
                { tag: "NaN applies nothing", answer: NaN, asked: 10, result: false, applied: 0, blocked: 10 },
            ]
        }

        function test_handler_answers(data) {
            const splitter = createTemporaryObject(splitter_component, root)
            splitter.adjustment_handler = function(difference) { return data.answer }
            compare(splitter.adjust_items(data.asked), data.result)
            compare(splitter.last_applied_difference, data.applied)
            compare(splitter.blocked_drag_difference, data.blocked)
        }

        function test_requests_that_never_reach_the_handler_data() {
            return [
                { tag: "below a thousandth counts as applied", asked: 0.0009, result: true },
                { tag: "NaN is refused", asked: NaN, result: false },
                { tag: "infinity is refused", asked: Infinity, result: false },
                { tag: "blocked input is refused", asked: 10, blocked_input: true, result: false },
                { tag: "no handler refuses", asked: 10, no_handler: true, result: false },
            ]
        }

        function test_requests_that_never_reach_the_handler(data) {
            const splitter = createTemporaryObject(splitter_component, root)
            let calls = 0
            splitter.blocked_drag_difference = 99
            splitter.last_applied_difference = 99
            if (!data.no_handler)
                splitter.adjustment_handler = function(difference) { ++calls; return true }
            splitter.input_blocked = data.blocked_input === true
            compare(splitter.adjust_items(data.asked), data.result)
            compare(calls, 0)
            compare(splitter.blocked_drag_difference, 0)
            compare(splitter.last_applied_difference, 0)
        }

        // The origin advances by what was applied only, so a step held back is asked for again.
        function test_a_drag_asks_for_the_distance_since_the_last_applied_position() {
            const splitter = createTemporaryObject(splitter_component, root)
            const requests = []
            splitter.adjustment_handler = function(difference) {
                requests.push(difference)
                return Math.min(difference, 20)
            }
            const finished = createTemporaryObject(signal_spy, test, { target: splitter, signalName: "drag_finished" })
            mousePress(splitter, 5, 50)
            verify(splitter.drag_active)
            verify(splitter.hover_active)
            mouseMove(splitter, 35, 50)
            mouseMove(splitter, 55, 50)
            compare(requests, [30, 30])
            compare(splitter.blocked_drag_difference, 10)
            mouseRelease(splitter, 55, 50)
            verify(!splitter.drag_active)
            compare(finished.count, 1)
            compare(splitter.blocked_drag_difference, 0)
            splitter.end_drag()
            compare(finished.count, 1)
        }

        function test_a_vertical_drag_follows_y() {
            const splitter = createTemporaryObject(vertical_splitter_component, root)
            compare(splitter.height, 10)
            compare(splitter.width, root.width)
            const requests = []
            splitter.adjustment_handler = function(difference) { requests.push(difference); return true }
            mousePress(splitter, 50, 5)
            mouseMove(splitter, 80, 12)
            mouseRelease(splitter, 80, 12)
            compare(requests, [7])
        }

        function test_input_blocked_mid_drag_ends_it_once() {
            const splitter = createTemporaryObject(splitter_component, root)
            splitter.adjustment_handler = function(difference) { return true }
            const finished = createTemporaryObject(signal_spy, test, { target: splitter, signalName: "drag_finished" })
            mousePress(splitter, 5, 50)
            splitter.input_blocked = true
            compare(finished.count, 1)
            verify(!splitter.drag_active)
            mouseRelease(splitter, 5, 50)
            compare(finished.count, 1)
        }

        function test_the_window_losing_focus_ends_the_drag_once() {
            const splitter = createTemporaryObject(splitter_component, root)
            splitter.adjustment_handler = function(difference) { return true }
            const holder = createTemporaryObject(focus_taker, root)
            holder.forceActiveFocus()
            verify(splitter.host_window.activeFocusItem !== null)
            const finished = createTemporaryObject(signal_spy, test, { target: splitter, signalName: "drag_finished" })
            mousePress(splitter, 5, 50)
            const other = createTemporaryObject(other_window_component, root)
            other.requestActivate()
            tryVerify(() => splitter.host_window.activeFocusItem === null, 5000)
            compare(finished.count, 1)
            verify(!splitter.drag_active)
        }

        function test_without_a_wheel_handler_the_wheel_reaches_the_items_below() {
            const catcher = createTemporaryObject(wheel_catcher_component, root)
            const splitter = createTemporaryObject(splitter_component, root)
            mouseWheel(splitter, 5, 50, 0, -120)
            compare(catcher.wheels, 1)
            let handled = 0
            splitter.wheel_handler = function(wheel) { ++handled; wheel.accepted = true }
            mouseWheel(splitter, 5, 50, 0, -120)
            compare(handled, 1)
            compare(catcher.wheels, 1)
        }

        // The line is one device pixel thick and starts on the device-pixel grid wherever the splitter sits.
        function test_the_line_sits_on_the_device_pixel_grid_data() {
            return [
                { tag: "whole position", x: 100 },
                { tag: "fraction", x: 100.3 },
                { tag: "another fraction", x: 57.85 },
            ]
        }

        function test_the_line_sits_on_the_device_pixel_grid(data) {
            const ratio = Math.max(1, root.Screen.devicePixelRatio)
            const splitter = createTemporaryObject(splitter_component, root, { x: data.x })
            const line = child(splitter, "separator_line")
            compare(line.device_pixel_ratio, ratio)
            compare(line.line_thickness, 1 / ratio)
            compare(line.width, 1 / ratio)
            compare(line.height, 200)
            const scene_x = line.mapToItem(null, 0, 0).x
            fuzzyCompare(scene_x * ratio, Math.round(scene_x * ratio), 1e-9)
            verify(Math.abs(scene_x - (data.x + 5 - line.line_thickness / 2)) <= 0.5 / ratio + 1e-9)
            splitter.x += 0.26
            const moved_x = line.mapToItem(null, 0, 0).x
            fuzzyCompare(moved_x * ratio, Math.round(moved_x * ratio), 1e-9)
        }

        function test_without_a_window_the_ratio_counts_as_one() {
            const splitter = createTemporaryObject(splitter_component, root, { host_window: null })
            compare(child(splitter, "separator_line").device_pixel_ratio, 1)
            compare(child(splitter, "separator_line").line_thickness, 1)
        }

        function test_highlight_and_fade() {
            const splitter = createTemporaryObject(splitter_component, root)
            const fill = child(splitter, "hover_fill")
            compare(fill.opacity, 0)
            compare(fill.width, 1)
            mouseMove(splitter, 5, 50)
            tryCompare(splitter, "hover_active", true, 5000)
            compare(fill.opacity, 1)
            compare(fill.width, 10)
            splitter.reveal_progress = 0.25
            compare(child(splitter, "separator_line").opacity, 0.75)
            splitter.reveal_progress = 1
            verify(!child(splitter, "separator_line").visible)
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function test_a_layout_seam_rewrites_the_pair_factors() {
            const split = createTemporaryObject(fake_split_component, root)
            const seam = seam_of(split)
            compare(seam.adjust_items(100), true)
            compare(split.factor_writes, [[0, 1.0, 1, 1.0]])
            compare(split.children_items[0].width, 400)
            compare(split.children_items[1].width, 400)
            compare(split.children_items[1].x, 410)
            compare(seam.x, 405)
        }

        function test_a_vertical_layout_seam_moves_by_y() {
            const split = createTemporaryObject(fake_split_component, root, { horizontal: false })
            const seam = seam_of(split)
            split.children_items[0].height = 100
            split.children_items[1].height = 300
            split.children_items[1].y = 110
            seam.y = 105
            compare(seam.adjust_items(-50), true)
            compare(split.factor_writes, [[0, 0.25, 1, 1.75]])
            compare(split.children_items[0].height, 50)
            compare(split.children_items[1].height, 350)
            compare(split.children_items[1].y, 60)
            compare(seam.y, 55)
        }

        function test_layout_seam_refusals_data() {
            return [
                { tag: "first child under 10 px, even though part would fit", difference: -291 },
                { tag: "second child under 10 px", difference: 491 },
                { tag: "a spare seam", difference: 10, right: -1 },
                { tag: "a seam next to a hidden child", difference: 10, hidden: 1 },
                { tag: "a seam past the children", difference: 10, right: 5 },
            ]
        }

        function test_layout_seam_refusals(data) {
            const split = createTemporaryObject(fake_split_component, root)
            const seam = seam_of(split)
            if (data.right !== undefined)
                seam.right_item_index = data.right
            if (data.hidden !== undefined)
                split.hidden_items = [split.children_items[data.hidden]]
            compare(seam.adjust_items(data.difference), false)
            compare(seam.last_applied_difference, 0)
            compare(split.factor_writes, [])
            compare(split.children_items[0].width, 300)
            compare(split.children_items[1].width, 500)
            compare(seam.x, 305)
        }

        function test_a_layout_seam_fits_exactly_to_10_px() {
            const split = createTemporaryObject(fake_split_component, root)
            compare(seam_of(split).adjust_items(-290), true)
            compare(split.children_items[0].width, 10)
        }

        function test_the_tree_saves_after_every_drag_and_blocks_input_while_sampling() {
            const tree = createTemporaryObject(fake_tree_component, test)
            const split = createTemporaryObject(fake_split_component, root)
            const seam = seam_of(split)
            seam.layout_root = tree
            mousePress(seam, 5, 50)
            mouseRelease(seam, 5, 50)
            compare(tree.saves, 1)
            mousePress(seam, 5, 50)
            mouseMove(seam, 25, 50)
            compare(split.children_items[0].width, 320)
            tree.drop_overlay.reveal_scene_sampling_active = true
            verify(seam.input_blocked)
            compare(tree.saves, 2)
            mouseRelease(seam, 25, 50)
            compare(tree.saves, 2)
            compare(seam.adjust_items(10), false)
            tree.drop_overlay.reveal_progress = 0.4
            compare(seam.reveal_progress, 0.4)
            tree.drop_overlay.reveal_scene_sampling_active = false
            verify(!seam.input_blocked)
        }

        function test_the_layout_installs_no_wheel_handler() {
            const catcher = createTemporaryObject(wheel_catcher_component, root)
            const split = createTemporaryObject(fake_split_component, root)
            mouseWheel(seam_of(split), 5, 50, 0, 120)
            compare(catcher.wheels, 1)
        }
    }
}
