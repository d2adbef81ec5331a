import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 800
    height: 600

    Component { id: field_component; QVX_TextField { width: 200 } }
    Component { id: area_component; QVX_TextArea { width: 200; height: 100 } }
    Component { id: signal_spy; SignalSpy {} }

    TestCase {
        id: test
        name: "edit_menu"
        when: windowShown

        function edit_menu_of(editor) {
            return editor.made_edit_menu()
        }

        function open(editor) {
            const menu = edit_menu_of(editor)
            const opened = createTemporaryObject(signal_spy, test, { target: menu, signalName: "opened" })
            menu.popup(editor, 0, editor.height)
            opened.wait(5000)
            return menu
        }

        function close(menu) {
            if (!menu.visible)
                return
            const closed = createTemporaryObject(signal_spy, test, { target: menu, signalName: "closed" })
            menu.close()
            closed.wait(5000)
        }

        function rows(menu) {
            const found = []
            for (let i = 0; i < menu.count; ++i)
                found.push({ text: menu.itemAt(i).text, enabled: menu.itemAt(i).enabled })
            return found
        }

        function test_read_only_editor_offers_copy_and_select_all_data() {
            return [
                { tag: "field", component: field_component },
                { tag: "area", component: area_component }
            ]
        }

        function test_read_only_editor_offers_copy_and_select_all(row) {
            const editor = createTemporaryObject(row.component, root, { text: "hello world", readOnly: true })
            let menu = open(editor)
            compare(rows(menu), [{ text: "Copy", enabled: false }, { text: "Select All", enabled: true }])
            close(menu)
            editor.select(0, 5)
            editor.readOnly = false
            menu = open(editor)
            compare(rows(menu).map(r => r.text), ["Undo", "Redo", "", "Cut", "Copy", "Paste", "Delete", "", "Select All"])
            compare(menu.implicitWidth, menu.widest_text_width + 52)
            close(menu)
        }

        function test_empty_editable_editor_enables_at_most_paste() {
            const editor = createTemporaryObject(field_component, root)
            const menu = open(editor)
            const found = rows(menu)
            compare(found.length, 9)
            for (const row of found) {
                if (row.text !== "Paste")
                    compare(row.enabled, false, row.text)
            }
            compare(menu.paste_action.enabled, editor.canPaste)
            close(menu)
        }

        function test_delete_removes_the_selection_and_keeps_the_clipboard() {
            const source = createTemporaryObject(field_component, root, { text: "clipboard" })
            source.selectAll()
            source.copy()
            const editor = createTemporaryObject(field_component, root, { text: "hello world" })
            editor.select(5, 11)
            const menu = open(editor)
            menu.delete_action.trigger()
            compare(editor.text, "hello")
            close(menu)
            editor.cursorPosition = editor.length
            editor.paste()
            compare(editor.text, "helloclipboard")
        }

        function test_text_area_reports_each_changing_command_data() {
            return [
                { tag: "cut", command: "cut_action", select: true, text: " world", edits: 1 },
                { tag: "delete", command: "delete_action", select: true, text: " world", edits: 1 },
                { tag: "paste over the selection", command: "paste_action", select: true, text: "hello world", edits: 0 },
                { tag: "undo without history", command: "undo_action", select: false, text: "hello world", edits: 0 },
                { tag: "select all", command: "select_all_action", select: false, text: "hello world", edits: 0 },
                { tag: "copy", command: "copy_action", select: true, text: "hello world", edits: 0 }
            ]
        }

        function test_text_area_reports_each_changing_command(row) {
            const clipboard = createTemporaryObject(field_component, root, { text: "hello" })
            clipboard.selectAll()
            clipboard.copy()
            const area = createTemporaryObject(area_component, root, { text: "hello world" })
            if (row.select)
                area.select(0, 5)
            const edited = createTemporaryObject(signal_spy, test, { target: area, signalName: "textEdited" })
            const menu = open(area)
            menu[row.command].trigger()
            compare(area.text, row.text)
            compare(edited.count, row.edits)
            close(menu)
        }

        function test_undo_and_redo_in_a_text_area_report_the_change() {
            const area = createTemporaryObject(area_component, root, { text: "hello world" })
            area.select(0, 6)
            const menu = edit_menu_of(area)
            const edited = createTemporaryObject(signal_spy, test, { target: area, signalName: "textEdited" })
            menu.edit(() => area.remove(0, 6))
            compare(area.text, "world")
            verify(area.canUndo)
            menu.undo_action.trigger()
            compare(area.text, "hello world")
            menu.redo_action.trigger()
            compare(area.text, "world")
            compare(edited.count, 3)
        }

        function test_single_line_editor_is_not_signalled_by_the_menu() {
            const field = createTemporaryObject(field_component, root, { text: "hello world" })
            field.select(0, 5)
            const edited = createTemporaryObject(signal_spy, test, { target: field, signalName: "textEdited" })
            const menu = open(field)
            menu.cut_action.trigger()
            compare(field.text, " world")
            // The field's own cut reports itself; the menu adds nothing.
            compare(edited.count, 1)
            close(menu)
        }

        function test_right_click_and_menu_key_open_the_menu_data() {
            return [
                { tag: "field right click", component: field_component, key: false },
                { tag: "field menu key", component: field_component, key: true },
                { tag: "area right click", component: area_component, key: false },
                { tag: "area menu key", component: area_component, key: true }
            ]
        }

        // The first opening makes the menu; later ones open the same menu again.
        function test_right_click_and_menu_key_open_the_menu(row) {
            const editor = createTemporaryObject(row.component, root, { text: "hello", x: 20, y: 20 })
            function request_menu() {
                if (row.key) {
                    editor.forceActiveFocus()
                    keyClick(Qt.Key_Menu)
                } else {
                    mouseClick(editor, 10, 10, Qt.RightButton)
                }
            }
            request_menu()
            const menu = edit_menu_of(editor)
            tryCompare(menu, "opened", true)
            compare(menu.count, 9)
            close(menu)
            request_menu()
            compare(edit_menu_of(editor), menu)
            tryCompare(menu, "opened", true)
            close(menu)
        }
    }
}
