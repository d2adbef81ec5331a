import QtQuick
import QtTest
import QVX_Framework 1.0

TestCase {
    id: test
    name: "shell_bars"
    width: 800
    height: 200
    when: windowShown

    Component { id: header_component; HeaderBar {} }
    Component { id: status_component; QVX_StatusBar {} }

    function cleanup() {
        QVX_Globals.dark_mode = false
    }

    function find_named(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find_named(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function test_header_bar_puts_the_logo_flush_right_below_a_separator_data() {
        return [
            { tag: "light", dark: false, logo: "qrc:/rc/brannoway_logo.png" },
            { tag: "dark", dark: true, logo: "qrc:/rc/brannoway_logo_dark.png" }
        ]
    }

    function test_header_bar_puts_the_logo_flush_right_below_a_separator(data) {
        QVX_Globals.dark_mode = data.dark
        const bar = createTemporaryObject(header_component, test, { width: 700 })
        waitForRendering(bar)
        compare(bar.height, 61)
        const logo = find_named(bar, "header_bar_logo")
        const fill = find_named(bar, "header_bar_fill")
        compare(logo.source.toString(), data.logo)
        tryCompare(logo, "status", Image.Ready)
        compare(logo.sourceSize.width, 239)
        compare(logo.sourceSize.height, 51)
        const logo_in_bar = logo.mapToItem(bar, 0, 0)
        compare(logo_in_bar.x + logo.width, 700)
        compare(logo.width, 239)
        compare(logo.height, 51)
        // Centred in the 60 px row under the 1 px separator: strips of the header colour above and below.
        verify(Math.abs(logo_in_bar.y - (1 + (60 - 51) / 2)) <= 0.5, "logo at " + logo_in_bar.y)
        compare(fill.mapToItem(bar, 0, 0).x, 0)
        compare(fill.width, 700 - 239)
        compare(fill.height, 60)
        verify(Qt.colorEqual(fill.color, QVX_Globals.panel_button_base))
        verify(Qt.colorEqual(bar.background.color, QVX_Globals.header_bar_background))
    }

    function test_switching_the_theme_swaps_logo_and_colours_at_once() {
        const bar = createTemporaryObject(header_component, test, { width: 500 })
        const logo = find_named(bar, "header_bar_logo")
        const fill = find_named(bar, "header_bar_fill")
        const light_fill = fill.color.toString()
        QVX_Globals.dark_mode = true
        compare(logo.source.toString(), "qrc:/rc/brannoway_logo_dark.png")
        verify(!Qt.colorEqual(fill.color, light_fill))
        verify(Qt.colorEqual(fill.color, QVX_Globals.panel_button_base))
        verify(Qt.colorEqual(bar.background.color, QVX_Globals.header_bar_background))
    }

    function test_status_bar_is_24_high_whatever_it_holds() {
        const bar = createTemporaryObject(status_component, test, { width: 300 })
        compare(bar.height, 24)
        verify(Qt.colorEqual(bar.background.color, QVX_Globals.status_bar_background))
        bar.contentItem = createTemporaryQmlObject("import QtQuick; Rectangle { implicitHeight: 80 }", test)
        compare(bar.height, 24)
        QVX_Globals.dark_mode = true
        verify(Qt.colorEqual(bar.background.color, QVX_Globals.status_bar_background))
    }
}
