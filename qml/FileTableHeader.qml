import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import QVX_TextLayout 1.0

// The changed-file table's header: path, status and count columns, sorting on a click and resizable by
// their grips.
Rectangle {
    id: file_header
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null

    property real list_width: 0

    implicitHeight: viewer.row_height
    color: viewer.table_header_background

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 0

        HeaderCell {
            viewer: file_header.viewer
            id: file_path_header
            objectName: "git_log_file_path_header"
            text: "Path"
            sortable: true
            sort_key: "path"
            sort_active: viewer.file_sort_column === sort_key
            sort_ascending: viewer.file_sort_ascending
            Layout.preferredWidth: viewer.file_path_width(file_header.list_width)
            onSort_requested: function(column) { viewer.request_file_sort(column) }
        }
        HeaderResizeHandle {
            viewer: file_header.viewer
            objectName: "git_log_file_path_grip"
            resize_base_width: file_path_header.width
            onResizeRequested: function(width) {
                viewer.file_path_column_width = viewer.bounded_width(
                    width, 160, viewer.table_content_width(file_header.list_width, 4) - 224)
            }
        }
        HeaderCell {
            viewer: file_header.viewer
            id: file_status_header
            objectName: "git_log_file_status_header"
            text: "Status"
            sortable: true
            sort_key: "status"
            sort_active: viewer.file_sort_column === sort_key
            sort_ascending: viewer.file_sort_ascending
            Layout.preferredWidth: viewer.file_status_width(file_header.list_width)
            onSort_requested: function(column) { viewer.request_file_sort(column) }
        }
        HeaderResizeHandle {
            viewer: file_header.viewer
            objectName: "git_log_file_status_grip"
            resize_base_width: file_status_header.width
            onResizeRequested: function(width) {
                viewer.file_status_column_width = viewer.bounded_width(
                    width, 80, viewer.table_content_width(file_header.list_width, 4)
                    - viewer.file_path_width(file_header.list_width) - 144)
            }
        }
        HeaderCell {
            viewer: file_header.viewer
            id: file_added_header
            objectName: "git_log_file_added_header"
            text: "Added"
            sortable: true
            sort_key: "added"
            sort_active: viewer.file_sort_column === sort_key
            sort_ascending: viewer.file_sort_ascending
            Layout.preferredWidth: viewer.file_added_width(file_header.list_width)
            onSort_requested: function(column) { viewer.request_file_sort(column) }
        }
        HeaderResizeHandle {
            viewer: file_header.viewer
            objectName: "git_log_file_added_grip"
            resize_base_width: file_added_header.width
            onResizeRequested: function(width) {
                viewer.file_added_column_width = viewer.bounded_width(
                    width, 64, viewer.table_content_width(file_header.list_width, 4)
                    - viewer.file_path_width(file_header.list_width)
                    - viewer.file_status_width(file_header.list_width) - 80)
            }
        }
        HeaderCell {
            viewer: file_header.viewer
            objectName: "git_log_file_removed_header"
            text: "Removed"
            sortable: true
            sort_key: "removed"
            sort_active: viewer.file_sort_column === sort_key
            sort_ascending: viewer.file_sort_ascending
            Layout.fillWidth: true
            onSort_requested: function(column) { viewer.request_file_sort(column) }
        }
    }
}
