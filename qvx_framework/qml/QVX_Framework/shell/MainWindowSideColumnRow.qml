import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// The main window's content row: two side columns on each side of the middle slot, each side behind its spacer
// and separator, over an underlay as wide as the side's decoration. The window commits the widths; the row
// shows them and tells the window when a column turns on or off.
Item {
    id: side_column_row

    required property var host
    property real top_margin: 0
    property real bottom_margin: 0
    readonly property var columns: [sc1, sc2, sc3, sc4]
    readonly property Item middle_slot: middle_layout_slot
    readonly property Item row: row_layout
    // A side shows its spacer, separator and underlay while either of its columns does.
    readonly property bool left_side_visible: sc1.visible || sc2.visible
    readonly property bool right_side_visible: sc3.visible || sc4.visible

    component SideColumn: QVX_Column {
        required property var host

        manager: host.manager
        presentation_enabled: host.side_columns_enabled && host.side_panels_visible
        committedWidth: host._committed_column_width
        width_animation_enabled: host.side_column_width_animation_enabled
        Layout.fillHeight: true
        Layout.preferredWidth: effectiveWidth
        onIs_onChanged: host.schedule_side_column_layout_commit()
    }

    component SideSpacer: Rectangle {
        color: QVX_Globals.window_overlay
        Layout.fillHeight: true
        Layout.preferredWidth: QVX_Globals.side_column_spacing
    }

    // Behind each side: the fixed part of its decoration plus its columns' current, maybe animating, widths.
    Rectangle {
        id: left_side_column_underlay
        objectName: "left_side_column_underlay"
        z: -50
        anchors.left: row_layout.left
        anchors.top: row_layout.top
        anchors.bottom: row_layout.bottom
        color: QVX_Globals.window_overlay
        visible: side_column_row.left_side_visible
        width: side_column_row.host.get_l_decoration_width()
               - side_column_row.host.committed_left_column_count * side_column_row.host._committed_column_width
               + (sc1.visible ? sc1.effectiveWidth : 0) + (sc2.visible ? sc2.effectiveWidth : 0)
    }

    Rectangle {
        id: right_side_column_underlay
        objectName: "right_side_column_underlay"
        z: -50
        anchors.right: row_layout.right
        anchors.top: row_layout.top
        anchors.bottom: row_layout.bottom
        color: QVX_Globals.window_overlay
        visible: side_column_row.right_side_visible
        width: side_column_row.host.get_r_decoration_width()
               - side_column_row.host.committed_right_column_count * side_column_row.host._committed_column_width
               + (sc3.visible ? sc3.effectiveWidth : 0) + (sc4.visible ? sc4.effectiveWidth : 0)
    }

    RowLayout {
        id: row_layout
        objectName: "row_layout"

        spacing: 0
        anchors.fill: parent
        anchors.topMargin: side_column_row.top_margin
        anchors.bottomMargin: side_column_row.bottom_margin

        SideSpacer {
            objectName: "left_side_column_spacer"
            visible: side_column_row.left_side_visible
        }
        SideColumn {
            id: sc1
            objectName: "panel_column_1"
            host: side_column_row.host
        }
        SideColumn {
            id: sc2
            objectName: "panel_column_2"
            host: side_column_row.host
        }
        QVX_Separator {
            objectName: "left_side_column_separator"
            vertical: true
            visible: side_column_row.left_side_visible
        }

        Item {
            id: middle_layout_slot
            objectName: "middle_layout_slot"

            // Narrowed while a side-panel drag opens a strip beside it.
            readonly property var drop_preview: side_column_row.host.side_panel_reveal
                                                ? side_column_row.host.side_panel_reveal.preview_for(middle_layout_slot)
                                                : null

            Layout.fillWidth: true
            Layout.fillHeight: true
            transform: [
                Scale {
                    xScale: middle_layout_slot.drop_preview ? middle_layout_slot.drop_preview.scale : 1
                    yScale: xScale
                },
                Translate {
                    x: middle_layout_slot.drop_preview ? middle_layout_slot.drop_preview.offset_x : 0
                    y: middle_layout_slot.drop_preview ? middle_layout_slot.drop_preview.offset_y : 0
                }
            ]
        }

        QVX_Separator {
            objectName: "right_side_column_separator"
            vertical: true
            visible: side_column_row.right_side_visible
        }
        SideSpacer {
            objectName: "right_side_column_spacer"
            visible: side_column_row.right_side_visible
        }
        SideColumn {
            id: sc3
            objectName: "panel_column_3"
            host: side_column_row.host
        }
        SideColumn {
            id: sc4
            objectName: "panel_column_4"
            host: side_column_row.host
        }
    }
}
