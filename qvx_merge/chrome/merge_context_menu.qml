pragma ComponentBehavior: Bound
import QtQuick

Rectangle {
    id: menu
    objectName: "qvx_merge_host_context_menu"

    property color menuColor: "#ffffff"
    property color menuBorderColor: "#8c959f"
    property color menuTextColor: "#24292f"
    property color menuHoverColor: "#0969da"
    property color menuHoverTextColor: "#ffffff"
    property color menuDisabledTextColor: "#6a737d"
    property color menuSeparatorColor: "#d0d7de"
    property font uiFont
    property bool mergeActionsEnabled: false
    property QtObject find_pane: null
    property var host_actions: []
    readonly property var merge_actions: [
        { index: 0, text: "use other", objectName: "qvx_merge_context_use_other_action" },
        { index: 1, text: "use both (this one first)", objectName: "qvx_merge_context_use_both_first_action" },
        { index: 2, text: "use both (this one last)", objectName: "qvx_merge_context_use_both_last_action" },
        { separator: true, objectName: "" },
        { index: 3, text: "use whole other file", objectName: "qvx_merge_context_use_whole_other_file_action" }
    ]

    signal mergeActionTriggered(int action)
    signal hostActionTriggered(int index)

    color: menuColor
    border.color: menuBorderColor
    visible: false
    z: 30
    width: 232
    height: column.implicitHeight + 2

    Column {
        id: column
        objectName: "qvx_merge_context_menu_column"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 1

        Repeater {
            model: {
                const entries = menu.merge_actions.slice()
                if (menu.find_pane)
                    entries.push({ find: true, text: "Find", objectName: "qvx_merge_context_find_action" })
                for (const entry of menu.host_actions)
                    entries.push(entry)
                return entries
            }

            delegate: Rectangle {
                id: row
                required property var modelData
                readonly property bool hostRow: modelData.host === true
                readonly property bool separatorRow: modelData.separator === true
                readonly property bool rowEnabled: !separatorRow
                    && (modelData.find === true || (hostRow ? modelData.enabled !== false : menu.mergeActionsEnabled))

                objectName: hostRow ? modelData.object_name : ""
                enabled: rowEnabled
                width: column.width
                height: separatorRow ? 1 : 26
                color: separatorRow ? menu.menuSeparatorColor
                                    : mouse.containsMouse && rowEnabled ? menu.menuHoverColor : menu.menuColor

                Text {
                    visible: !row.separatorRow
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.text !== undefined ? row.modelData.text : ""
                    font: menu.uiFont
                    color: !row.rowEnabled ? menu.menuDisabledTextColor
                                           : mouse.containsMouse ? menu.menuHoverTextColor : menu.menuTextColor
                }

                MouseArea {
                    id: mouse
                    objectName: row.hostRow ? "mouse" : row.modelData.objectName
                    anchors.fill: parent
                    enabled: row.rowEnabled
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton
                    onClicked: {
                        if (row.modelData.find === true) {
                            menu.visible = false
                            menu.find_pane.showFind()
                        } else if (row.hostRow) {
                            menu.hostActionTriggered(row.modelData.index)
                        } else {
                            menu.mergeActionTriggered(row.modelData.index)
                        }
                    }
                }
            }
        }
    }
}
