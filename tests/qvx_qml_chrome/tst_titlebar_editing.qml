import QtQuick
import QtQuick.Window
import QtTest
import QVX_Chrome 1.0

// The title bar's gestures: moves past the drag threshold, the double click, title editing with its
// focus hand-back, the marker's reserved slot and the stay-on-top round trip through the window flags.
Item {
    id: root
    width: 900
    height: 200

    TextInput {
        id: focus_probe
        objectName: "focus_probe"
        x: 10
        y: 150
        width: 200
        height: 30
        text: "elsewhere"
    }

    Component {
        id: bar_component
        QVX_ChromeTitleBar {
            y: 40
            width: 800
            device_pixel_ratio: 1
            title: "Sorvane Git Log"
        }
    }

    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test_case
        name: "TitleBarEditing"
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

        function spy(target, signal_name) {
            return createTemporaryObject(spy_component, test_case, {target: target, signalName: signal_name})
        }

        function make_bar(properties) {
            const bar = createTemporaryObject(bar_component, root, properties || {})
            verify(bar)
            return bar
        }

        function open_editor(bar) {
            focus_probe.forceActiveFocus()
            mousePress(bar, 300, 16, Qt.LeftButton, Qt.AltModifier)
            mouseRelease(bar, 300, 16, Qt.LeftButton, Qt.AltModifier)
            const frame = find_item(bar, "title_editor_frame")
            verify(frame.visible, "Alt + left press opens the editor")
            // The row lays the editor out on its next polish; a click lands only after that.
            tryVerify(function() { return frame.width > 0 }, 5000)
            return find_item(bar, "title_editor")
        }

        function test_move_starts_at_the_threshold() {
            const bar = make_bar()
            compare(bar.move_drag_threshold, 10)
            const moves = spy(bar, "move_requested")
            mousePress(bar, 300, 10)
            mouseMove(bar, 306, 18, -1, Qt.LeftButton)
            compare(moves.count, 1, "a travel of exactly the threshold")
            mouseMove(bar, 340, 30, -1, Qt.LeftButton)
            compare(moves.count, 1, "further travel in the same press adds nothing")
            mouseRelease(bar, 340, 30)
            mousePress(bar, 300, 10)
            mouseMove(bar, 306, 18, -1, Qt.LeftButton)
            compare(moves.count, 2, "a new press starts afresh")
            mouseRelease(bar, 306, 18)
        }

        // Test events carry whole pixels, so fractional travel goes to the function itself.
        function test_move_threshold_table_data() {
            return [
                {tag: "exactly 10", dx: 6, dy: 8, buttons: Qt.LeftButton, moves: 1},
                {tag: "just short", dx: 6, dy: 7.9, buttons: Qt.LeftButton, moves: 0},
                {tag: "no left button held", dx: 6, dy: 8, buttons: Qt.RightButton, moves: 0}
            ]
        }

        function test_move_threshold_table(data) {
            const bar = make_bar()
            const moves = spy(bar, "move_requested")
            const area = {system_move_press_x: 100, system_move_press_y: 10, system_move_started: false}
            const mouse = {x: 100 + data.dx, y: 10 + data.dy, buttons: data.buttons, accepted: false}
            bar.maybe_start_system_move(area, mouse)
            bar.maybe_start_system_move(area, mouse)
            compare(moves.count, data.moves)
            compare(area.system_move_started, data.moves > 0)
            compare(mouse.accepted, data.moves > 0)
        }

        function test_double_click_toggles_maximise_data() {
            return [
                {tag: "button shown", maximize_button_visible: true, editing: false, toggles: 1},
                {tag: "button hidden", maximize_button_visible: false, editing: false, toggles: 0},
                {tag: "while editing", maximize_button_visible: true, editing: true, toggles: 0}
            ]
        }

        function test_double_click_toggles_maximise(data) {
            const bar = make_bar({maximize_button_visible: data.maximize_button_visible,
                                  title_editing_enabled: true})
            if (data.editing)
                open_editor(bar)
            const toggles = spy(bar, "maximize_toggle_requested")
            mouseDoubleClickSequence(bar, 200, 16)
            compare(toggles.count, data.toggles)
        }

        function test_alt_press_edits_instead_of_moving() {
            const bar = make_bar({title_editing_enabled: true})
            const moves = spy(bar, "move_requested")
            open_editor(bar)
            mousePress(bar, 300, 10)
            mouseMove(bar, 340, 10, -1, Qt.LeftButton)
            mouseRelease(bar, 340, 10)
            compare(moves.count, 0, "no move while editing")
        }

        function test_alt_press_without_editing_is_an_ordinary_press() {
            const bar = make_bar({title_editing_enabled: false})
            const moves = spy(bar, "move_requested")
            mousePress(bar, 300, 10, Qt.LeftButton, Qt.AltModifier)
            mouseMove(bar, 340, 10, -1, Qt.LeftButton)
            mouseRelease(bar, 340, 10)
            verify(!find_item(bar, "title_editor_frame").visible)
            compare(moves.count, 1)
        }

        function test_top_presses_pass_through_without_resizing() {
            const bar = make_bar()
            const resizes = spy(bar, "resize_requested")
            const moves = spy(bar, "move_requested")
            mousePress(bar, 300, 1)
            mouseRelease(bar, 300, 1)
            compare(resizes.count, 1)
            compare(resizes.signalArguments[0][0], Qt.TopEdge)
            bar.resize_enabled = false
            mousePress(bar, 300, 1)
            mouseMove(bar, 330, 1, -1, Qt.LeftButton)
            mouseRelease(bar, 330, 1)
            compare(resizes.count, 1, "disabled areas take no press")
            compare(moves.count, 1, "the press reached the move area")
        }

        function test_title_edit_endings_data() {
            return [
                {tag: "Return unchanged", action: "return", accepted: [], resets: 0, focus: "probe"},
                {tag: "cleared and Return", action: "clear_return", accepted: [""], resets: 0, focus: "probe"},
                {tag: "click elsewhere", action: "elsewhere", accepted: ["Sorvane Git Log typed"], resets: 0,
                 focus: "other"},
                {tag: "Escape", action: "escape", accepted: [], resets: 0, focus: "probe"},
                {tag: "editing switched off", action: "switch_off", accepted: [], resets: 0, focus: "probe"},
                {tag: "reset", action: "reset", accepted: [], resets: 1, focus: "probe"}
            ]
        }

        function test_title_edit_endings(data) {
            const bar = make_bar({title_editing_enabled: true, title_reset_available: true})
            const accepted = spy(bar, "title_edit_accepted")
            const resets = spy(bar, "title_reset_requested")
            const other = createTemporaryQmlObject("import QtQuick; TextInput { width: 50; height: 20 }", root)
            const editor = open_editor(bar)
            verify(editor.activeFocus)
            compare(editor.selectedText, "Sorvane Git Log", "the whole title is selected")
            switch (data.action) {
            case "return":
                keyClick(Qt.Key_Return)
                break
            case "clear_return":
                keyClick(Qt.Key_Delete)
                keyClick(Qt.Key_Return)
                break
            case "elsewhere":
                editor.cursorPosition = editor.text.length
                keyClick(Qt.Key_Space)
                for (const key of [Qt.Key_T, Qt.Key_Y, Qt.Key_P, Qt.Key_E, Qt.Key_D])
                    keyClick(key)
                other.forceActiveFocus()
                break
            case "escape":
                keyClick(Qt.Key_Escape)
                break
            case "switch_off":
                bar.title_editing_enabled = false
                break
            case "reset":
                const reset_button = find_item(bar, "title_reset_button")
                verify(reset_button.visible)
                compare(reset_button.width, editor.height)
                compare(editor.rightPadding, reset_button.width)
                mouseClick(reset_button)
                break
            }
            verify(!find_item(bar, "title_editor_frame").visible)
            compare(accepted.count, data.accepted.length)
            if (data.accepted.length > 0)
                compare(accepted.signalArguments[0][0], data.accepted[0])
            compare(resets.count, data.resets)
            if (data.focus === "probe")
                verify(focus_probe.activeFocus, "focus went back to where it was")
            else
                verify(other.activeFocus, "focus stays where the user put it")
            compare(bar.title, "Sorvane Git Log", "the bar never writes its own title")
        }

        function test_reset_absent_leaves_the_padding() {
            const bar = make_bar({title_editing_enabled: true})
            const editor = open_editor(bar)
            verify(!find_item(bar, "title_reset_button").visible)
            compare(editor.rightPadding, 6)
            keyClick(Qt.Key_Escape)
        }

        function test_title_forms_data() {
            return [
                {tag: "secondary title", secondary: "main", rich: "<b>rich</b>", text: "Sorvane Git Log",
                 format: Text.PlainText, point_size: 10, top_padding: 1, fills: true},
                {tag: "rich title", secondary: "", rich: "<b>rich</b>", text: "<b>rich</b>",
                 format: Text.StyledText, point_size: 0, top_padding: 0, fills: false},
                {tag: "plain title", secondary: "", rich: "", text: "Sorvane Git Log",
                 format: Text.AutoText, point_size: 0, top_padding: 0, fills: false}
            ]
        }

        function test_title_forms(data) {
            const bar = make_bar({secondary_title: data.secondary, title_rich_text: data.rich})
            const label = find_item(bar, "title_label")
            const secondary = find_item(bar, "secondary_title_label")
            compare(label.text, data.text)
            compare(label.textFormat, data.format)
            compare(label.topPadding, data.top_padding)
            if (data.point_size > 0) {
                compare(label.font.pointSize, data.point_size)
                compare(secondary.font.pointSize, 8)
            }
            compare(secondary.visible, data.secondary.length > 0)
            if (data.fills)
                tryCompare(label, "height", bar.height)
        }

        function test_marker_slot_stays_once_used() {
            const bar = make_bar()
            const label = find_item(bar, "title_label")
            const marker = find_item(bar, "activity_marker_label")
            waitForRendering(bar, 5000)
            verify(!marker.visible, "an empty marker reserves nothing")
            const bare_x = label.x
            bar.activity_marker_text = "●"
            tryCompare(label, "x", bare_x + 18 + 6)
            compare(marker.width, 18)
            bar.activity_marker_text = ""
            // The cleared text is drawn in the next frame, after the row has been laid out again.
            waitForRendering(bar, 5000)
            verify(marker.visible)
            compare(label.x, bare_x + 18 + 6, "the title does not move back")
        }

        // The mark asks; the bar sets the window's flag; the revision tells the binding.
        function test_stay_on_top_round_trip() {
            const bar = make_bar()
            const mark = find_item(bar, "qvx_animated_mark")
            const hosting = bar.Window.window
            verify(hosting)
            compare(bar.window_stays_on_top, (hosting.flags & Qt.WindowStaysOnTopHint) !== 0)
            mark.stay_on_top_change_requested(true)
            compare(bar.window_stays_on_top, true)
            compare(mark.stay_on_top_active, true)
            mark.stay_on_top_change_requested(false)
            compare(bar.window_stays_on_top, false)
            compare(mark.stay_on_top_active, false)
        }

        function test_mark_requests_reach_the_bar() {
            const bar = make_bar({title_editing_enabled: true})
            const mark = find_item(bar, "qvx_animated_mark")
            const moves = spy(bar, "move_requested")
            const themes = spy(bar, "theme_toggle_requested")
            mark.move_requested()
            mark.theme_toggle_requested()
            compare(moves.count, 1)
            compare(themes.count, 1)
            focus_probe.forceActiveFocus()
            mark.alt_click_requested()
            verify(find_item(bar, "title_editor_frame").visible)
            verify(!mark.move_enabled)
            verify(mark.alt_reveal_forced)
            keyClick(Qt.Key_Escape)
            verify(mark.move_enabled)
        }
    }
}
