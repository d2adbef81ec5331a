import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import QVX_Chrome 1.0

Item {
    id: root
    width: 800
    height: 600

    // Keys the field leaves unconsumed come up to here.
    property int escapes: 0
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape)
            ++escapes
    }

    Component { id: field_component; QVX_TextField { x: 20; y: 20; width: 200 } }
    Component { id: signal_spy; SignalSpy {} }

    // Behind the field: what it leaves unaccepted reaches this.
    MouseArea {
        id: behind
        property int wheels: 0
        anchors.fill: parent
        onWheel: (wheel) => { ++wheels; wheel.accepted = true }
    }

    QVX_TextInputFocusController {
        id: focus_controller
    }

    TestCase {
        id: test
        name: "text_field"
        when: windowShown

        function cleanup() {
            behind.wheels = 0
            root.escapes = 0
            QVX_Globals.dark_mode = false
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_fill_precedence_data() {
            const palette = QVX_Globals.theme
            return [
                { tag: "value in effect over all", props: { text: "", white_when_empty: true, enabled: true }, invalid: true,
                  modified: true, alt: true, fill: "alt" },
                { tag: "white when empty over invalid and modified", props: { text: "", white_when_empty: true }, invalid: true,
                  modified: true, alt: false, fill: "bg" },
                { tag: "empty without the white flag", props: { text: "" }, invalid: true, modified: true, alt: false, fill: "error" },
                { tag: "invalid over modified", props: { text: "x" }, invalid: true, modified: true, alt: false, fill: "error" },
                { tag: "modified over disabled", props: { text: "x", enabled: false }, invalid: false, modified: true, alt: false,
                  fill: "modified" },
                { tag: "disabled", props: { text: "x", enabled: false }, invalid: false, modified: false, alt: false, fill: "disabled" },
                { tag: "rest", props: { text: "x" }, invalid: false, modified: false, alt: false, fill: "bg" },
                { tag: "rest with an own fill", props: { text: "x", bg_color: "#123456" }, invalid: false, modified: false,
                  alt: false, fill: "own" }
            ]
        }

        function test_fill_precedence(row) {
            const field = createTemporaryObject(field_component, root, row.props)
            field.validator = row.invalid ? (t => false) : null
            field.effective_value = row.modified ? "7" : ""
            field.alt_state = row.alt
            const palette = QVX_Globals.theme
            const expected = { alt: palette.accent_blue_soft, bg: QVX_Globals.panel_primary_background,
                               error: palette.highlight_error, modified: palette.highlight_modified,
                               disabled: palette.surface_bright, own: "#123456" }[row.fill]
            same(field.effective_bg_color, expected, "fill")
            compare(field.is_valid, !row.invalid)
            field.alt_state = false
        }

        function test_validator_that_is_no_function_accepts_everything() {
            const field = createTemporaryObject(field_component, root, { text: "x", validator: "nonsense" })
            compare(field.is_valid, true)
            field.validator = t => t.length > 3
            compare(field.is_valid, false)
            field.text = "long enough"
            compare(field.is_valid, true)
        }

        function test_escape_puts_back_the_edit_origin() {
            const field = createTemporaryObject(field_component, root, { text: "ab" })
            field.forceActiveFocus()
            field.cursorPosition = 2
            keyClick(Qt.Key_C)
            compare(field.text, "abc")
            keyClick(Qt.Key_Escape)
            compare(field.text, "ab")
            compare(field.activeFocus, false)
            compare(root.escapes, 0)
        }

        function test_text_set_from_outside_becomes_the_origin() {
            const field = createTemporaryObject(field_component, root, { text: "ab" })
            field.forceActiveFocus()
            field.text = "outside"
            field.cursorPosition = field.length
            keyClick(Qt.Key_X)
            compare(field.text, "outsidex")
            keyClick(Qt.Key_Escape)
            compare(field.text, "outside")
        }

        function test_restore_keeps_surrogate_pairs_whole_data() {
            return [
                { tag: "low halves differ", origin: "a\ud83d\ude00b", current: "a\ud83d\ude01b" },
                { tag: "pair against plain", origin: "a\ud83d\ude00b", current: "axb" },
                { tag: "appended", origin: "ab", current: "abc" },
                { tag: "emptied", origin: "abc", current: "" }
            ]
        }

        function has_lone_surrogate(text) {
            for (let i = 0; i < text.length; ++i) {
                const code = text.charCodeAt(i)
                const high = code >= 0xD800 && code <= 0xDBFF
                const low = code >= 0xDC00 && code <= 0xDFFF
                if (high) {
                    const next = text.charCodeAt(i + 1)
                    if (!(next >= 0xDC00 && next <= 0xDFFF))
                        return true
                    ++i
                } else if (low) {
                    return true
                }
            }
            return false
        }

        function test_restore_keeps_surrogate_pairs_whole(row) {
            const field = createTemporaryObject(field_component, root, { text: row.origin, wheel_step_enabled: true })
            field.forceActiveFocus()
            // A wheel step counts as an edit, so the origin stays.
            field.wheel_stepper = () => row.current
            mouseWheel(field, 50, 10, 0, 120)
            compare(field.text, row.current)
            const changes = []
            field.textChanged.connect(() => changes.push(field.text))
            keyClick(Qt.Key_Escape)
            compare(field.text, row.origin)
            for (const text of changes)
                verify(!has_lone_surrogate(text), "split pair in " + JSON.stringify(text))
        }

        function test_wheel_steps_data() {
            return [
                { tag: "quarter steps", props: { text: "1", wheel_step: 0.25 }, deltas: [120, 120], texts: ["1.25", "1.50"] },
                { tag: "from empty", props: { text: "", wheel_step: 0.25 }, deltas: [120], texts: ["0.25"] },
                { tag: "trailing zeros kept", props: { text: "2.50" }, deltas: [120], texts: ["3.50"] },
                { tag: "down", props: { text: "1" }, deltas: [-120], texts: ["0"] },
                { tag: "integer rounds half up", props: { text: "2", wheel_step: 0.5, wheel_mode: "integer" }, deltas: [120], texts: ["3"] },
                { tag: "integer down from -2", props: { text: "-2", wheel_step: 0.5, wheel_mode: "integer" }, deltas: [-120], texts: ["-2"] },
                { tag: "step not above 0 counts 1", props: { text: "5", wheel_step: -3 }, deltas: [120], texts: ["6"] },
                { tag: "one step whatever the delta", props: { text: "5" }, deltas: [960], texts: ["6"] }
            ]
        }

        function test_wheel_steps(row) {
            const props = Object.assign({ wheel_step_enabled: true }, row.props)
            const field = createTemporaryObject(field_component, root, props)
            for (let i = 0; i < row.deltas.length; ++i) {
                mouseWheel(field, 50, 10, 0, row.deltas[i])
                compare(field.text, row.texts[i])
            }
            compare(behind.wheels, 0)
            compare(field.scale, 1)
            compare(field.rotation, 0)
        }

        function test_horizontal_only_wheel_steps() {
            const field = createTemporaryObject(field_component, root, { text: "1", wheel_step_enabled: true })
            mouseWheel(field, 50, 10, -120, 0)
            compare(field.text, "0")
        }

        function test_wheel_without_change_is_not_accepted_data() {
            return [
                { tag: "not a number", props: { text: "abc" } },
                { tag: "validator refuses", props: { text: "9" }, validator: t => Number(t) < 10 },
                { tag: "stepper has no next", props: { text: "9" }, stepper: (d, t, e) => null },
                { tag: "disabled", props: { text: "9", enabled: false } },
                { tag: "read-only", props: { text: "9", readOnly: true } },
                { tag: "stepping off", props: { text: "9", wheel_step_enabled: false } }
            ]
        }

        function test_wheel_without_change_is_not_accepted(row) {
            const props = Object.assign({ wheel_step_enabled: true }, row.props)
            const field = createTemporaryObject(field_component, root, props)
            if (row.validator)
                field.validator = row.validator
            if (row.stepper)
                field.wheel_stepper = row.stepper
            const before = field.text
            mouseWheel(field, 50, 10, 0, 120)
            compare(field.text, before)
            compare(behind.wheels, 1)
        }

        function test_stepper_replaces_the_numeric_step() {
            const field = createTemporaryObject(field_component, root, { text: "b", wheel_step_enabled: true })
            const calls = []
            field.wheel_stepper = function (direction, current, event) {
                calls.push([direction, current, this === field])
                return "abc"[("abc".indexOf(current) + direction + 3) % 3]
            }
            mouseWheel(field, 50, 10, 0, -120)
            compare(field.text, "a")
            compare(calls, [[-1, "b", true]])
            compare(field.wheel_numeric_adjust(1), null)
        }

        function test_numeric_adjust_places_data() {
            return [
                { tag: "exponent text", text: "1.5e-3", step: 1, expected: "1.0015" },
                { tag: "hexadecimal", text: "0x1A", step: 1, expected: "27" },
                { tag: "tiny step", text: "0", step: 1e-7, expected: "0.0000001" },
                { tag: "big", text: "1e21", step: 1, expected: "1e+21" }
            ]
        }

        function test_numeric_adjust_places(row) {
            const field = createTemporaryObject(field_component, root, { text: row.text, wheel_step: row.step })
            compare(field.wheel_numeric_adjust(1), row.expected)
        }

        function test_alt_press_shows_the_value_in_effect_data() {
            return [
                { tag: "button released with Alt held", release_modifiers: Qt.AltModifier, text: "4" },
                { tag: "Alt released first", release_modifiers: Qt.NoModifier, text: "3" }
            ]
        }

        function test_alt_press_shows_the_value_in_effect(row) {
            const field = createTemporaryObject(field_component, root, { text: "4", effective_value: "3", interim_value: "4" })
            mousePress(field, 50, 10, Qt.LeftButton, Qt.AltModifier)
            compare(field.alt_state, true)
            compare(field.text, "3")
            compare(field.readOnly, true)
            same(field.effective_bg_color, QVX_Globals.theme.accent_blue_soft, "fill")
            mouseRelease(field, 50, 10, Qt.LeftButton, row.release_modifiers)
            compare(field.alt_state, false)
            compare(field.readOnly, false)
            compare(field.text, row.text)
            compare(field.activeFocus, true)
        }

        function test_alt_press_without_a_different_value_goes_to_the_field_data() {
            return [
                { tag: "no value in effect", effective: "", interim: "4" },
                { tag: "same value", effective: "4", interim: "4" }
            ]
        }

        function test_alt_press_without_a_different_value_goes_to_the_field(row) {
            const field = createTemporaryObject(field_component, root, { text: "4", effective_value: row.effective,
                                                                         interim_value: row.interim })
            mouseClick(field, 50, 10, Qt.LeftButton, Qt.AltModifier)
            compare(field.alt_state, false)
            compare(field.text, "4")
            compare(field.activeFocus, true)
        }

        function test_press_outside_drops_the_focus() {
            focus_controller.window = root.Window.window
            root.Window.window.requestActivate()
            tryCompare(root.Window.window, "active", true, 5000)
            const editor = createTemporaryObject(field_component, root, { text: "ab" })
            mouseClick(editor, 10, 10)
            verify(editor.activeFocus)
            mousePress(root, 700, 500)
            verify(!editor.activeFocus)
            mouseRelease(root, 700, 500)
            focus_controller.window = null
        }
    }
}
