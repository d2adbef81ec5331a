import QtQuick
import QtQuick.Window
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text" as TextComponents

// The probe's window: a layout tree stored through the manager base, one tab stack, and a panel host that
// puts every open text view into that stack as a tab and brings the current one to the front.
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

    // The tree starts empty; a stack without tabs does not stay, so the first panel brings its own.
    function ensure_layout() {
        if (!tree.initial_restore_done)
            tree.restore_initial_layout(function() { tree.clear_tree_to_empty_root() })
    }

    function place_panel(panel) {
        ensure_layout()
        for (const view_id in host.text_document_panel_by_view_id) {
            const stack = tree.stack_for_panel(host.text_document_panel_by_view_id[view_id])
            if (stack) {
                tree.add_panel_to_stack(panel, stack)
                return
            }
        }
        tree.with_layout_mutation(function() {
            tree.clear_tree_to_empty_root()
            tree.add_panel_to_stack(panel, tree.add_stack(tree.root_node, "main", 1))
            return true
        })
    }

    function present_current() {
        const panel = current_panel
        if (!panel || !tree.stack_for_panel(panel))
            return
        tree.select_panel_in_stack(panel)
        panel.focus_document_presentation()
    }

    width: 1000
    height: 700
    title: "sorvane_text_panel_probe"

    QVX_ML_LayoutTree {
        id: tree
        objectName: "probe_layout_tree"
        anchors.fill: parent
        persistence_provider: QVX_Globals.manager
        Component.onCompleted: window.ensure_layout()
    }

    TextComponents.TextDocumentPanelHost {
        id: host

        manager: QVX_Globals.manager
        utils: QVX_Globals.utils
        text_document_editor_keybindings: window.keybindings

        onPanel_added: function(panel) {
            window.place_panel(panel)
            Qt.callLater(window.present_current)
        }
        onPanel_removed: function(panel) {
            tree.with_layout_mutation(function() { return tree.remove_panel_from_owner(panel) })
            Qt.callLater(window.present_current)
        }
        onCurrent_text_view_changed: Qt.callLater(window.present_current)
        onPresentation_requested: Qt.callLater(window.present_current)
    }
}
