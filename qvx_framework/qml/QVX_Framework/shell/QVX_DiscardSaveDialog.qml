import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// Save, discard or cancel. Save and Discard leave the dialog open for the host to close once the action
// succeeded; only Cancel closes it. Neither Escape nor a click outside closes it.
Dialog {
    id: dialog
    objectName: "discard_save_dialog"

    property string save_text: "Save"
    property string discard_text: "Discard"
    property string cancel_text: "Cancel"
    property bool save_enabled: true
    property bool discard_enabled: true
    property bool cancel_enabled: true
    property bool show_diff_visible: false
    property bool show_diff_enabled: true
    property Component body_content: null

    readonly property real reference_size: QVX_Globals.reference_font_size_px

    signal save_requested()
    signal discard_requested()
    signal cancel_requested()
    signal show_diff_requested()

    modal: true
    standardButtons: Dialog.NoButton
    closePolicy: Popup.NoAutoClose
    padding: Math.round(1.25 * reference_size)
    spacing: Math.round(0.75 * reference_size)
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: reference_size

    background: QVX_DialogFrame {}

    header: QVX_Label {
        text: dialog.title
        textFormat: Text.PlainText
        font.bold: true
        wrapMode: Text.Wrap
        leftPadding: dialog.padding
        rightPadding: dialog.padding
        topPadding: dialog.padding
        visible: dialog.title !== ""
    }

    contentItem: Loader {
        id: body_loader
        objectName: "discard_save_dialog_body_loader"
        width: dialog.availableWidth
        sourceComponent: dialog.body_content
        onLoaded: item.width = Qt.binding(function() { return body_loader.width })
    }

    footer: RowLayout {
        objectName: "discard_save_dialog_button_row"
        spacing: dialog.spacing

        QVX_Button {
            objectName: "discard_save_dialog_show_diff_button"
            text: "Show Diff"
            visible: dialog.show_diff_visible
            enabled: dialog.show_diff_enabled
            Layout.leftMargin: dialog.padding
            Layout.bottomMargin: dialog.padding
            onClicked: dialog.show_diff_requested()
        }
        Item {
            Layout.fillWidth: true
        }
        QVX_Button {
            id: cancel_button
            objectName: "discard_save_dialog_cancel_button"
            text: dialog.cancel_text
            enabled: dialog.cancel_enabled
            Layout.minimumWidth: 5 * dialog.reference_size
            Layout.bottomMargin: dialog.padding
            onClicked: {
                dialog.cancel_requested()
                dialog.close()
            }
        }
        QVX_Button {
            objectName: "discard_save_dialog_discard_button"
            text: dialog.discard_text
            enabled: dialog.discard_enabled
            Layout.minimumWidth: 5 * dialog.reference_size
            Layout.bottomMargin: dialog.padding
            onClicked: dialog.discard_requested()
        }
        QVX_Button {
            id: save_button
            objectName: "discard_save_dialog_save_button"
            text: dialog.save_text
            enabled: dialog.save_enabled
            Layout.minimumWidth: 5 * dialog.reference_size
            Layout.rightMargin: dialog.padding
            Layout.bottomMargin: dialog.padding
            onClicked: dialog.save_requested()
        }
    }

    onOpened: (save_button.enabled ? save_button : cancel_button).forceActiveFocus(Qt.PopupFocusReason)
}
