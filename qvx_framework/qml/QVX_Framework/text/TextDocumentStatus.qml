import QtQuick
import QVX_Framework 1.0

// The status over the foot of a document: its error (or the diff's), a recovery error and the latest
// recovery draft, the save status, and the buttons that act on them.
Column {
    id: document_status

    property string error_text: ""
    property var error_paths: []
    property string recovery_error_text: ""
    property var recovery_paths: []
    property string recovery_draft_path: ""
    property string save_status: ""
    property var save_status_paths: []
    property bool save_pending: false
    property bool save_as_enabled: false
    property bool diff_available: false

    signal cancel_save_requested()
    signal save_as_requested()
    signal show_diff_requested()
    signal open_recovery_draft_requested()

    spacing: 6

    QVX_PathLabel {
        objectName: "text_document_inline_error"
        width: parent.width
        visible: document_status.error_text !== ""
        text: document_status.error_text
        paths: document_status.error_paths
        panel_style: true
        background_radius: 4
        leftPadding: 10
        rightPadding: 10
        topPadding: 6
        bottomPadding: 6
        color: QVX_Globals.theme.accent_red_bold
        border_color: QVX_Globals.theme.accent_red_bold
        background_color: QVX_Globals.theme.panel_background_alt
    }
    QVX_PathLabel {
        objectName: "text_document_recovery_error"
        width: parent.width
        visible: document_status.recovery_error_text !== ""
        text: document_status.recovery_error_text
        paths: document_status.recovery_paths
        color: QVX_Globals.theme.accent_red_bold
    }
    QVX_PathLabel {
        objectName: "text_document_recovery_draft_notice"
        width: parent.width
        visible: document_status.recovery_draft_path !== ""
        text: "Latest recovery draft: " + document_status.recovery_draft_path
              + "\nEarlier snapshots remain in this folder until removed."
        paths: [document_status.recovery_draft_path]
        color: QVX_Globals.primary_text
    }
    QVX_PathLabel {
        objectName: "text_document_save_status"
        width: parent.width
        visible: document_status.save_status !== ""
        text: document_status.save_status
        paths: document_status.save_status_paths
        color: QVX_Globals.primary_text
    }
    Row {
        spacing: 8

        QVX_Button {
            objectName: "text_document_cancel_save_button"
            text: "Cancel Save"
            visible: document_status.save_pending
            onClicked: document_status.cancel_save_requested()
        }
        QVX_Button {
            objectName: "text_document_save_as_button"
            text: "Save As"
            enabled: document_status.save_as_enabled
            onClicked: document_status.save_as_requested()
        }
        QVX_Button {
            objectName: "text_document_show_diff_button"
            text: "Show Diff"
            visible: document_status.diff_available
            onClicked: document_status.show_diff_requested()
        }
        QVX_Button {
            objectName: "text_document_open_recovery_draft_button"
            text: "Open Recovery Draft"
            visible: document_status.recovery_draft_path !== ""
            onClicked: document_status.open_recovery_draft_requested()
        }
    }
}
