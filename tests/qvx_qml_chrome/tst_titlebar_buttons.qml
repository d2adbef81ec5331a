import QtQuick
import QtTest
import QVX_Chrome 1.0

// The window buttons and custom buttons read back from a real window at ratio 1: widths, glyph strokes,
// hover and press colours, tooltips.
Item {
    id: root
    width: 900
    height: 120

    Component {
        id: bar_component
        QVX_ChromeTitleBar {
            width: 800
            height: 32
            device_pixel_ratio: 1
        }
    }

    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test_case
        name: "TitleBarButtons"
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

        // A tooltip is a popup, kept among the button's data rather than its children.
        function tooltip_of(button) {
            for (let i = 0; i < button.data.length; ++i) {
                if (button.data[i].objectName === "custom_button_tooltip")
                    return button.data[i]
            }
            return null
        }

        function make_bar(properties) {
            const bar = createTemporaryObject(bar_component, root, properties || {})
            verify(bar)
            return bar
        }

        // A glyph pixel is lit when it lies much nearer the icon colour than the bar's background.
        function lit(image, x, y) {
            return image.red(x, y) > 0x90
        }

        // The window's image seen from the button: pixel and red read in the button's own coordinates.
        function button_view(button, image) {
            const origin = button.mapToItem(root, 0, 0)
            return {
                pixel: function(x, y) { return image.pixel(origin.x + x, origin.y + y) },
                red: function(x, y) { return image.red(origin.x + x, origin.y + y) }
            }
        }

        // Canvases and state colours reach the window a frame or two after the change; wait for the drawing.
        function image_when(button, ready, tag) {
            let view = null
            tryVerify(function() {
                view = button_view(button, grabImage(root))
                return ready(view)
            }, 10000, tag)
            return view
        }

        function test_row_widths() {
            const bar = make_bar({custom_buttons: [{}, {width: 30}]})
            const buttons = find_item(bar, "titlebar_buttons")
            const custom = find_item(bar, "custom_buttons_row")
            tryCompare(buttons, "width", 138)
            compare(custom.width, 76)
            for (const name of ["minimize_button", "maximize_button", "close_button"])
                compare(find_item(bar, name).width, 46, name)
            bar.maximize_button_visible = false
            tryCompare(buttons, "width", 92)
            bar.minimize_button_visible = false
            bar.close_button_visible = false
            tryCompare(buttons, "width", 0)
            tryCompare(custom, "x", 800 - 76 - bar.snapped_content_left_inset)
        }

        // A window hides its whole bar in full screen and, leaving it, shows the bar at a new width in one turn:
        // each button has its width back.
        function test_a_bar_shown_again_at_a_new_width_keeps_its_button_widths() {
            const bar = make_bar()
            tryCompare(find_item(bar, "titlebar_buttons"), "width", 138)
            bar.visible = false
            waitForRendering(root)
            bar.visible = true
            bar.width = 700
            waitForRendering(root)
            for (const name of ["minimize_button", "maximize_button", "close_button"])
                compare(find_item(bar, name).width, 46, name)
            const close = find_item(bar, "close_button")
            compare(close.mapToItem(bar, 0, 0).x + close.width, 700)
        }

        function test_window_buttons_emit() {
            const bar = make_bar()
            const table = [["minimize_button", "minimize_requested"], ["maximize_button", "maximize_toggle_requested"],
                           ["close_button", "close_requested"]]
            for (const [name, signal_name] of table) {
                const signal_spy = createTemporaryObject(spy_component, test_case, {target: bar, signalName: signal_name})
                mouseClick(find_item(bar, name))
                compare(signal_spy.count, 1, name)
            }
        }

        function test_glyph_strokes() {
            const bar = make_bar()
            const minimize = image_when(find_item(bar, "minimize_button"), function(image) {
                return lit(image, 18, 14) && lit(image, 23, 14) && lit(image, 27, 14)
            }, "the bar runs along y 14")
            verify(!lit(minimize, 16, 14) && !lit(minimize, 30, 14), "from x 18 to 28 only")
            verify(!lit(minimize, 23, 10) && !lit(minimize, 23, 18))

            const close = image_when(find_item(bar, "close_button"), function(image) {
                return lit(image, 19, 12) && lit(image, 23, 16) && lit(image, 26, 19)
            }, "diagonal (19, 12) to (27, 20)")
            verify(lit(close, 19, 19) && lit(close, 26, 12), "diagonal (19, 20) to (27, 12)")
            verify(!lit(close, 23, 12) && !lit(close, 23, 20) && !lit(close, 15, 16))

            const maximize_button = find_item(bar, "maximize_button")
            const square = image_when(maximize_button, function(image) {
                return lit(image, 23, 11) && lit(image, 18, 15)
            }, "square stroked at (18.5, 11.5)")
            verify(!lit(square, 25, 9), "no rear square")
            bar.maximized = true
            const restored = image_when(maximize_button, function(image) { return lit(image, 25, 9) },
                                        "the rear square appears without a resize")
            verify(lit(restored, 17, 17), "front square's left edge at 17.5")
        }

        function test_close_colours() {
            const bar = make_bar()
            const close = find_item(bar, "close_button")
            mouseMove(close, 23, 16)
            tryCompare(close, "hovered", true)
            image_when(close, function(image) { return Qt.colorEqual(image.pixel(2, 2), "#c42b1c") }, "hover colour")
            mousePress(close, 23, 16)
            tryCompare(close, "pressed", true)
            const pressed = image_when(close, function(image) { return Qt.colorEqual(image.pixel(2, 2), "#9f2116") },
                                       "pressed colour")
            verify(lit(pressed, 23, 16), "the cross keeps the icon colour")
            mouseRelease(close, 23, 16)
            mouseMove(root, 5, 100)
            tryCompare(close, "hovered", false)
        }

        function test_custom_buttons() {
            let clicks = 0
            const bar = make_bar({custom_buttons: [{}, {tooltip: "Custom", object_name: "custom", action: function() { ++clicks }},
                                                   {action: "not a function"}]})
            const row = find_item(bar, "custom_buttons_row")
            tryVerify(function() { return row.children.length >= 3 })
            const empty = row.children[0]
            compare(empty.objectName, "")
            compare(empty.width, 46)
            compare(empty.height, bar.height)
            mouseClick(empty)
            mouseClick(row.children[2])
            compare(clicks, 0, "entries without a function do nothing")

            const custom = find_item(bar, "custom")
            mouseClick(custom)
            compare(clicks, 1)
            const tooltip = tooltip_of(custom)
            mouseMove(custom, 10, 10)
            tryCompare(custom, "hovered", true)
            compare(tooltip.delay, 500)
            tryCompare(tooltip, "opened", true, 5000)
            compare(tooltip.text, "Custom")

            mouseMove(empty, 10, 10)
            tryCompare(empty, "hovered", true)
            compare(tooltip_of(empty).text, "")
            verify(!tooltip_of(empty).visible, "no tooltip without text")
        }
    }
}
