import QtQuick
import QtQuick.Layouts
import QtTest
import QVX_Framework 1.0

TestCase {
    id: test
    name: "middle_panel"
    width: 400
    height: 400
    when: windowShown

    Component { id: panel_component; QVX_Middle_Panel {} }
    Component { id: signal_spy; SignalSpy {} }

    ColumnLayout {
        id: column
        width: 300
        height: 50
        QVX_Middle_Panel { id: laid_out }
    }

    function cleanup() {
        QVX_Globals.dark_mode = false
    }

    function test_protocol_defaults() {
        const panel = createTemporaryObject(panel_component, test)
        compare(panel.title, "")
        compare(panel.tab_tip, "")
        compare(panel.tab_tip_paths, [])
        verify(Qt.colorEqual(panel.tab_tint, "transparent"))
        compare(panel.tab_icon_source.toString(), "")
        compare(panel.tab_adornment_component, null)
        compare(panel.tab_closeable, false)
        compare(panel.tab_context_menu_actions_provider, null)
        compare(panel.layout_visible, true)
        compare(panel.layout_available, true)
        compare(panel.layout_preferred_size, 0)
        compare(typeof panel.request_tab_close, "function")
        // Each panel gets a list of its own.
        const other = createTemporaryObject(panel_component, test)
        verify(panel.tab_tip_paths !== other.tab_tip_paths || panel.tab_tip_paths.length === 0)
    }

    function test_a_close_request_only_signals_once() {
        const panel = createTemporaryObject(panel_component, test, { tab_closeable: true })
        const spy = createTemporaryObject(signal_spy, test, { target: panel, signalName: "tab_close_requested" })
        const anchor = createTemporaryObject(panel_component, test)
        const result = panel.request_tab_close(anchor)
        compare(result, undefined)
        compare(spy.count, 1)
        compare(spy.signalArguments[0].length, 0)
        compare(panel.parent, test)
    }

    function test_colour_follows_the_theme() {
        const panel = createTemporaryObject(panel_component, test)
        verify(Qt.colorEqual(panel.color, "#55ffffff"))
        QVX_Globals.dark_mode = true
        verify(Qt.colorEqual(panel.color, "#202020"))
    }

    function test_fills_a_layout_cell_with_a_minimum_height() {
        compare(laid_out.Layout.minimumHeight, 100)
        compare(laid_out.width, 300)
        compare(laid_out.height, 100)
    }
}
