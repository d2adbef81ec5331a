import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 800
    height: 600

    Component { id: spin_component; QVX_SpinBox { x: 20; y: 20 } }

    TestCase {
        id: test
        name: "spin_box"
        when: windowShown

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_buttons_dim_at_the_bounds_data() {
            return [
                { tag: "at to", value: 10, wrap: false, enabled: true, down: 1, up: 0.45 },
                { tag: "at from", value: 0, wrap: false, enabled: true, down: 0.45, up: 1 },
                { tag: "between", value: 5, wrap: false, enabled: true, down: 1, up: 1 },
                { tag: "wrap at to", value: 10, wrap: true, enabled: true, down: 1, up: 1 },
                { tag: "wrap at from", value: 0, wrap: true, enabled: true, down: 1, up: 1 },
                { tag: "disabled", value: 5, wrap: false, enabled: false, down: 0.45, up: 0.45 }
            ]
        }

        function test_buttons_dim_at_the_bounds(row) {
            const spin = createTemporaryObject(spin_component, root, { from: 0, to: 10, value: row.value, wrap: row.wrap,
                                                                       enabled: row.enabled })
            compare(spin.down.indicator.opacity, row.down)
            compare(spin.up.indicator.opacity, row.up)
        }

        function test_disabled_look() {
            const spin = createTemporaryObject(spin_component, root, { value: 3 })
            spin.forceActiveFocus()
            spin.enabled = false
            same(spin.background.color, QVX_Globals.surface_button_disabled, "background")
            same(spin.contentItem.color, QVX_Globals.disabled_text, "number")
            same(spin.background.border_color, QVX_Globals.separator_line_emphasis, "border")
            compare(spin.background.border_width, 1)
        }

        function test_geometry_data() {
            return [
                { tag: "default height", height: undefined, button: 30 },
                { tag: "taller", height: 44, button: 44 },
                { tag: "lower", height: 20, button: 30 }
            ]
        }

        function test_geometry(row) {
            const props = row.height === undefined ? {} : { height: row.height }
            const spin = createTemporaryObject(spin_component, root, props)
            compare(spin.down.indicator.width, row.button)
            compare(spin.up.indicator.width, row.button)
            compare(spin.down.indicator.x, 0)
            compare(spin.up.indicator.x, spin.width - row.button)
            compare(spin.leftPadding, row.button + 4)
            compare(spin.rightPadding, row.button + 4)
            verify(spin.implicitWidth >= 110)
            compare(spin.implicitWidth, Math.max(110, 2 * row.button + 8 + spin.implicitContentWidth))
        }

        function test_buttons_step_and_show_their_fill() {
            const spin = createTemporaryObject(spin_component, root, { from: 0, to: 10, value: 5 })
            const up = spin.up.indicator
            mouseMove(up, up.width / 2, up.height / 2)
            tryCompare(spin.up, "hovered", true)
            same(up.children[0].color, QVX_Globals.theme.button_hover, "hover fill")
            mousePress(up, up.width / 2, up.height / 2)
            same(up.children[0].color, QVX_Globals.theme.button_pressed, "pressed fill")
            mouseRelease(up, up.width / 2, up.height / 2)
            compare(spin.value, 6)
            mouseMove(spin, spin.width / 2, spin.height / 2)
            tryCompare(spin.up, "hovered", false)
            compare(up.children[0].color.a, 0)
            mouseClick(spin.down.indicator, 10, 10)
            compare(spin.value, 5)
        }

        function test_read_only_number() {
            const spin = createTemporaryObject(spin_component, root, { value: 4, editable: false })
            compare(spin.contentItem.readOnly, true)
            compare(spin.contentItem.selectByMouse, false)
            mouseClick(spin.up.indicator, 10, 10)
            compare(spin.value, 5)
            compare(spin.contentItem.text, "5")
        }

        function test_right_to_left_keeps_minus_on_the_left() {
            const spin = createTemporaryObject(spin_component, root, { value: 4 })
            spin.LayoutMirroring.enabled = true
            compare(spin.down.indicator.x, 0)
            compare(spin.up.indicator.x, spin.width - spin.up.indicator.width)
        }

        function test_typed_text_is_committed_within_range() {
            const spin = createTemporaryObject(spin_component, root, { from: 0, to: 50, value: 4 })
            spin.contentItem.forceActiveFocus()
            spin.contentItem.selectAll()
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_Return)
            compare(spin.value, 7)
        }
    }
}
