import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The source preview with a right-click choice between its compact and detailed presentations; the
// owner keeps the choice, so the menu only reports it.
QVX_TextDocumentPreview {
    id: root

    property bool view_selection_enabled: false

    signal detailed_view_requested(bool detailed)

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: root.view_selection_enabled
        onTapped: function(event_point) {
            if (view_menu.opened) {
                view_menu.close()
                return
            }
            view_menu.popup(root, event_point.position.x, event_point.position.y)
        }
    }

    QVX_ContextMenu {
        id: view_menu
        objectName: "text_scroller_view_menu"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onAboutToShow: view_menu.update_width()

        Action {
            id: compact_action
            objectName: "text_scroller_compact_view_action"
            text: "Compact view"
            checkable: true
            enabled: root.view_selection_enabled
            checked: !root.detailed_view
            onTriggered: {
                root.detailed_view_requested(false)
                compact_action.checked = Qt.binding(function() { return !root.detailed_view })
            }
        }

        Action {
            id: detailed_action
            objectName: "text_scroller_detailed_view_action"
            text: "Detailed view"
            checkable: true
            enabled: root.view_selection_enabled
            checked: root.detailed_view
            onTriggered: {
                root.detailed_view_requested(true)
                detailed_action.checked = Qt.binding(function() { return root.detailed_view })
            }
        }
    }
}
