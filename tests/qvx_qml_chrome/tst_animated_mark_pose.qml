import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 200
    height: 120

    Component {
        id: mark_component
        QVX_AnimatedMark { x: 40; y: 40 }
    }

    TestCase {
        name: "animated_mark_pose"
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

        function park_pointer() {
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function cleanup() {
            keyRelease(Qt.Key_Alt)
            park_pointer()
        }

        function test_pose_of_the_inputs_data() {
            return [
                { tag: "nothing", inputs: {}, hover: false, pose: "idle", state: "" },
                { tag: "hovered", inputs: {}, hover: true, pose: "hover", state: "normal_hover" },
                { tag: "forming", inputs: { pid_phase: "forming" }, hover: false, pose: "pill", state: "normal_hover" },
                { tag: "forming over a forced Alt", inputs: { pid_phase: "forming", alt_reveal_forced: true },
                  hover: false, pose: "pill", state: "normal_hover" },
                { tag: "stay on top", inputs: { stay_on_top_active: true }, hover: false, pose: "stay_on_top",
                  state: "normal_hover" },
                { tag: "stay on top over a forced Alt", inputs: { stay_on_top_active: true, alt_reveal_forced: true },
                  hover: true, pose: "stay_on_top", state: "normal_hover" },
                { tag: "forced Alt", inputs: { alt_reveal_forced: true }, hover: false, pose: "alt", state: "" },
                { tag: "forced Alt while hovered", inputs: { alt_reveal_forced: true }, hover: true, pose: "alt",
                  state: "" },
            ]
        }

        function test_pose_of_the_inputs(data) {
            const mark = createTemporaryObject(mark_component, root, data.inputs)
            if (data.hover)
                mouseMove(mark, 10, 10)
            compare(mark.pose, data.pose)
            compare(mark.state, data.state)
            compare(mark.pid_pill_active, false)
            compare(find(mark, "qvx_mark_rotor").alt_pose_active, data.pose === "alt")
        }

        function test_alt_over_the_mark_turns_it_unless_it_stays_on_top() {
            const mark = createTemporaryObject(mark_component, root)
            const rotor = find(mark, "qvx_mark_rotor")
            mouseMove(mark, 10, 10)
            keyPress(Qt.Key_Alt)
            verify(QVX_system_window.alt_modifier_active)
            compare(mark.pose, "alt")
            verify(mark.alt_hover_active)
            tryCompare(rotor, "rotation", 45)

            mark.stay_on_top_active = true
            compare(mark.pose, "stay_on_top")
            verify(!rotor.alt_pose_active)
            tryCompare(rotor, "rotation", 0)

            // Alt held away from the mark turns nothing.
            mark.stay_on_top_active = false
            park_pointer()
            compare(mark.pose, "idle")
            verify(!rotor.alt_pose_active)
        }

        function test_hover_returns_only_after_the_turn_back() {
            const mark = createTemporaryObject(mark_component, root)
            const rotor = find(mark, "qvx_mark_rotor")
            mouseMove(mark, 10, 10)
            keyPress(Qt.Key_Alt)
            tryCompare(rotor, "rotation", 45)

            const seen = []
            const record = function() { seen.push({ pose: mark.pose, rotation: rotor.rotation,
                                                    alt: mark.alt_reveal_active, hover: mark.hover_active }) }
            mark.poseChanged.connect(record)
            rotor.rotationChanged.connect(record)
            keyRelease(Qt.Key_Alt)
            tryCompare(mark, "pose", "hover")
            mark.poseChanged.disconnect(record)
            rotor.rotationChanged.disconnect(record)

            verify(seen.length > 1)
            for (const step of seen) {
                const turning = Math.abs(step.rotation) > 0.01
                compare(step.alt, turning, "Alt reveal at rotation " + step.rotation)
                if (turning) {
                    compare(step.pose, "idle", "pose at rotation " + step.rotation)
                    verify(!step.hover)
                }
            }
            compare(seen[seen.length - 1].pose, "hover")
        }

        function test_a_held_press_keeps_the_hover_pose_only_while_it_can_mean_something_data() {
            return [
                { tag: "both switches off", pid_reveal_enabled: false, stay_on_top_enabled: false, pressed_pose: "idle" },
                { tag: "reveal on", pid_reveal_enabled: true, stay_on_top_enabled: false, pressed_pose: "hover" },
                { tag: "stay on top on", pid_reveal_enabled: false, stay_on_top_enabled: true, pressed_pose: "hover" },
            ]
        }

        function test_a_held_press_keeps_the_hover_pose_only_while_it_can_mean_something(data) {
            const mark = createTemporaryObject(mark_component, root, {
                pid_reveal_enabled: data.pid_reveal_enabled, stay_on_top_enabled: data.stay_on_top_enabled })
            mouseMove(mark, 10, 10)
            compare(mark.pose, "hover")
            mousePress(mark, 10, 10)
            compare(mark.pose, data.pressed_pose)
            mouseRelease(mark, 10, 10)
            compare(mark.pose, "hover")
        }

        function test_only_the_exact_cross_draws_the_cross_form_data() {
            return [
                { tag: "square", shape: "square", cross: false },
                { tag: "cross", shape: "cross", cross: true },
                { tag: "capital Cross", shape: "Cross", cross: false },
                { tag: "empty", shape: "", cross: false },
                { tag: "other", shape: "circle", cross: false },
            ]
        }

        function test_only_the_exact_cross_draws_the_cross_form(data) {
            const mark = createTemporaryObject(mark_component, root, { mark_shape: data.shape })
            compare(mark.cross_shape, data.cross)
            compare(find(mark, "qvx_mark_cross").visible, data.cross)
            compare(find(mark, "qvx_mark_grey").visible, !data.cross)
            compare(find(mark, "qvx_mark_orange").visible, !data.cross)
            // The Alt form has no cross flavour.
            mark.alt_reveal_forced = true
            tryCompare(find(mark, "qvx_mark_rotor"), "rotation", 45)
            compare(find(mark, "qvx_mark_alt").visible, !data.cross)
            compare(find(mark, "qvx_mark_normal").visible, data.cross)
        }
    }
}
