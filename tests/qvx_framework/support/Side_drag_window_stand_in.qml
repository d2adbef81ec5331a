import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/shell/side_panel_drop.js" as SidePanelDrop

// The main window as the side-panel drag sees it: four real columns around a middle slot in one row, the
// drop reveal over them and the window's drag and ordering functions; scheduled commits are only counted.
Item {
    id: host

    property QtObject manager: null
    property bool side_columns_enabled: true
    property bool side_panels_visible: true
    property int visibility: Window.Windowed
    property color window_body_background: "#fafafa"
    property int scheduled_commits: 0
    property Item side_panel_drag_surface: host
    readonly property var _columns: [sc1, sc2, sc3, sc4]
    readonly property alias side_panel_reveal: reveal
    readonly property alias middle: middle_slot
    readonly property alias swap_item: swap
    readonly property alias row: row

    function begin_side_panel_drag(panel, position, press_position) {
        return reveal.begin_drag(panel, position, press_position)
    }
    function update_side_panel_drag(position) { reveal.update_drag(position) }
    function commit_side_panel_drag(position) { return reveal.commit_drag(position) }
    function cancel_side_panel_drag() { reveal.cancel_drag() }
    function side_panel_visible_children(column, skip_panel) {
        return SidePanelDrop.visible_children(column, skip_panel)
    }
    function side_panel_drop_changes(panel, column, index) {
        return SidePanelDrop.drop_changes(panel, column, index)
    }
    function side_panel_commit_drop_target(target) {
        return SidePanelDrop.commit_drop_target(target, swap).committed
    }
    function commit_scheduled_side_column_layout() { ++scheduled_commits }

    Item { id: swap; visible: false }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        QVX_Column { id: sc1; objectName: "panel_column_1"; committedWidth: 200; host_window: host; manager: host.manager; Layout.fillHeight: true }
        QVX_Column { id: sc2; objectName: "panel_column_2"; committedWidth: 200; host_window: host; manager: host.manager; Layout.fillHeight: true }
        Item {
            id: middle_slot
            objectName: "middle_layout_slot"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        QVX_Column { id: sc3; objectName: "panel_column_3"; committedWidth: 200; host_window: host; manager: host.manager; Layout.fillHeight: true }
        QVX_Column { id: sc4; objectName: "panel_column_4"; committedWidth: 200; host_window: host; manager: host.manager; Layout.fillHeight: true }
    }

    MainWindowSidePanelReveal {
        id: reveal
        anchors.fill: parent
        host: host
        columns: host._columns
        middle_item: middle_slot
        row_item: row
    }
}
