import QtQuick
import QVX_Framework 1.0

// A horizontal split node of 600 x 300 holding two titled panels and an untitled item, shared 1 : 2 : 1.
Item {
    id: root
    implicitWidth: 600
    implicitHeight: 300

    property bool settled: false

    function report() {
        const children = node.children_items
        return {
            widths: children.map(child => child.width),
            xs: children.map(child => child.x),
            splitters: node.splitters.map(splitter => ({
                x: splitter.x,
                left_item_index: splitter.left_item_index,
                right_item_index: splitter.right_item_index,
                visible: splitter.visible
            })),
            tab_count: node.tab_count,
            titled_tab_count: node.titled_tab_count
        }
    }

    // The node has adopted its declared children, a third each, once every object here is complete.
    function share_one_two_one() {
        node.set_factor_values([1, 2, 1])
        node.adjust_children_size()
        settled = true
    }

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        Qt.callLater(share_one_two_one)
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.theme.window_background
    }

    QVX_ML_SplitLayout {
        id: node
        objectName: "split_demo"
        anchors.fill: parent

        QVX_Middle_Panel { objectName: "commits"; title: "Commits"; tab_closeable: true }
        QVX_Middle_Panel { objectName: "details"; title: "Details"; tab_tint: "#638ceb" }
        Rectangle { objectName: "untitled"; color: QVX_Globals.theme.surface_light }
    }
}
