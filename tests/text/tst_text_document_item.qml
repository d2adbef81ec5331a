import QtQuick
import QtTest
import QVX_Framework 1.0

TestCase {
    name: "TextDocumentItem"
    width: 400
    height: 300
    when: windowShown

    Component {
        id: editor
        QVX_Text_document_item {
            width: 400
            height: 300
        }
    }

    function test_an_unbound_item() {
        const item = createTemporaryObject(editor, this)
        verify(item)
        compare(item.session, null)
        compare(item.title, "Document")
        compare(item.document_path, "")
        compare(item.error_text, "")
        compare(item.modified, false)
        compare(item.document_read_only, false)
        compare(item.clear_focus_on_outside_click, true)
        compare(item.editor_keybindings, "default")
        compare(item.editor_claims_escape, false)
        compare(item.source_attribution_margin_width, 0)
        compare(item.bookmark_color, Qt.rgba(40 / 255, 110 / 255, 181 / 255, 1))
        compare(item.occurrence_color, Qt.rgba(232 / 255, 160 / 255, 64 / 255, 1))
    }

    SignalSpy {
        id: requests
    }

    function test_save_and_reload_without_a_session_do_nothing() {
        const item = createTemporaryObject(editor, this)
        requests.target = item
        requests.signalName = "save_requested"
        requests.clear()
        compare(item.save(), false)
        compare(item.reload(), false)
        compare(requests.count, 0)
    }

    function test_settable_properties_notify_once() {
        const item = createTemporaryObject(editor, this)
        const cases = [
            { property: "dark_mode", value: true },
            { property: "line_wrap_enabled", value: true },
            { property: "line_copy_clipboard_enabled", value: true },
            { property: "source_attribution_enabled", value: true },
            { property: "view_id", value: "view-7" },
        ]
        for (const c of cases) {
            requests.target = item
            requests.signalName = c.property + "_changed"
            requests.clear()
            item[c.property] = c.value
            item[c.property] = c.value
            compare(requests.count, 1, c.property)
            compare(item[c.property], c.value, c.property)
        }
    }
}
