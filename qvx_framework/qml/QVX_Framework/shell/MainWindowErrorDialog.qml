import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// Tells why the application could not close, or why its documents could not be preserved.
Dialog {
    id: dialog
    objectName: "application_close_error_dialog"

    property string error_text: ""
    property real host_width: 0
    readonly property real reference_size: QVX_Globals.reference_font_size_px

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: "Could not close"
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: reference_size
    padding: Math.round(1.25 * reference_size)
    spacing: Math.round(0.75 * reference_size)
    width: Math.min(40 * reference_size, Math.max(0, (parent ? parent.width : host_width) - 2 * padding))

    background: QVX_DialogFrame {}

    header: QVX_Label {
        text: dialog.title
        textFormat: Text.PlainText
        font.bold: true
        leftPadding: dialog.padding
        rightPadding: dialog.padding
        topPadding: dialog.padding
    }

    contentItem: QVX_Label {
        objectName: "application_close_error_text"
        text: dialog.error_text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        QVX_Button {
            id: close_error_acknowledgment
            objectName: "close_error_acknowledgment"
            text: "OK"
            Layout.minimumWidth: 5 * dialog.reference_size
            Layout.rightMargin: dialog.padding
            Layout.bottomMargin: dialog.padding
            onClicked: dialog.close()
        }
    }

    onOpened: close_error_acknowledgment.forceActiveFocus(Qt.PopupFocusReason)
}
