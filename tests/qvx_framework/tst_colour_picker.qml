import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0

// Runs at device pixel ratios 1 and 2; the chart's backing store follows the ratio.
Item {
    id: root
    width: 700
    height: 700

    Component { id: picker_component; QVX_MiniColorPicker { x: 20; y: 20 } }
    Component { id: signal_spy; SignalSpy {} }

    TestCase {
        id: test
        name: "colour_picker"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function field_of(picker) { return picker.children[0].children[0] }
        function button_of(picker) { return picker.children[0].children[1] }

        function popup_of(picker) {
            for (let i = 0; i < picker.data.length; ++i) {
                const child = picker.data[i]
                if (child.objectName === "color_picker_popup")
                    return child
            }
            return null
        }

        function make(properties) {
            return createTemporaryObject(picker_component, root, properties || {})
        }

        // Opens the chart and waits until it is drawn: the top-left block then holds red at row 63.
        function open_chart(picker) {
            const popup = popup_of(picker)
            mouseClick(button_of(picker))
            tryCompare(popup, "opened", true, 5000)
            const canvas = popup.contentItem
            tryCompare(canvas, "imageReady", true, 10000)
            tryVerify(() => picker.sample_canvas(1, 1) === "#040000", 10000, "the chart is drawn")
            return canvas
        }

        // Entering the canvas is no move over it: come in from a neighbouring point first.
        function hover(canvas, x, y) {
            mouseMove(canvas, x, y > 0 ? y - 1 : y + 1)
            mouseMove(canvas, x, y)
        }

        function commit(picker, text) {
            const field = field_of(picker)
            field.forceActiveFocus()
            field.selectAll()
            field.remove(0, field.length)
            field.insert(0, text)
            keyClick(Qt.Key_Return)
        }

        function test_starts_at_the_default_colour() {
            const picker = make()
            compare(field_of(picker).text, "4e79a7")
            same(picker.selected_color, "#4e79a7", "selected")
            same(button_of(picker).color_up, "#4e79a7", "swatch")
            tryCompare(picker, "implicitWidth", 72 + 4 + 30, 5000)
            compare(picker.implicitHeight, 30)
            compare(button_of(picker).width, button_of(picker).height)
        }

        function test_conversions_data() {
            return [
                { tag: "opaque", colour: "#4e79a7", hex: "4e79a7" },
                { tag: "half transparent", colour: Qt.rgba(1, 0, 0, 0.5), hex: "80ff0000" },
                { tag: "alpha that rounds to 255", colour: Qt.rgba(0, 0, 1, 0.999), hex: "0000ff" },
                { tag: "alpha 254", colour: "#fe010203", hex: "fe010203" },
                { tag: "single digits padded", colour: "#010a0f", hex: "010a0f" }
            ]
        }

        function test_conversions(row) {
            const picker = make()
            compare(picker.color_to_hex(Qt.color(row.colour)), row.hex)
            picker.selected_color = row.colour
            compare(field_of(picker).text, row.hex, "an outside change is written to the field")
        }

        function test_hex_to_color_data() {
            return [
                { tag: "six", text: "abcdef", result: "#abcdef" },
                { tag: "hash and spaces", text: "  #AbCdEf ", result: "#AbCdEf" },
                { tag: "eight", text: "80112233", result: "#80112233" },
                { tag: "three", text: "abc", result: null },
                { tag: "seven", text: "#abcdef1", result: null },
                { tag: "two hashes", text: "##abcdef", result: null },
                { tag: "unchecked characters", text: "ghijkl", result: "#ghijkl" }
            ]
        }

        function test_hex_to_color(row) {
            compare(make().hex_to_color(row.text), row.result)
        }

        function test_committing_text_data() {
            return [
                { tag: "mixed case with hash and spaces", text: " #AbCdEf ", accepted: true, colour: "#abcdef" },
                { tag: "eight digits read alpha first", text: "80112233", accepted: true, colour: "#80112233" },
                { tag: "three digits", text: "abc", accepted: false },
                { tag: "five digits", text: "abcde", accepted: false },
                { tag: "seven digits", text: "abcdef1", accepted: false },
                { tag: "non-hexadecimal", text: "abcdeg", accepted: false }
            ]
        }

        function test_committing_text(row) {
            const picker = make()
            const spy = createTemporaryObject(signal_spy, test, { target: picker, signalName: "selected_colorChanged" })
            commit(picker, row.text)
            compare(field_of(picker).is_valid, row.accepted)
            compare(spy.count, row.accepted ? 1 : 0)
            same(picker.selected_color, row.accepted ? row.colour : "#4e79a7", "selected")
            if (row.colour === "#abcdef")
                compare(field_of(picker).text, "abcdef", "a fresh control rewrites the field through its binding")
            if (row.colour === "#80112233") {
                compare(Math.round(picker.selected_color.a * 255), 0x80)
                compare(field_of(picker).text, "80112233")
            }
        }

        // Once the control wrote the field itself, a committed text stays as typed.
        function test_typed_text_stays_after_an_outside_change() {
            const picker = make()
            picker.selected_color = "#102030"
            commit(picker, " #AbCdEf ")
            same(picker.selected_color, "#abcdef", "selected")
            compare(field_of(picker).text, " #AbCdEf ")
            picker.selected_color = "#000000"
            compare(field_of(picker).text, "000000")
        }

        // The swatch follows a valid colour while it is typed, and the committed one otherwise.
        function test_swatch_colour() {
            const picker = make()
            const field = field_of(picker)
            field.forceActiveFocus()
            field.text = "00ff00"
            same(button_of(picker).color_up, "#00ff00", "typed colour, live")
            field.text = "00ff0"
            same(button_of(picker).color_up, "#4e79a7", "invalid text")
            field.text = "00ff00"
            field.focus = false
            same(button_of(picker).color_up, "#00ff00", "committed on focus loss")
        }

        function test_popup_size_and_place_data() {
            return [
                { tag: "room to spare", x: 20, shifted: false },
                { tag: "near the right edge", x: 700 - 106 - 10, shifted: true }
            ]
        }

        function test_popup_size_and_place(row) {
            const picker = make({ x: row.x })
            const popup = popup_of(picker)
            const button = button_of(picker)
            mouseClick(button)
            tryCompare(popup, "opened", true, 5000)
            compare(popup.width, 128)
            compare(popup.height, 512)
            compare(popup.y, picker.height)
            const window_right = picker.mapFromItem(null, root.Window.window.width, 0).x
            if (row.shifted) {
                compare(popup.x + popup.width, window_right - 5)
                verify(popup.x < button.x)
            } else {
                compare(popup.x, button.x)
            }
        }

        // The swatch's release toggles; presses on the control or inside the popup, and Escape, keep it open.
        function test_opening_and_closing() {
            const picker = make()
            const popup = popup_of(picker)
            mouseClick(button_of(picker))
            tryCompare(popup, "opened", true, 5000)
            mouseClick(field_of(picker))
            compare(popup.visible, true, "a press on the field")
            keyClick(Qt.Key_Escape)
            compare(popup.visible, true, "Escape")
            mouseClick(button_of(picker))
            tryCompare(popup, "visible", false, 5000)
            mouseClick(button_of(picker))
            tryCompare(popup, "opened", true, 5000)
            mouseClick(root, root.width - 5, root.height - 5)
            tryCompare(popup, "visible", false, 5000)
        }

        // The chart turned a quarter: chart pixel (column c, row r) is the block at (127 - 2r, 2c) logical.
        function test_chart_layout_data() {
            return [
                { tag: "red at column 0, row 32", x: 127 - 64, y: 1, colour: "#ff0000" },
                { tag: "red at column 255, row 32", x: 127 - 64, y: 511, colour: "#ff0000" },
                { tag: "red at column 255, row 33", x: 127 - 66, y: 510, colour: "#ff0000" },
                { tag: "white row 0", x: 127, y: 200, colour: "#ffffff" },
                { tag: "white row 1", x: 125, y: 300, colour: "#ffffff" },
                { tag: "row 63 at 4", x: 1, y: 1, colour: "#040000" },
                { tag: "row 63 at 4, last column", x: 0, y: 511, colour: "#040000" },
                { tag: "blue near column 170, row 32", x: 127 - 64, y: 341, colour: "#0000ff" }
            ]
        }

        function test_chart_layout(row) {
            const picker = make()
            open_chart(picker)
            compare(picker.sample_canvas(row.x, row.y), row.colour)
        }

        // The read position is in backing-store pixels, floored, and clamped into the canvas.
        function test_sampling_position_data() {
            return [
                { tag: "fractional position at ratio 2", x: 10.7, y: 3.2, device: [[21, 6]], ratio2: true },
                { tag: "fractional position at ratio 1", x: 10.7, y: 3.2, device: [[10, 3]], ratio2: false },
                { tag: "beyond the bottom right", x: 900, y: 900, device: [[255, 1023], [127, 511]] },
                { tag: "beyond the top left", x: -40, y: -3, device: [[0, 0], [0, 0]] }
            ]
        }

        function test_sampling_position(row) {
            const picker = make()
            const canvas = open_chart(picker)
            const ratio = picker.sampler_dpr
            compare(ratio, Screen.devicePixelRatio)
            if (row.ratio2 !== undefined && row.ratio2 !== (ratio === 2))
                skip("for the other ratio")
            const device = row.device.length === 2 ? row.device[ratio === 2 ? 0 : 1] : row.device[0]
            const ctx = canvas.getContext("2d")
            ctx.save()
            ctx.setTransform(1, 0, 0, 1, 0, 0)
            ctx.fillStyle = "#123456"
            // One backing pixel, written in the canvas's logical coordinates.
            ctx.fillRect(device[0] / ratio, device[1] / ratio, 1 / ratio, 1 / ratio)
            ctx.restore()
            compare(picker.sample_canvas(row.x, row.y), "#123456")
        }

        function test_preview_restores_the_earlier_text() {
            const picker = make()
            const canvas = open_chart(picker)
            const field = field_of(picker)
            field.text = "zz1"
            const spy = createTemporaryObject(signal_spy, test, { target: picker, signalName: "selected_colorChanged" })

            hover(canvas, 127 - 64, 1)
            compare(picker.previewing, true)
            compare(field.text, "ff0000")
            same(picker.preview_color, "#ff0000", "preview colour")
            same(button_of(picker).color_up, "#ff0000", "swatch during the preview")
            compare(picker.preview_text, "zz1")
            mouseMove(canvas, 127, 300)
            compare(field.text, "ffffff", "rewritten on every move")
            compare(picker.preview_text, "zz1", "the text from before the first move")

            mouseMove(root, root.width - 1, root.height - 1)
            compare(picker.previewing, false)
            compare(field.text, "zz1")
            compare(spy.count, 0)
            same(picker.selected_color, "#4e79a7", "selected")
        }

        function test_closing_ends_the_preview() {
            const picker = make()
            const canvas = open_chart(picker)
            hover(canvas, 127, 300)
            compare(field_of(picker).text, "ffffff")
            popup_of(picker).close()
            compare(picker.previewing, false)
            compare(field_of(picker).text, "4e79a7")
        }

        function test_click_picks_and_closes() {
            const picker = make()
            const canvas = open_chart(picker)
            hover(canvas, 127 - 64, 341)
            mouseClick(canvas, 127 - 64, 341)
            same(picker.selected_color, "#0000ff", "picked")
            compare(picker.previewing, false)
            compare(field_of(picker).text, "0000ff")
            tryCompare(popup_of(picker), "visible", false, 5000)
        }

        function test_picking_the_current_colour_changes_nothing() {
            const picker = make({ selected_color: "#ff0000" })
            const canvas = open_chart(picker)
            const spy = createTemporaryObject(signal_spy, test, { target: picker, signalName: "selected_colorChanged" })
            hover(canvas, 127 - 64, 1)
            mouseClick(canvas, 127 - 64, 1)
            compare(spy.count, 0)
            compare(field_of(picker).text, "ff0000")
            tryCompare(popup_of(picker), "visible", false, 5000)
        }

        // Dragging past the edge with the button held reads the nearest edge pixel.
        function test_drag_beyond_the_edge_samples_the_edge() {
            const picker = make()
            const canvas = open_chart(picker)
            mousePress(canvas, 127 - 64, 20)
            mouseMove(canvas, 127 - 64, -30, -1, Qt.LeftButton)
            compare(field_of(picker).text, "ff0000")
            mouseMove(canvas, 400, 20, -1, Qt.LeftButton)
            compare(field_of(picker).text, "ffffff")
            mouseRelease(canvas, 400, 20)
        }
    }
}
