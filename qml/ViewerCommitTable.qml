import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import "internal" as Internal

// The commit table: its header with the column grips, the commit rows with their expanded details, and the
// loading cog while a list loads.
Item {
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null
    readonly property alias commit_list: commit_list_item

    Layout.fillWidth: true
    Layout.fillHeight: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: viewer.row_height
            color: viewer.table_header_background

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 0

                HeaderCell {
                    viewer: panel
                    id: commit_message_header
                    text: "Message"
                    Layout.preferredWidth: viewer.commit_message_width(commit_list_item.width)
                }
                HeaderResizeHandle {
                    viewer: panel
                    objectName: "git_log_commit_message_grip"
                    resize_base_width: commit_message_header.width
                    onResizeRequested: function(width) {
                        viewer.commit_message_column_width = viewer.bounded_width(
                            width, 160, viewer.table_content_width(commit_list_item.width, 3) - 180)
                    }
                }
                HeaderCell {
                    viewer: panel
                    id: commit_author_header
                    text: "Author"
                    Layout.preferredWidth: viewer.commit_author_width(commit_list_item.width)
                }
                HeaderResizeHandle {
                    viewer: panel
                    objectName: "git_log_commit_author_grip"
                    resize_base_width: commit_author_header.width
                    onResizeRequested: function(width) {
                        viewer.commit_author_column_width = viewer.bounded_width(
                            width, 90, viewer.table_content_width(commit_list_item.width, 3)
                            - viewer.commit_message_width(commit_list_item.width) - 90)
                    }
                }
                HeaderCell {
                    viewer: panel
                    text: "Committed"
                    Layout.fillWidth: true
                }
            }
        }

        ListView {
            id: commit_list_item
            objectName: "git_log_commit_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            focus: false
            keyNavigationEnabled: false
            model: viewer.git_log_manager && viewer.git_log_manager.commits
                   ? viewer.git_log_manager.commits : []
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: commit_row
                required property var modelData
                readonly property bool expanded: viewer.text_of(modelData.oid) === viewer.selected_commit_oid
                readonly property bool selected: expanded
                readonly property bool merge_commit: viewer.text_of(modelData.parents).trim().split(/\s+/).length > 1

                width: commit_list_item.width
                // The row can still be alive when its children are gone, as a delegate being made or torn down is.
                height: row_content ? row_content.implicitHeight : 0
                color: "transparent"

                Column {
                    id: row_content
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    spacing: 0

                    Rectangle {
                        width: commit_row.width
                        height: viewer.row_height
                        color: viewer.commit_row_background(commit_row.merge_commit, commit_row.selected,
                                                           !!row_mouse && row_mouse.containsMouse)

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: viewer.table_inter_column_spacing

                            Text {
                                text: viewer.text_of(commit_row.modelData.subject)
                                textFormat: Text.PlainText
                                color: QVX_Globals.strong_text
                                font.family: QVX_Globals.font_brano_medium_name
                                font.pixelSize: QVX_Globals.reference_font_size_px
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                Layout.preferredWidth: viewer.commit_message_width(commit_list_item.width)
                            }
                            Text {
                                text: viewer.text_of(commit_row.modelData.author)
                                textFormat: Text.PlainText
                                color: QVX_Globals.primary_text
                                font.family: QVX_Globals.font_brano_name
                                font.pixelSize: QVX_Globals.reference_font_size_px
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                Layout.preferredWidth: viewer.commit_author_width(commit_list_item.width)
                            }
                            Text {
                                text: viewer.text_of(commit_row.modelData.date_display)
                                textFormat: Text.PlainText
                                color: QVX_Globals.secondary_text
                                font.family: QVX_Globals.font_brano_name
                                font.pixelSize: QVX_Globals.reference_font_size_px
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                Layout.fillWidth: true
                            }
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: viewer.physical_pixel
                            color: QVX_Globals.separator_line
                            visible: !commit_row.expanded
                        }
                        MouseArea {
                            id: row_mouse
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: function(mouse) {
                                if (mouse.button === Qt.RightButton)
                                    viewer.open_commit_context_menu(commit_row.modelData, row_mouse, mouse.x, mouse.y)
                                else
                                    viewer.select_commit(commit_row.modelData)
                            }
                        }
                    }
                    CommitExpandedDetails {
                        viewer: panel
                        objectName: "git_log_commit_details"
                        width: commit_row.width
                        commit: commit_row.modelData
                        expanded: commit_row.expanded
                    }
                }
                // The expanded row's frame.
                Rectangle {
                    objectName: "git_log_commit_frame"
                    anchors.fill: parent
                    z: 1
                    color: "transparent"
                    border.width: viewer.physical_pixel
                    border.color: QVX_Globals.separator_line
                    visible: commit_row.expanded
                }
            }
        }
    }

    RowLayout {
        anchors.centerIn: parent
        spacing: 8
        visible: {
            const manager = viewer.git_log_manager
            if (!manager)
                return false
            if (manager.commits_loading === true)
                return true
            const waiting = manager.commits_requested !== true || viewer.pending_branch !== ""
                            || (viewer.pending_commit_oid !== "" && viewer.loading_commit_oid === "")
            return waiting && (manager.scope_loading === true || manager.branches_loading === true)
        }

        Internal.QVX_LoadingCog {
            objectName: "git_log_loading_spinner"
            animation_running: visible
            Layout.alignment: Qt.AlignVCenter
        }
        QVX_Label {
            text: "Loading..."
            color: QVX_Globals.secondary_text
        }
    }
}
