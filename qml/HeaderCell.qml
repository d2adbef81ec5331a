import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0

// One cell of a table header: its title, with the sort arrow of a sorted column.
Item {
    id: header_cell
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null

    property string text: ""
    property bool sortable: false
    property string sort_key: ""
    property bool sort_active: false
    property bool sort_ascending: false
    readonly property string sort_indicator_text: !sort_active ? "" : sort_ascending ? "\u25b2" : "\u25bc"
    signal sort_requested(string column)

    implicitHeight: viewer.row_height

    Text {
        anchors.fill: parent
        anchors.rightMargin: header_cell.sortable ? 20 : 4
        text: header_cell.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: viewer.table_header_text
        font.family: QVX_Globals.font_brano_medium_name
        font.pixelSize: QVX_Globals.reference_font_size_px
    }
    Text {
        objectName: header_cell.objectName !== "" ? header_cell.objectName + "_sort_indicator" : ""
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 20
        rightPadding: 6
        text: header_cell.sort_indicator_text
        visible: header_cell.sort_active
        font.bold: true
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        color: viewer.table_header_text
        font.family: QVX_Globals.font_brano_medium_name
        font.pixelSize: QVX_Globals.reference_font_size_px
    }
    MouseArea {
        objectName: header_cell.objectName !== "" ? header_cell.objectName + "_sort_mouse" : ""
        anchors.fill: parent
        hoverEnabled: header_cell.sortable
        cursorShape: header_cell.sortable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: function(mouse) {
            mouse.accepted = true
            if (header_cell.sortable)
                header_cell.sort_requested(header_cell.sort_key)
        }
    }
}
