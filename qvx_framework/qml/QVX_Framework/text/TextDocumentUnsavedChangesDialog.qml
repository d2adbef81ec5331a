import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// Asks what becomes of a document's unsaved changes before it is closed or reloaded.
QVX_DiscardSaveDialog {
    id: dialog
    objectName: "unsaved_changes_dialog"

    readonly property real reference_size: QVX_Globals.reference_font_size_px
    property bool for_reload: false
    property string document_title: ""
    property string error_text: ""
    property var error_paths: []
    property real host_width: 0

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(36 * reference_size, Math.max(0, parent.width - 2 * padding)) : host_width
    title: for_reload ? "Reload Document" : "Close Document"
    body_content: Column {
        spacing: 10

        QVX_Label {
            width: parent ? parent.width : 0
            wrapMode: Text.WordWrap
            color: QVX_Globals.primary_text
            text: dialog.for_reload ? "Reload this document and discard the current unsaved changes?"
                                    : "Save your changes before closing this document?"
        }
        QVX_Label {
            width: parent ? parent.width : 0
            elide: Text.ElideRight
            color: QVX_Globals.secondary_text
            text: dialog.document_title
        }
        QVX_PathLabel {
            width: parent ? parent.width : 0
            color: QVX_Globals.theme.accent_red_bold
            visible: dialog.error_text !== ""
            text: dialog.error_text
            paths: dialog.error_paths
        }
    }
}
