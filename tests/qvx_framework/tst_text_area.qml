import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import QVX_Chrome 1.0

Item {
    id: root
    width: 800
    height: 600

    property int escapes: 0
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape)
            ++escapes
    }

    Component { id: area_component; QVX_TextArea { x: 20; y: 20; width: 200; height: 120 } }

    QVX_TextInputFocusController {
        id: focus_controller
    }

    TestCase {
        id: test
        name: "text_area"
        when: windowShown

        function cleanup() {
            root.escapes = 0
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_fill_data() {
            return [
                { tag: "invalid while disabled", enabled: false, invalid: true, fill: "error" },
                { tag: "invalid", enabled: true, invalid: true, fill: "error" },
                { tag: "enabled", enabled: true, invalid: false, fill: "bg" },
                { tag: "disabled", enabled: false, invalid: false, fill: "disabled" }
            ]
        }

        function test_fill(row) {
            const area = createTemporaryObject(area_component, root, { text: "x", enabled: row.enabled, bg_color: "#123456" })
            area.background.animated = false
            area.validator = row.invalid ? (t => false) : "not a function"
            const expected = { error: QVX_Globals.theme.highlight_error, bg: "#123456",
                               disabled: QVX_Globals.theme.surface_bright }[row.fill]
            same(area.background.color, expected, "fill")
            compare(area.is_valid, !row.invalid)
        }

        function test_escape_gives_up_focus_and_keeps_the_text() {
            const area = createTemporaryObject(area_component, root, { text: "first" })
            area.forceActiveFocus()
            area.cursorPosition = area.length
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_Escape)
            compare(area.activeFocus, false)
            compare(area.text, "firsts")
            compare(root.escapes, 0)
        }

        function test_press_reaches_the_area() {
            const area = createTemporaryObject(area_component, root, { text: "hello world" })
            mouseClick(area, 10 + 2, 10)
            compare(area.activeFocus, true)
            mouseDoubleClickSequence(area, 30, 15)
            verify(area.selectedText.length > 0)
        }

        function test_long_word_wraps_inside() {
            const area = createTemporaryObject(area_component, root, { text: "x".repeat(200) })
            verify(area.lineCount > 1)
            verify(area.contentWidth <= area.width - area.leftPadding - area.rightPadding)
        }

        function test_settings() {
            const area = createTemporaryObject(area_component, root)
            compare([area.leftPadding, area.rightPadding, area.topPadding, area.bottomPadding], [8, 8, 6, 6])
            compare(area.clear_focus_on_outside_click, true)
            compare(area.font.pixelSize, QVX_Globals.reference_font_size_px)
            compare(area.wrapMode, TextEdit.Wrap)
        }

        function test_press_outside_drops_the_focus() {
            focus_controller.window = root.Window.window
            root.Window.window.requestActivate()
            tryCompare(root.Window.window, "active", true, 5000)
            const editor = createTemporaryObject(area_component, root, { text: "ab" })
            mouseClick(editor, 10, 10)
            verify(editor.activeFocus)
            mousePress(root, 700, 500)
            verify(!editor.activeFocus)
            mouseRelease(root, 700, 500)
            focus_controller.window = null
        }
    }
}
