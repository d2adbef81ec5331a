import QtQuick
import QVX_Framework 1.0
import Sorvane_Test 1.0

// A remote surface panel over a scripted session with a stand-in for its last frame. Options: --ending
// host_ended (default), closed or live; --detail TEXT for the detail line; --reload 1 offers the button.
Item {
    id: root
    implicitWidth: 800
    implicitHeight: 600

    readonly property string ending: shell_demo.option("ending") === undefined ? "host_ended"
                                                                               : shell_demo.option("ending")
    property var overlay: null
    property bool settled: overlay !== null
    property Item op_target: panel.surface_item

    function first_item(item, predicate) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (predicate(child))
                return child
            const found = first_item(child, predicate)
            if (found)
                return found
        }
        return null
    }

    function glyph_visible(code) {
        const found = first_item(overlay, child => child.text === code && child.font !== undefined)
        return found !== null && found.visible
    }

    function report() {
        const message = first_item(overlay, child => child.objectName === "remote_surface_message")
        return {
            surface_state: panel.surface_item.surface_state,
            is_dead: panel.surface_item.is_dead,
            is_host_ended: panel.surface_item.is_host_ended,
            overlay_visible: overlay.visible,
            message: overlay.visible ? message.text : null,
            plate_width: overlay.plate_width,
            crash_glyph: glyph_visible("\uf714"),
            warning_glyph: glyph_visible("\uf071"),
            sent: session.sent.map(m => m.kind)
        }
    }

    Scripted_remote_surface_session { id: session }

    QVX_Remote_surface_panel {
        id: panel
        anchors.fill: parent
        dead_detail_text: shell_demo.option("detail") === undefined ? "" : shell_demo.option("detail")
        can_reload: shell_demo.option("reload") === "1"

        // What the producer drew last, kept on screen under the veil.
        Rectangle {
            parent: panel.surface_item
            anchors.fill: parent
            color: "#f4f1ea"

            Rectangle {
                width: parent.width
                height: 40
                color: "#2f5d8a"
                Text {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "plot_worker: spectrum"
                    color: "white"
                    font.pixelSize: 16
                }
            }

            Repeater {
                model: 24
                Rectangle {
                    x: 30 + index * ((root.width - 60) / 24)
                    width: (root.width - 60) / 24 - 4
                    height: 40 + 360 * Math.abs(Math.sin(index * 0.45))
                    y: root.height - 40 - height
                    color: Qt.hsla(0.55 + index / 80, 0.6, 0.5, 1)
                }
            }
        }
    }

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        panel.surface_item.bind_session(session)
        if (ending === "host_ended")
            session.end(0)
        else if (ending === "closed")
            session.end(1)
        const found = first_item(panel, child => child.plate_width !== undefined)
        found.message_object_name = "remote_surface_message"
        overlay = found
    }
}
