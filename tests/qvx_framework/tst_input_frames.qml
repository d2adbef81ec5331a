import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/controls" as Controls

Item {
    id: root
    width: 400
    height: 300

    Component { id: frame_component; QVX_InputFrame { width: 100; height: 30 } }
    Component { id: dialog_component; QVX_DialogFrame { width: 100; height: 60 } }
    Component {
        id: editor_component
        TextInput {
            property bool use_border: true
            width: 100
            height: 30
            text: "main"
        }
    }
    Component { id: text_frame_component; Controls.TextInputFrame {} }

    TestCase {
        name: "input_frames"
        when: windowShown

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            QVX_Globals.dark_mode = false
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_border_follows_the_input_state_data() {
            return [
                { tag: "idle", enabled: true, focused: false, hovered: false, edge: "emphasis", width: 1 },
                { tag: "hovered", enabled: true, focused: false, hovered: true, edge: "half", width: 1 },
                { tag: "focused", enabled: true, focused: true, hovered: true, edge: "focus", width: 2 },
                { tag: "disabled but focused", enabled: false, focused: true, hovered: true, edge: "emphasis", width: 1 }
            ]
        }

        function test_border_follows_the_input_state(row) {
            for (const dark of [false, true]) {
                QVX_Globals.dark_mode = dark
                const frame = createTemporaryObject(frame_component, root, { enabled: row.enabled, focused: row.focused, hovered: row.hovered })
                const focus = QVX_Globals.control_focus
                const emphasis = QVX_Globals.separator_line_emphasis
                const expected = { emphasis: emphasis, focus: focus,
                                   half: Qt.tint(emphasis, Qt.rgba(focus.r, focus.g, focus.b, 0.5)) }[row.edge]
                same(frame.border_color, expected, (dark ? "dark " : "light ") + "border")
                compare(frame.border_width, row.width)
                compare(frame.radius, 4)
                same(frame.color, QVX_Globals.panel_primary_background, "fill")
            }
        }

        function test_without_border_the_width_still_follows_focus() {
            const frame = createTemporaryObject(frame_component, root, { use_border: false, focused: true })
            compare(frame.border_color.a, 0)
            compare(frame.border_width, 2)
            frame.focused = false
            compare(frame.border_width, 1)
        }

        function test_dialog_frame() {
            const frame = createTemporaryObject(dialog_component, root)
            compare(frame.radius, 6)
            compare(frame.border_width, 1)
            same(frame.border_color, QVX_Globals.separator_line_emphasis, "border")
            same(frame.color, QVX_Globals.panel_primary_background, "fill")
            QVX_Globals.dark_mode = true
            same(frame.color, "#202020", "dark fill")
        }

        function test_text_input_frame_follows_its_editor() {
            const editor = createTemporaryObject(editor_component, root)
            const frame = createTemporaryObject(text_frame_component, root, { editor: editor, animated: false, width: 100, height: 30 })
            compare(frame.focused, false)
            editor.forceActiveFocus()
            compare(frame.focused, true)
            compare(frame.border_width, 2)
            same(frame.border_color, QVX_Globals.control_focus, "focused border at once")
            editor.use_border = false
            compare(frame.border_color.a, 0)
            editor.enabled = false
            compare(frame.enabled, false)
            compare(frame.border_width, 1)
        }

        function test_text_input_frame_fades_in_one_animated_run() {
            const editor = createTemporaryObject(editor_component, root)
            const frame = createTemporaryObject(text_frame_component, root, { editor: editor, width: 100, height: 30 })
            editor.forceActiveFocus()
            compare(frame.border_width, 2)
            tryVerify(() => Qt.colorEqual(frame.border_color, QVX_Globals.control_focus), 5000)
        }

        function test_snapped_rectangle_under_the_framework_name() {
            const frame = createTemporaryObject(frame_component, root, { border_width: -2 })
            compare(frame.effective_border_width, 0)
            verify(frame.device_pixel_ratio > 0)
        }
    }
}
