import QtQuick
import QtQuick.Window
import QVX_Chrome 1.0

// An 800-wide title bar with an activity marker, a title and one custom button; once the bar is in its
// window, its mark asks for stay-on-top, which the bar carries out itself.
Item {
    id: root

    readonly property var hosting_window: bar.Window.window
    readonly property bool hover_wanted: !isNaN(shell_demo.hover_x)
    readonly property Item close_button: find_item(bar, "close_button")
    property bool settled: bar.window_stays_on_top && (!hover_wanted || (close_button !== null && close_button.hovered))

    function find_item(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find_item(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function report() {
        const top_area = find_item(bar, "top_resize_area")
        return {
            implicit_height: bar.implicitHeight,
            buttons_width: find_item(bar, "titlebar_buttons").width,
            custom_width: find_item(bar, "custom_buttons_row").width,
            top_area: [top_area.x, top_area.y, top_area.width, top_area.height],
            window_stays_on_top: bar.window_stays_on_top
        }
    }

    implicitWidth: 800
    implicitHeight: bar.implicitHeight

    onHosting_windowChanged: {
        if (hosting_window)
            find_item(bar, "qvx_animated_mark").stay_on_top_change_requested(true)
    }

    QVX_ChromeTitleBar {
        id: bar
        width: root.width
        activity_marker_text: "●"
        title: "Sorvane Git Log"
        custom_buttons: [{tooltip: "Custom"}]
    }
}
