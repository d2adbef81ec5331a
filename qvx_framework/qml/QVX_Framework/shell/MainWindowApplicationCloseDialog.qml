import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// Lists the text documents whose unsaved changes stopped the application from closing.
QVX_DiscardSaveDialog {
    id: dialog
    objectName: "unsaved_text_documents_dialog"

    property var manager: null
    property real host_width: 0
    readonly property var documents: manager && manager.dirty_text_document_close_entries !== undefined
                                     ? manager.dirty_text_document_close_entries : []

    title: "Save changes before closing?"
    save_text: "Save All"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(40 * reference_size, Math.max(0, (parent ? parent.width : host_width) - 2 * padding))
    height: parent ? Math.min(implicitHeight, Math.max(0, parent.height - 2 * padding)) : implicitHeight

    body_content: ScrollView {
        id: scroll
        objectName: "unsaved_text_documents_scroll"

        clip: true
        contentWidth: availableWidth
        implicitHeight: dialog.parent ? Math.min(entry_list.implicitHeight, 0.55 * dialog.parent.height)
                                      : entry_list.implicitHeight
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Binding {
            target: scroll.contentItem
            property: "boundsBehavior"
            value: Flickable.StopAtBounds
        }

        Column {
            id: entry_list
            width: scroll.availableWidth
            spacing: dialog.padding

            Repeater {
                model: dialog.documents

                Column {
                    id: entry
                    required property var modelData
                    readonly property string location: modelData.path ? modelData.path
                                                       : (modelData.suggested_file_name || "")
                    readonly property string block_reason: modelData.save_block_reason || ""
                    readonly property string error_text: modelData.error_text || ""

                    width: entry_list.width
                    spacing: Math.round(0.3 * dialog.reference_size)

                    QVX_Label {
                        width: parent.width
                        text: entry.modelData.title || ""
                        textFormat: Text.PlainText
                        color: QVX_Globals.primary_text
                        wrapMode: Text.Wrap
                    }
                    QVX_PathLabel {
                        width: parent.width
                        text: entry.location
                        paths: [entry.location]
                        color: QVX_Globals.secondary_text
                        visible: entry.location !== "" && entry.location !== entry.modelData.title
                    }
                    QVX_PathLabel {
                        width: parent.width
                        text: entry.block_reason
                        paths: entry.modelData.path ? [entry.modelData.path] : []
                        color: QVX_Globals.disabled_text
                        visible: entry.modelData.can_direct_save === false && entry.block_reason !== ""
                    }
                    QVX_PathLabel {
                        width: parent.width
                        text: entry.error_text
                        paths: entry.modelData.error_paths || []
                        color: QVX_Globals.theme.accent_red_bold
                        visible: entry.error_text !== ""
                    }
                }
            }
        }
    }
}
