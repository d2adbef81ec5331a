import QtQuick
import QVX_Framework 1.0

// The text document panels of a TextDocumentPanelHost ("host"), one per row of its manager's text document
// model; each new panel is entered in the host's map and announced.
Instantiator {
    id: text_document_panel_instantiator

    property Item host: null

    model: host && host.manager && host.manager.text_document_model ? host.manager.text_document_model : null

    delegate: QVX_TextDocumentPanel {
        manager: host.manager
        utils: host.utils
        editor_keybindings: host.text_document_editor_keybindings
        line_copy_clipboard_enabled: host.text_document_line_copy_clipboard_enabled
        text_document_context_menu_actions_provider: host.text_document_context_menu_actions_provider
        text_document_diff_view_component: host.text_document_diff_view_component
        tab_adornment_component: host.text_document_tab_adornment_component
    }

    onObjectAdded: function(index, panel) {
        if (!panel)
            return
        const model = text_document_panel_instantiator.model
        const row = model && typeof model.get === "function" ? model.get(index) : null
        panel.session = row ? row.session_object || null : null
        panel.document_id = host.row_text(row, "document_id")
        panel.view_id = host.row_text(row, "view_id")
        panel.objectName = host.row_text(row, "panel_object_name")
        const map = Object.assign({}, host.text_document_panel_by_view_id)
        map[panel.view_id] = panel
        host.text_document_panel_by_view_id = map
        panel.visible = true
        host.panel_added(panel)
    }

    onObjectRemoved: function(index, panel) {
        if (!panel)
            return
        if (host.text_document_panel_by_view_id[panel.view_id] === panel) {
            const map = Object.assign({}, host.text_document_panel_by_view_id)
            delete map[panel.view_id]
            host.text_document_panel_by_view_id = map
        }
        host.panel_removed(panel)
    }
}
