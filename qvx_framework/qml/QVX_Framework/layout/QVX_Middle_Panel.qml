import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// Base of every tab panel of the middle layout: how its tab looks, whether it closes, what its tab menu
// offers, whether the layout presents it and the extent it would like. Stacks and the tree read these by name.
Rectangle {
    id: control

    property string title: ""
    property string tab_tip: ""
    property var tab_tip_paths: []
    property color tab_tint: "transparent"
    property url tab_icon_source: ""
    property Component tab_adornment_component: null
    property bool tab_closeable: false
    property var tab_context_menu_actions_provider: null
    property bool layout_visible: true
    property bool layout_available: true
    property real layout_preferred_size: 0

    signal tab_close_requested()

    // Callers pass the close button as anchor; the owner decides what closing means.
    function request_tab_close() {
        tab_close_requested()
    }

    color: QVX_Globals.panel_soft_background
    Layout.minimumHeight: 100
    Layout.fillWidth: true
    Layout.fillHeight: true
}
