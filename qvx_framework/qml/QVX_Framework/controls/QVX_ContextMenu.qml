import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The framework's context menu: a width fitted to its widest row, with optional icon and trailing columns,
// bold and separator rows and check glyphs. Owners call update_width() after changing the actions.
Menu {
    id: control

    property real widest_text_width: 0
    property bool has_action_icons: false
    property bool compact_action_padding: false
    property real trailing_column_width: 0
    readonly property real action_icon_size: 20
    readonly property int edge_text_margin: 26
    readonly property real row_text_margin: has_action_icons ? action_icon_size + (compact_action_padding ? 4 : 10)
                                                             : edge_text_margin - leftPadding
    readonly property real menu_content_width: widest_text_width + row_text_margin
                                               + (compact_action_padding ? 0 : edge_text_margin - rightPadding)
                                               + trailing_reservation
    readonly property real trailing_reservation: trailing_column_width > 0 ? trailing_column_width + 4 : 0

    function update_width() {
        let widest = 0
        let icons = false
        let trailing = 0
        for (let i = 0; i < count; ++i) {
            const action = actionAt(i)
            if (action && action.icon_component)
                icons = true
            if (action)
                trailing = Math.max(trailing, Number(action.trailing_width || 0))
            const metrics = action && action.emphasized === true ? measure_emphasized_text : measure_text
            metrics.text = action && action.text ? action.text : ""
            widest = Math.max(widest, metrics.advanceWidth)
        }
        widest_text_width = widest
        has_action_icons = icons
        trailing_column_width = trailing
    }

    padding: 4
    implicitWidth: menu_content_width + leftPadding + rightPadding

    background: Rectangle {
        radius: 3
        color: QVX_Globals.panel_primary_background
        border.width: QVX_Globals.logical_line_width
        border.color: QVX_Globals.separator_line
    }

    contentItem: ListView {
        model: control.contentModel
        currentIndex: control.currentIndex
        clip: true
        implicitWidth: control.menu_content_width
        implicitHeight: contentHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
    }

    TextMetrics {
        id: measure_text
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: QVX_Globals.reference_font_size_px
    }

    TextMetrics {
        id: measure_emphasized_text
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: QVX_Globals.reference_font_size_px
        font.bold: true
    }

    delegate: MenuItem {
        id: menu_item

        readonly property bool separator: !!action && action.separator === true
        readonly property bool emphasized: !!action && action.emphasized === true
        readonly property int text_margin: control.row_text_margin

        objectName: action && action.objectName ? action.objectName + "_item" : ""
        enabled: !separator && !!action && action.enabled
        implicitHeight: separator ? 9 : 24
        implicitWidth: control.menu_content_width
        width: ListView.view ? ListView.view.width : implicitWidth
        indicator: null
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: QVX_Globals.reference_font_size_px
        font.bold: emphasized

        Binding on leftPadding {
            when: control.compact_action_padding
            value: 0
        }
        Binding on rightPadding {
            when: control.compact_action_padding
            value: 0
        }

        background: Rectangle {
            radius: 2
            visible: !menu_item.separator
            color: menu_item.down ? QVX_Globals.theme.button_pressed
                                  : menu_item.highlighted ? QVX_Globals.theme.button_hover : "transparent"
        }

        contentItem: Item {
            implicitWidth: control.menu_content_width
            implicitHeight: menu_item.implicitHeight

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: QVX_Globals.logical_line_width
                color: QVX_Globals.separator_line_emphasis
                opacity: 0.75
                visible: menu_item.separator
            }

            Text {
                visible: !menu_item.separator && menu_item.checkable
                text: menu_item.checked ? "\uf14a" : "\uf0c8"
                font.family: QVX_Globals.font_fa7_regular_name
                font.pixelSize: QVX_Globals.reference_font_size_px - 1
                width: 10
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                color: menu_item.enabled ? QVX_Globals.strong_text : QVX_Globals.disabled_text
            }

            Loader {
                readonly property var icon_data: menu_item.action ? menu_item.action.icon_data : null
                width: control.action_icon_size
                height: control.action_icon_size
                anchors.left: parent.left
                anchors.leftMargin: control.compact_action_padding ? 0 : 4
                anchors.verticalCenter: parent.verticalCenter
                active: !menu_item.separator && !!menu_item.action && !!menu_item.action.icon_component
                sourceComponent: active ? menu_item.action.icon_component : null
                opacity: menu_item.enabled ? 1 : 0.55
            }

            Text {
                id: menu_text
                text: menu_item.text
                font: menu_item.font
                anchors.left: parent.left
                anchors.leftMargin: menu_item.text_margin
                anchors.right: parent.right
                anchors.rightMargin: control.trailing_reservation
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: menu_item.enabled ? QVX_Globals.strong_text : QVX_Globals.disabled_text
            }

            Loader {
                readonly property var trailing_data: menu_item.action ? menu_item.action.trailing_data : null
                readonly property bool interaction_hovered: menu_item.highlighted
                readonly property bool interaction_pressed: menu_item.down
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: control.trailing_column_width
                height: 22
                active: !menu_item.separator && !!menu_item.action && !!menu_item.action.trailing_component
                sourceComponent: active ? menu_item.action.trailing_component : null
                opacity: menu_item.enabled ? 1 : 0.55
            }
        }
    }
}
