import QtQuick
import QtQml
import QVX_Framework 1.0

// One text document panel per row of the manager's text document model, with a map from view id to panel.
// It places nothing: a derived host decides where the announced panels go.
Item {
    id: host

    property QtObject manager: null
    property QtObject utils: null
    property string text_document_editor_keybindings: "default"
    property bool text_document_line_copy_clipboard_enabled: false
    property var text_document_context_menu_actions_provider: null
    property Component text_document_diff_view_component: null
    property Component text_document_tab_adornment_component: null
    property var text_document_panel_by_view_id: ({})
    readonly property string current_text_view_id: manager && manager.current_text_view_id !== undefined
                                                   && manager.current_text_view_id !== null
                                                   ? String(manager.current_text_view_id) : ""

    signal panel_added(Item panel)
    signal panel_removed(Item panel)
    signal current_text_view_changed(string view_id)
    signal presentation_requested(string view_id)

    visible: false
    width: 0
    height: 0

    onCurrent_text_view_idChanged: current_text_view_changed(current_text_view_id)

    function row_text(row, key) {
        return row && row[key] !== undefined && row[key] !== null ? String(row[key]) : ""
    }

    Instantiator {
        id: text_document_panel_instantiator

        model: host.manager && host.manager.text_document_model ? host.manager.text_document_model : null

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

    Connections {
        target: host.manager && typeof host.manager.text_view_presentation_requested === "function" ? host.manager
                                                                                                    : null

        function onText_view_presentation_requested(view_id) {
            host.presentation_requested(view_id)
        }
    }
}
