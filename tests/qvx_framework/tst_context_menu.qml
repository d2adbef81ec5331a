import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 800
    height: 600

    Component { id: menu_component; QVX_ContextMenu {} }
    Component { id: signal_spy; SignalSpy {} }
    Component { id: plain_action; Action {} }
    Component {
        id: marked_action
        Action {
            property var separator
            property var emphasized
            property var icon_component
            property var trailing_component
            property var trailing_width
            property var trailing_data
        }
    }
    Component { id: icon_square; Rectangle { color: "red" } }
    Component {
        id: trailing_text
        Text { text: "Ctrl+" + parent.trailing_data }
    }
    TextMetrics { id: regular; font.family: QVX_Globals.font_brano_name; font.pixelSize: QVX_Globals.reference_font_size_px }
    TextMetrics { id: bold; font.family: QVX_Globals.font_brano_name; font.pixelSize: QVX_Globals.reference_font_size_px; font.bold: true }

    TestCase {
        id: test
        name: "context_menu"
        when: windowShown

        function make_menu(rows, extra) {
            const menu = createTemporaryObject(menu_component, root, extra || {})
            for (const row of rows)
                menu.addAction(row.marked ? marked_action.createObject(menu, row.properties)
                                          : plain_action.createObject(menu, row.properties))
            menu.update_width()
            return menu
        }

        function open(menu) {
            const opened = createTemporaryObject(signal_spy, test, { target: menu, signalName: "opened" })
            menu.popup(root, 10, 10)
            opened.wait(5000)
        }

        function advance(text, is_bold) {
            const metrics = is_bold ? bold : regular
            metrics.text = text
            return metrics.advanceWidth
        }

        function test_width_data() {
            return [
                { tag: "empty", rows: [], extra: {}, widest: "", margin: 52 },
                { tag: "plain rows", rows: [{ properties: { text: "Copy" } }, { properties: { text: "Select All" } }],
                  extra: {}, widest: "Select All", margin: 52 },
                { tag: "icon column", rows: [{ properties: { text: "Open" } },
                                             { marked: true, properties: { text: "Reveal in Files", icon_component: icon_square } }],
                  extra: {}, widest: "Reveal in Files", margin: 60 },
                { tag: "trailing column", rows: [{ marked: true, properties: { text: "Close", trailing_component: trailing_text, trailing_width: 40 } },
                                                 { marked: true, properties: { text: "Close Others", trailing_width: 0 } }],
                  extra: {}, widest: "Close Others", margin: 52 + 44 },
                { tag: "compact with icons", rows: [{ marked: true, properties: { text: "Fetch", icon_component: icon_square } }],
                  extra: { compact_action_padding: true }, widest: "Fetch", margin: 24 + 8 },
                { tag: "compact without icons", rows: [{ properties: { text: "Fetch" } }],
                  extra: { compact_action_padding: true }, widest: "Fetch", margin: 22 + 8 }
            ]
        }

        function test_width(row) {
            const menu = make_menu(row.rows, row.extra)
            const widest = advance(row.widest, false)
            compare(menu.widest_text_width, widest)
            compare(menu.implicitWidth, widest + row.margin)
        }

        function test_only_emphasized_rows_are_measured_bold_data() {
            return [
                { tag: "true is bold", emphasized: true, bold: true },
                { tag: "1 is not", emphasized: 1, bold: false },
                { tag: "missing is not", emphasized: undefined, bold: false }
            ]
        }

        function test_only_emphasized_rows_are_measured_bold(row) {
            const text = "Checkout this Commit"
            const menu = make_menu([{ properties: { text: "Copy" } },
                                    { marked: true, properties: { text: text, emphasized: row.emphasized } }])
            compare(menu.widest_text_width, advance(text, row.bold))
            open(menu)
            compare(menu.itemAt(1).font.bold, row.bold)
        }

        function test_rows_and_separators() {
            const menu = make_menu([{ properties: { text: "Copy", objectName: "copy" } },
                                    { marked: true, properties: { separator: true, enabled: true } },
                                    { marked: true, properties: { text: "One", separator: 1 } },
                                    { properties: { text: "Disabled", enabled: false } }])
            open(menu)
            const copy = menu.itemAt(0)
            const separator = menu.itemAt(1)
            const ordinary = menu.itemAt(2)
            compare(copy.objectName, "copy_item")
            compare(copy.implicitHeight, 24)
            compare(copy.enabled, true)
            compare(separator.separator, true)
            compare(separator.implicitHeight, 9)
            compare(separator.enabled, false)
            compare(separator.background.visible, false)
            compare(ordinary.separator, false)
            compare(ordinary.implicitHeight, 24)
            compare(ordinary.enabled, true)
            compare(menu.itemAt(3).enabled, false)
        }

        function test_width_is_measured_only_on_request() {
            const menu = make_menu([{ properties: { text: "Copy" } }])
            const measured = menu.widest_text_width
            menu.addAction(plain_action.createObject(menu, { text: "A much longer row text" }))
            compare(menu.widest_text_width, measured)
            menu.update_width()
            compare(menu.widest_text_width, advance("A much longer row text", false))
        }

        function test_trailing_item_reads_its_action_data() {
            const menu = make_menu([{ marked: true, properties: { text: "Close", trailing_component: trailing_text,
                                                                  trailing_width: 40, trailing_data: "W" } },
                                    { properties: { text: "Close All" } }])
            open(menu)
            compare(menu.trailing_column_width, 40)
            compare(menu.trailing_reservation, 44)
            verify(menu.itemAt(0).contentItem.children.some(child => child.item && child.item.text === "Ctrl+W"))
            verify(!menu.itemAt(1).contentItem.children.some(child => child.item))
        }
    }
}
