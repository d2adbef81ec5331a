import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import "qrc:/qml/qvx_terminal_overview/qvx_session_selection.js" as FileSelection

// The right pane of the viewer: the changed-file table of the selected commit under its header, with its
// status line and the files' context menu.
Item {
    id: file_pane
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null
    readonly property alias files_list: files_list_item

    clip: true
    SplitView.fillWidth: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        FileTableHeader {
            viewer: panel
            list_width: files_list_item.width
            Layout.fillWidth: true
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: files_list_item
                objectName: "git_log_files_list"
                anchors.fill: parent
                model: viewer.sorted_commit_files
                keyNavigationEnabled: false
                activeFocusOnTab: true
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar {}
                Keys.onPressed: function(event) { viewer.handle_file_selection_key(event) }

                delegate: FileRow {
                    viewer: panel
                    required property var modelData
                    file_entry: modelData
                    width: files_list_item.width
                    path_width: viewer.file_path_width(files_list_item.width)
                    status_width: viewer.file_status_width(files_list_item.width)
                    added_width: viewer.file_added_width(files_list_item.width)
                }
            }
            // Empty space clears the selection; a right press selects the file it hits unless
            // that file is already part of the selection, and the menu opens on release.
            MouseArea {
                objectName: "git_log_files_mouse"
                property var pressed_entry: null
                property point press_point: Qt.point(0, 0)
                anchors.fill: files_list_item
                z: 100
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                preventStealing: true
                onPressed: function(mouse) {
                    const record = viewer.file_entry_at_files_position(mouse.x, mouse.y)
                    if (!record) {
                        viewer.clear_file_selection()
                        files_list_item.forceActiveFocus(Qt.MouseFocusReason)
                        mouse.accepted = true
                        return
                    }
                    if (mouse.button !== Qt.RightButton) {
                        mouse.accepted = false
                        return
                    }
                    pressed_entry = record
                    press_point = Qt.point(mouse.x, mouse.y)
                    mouse.accepted = true
                    if (FileSelection.is_selected(viewer.file_selection, viewer.file_selection_key(record)))
                        files_list_item.forceActiveFocus(Qt.MouseFocusReason)
                    else
                        viewer.select_file(record, Qt.NoModifier)
                }
                onReleased: function(mouse) {
                    const record = pressed_entry
                    pressed_entry = null
                    if (mouse.button !== Qt.RightButton || !record)
                        return
                    mouse.accepted = true
                    viewer.open_file_context_menu(record, press_point.x, press_point.y)
                }
                onCanceled: pressed_entry = null
            }
        }
        Rectangle {
            objectName: "git_log_files_summary"
            color: viewer.multiple_files_selected ? viewer.selected_table_summary_background
                                                 : viewer.table_summary_background
            Layout.fillWidth: true
            Layout.preferredHeight: 24

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: viewer.physical_pixel
                color: QVX_Globals.separator_line
            }
            Text {
                objectName: "git_log_files_summary_text"
                anchors.fill: parent
                anchors.leftMargin: 2
                anchors.rightMargin: 8
                text: viewer.selected_revision_status_text()
                textFormat: Text.StyledText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: QVX_Globals.primary_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
            }
        }
    }
}
