import QtQuick
import QVX_Framework 1.0

// The edit menus of an editable field with part of its text selected and of a read-only field, both open.
Item {
    id: root
    implicitWidth: 640
    implicitHeight: 400

    property var editable_menu: null
    property var read_only_menu: null
    property bool settled: editable_menu !== null && editable_menu.opened && read_only_menu.opened

    function edit_menu_of(editor) {
        return editor.made_edit_menu()
    }

    function describe(menu) {
        const rows = []
        const enabled = []
        for (let i = 0; i < menu.count; ++i) {
            rows.push(menu.itemAt(i).text)
            enabled.push(menu.itemAt(i).enabled)
        }
        return { rows: rows, enabled: enabled, width: menu.width, widest_text_width: menu.widest_text_width }
    }

    function report() {
        return { editable: describe(editable_menu), read_only: describe(read_only_menu) }
    }

    readonly property var shown_in: Window.window

    Component.onCompleted: QVX_Globals.dark_mode = shell_demo.dark

    // Popups open only once the scene has a window.
    onShown_inChanged: {
        if (!shown_in)
            return
        editable.forceActiveFocus()
        editable.select(0, 5)
        read_only_menu = edit_menu_of(read_only)
        editable_menu = edit_menu_of(editable)
        editable_menu.popup(editable, 0, editable.height + 4)
        read_only_menu.popup(read_only, 0, read_only.height + 4)
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.panel_primary_background
    }

    QVX_TextField {
        id: editable
        x: 16
        y: 16
        width: 240
        text: "hello world"
    }

    QVX_TextField {
        id: read_only
        x: 320
        y: 16
        width: 240
        text: "read only"
        readOnly: true
    }
}
