import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import "qrc:/qml/qvx_terminal_overview/qvx_session_selection.js" as FileSelection

// One changed file: its path, status and counts, selected by clicks and keys, with its context menu.
Rectangle {
    id: file_row
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null

    property real path_width: 420
    property real status_width: 128
    property real added_width: 84
    property var file_entry: ({})
    readonly property string selection_key: viewer.file_selection_key(file_entry)
    readonly property bool selected: FileSelection.is_selected(viewer.file_selection, selection_key)
    readonly property bool current: !!ListView.view && ListView.view.activeFocus
                                    && viewer.file_selection.endpoint_key === selection_key

    height: viewer.row_height
    // A row of a list can still be alive when its mouse area is gone, as a delegate being made or torn down is.
    color: selected ? viewer.row_selected_background
                    : !!file_mouse && file_mouse.containsMouse ? viewer.row_hover_background : "transparent"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: viewer.table_inter_column_spacing

        Text {
            objectName: "git_log_file_path_text"
            text: viewer.text_of(file_row.file_entry ? file_row.file_entry.path : "")
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: QVX_Globals.strong_text
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: QVX_Globals.reference_font_size_px
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: file_row.path_width
        }
        Text {
            objectName: "git_log_file_status_text"
            text: viewer.text_of(file_row.file_entry ? file_row.file_entry.status_label : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: QVX_Globals.primary_text
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: QVX_Globals.reference_font_size_px
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: file_row.status_width
        }
        Text {
            text: file_row.count_text(file_row.file_entry ? file_row.file_entry.lines_added : "")
            textFormat: Text.PlainText
            color: QVX_Globals.secondary_text
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: QVX_Globals.reference_font_size_px
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: file_row.added_width
        }
        Text {
            text: file_row.count_text(file_row.file_entry ? file_row.file_entry.lines_removed : "")
            textFormat: Text.PlainText
            color: QVX_Globals.secondary_text
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: QVX_Globals.reference_font_size_px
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
    }
    Rectangle {
        objectName: "git_log_file_focus_frame"
        anchors.fill: parent
        anchors.margins: viewer.physical_pixel
        z: 1
        color: "transparent"
        border.width: viewer.physical_pixel
        border.color: QVX_Globals.theme.accent_blue
        visible: file_row.current
    }
    MouseArea {
        id: file_mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        onClicked: function(mouse) { viewer.select_file(file_row.file_entry, mouse.modifiers) }
        onDoubleClicked: function(mouse) {
            mouse.accepted = true
            viewer.compare_file(file_row.file_entry, "base")
        }
    }

    function count_text(value) {
        const text = viewer.text_of(value)
        return text !== "" ? text : "-"
    }
}
