import QtQuick
import QVX_Framework 1.0

// A middle panel showing one remote surface. The host binds a session to `surface_item`, decides whether a
// dead surface may be reloaded and what reloading means; the overlay shows exactly while the surface is dead.
QVX_Middle_Panel {
    id: root

    property string dead_detail_text: ""
    property bool can_reload: false
    property alias surface_item: surface

    signal reload_requested()

    title: "Remote Surface"

    QVX_Remote_surface_item {
        id: surface
        anchors.fill: parent
        focus: true
    }

    QVX_Remote_surface_overlay {
        anchors.fill: surface
        is_dead: surface.is_dead
        is_host_ended: surface.is_host_ended
        detail_text: root.dead_detail_text
        can_reload: root.can_reload
        onReload_requested: root.reload_requested()
    }
}
