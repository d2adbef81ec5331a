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

    // The panels come from a file of their own, loaded once there is a model: a window that never opens a text
    // document (most of the framework's programs) never loads the panel's many types. Once loaded it stays, so
    // a model that goes away takes its panels with the usual removals.
    Loader {
        active: false
        source: "TextDocumentPanelInstantiator.qml"
        onLoaded: item.host = host

        Binding on active {
            when: !!host.manager && !!host.manager.text_document_model
            value: true
            restoreMode: Binding.RestoreNone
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
