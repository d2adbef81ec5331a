import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The document on disk beside the current edits, in the diff view the panel is given.
Dialog {
    id: diff_dialog

    readonly property real reference_size: QVX_Globals.reference_font_size_px
    // The diff view's component, loaded while the dialog shows; the size when the dialog has no parent.
    property Component diff_view_component: null
    property real host_width: 0
    property real host_height: 0
    property alias loader: diff_loader

    signal finished()

    objectName: "text_document_diff_dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "Show Diff"
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape
    footer: null
    background: QVX_DialogFrame {}
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: reference_size
    padding: Math.round(1.25 * reference_size)
    spacing: Math.round(0.75 * reference_size)
    width: parent ? Math.min(96 * reference_size, Math.max(0, parent.width - 2 * padding)) : host_width
    height: parent ? Math.min(48 * reference_size, Math.max(0, parent.height - 2 * padding)) : host_height

    header: RowLayout {
        spacing: diff_dialog.spacing

        Label {
            text: diff_dialog.title
            textFormat: Text.PlainText
            font.bold: true
            Layout.fillWidth: true
            Layout.leftMargin: diff_dialog.padding
            Layout.topMargin: diff_dialog.padding
        }
        QVX_IconButton {
            id: diff_close_button

            objectName: "text_document_close_diff_button"
            text: "\uf00d"
            Accessible.name: "Close"
            Layout.rightMargin: diff_dialog.padding
            Layout.topMargin: diff_dialog.padding
            onClicked: diff_dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: diff_dialog.spacing

        RowLayout {
            Layout.fillWidth: true

            Label {
                text: "On disk"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
            Label {
                text: "Current edits"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }
        Loader {
            id: diff_loader

            sourceComponent: diff_dialog.diff_view_component
            clip: true
            active: false
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    onOpened: diff_close_button.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: finished()
}
