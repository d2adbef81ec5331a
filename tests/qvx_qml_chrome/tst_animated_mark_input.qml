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
        name: "animated_mark_input"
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
            park_pointer()
        }

        // Every request the mark makes, in order.
        function record_requests(mark) {
            const log = []
            mark.move_requested.connect(function() { log.push("move") })
            mark.alt_click_requested.connect(function() { log.push("alt click") })
            mark.stay_on_top_change_requested.connect(function(active) { log.push("stay on top " + active) })
            mark.theme_toggle_requested.connect(function() { log.push("theme") })
            return log
        }

        // The event the mark's handlers read, for gestures a window manager may keep from the window.
        function event(x, y, modifiers) {
            return { x: x, y: y, button: Qt.LeftButton, buttons: Qt.LeftButton, modifiers: modifiers,
                     accepted: false }
        }

        function run(mark, steps) {
            for (const step of steps) {
                const modifiers = step.mods === undefined ? Qt.NoModifier : step.mods
                switch (step.op) {
                case "press":
                    mousePress(mark, step.x, step.y, step.button || Qt.LeftButton, modifiers)
                    break
                case "move":
                    mouseMove(mark, step.x, step.y, -1, Qt.LeftButton)
                    break
                case "move event":
                    mark.maybe_start_system_move(event(step.x, step.y, modifiers))
                    break
                case "release":
                    mouseRelease(mark, step.x, step.y, step.button || Qt.LeftButton, modifiers)
                    break
                case "double click":
                    mouseDoubleClickSequence(mark, 10, 10, Qt.LeftButton, modifiers)
                    break
                case "double click event":
                    mark.handle_double_click(event(10, 10, modifiers))
                    break
                }
            }
        }

        function test_gestures_data() {
            const click = [{ op: "press", x: 10, y: 10 }, { op: "release", x: 10, y: 10 }]
            return [
                { tag: "plain click", steps: click, log: ["stay on top true"] },
                { tag: "plain click on a window on top", props: { stay_on_top_active: true }, steps: click,
                  log: ["stay on top false"] },
                { tag: "plain click with the switch off", props: { stay_on_top_enabled: false }, steps: click,
                  log: [] },
                { tag: "right button", steps: [{ op: "press", x: 10, y: 10, button: Qt.RightButton },
                                               { op: "release", x: 10, y: 10, button: Qt.RightButton }], log: [] },
                { tag: "release at x = width", steps: [{ op: "press", x: 10, y: 10 }, { op: "release", x: 20, y: 10 }],
                  log: [] },
                { tag: "release at y = height", steps: [{ op: "press", x: 10, y: 10 }, { op: "release", x: 10, y: 20 }],
                  log: [] },
                { tag: "release on the last pixel inside",
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "release", x: 19, y: 19 }],
                  log: ["stay on top true"] },
                { tag: "release outside", steps: [{ op: "press", x: 10, y: 10 }, { op: "release", x: -3, y: 10 }],
                  log: [] },
                { tag: "release with Shift",
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "release", x: 10, y: 10, mods: Qt.ShiftModifier }],
                  log: [] },
                { tag: "drag of exactly the threshold", props: { move_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "move", x: 12, y: 10 }, { op: "move", x: 15, y: 12 },
                          { op: "release", x: 15, y: 12 }],
                  log: ["move"] },
                { tag: "drag short of the threshold", props: { move_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "move", x: 11, y: 11 }, { op: "release", x: 11, y: 11 }],
                  log: ["stay on top true"] },
                { tag: "drag without moves enabled",
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "move", x: 15, y: 10 }, { op: "release", x: 15, y: 10 }],
                  log: ["stay on top true"] },
                { tag: "threshold 0 moves on the first position change",
                  props: { move_enabled: true, move_drag_threshold: 0 },
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "move", x: 10, y: 10 }, { op: "release", x: 10, y: 10 }],
                  log: ["move"] },
                { tag: "a negative threshold counts as its size", props: { move_enabled: true, move_drag_threshold: -3 },
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "move", x: 12, y: 10 }, { op: "release", x: 12, y: 10 }],
                  log: ["stay on top true"] },
                { tag: "Shift drag moves", props: { move_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10, mods: Qt.ShiftModifier },
                          { op: "move event", x: 15, y: 10, mods: Qt.ShiftModifier },
                          { op: "release", x: 15, y: 10, mods: Qt.ShiftModifier }],
                  log: ["move"] },
                { tag: "Shift click does nothing",
                  steps: [{ op: "press", x: 10, y: 10, mods: Qt.ShiftModifier },
                          { op: "release", x: 10, y: 10, mods: Qt.ShiftModifier }],
                  log: [] },
                { tag: "Alt click with Alt clicks enabled", props: { alt_click_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10, mods: Qt.AltModifier },
                          { op: "release", x: 10, y: 10, mods: Qt.AltModifier }],
                  log: ["alt click"] },
                { tag: "Alt click without", props: { move_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10, mods: Qt.AltModifier },
                          { op: "release", x: 10, y: 10, mods: Qt.AltModifier }],
                  log: [] },
                { tag: "Alt drag never moves", props: { move_enabled: true, alt_click_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10, mods: Qt.AltModifier },
                          { op: "move event", x: 18, y: 10, mods: Qt.AltModifier },
                          { op: "release", x: 18, y: 10, mods: Qt.AltModifier }],
                  log: ["alt click"] },
                { tag: "double click", steps: [{ op: "double click" }],
                  log: ["stay on top true", "stay on top false", "theme"] },
                { tag: "double click on a window on top", props: { stay_on_top_active: true },
                  steps: [{ op: "double click" }], log: ["stay on top false", "stay on top true", "theme"] },
                { tag: "double click with the switch off", props: { stay_on_top_enabled: false },
                  steps: [{ op: "double click" }], log: ["theme"] },
                { tag: "double click with Shift", steps: [{ op: "double click", mods: Qt.ShiftModifier }], log: [] },
                { tag: "a modified double click only takes back",
                  steps: click.concat([{ op: "press", x: 10, y: 10 },
                                       { op: "double click event", mods: Qt.ShiftModifier },
                                       { op: "release", x: 10, y: 10 }]),
                  log: ["stay on top true", "stay on top false"] },
                { tag: "double click after a dragged first click", props: { move_enabled: true },
                  steps: [{ op: "press", x: 10, y: 10 }, { op: "move", x: 15, y: 10 }, { op: "release", x: 15, y: 10 },
                          { op: "press", x: 10, y: 10 }, { op: "double click event" }, { op: "release", x: 10, y: 10 }],
                  log: ["move", "theme"] },
            ]
        }

        function test_gestures(data) {
            const mark = createTemporaryObject(mark_component, root, data.props || {})
            const log = record_requests(mark)
            run(mark, data.steps)
            compare(log, data.log)
            compare(mark.pid_phase, "")
            compare(find(mark, "qvx_mark_press_area").stay_on_top_press_candidate, false)
        }

        function test_control_presses_reveal_instead_of_clicking_data() {
            return [
                { tag: "Control", mods: Qt.ControlModifier },
                { tag: "Control and Shift", mods: Qt.ControlModifier | Qt.ShiftModifier },
            ]
        }

        function test_control_presses_reveal_instead_of_clicking(data) {
            const mark = createTemporaryObject(mark_component, root)
            const log = record_requests(mark)
            mousePress(mark, 10, 10, Qt.LeftButton, data.mods)
            verify(mark.pid_phase !== "")
            compare(mark.pid_reveal_generation, 1)
            compare(find(mark, "qvx_mark_press_area").stay_on_top_press_candidate, false)
            mouseRelease(mark, 10, 10, Qt.LeftButton, data.mods)
            compare(log, [])
        }

        function test_the_candidate_goes_when_the_switch_goes_off_or_the_press_is_cancelled() {
            const mark = createTemporaryObject(mark_component, root)
            const area = find(mark, "qvx_mark_press_area")
            const log = record_requests(mark)
            mousePress(mark, 10, 10)
            verify(area.stay_on_top_press_candidate)
            mark.stay_on_top_enabled = false
            verify(!area.stay_on_top_press_candidate)
            mouseRelease(mark, 10, 10)

            mark.stay_on_top_enabled = true
            mousePress(mark, 10, 10)
            verify(area.stay_on_top_press_candidate)
            area.canceled()
            verify(!area.stay_on_top_press_candidate)
            verify(!area.system_move_started)
            mouseRelease(mark, 10, 10)
            compare(log, [])
        }

        // A press during a reveal records nothing, so a later drag measures from the earlier press.
        function test_a_press_during_a_reveal_records_no_position() {
            const mark = createTemporaryObject(mark_component, root, { move_enabled: true })
            const area = find(mark, "qvx_mark_press_area")
            mousePress(mark, 3, 4)
            mouseRelease(mark, 3, 4)
            mark.request_pid_reveal()
            compare(mark.pid_phase, "forming")
            mousePress(mark, 15, 15)
            compare(area.system_move_press_x, 3)
            compare(area.system_move_press_y, 4)
            compare(mark.pid_phase, "forming")
            mouseRelease(mark, 15, 15)
        }

        function test_the_eye_shows_only_while_on_top_and_no_reveal() {
            const mark = createTemporaryObject(mark_component, root)
            const eye = find(mark, "qvx_mark_stay_on_top_eye")
            compare(eye.opacity, 0)
            compare(eye.width, 16)
            compare(eye.height, 16)
            compare(eye.x, 2)
            compare(eye.y, 2)
            compare(eye.sourceSize.width, 32)
            verify(!eye.enabled)
            tryCompare(eye, "status", Image.Ready)

            mark.stay_on_top_active = true
            tryCompare(eye, "opacity", 1)
            // The eye takes no press: a click on it still asks to leave the top.
            const log = record_requests(mark)
            mouseClick(mark, 10, 10)
            compare(log, ["stay on top false"])

            mark.request_pid_reveal()
            tryCompare(mark, "pid_phase", "revealed")
            compare(eye.opacity, 0)
            mark.dismiss_pid_reveal()
            tryCompare(mark, "pid_phase", "")
            tryCompare(eye, "opacity", 1)

            mark.stay_on_top_active = false
            tryCompare(eye, "opacity", 0)
        }

        function test_escape_dismisses_only_a_running_unforced_reveal() {
            const mark = createTemporaryObject(mark_component, root, { stay_on_top_active: true })
            keyClick(Qt.Key_Escape)
            compare(mark.pid_phase, "")
            mark.request_pid_reveal()
            tryCompare(mark, "pid_phase", "revealed")
            mark.alt_reveal_forced = true
            compare(mark.pose, "pill")
            keyClick(Qt.Key_Escape)
            compare(mark.pid_phase, "revealed")
            mark.alt_reveal_forced = false
            keyClick(Qt.Key_Escape)
            compare(mark.pid_phase, "retracting")
            tryCompare(mark, "pid_phase", "")
        }

        function test_an_alt_press_during_a_reveal_dismisses_it_data() {
            return [
                { tag: "Alt clicks off", alt_click_enabled: false, log: [] },
                { tag: "Alt clicks on", alt_click_enabled: true, log: ["alt click"] },
            ]
        }

        function test_an_alt_press_during_a_reveal_dismisses_it(data) {
            const mark = createTemporaryObject(mark_component, root, { stay_on_top_active: true,
                                                                       alt_click_enabled: data.alt_click_enabled })
            const log = record_requests(mark)
            mark.request_pid_reveal()
            tryCompare(mark, "pid_phase", "revealed")
            mousePress(mark, 10, 10, Qt.LeftButton, Qt.AltModifier)
            compare(mark.pid_phase, "retracting")
            mouseRelease(mark, 10, 10, Qt.LeftButton, Qt.AltModifier)
            compare(log, data.log)
            tryCompare(mark, "pid_phase", "")
        }
    }
}
