import QtQuick
import QtQuick.Window
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text" as TextComponents

// The probe's window: every open text view gets its panel in the document area, the current one on top.
Window {
    id: window

    property string keybindings: QVX_Globals.manager ? String(QVX_Globals.manager.editor_keybindings) : "default"
    readonly property Item current_panel: host.text_document_panel_by_view_id[host.current_text_view_id] || null

    // The view is presented and no save or reload waits for its reply.
    function settled() {
        const panel = current_panel
        return !!panel && panel.visible && panel.pending_save_request === null
                && panel.pending_reload_request === null && !!window.activeFocusItem
                && is_inside(window.activeFocusItem, panel)
    }

    function is_inside(item, ancestor) {
        for (let current = item; current; current = current.parent)
            if (current === ancestor)
                return true
        return false
    }

    function present_current() {
        const panel = current_panel
        for (const view_id in host.text_document_panel_by_view_id) {
            const other = host.text_document_panel_by_view_id[view_id]
            other.visible = other === panel
        }
        if (panel)
            panel.focus_document_presentation()
    }

    width: 1000
    height: 700
    title: "sorvane_text_panel_probe"

    Item {
        id: document_area
        objectName: "probe_document_area"
        anchors.fill: parent
    }

    TextComponents.TextDocumentPanelHost {
        id: host

        manager: QVX_Globals.manager
        utils: QVX_Globals.utils
        text_document_editor_keybindings: window.keybindings

        onPanel_added: function(panel) {
            panel.parent = document_area
            panel.anchors.fill = document_area
            Qt.callLater(window.present_current)
        }
        onPanel_removed: function(panel) {
            panel.parent = null
            Qt.callLater(window.present_current)
        }
        onCurrent_text_view_changed: Qt.callLater(window.present_current)
        onPresentation_requested: Qt.callLater(window.present_current)
    }
}
