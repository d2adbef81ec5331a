import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: mark_component
        QVX_AnimatedMark { x: 40; y: 40 }
    }

    TextInput {
        id: earlier_focus
        x: 40; y: 200; width: 100; height: 20
        text: "earlier"
    }

    TextInput {
        id: paste_target
        x: 200; y: 200; width: 100; height: 20
    }

    TestCase {
        name: "animated_mark_pill"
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

        function record_phases(mark) {
            const phases = []
            mark.pid_phaseChanged.connect(function() { phases.push(mark.pid_phase) })
            return phases
        }

        function clipboard_text() {
            paste_target.text = ""
            paste_target.paste()
            return paste_target.text
        }

        // A mark on top keeps its circle without hover; the reveal runs to its end.
        function revealed_mark(props) {
            const mark = createTemporaryObject(mark_component, root, Object.assign({ stay_on_top_active: true },
                                                                                   props || {}))
            mark.request_pid_reveal()
            tryCompare(mark, "pid_phase", "revealed")
            return mark
        }

        function test_layout_values() {
            const mark = createTemporaryObject(mark_component, root)
            const pill = find(mark, "qvx_mark_pid_pill")
            const edit = find(mark, "qvx_mark_pid_edit")
            const caption = find(mark, "qvx_mark_pid_caption")
            compare(edit.text, String(QVX_system_window.process_id))
            verify(/^[1-9][0-9]*$/.test(edit.text))
            compare(caption.text, "PID:")
            compare(pill.x, 0.5)
            compare(pill.radius, 9.75)
            verify(Qt.colorEqual(pill.color, "#c44d28"))
            compare(mark.implicitHeight, Math.max(20, caption.implicitHeight + 4, edit.implicitHeight + 4))
            compare(pill.height, mark.implicitHeight)
            compare(pill.y, (20 - pill.height) / 2)
            verify(!pill.visible)
            compare(mark.pid_layout_width, 20.5)
            const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", root)
            metrics.font = edit.font
            metrics.text = caption.text
            const caption_advance = metrics.advanceWidth
            metrics.text = edit.text
            const expected = Math.ceil(caption_advance + 4 + metrics.advanceWidth) + 11.75 + 8
            metrics.destroy()
            compare(mark.pid_pill_target_width, Math.max(20, expected))
            verify(mark.pid_pill_target_width > 20)
            // Outside an application window the text takes the chrome font of the application font.
            const chrome = QVX_system_window.chrome_font(QVX_system_window.application_font)
            compare(edit.font.family, chrome.family)
            compare(edit.font.pointSize, chrome.pointSize)
            compare(edit.font.pixelSize, chrome.pixelSize)
            compare(caption.font.pointSize, chrome.pointSize)
            verify(chrome.pointSize > QVX_system_window.application_font.pointSize)
        }

        function test_an_application_window_gives_the_text_its_font() {
            const window = Qt.createQmlObject("import QtQuick; import QtQuick.Controls; import QVX_Chrome 1.0; "
                                              + "ApplicationWindow { font.pixelSize: 30; QVX_AnimatedMark {} }", root)
            const mark = window.contentItem.children[0]
            compare(mark.local_ui_font.pixelSize, 30)
            compare(find(mark, "qvx_mark_pid_edit").font.pixelSize, 32)
            window.destroy()
        }

        function test_a_control_press_on_a_settled_hovered_mark_reveals_in_the_same_press() {
            const mark = createTemporaryObject(mark_component, root)
            const pill = find(mark, "qvx_mark_pid_pill")
            const edit = find(mark, "qvx_mark_pid_edit")
            earlier_focus.forceActiveFocus()
            mouseMove(mark, 10, 10)
            tryVerify(function() { return mark.circle_settled() })
            const phases = record_phases(mark)
            mousePress(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(phases, ["forming", "elongating"])
            verify(pill.visible)
            verify(mark.pid_pill_active)
            verify(!find(mark, "qvx_mark_normal").visible)
            mouseRelease(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            // Leaving the mark once the pill grows does not matter.
            park_pointer()
            tryCompare(mark, "pid_phase", "revealed")
            compare(pill.width, mark.pid_pill_target_width)
            compare(mark.pid_layout_width, 0.5 + mark.pid_pill_target_width)
            verify(edit.activeFocus)
            tryCompare(edit, "opacity", 1)
            compare(mark.state, "normal_hover")

            keyClick(Qt.Key_Escape)
            compare(mark.pid_phase, "retracting")
            tryCompare(mark, "pid_phase", "")
            compare(pill.width, 20)
            compare(edit.opacity, 0)
            verify(!pill.visible)
            verify(earlier_focus.activeFocus)
            compare(phases, ["forming", "elongating", "revealed", "retracting", ""])
        }

        function test_the_forming_reveal_gives_way_data() {
            return [
                { tag: "hover lost" },
                { tag: "drag" },
                { tag: "press cancelled" },
            ]
        }

        // Pointer, press and reveal happen in one go, before the circle can settle.
        function test_the_forming_reveal_gives_way(data) {
            const mark = createTemporaryObject(mark_component, root, { move_enabled: true })
            let moves = 0
            mark.move_requested.connect(function() { ++moves })
            mouseMove(mark, 10, 10)
            mousePress(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(mark.pid_phase, "forming")
            compare(mark.pose, "pill")
            compare(mark.state, "normal_hover")
            verify(!mark.pid_pill_active)
            if (data.tag === "hover lost") {
                mouseRelease(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
                compare(mark.pid_phase, "forming")
                park_pointer()
            } else if (data.tag === "drag") {
                mouseMove(mark, 14, 10, -1, Qt.LeftButton)
                compare(moves, 1)
                mouseRelease(mark, 14, 10, Qt.LeftButton, Qt.ControlModifier)
            } else {
                find(mark, "qvx_mark_press_area").canceled()
                mouseRelease(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            }
            compare(mark.pid_phase, "")
            // Nothing left over starts the pill once the circle settles.
            mark.stay_on_top_active = true
            tryVerify(function() { return mark.circle_settled() })
            wait(0)
            compare(mark.pid_phase, "")
        }

        function test_a_second_control_press_retracts_and_never_reveals_again() {
            const mark = revealed_mark()
            const phases = record_phases(mark)
            mousePress(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(mark.pid_phase, "retracting")
            mouseRelease(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            // A press while it retracts changes nothing.
            mousePress(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(mark.pid_phase, "retracting")
            mouseRelease(mark, 10, 10, Qt.LeftButton, Qt.ControlModifier)
            tryCompare(mark, "pid_phase", "")
            compare(mark.pid_reveal_generation, 1)
            compare(phases, ["retracting", ""])
        }

        function test_a_control_press_on_the_mark_edge_retracts_the_pill() {
            const mark = revealed_mark()
            // The strip left of the pill belongs to the mark's own press area.
            mousePress(mark, 0.25, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(mark.pid_phase, "retracting")
            mouseRelease(mark, 0.25, 10, Qt.LeftButton, Qt.ControlModifier)
            tryCompare(mark, "pid_phase", "")
        }

        function test_a_plain_press_on_the_pill_leaves_it_alone() {
            const mark = revealed_mark()
            let requests = 0
            mark.stay_on_top_change_requested.connect(function() { ++requests })
            mouseClick(mark, 10, 10)
            compare(mark.pid_phase, "revealed")
            compare(requests, 0)
        }

        function test_a_target_near_the_size_reveals_at_once() {
            const mark = createTemporaryObject(mark_component, root, { stay_on_top_active: true, mark_size: 200 })
            const edit = find(mark, "qvx_mark_pid_edit")
            compare(mark.pid_pill_target_width, 200)
            tryVerify(function() { return mark.circle_settled() })
            const phases = record_phases(mark)
            mark.request_pid_reveal()
            compare(phases, ["forming", "elongating", "revealed"])
            compare(find(mark, "qvx_mark_pid_pill").width, 200)
            // The text still fades in.
            verify(edit.opacity < 1)
            tryCompare(edit, "opacity", 1)
        }

        function test_control_c_copies_and_retracts_data() {
            return [
                { tag: "whole number", select: null },
                { tag: "selected part", select: [0, 1] },
            ]
        }

        function test_control_c_copies_and_retracts(data) {
            const mark = revealed_mark()
            const edit = find(mark, "qvx_mark_pid_edit")
            verify(edit.activeFocus)
            if (data.select)
                edit.select(data.select[0], data.select[1])
            const expected = data.select ? edit.text.substring(data.select[0], data.select[1]) : edit.text
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(mark.pid_phase, "retracting")
            compare(clipboard_text(), expected)
            compare(edit.text, String(QVX_system_window.process_id))
            tryCompare(mark, "pid_phase", "")
        }

        function test_switching_reveals_off_data() {
            return [
                { tag: "forming", phase: "forming", outcome: "" },
                // A pill that has not grown yet is back at the mark's size at once.
                { tag: "elongating", phase: "elongating", outcome: "" },
                { tag: "revealed", phase: "revealed", outcome: "retracting" },
                { tag: "retracting", phase: "retracting", outcome: "retracting" },
            ]
        }

        function test_switching_reveals_off(data) {
            const mark = createTemporaryObject(mark_component, root)
            mark.stay_on_top_active = true
            if (data.phase === "forming") {
                mark.request_pid_reveal()
            } else {
                tryVerify(function() { return mark.circle_settled() })
                mark.request_pid_reveal()
                if (data.phase !== "elongating")
                    tryCompare(mark, "pid_phase", "revealed")
                if (data.phase === "retracting")
                    mark.request_pid_retract()
            }
            compare(mark.pid_phase, data.phase)
            mark.pid_reveal_enabled = false
            compare(mark.pid_phase, data.outcome)
            tryCompare(mark, "pid_phase", "")
            mark.request_pid_reveal()
            compare(mark.pid_phase, "")
        }

        // The circle settles while the reveal forms, which schedules the start; before that runs, an older
        // generation's start does nothing, and a cancel with a new request starts at once.
        function test_a_stale_deferred_start_does_nothing() {
            const mark = createTemporaryObject(mark_component, root)
            const orange = find(mark, "qvx_mark_orange")
            const phases = record_phases(mark)
            let checked = false
            const on_settling = function() {
                if (!mark.pid_circle_settled || checked)
                    return
                checked = true
                mark.maybe_begin_pid_elongation(mark.pid_reveal_generation - 1)
                compare(mark.pid_phase, "forming")
                mark.cancel_pid_reveal()
                mark.request_pid_reveal()
                compare(mark.pid_phase, "elongating")
            }
            const watched = [orange.scaleChanged, orange.radiusChanged, orange.circle_x_offsetChanged]
            for (const change of watched)
                change.connect(on_settling)
            // The circle only starts to form, so the start is deferred.
            mark.stay_on_top_active = true
            mark.request_pid_reveal()
            compare(mark.pid_phase, "forming")
            tryCompare(mark, "pid_phase", "revealed")
            for (const change of watched)
                change.disconnect(on_settling)
            verify(checked)
            compare(mark.pid_reveal_generation, 2)
            compare(phases, ["forming", "", "forming", "elongating", "revealed"])
        }

        function test_a_target_change_resizes_a_revealed_pill_at_once() {
            const mark = revealed_mark()
            const pill = find(mark, "qvx_mark_pid_pill")
            const before = mark.pid_pill_target_width
            mark.mark_size = 30
            verify(mark.pid_pill_target_width > before)
            compare(pill.width, mark.pid_pill_target_width)
            compare(mark.pid_phase, "revealed")
        }

        function test_a_target_change_redirects_a_growing_pill() {
            const mark = createTemporaryObject(mark_component, root, { stay_on_top_active: true })
            const pill = find(mark, "qvx_mark_pid_pill")
            tryVerify(function() { return mark.circle_settled() })
            const widths_when_revealed = []
            mark.pid_phaseChanged.connect(function() {
                if (mark.pid_phase === "revealed")
                    widths_when_revealed.push(pill.width)
            })
            mark.request_pid_reveal()
            compare(mark.pid_phase, "elongating")
            mark.mark_size = 30
            compare(mark.pid_phase, "elongating")
            tryCompare(mark, "pid_phase", "revealed")
            compare(widths_when_revealed, [mark.pid_pill_target_width])
        }

        function test_a_size_change_retargets_the_shrink() {
            const mark = revealed_mark()
            const pill = find(mark, "qvx_mark_pid_pill")
            mark.request_pid_retract()
            compare(mark.pid_phase, "retracting")
            const widths_when_done = []
            mark.pid_phaseChanged.connect(function() {
                if (mark.pid_phase === "")
                    widths_when_done.push(pill.width)
            })
            mark.mark_size = 24
            tryCompare(mark, "pid_phase", "")
            compare(widths_when_done, [24])
        }

        // The retraction starts between two frames of the growth.
        function test_retracting_while_growing_reverses_from_where_it_is() {
            const mark = createTemporaryObject(mark_component, root, { stay_on_top_active: true })
            const pill = find(mark, "qvx_mark_pid_pill")
            const edit = find(mark, "qvx_mark_pid_edit")
            tryVerify(function() { return mark.circle_settled() })
            const window = mark.Window.window
            let turned = null
            let widest = 0
            const watch = function() {
                widest = Math.max(widest, pill.width)
                if (turned || mark.pid_phase !== "elongating" || pill.width <= 21 || edit.opacity <= 0)
                    return
                turned = { width: pill.width, opacity: edit.opacity }
                mark.request_pid_retract()
                compare(mark.pid_phase, "retracting")
            }
            window.afterAnimating.connect(watch)
            mark.request_pid_reveal()
            compare(mark.pid_phase, "elongating")
            tryCompare(mark, "pid_phase", "")
            window.afterAnimating.disconnect(watch)
            verify(turned !== null)
            verify(turned.width < mark.pid_pill_target_width)
            compare(widest, turned.width)
            compare(pill.width, 20)
            compare(edit.opacity, 0)
        }

        function test_a_mark_without_a_window_reveals_and_retracts() {
            const mark = mark_component.createObject(null, { stay_on_top_active: true })
            const edit = find(mark, "qvx_mark_pid_edit")
            verify(mark.Window.window === null)
            mark.request_pid_reveal()
            tryCompare(mark, "pid_phase", "revealed")
            compare(edit.previous_focus_item, null)
            mark.dismiss_pid_reveal()
            tryCompare(mark, "pid_phase", "")
            mark.destroy()
        }

        function test_focus_stays_where_the_user_moved_it() {
            const mark = createTemporaryObject(mark_component, root, { stay_on_top_active: true })
            earlier_focus.forceActiveFocus()
            mark.request_pid_reveal()
            tryCompare(mark, "pid_phase", "revealed")
            verify(find(mark, "qvx_mark_pid_edit").activeFocus)
            paste_target.forceActiveFocus()
            mark.dismiss_pid_reveal()
            tryCompare(mark, "pid_phase", "")
            verify(paste_target.activeFocus)
        }
    }
}
