import QtQuick
import QVX_Framework 1.0

// One tab of a stack's strip: its button, the slide from where it was drawn, and the mouse area whose click
// presents the panel and whose drag hands the panel to the layout tree.
Item {
    id: tab_delegate

    required property int index
    required property var tab_object
    required property var state_object
    // Null for a moment while the stack is destroyed: the bindings below then give their empty values.
    required property Item stack
    readonly property var tab_item: tab_object
    readonly property bool presentable: !!tab_item && !!stack && stack.panel_presentable(tab_item)
    readonly property bool is_selected: !!stack && stack.presented_tab_index === index
    readonly property bool tab_closeable: !!stack && stack.panel_closeable(tab_item)
    readonly property string tab_title: stack ? stack.panel_title(tab_item, index) : ""
    readonly property string tab_tip: tab_item && tab_item.tab_tip !== undefined ? String(tab_item.tab_tip) : ""
    readonly property color tab_tint: tab_item && tab_item.tab_tint !== undefined ? tab_item.tab_tint : "transparent"
    readonly property url tab_icon_source: tab_item && tab_item.tab_icon_source !== undefined
                                           ? tab_item.tab_icon_source : ""
    readonly property var visual_state: state_object
    readonly property real width_progress: visual_state ? visual_state.width_progress : (presentable ? 1 : 0)
    property real movement_offset: 0

    function visual_x() {
        return x + movement_offset
    }

    function animate_position_from(old_x) {
        tab_position_animation.stop()
        movement_offset = old_x - x
        if (Math.abs(movement_offset) <= 0.5) {
            movement_offset = 0
            return
        }
        tab_position_animation.from = movement_offset
        tab_position_animation.to = 0
        tab_position_animation.restart()
    }

    function reset_position_animation() {
        tab_position_animation.stop()
        movement_offset = 0
    }

    function start_title_blink(loops, interval) {
        return tab_button.start_title_blink(loops, interval)
    }

    visible: !!tab_item && (presentable || width > 0.5)
    width: tab_button.implicitWidth * width_progress
    height: visible ? tab_button.implicitHeight : 0
    z: Math.abs(movement_offset)
    clip: true
    transform: Translate { x: tab_delegate.movement_offset }

    NumberAnimation {
        id: tab_position_animation
        objectName: "tab_position_animation"
        target: tab_delegate
        property: "movement_offset"
        duration: stack ? stack.tab_motion_duration : 0
        easing.type: Easing.InOutQuad
    }

    QVX_ML_TabButton {
        id: tab_button
        objectName: "tab_button"
        z: 2
        selected: tab_delegate.is_selected
        closeable: tab_delegate.tab_closeable
        title: tab_delegate.tab_title
        tab_tint: tab_delegate.tab_tint
        tab_icon_source: tab_delegate.tab_icon_source
        tab_adornment_component: tab_delegate.tab_item && tab_delegate.tab_item.tab_adornment_component !== undefined
                                 ? tab_delegate.tab_item.tab_adornment_component : null
        tab_panel: tab_delegate.tab_item
        width: tab_delegate.width
        content_opacity: tab_delegate.visual_state ? tab_delegate.visual_state.content_opacity : 1
        onClose_requested: anchor_item => stack.request_tab_close(tab_delegate.index, anchor_item)
        onContext_menu_requested: position => stack.made_tab_context_menu().open_for_tab(tab_delegate.tab_item,
                                                                                         tab_button, position)
    }

    MouseArea {
        id: tab_drag_mouse_area
        objectName: "tab_drag_mouse_area"

        property var drag_root: null
        property bool drag_active: false
        property point press_position: Qt.point(0, 0)
        readonly property int drag_threshold: 6
        readonly property bool hovered: containsMouse
        readonly property bool can_drag_tab: !!tab_delegate.tab_item && tab_delegate.tab_item.unmovable === undefined
                                             && !!stack && !!stack.layout_root
                                             && typeof stack.layout_root.begin_panel_drag === "function"
                                             && typeof stack.layout_root.update_panel_drag === "function"
                                             && typeof stack.layout_root.commit_panel_drag === "function"
                                             && typeof stack.layout_root.cancel_panel_drag === "function"
        readonly property string tip: tab_delegate.tab_tip

        function drag_position_for(mouse) {
            return drag_root ? mapToItem(drag_root, mouse.x, mouse.y) : Qt.point(0, 0)
        }

        function drag_distance_exceeded(mouse) {
            return Math.max(Math.abs(mouse.x - press_position.x), Math.abs(mouse.y - press_position.y))
                   >= drag_threshold
        }

        function clear_drag_state() {
            drag_active = false
            drag_root = null
        }

        anchors.fill: parent
        z: 1
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        enabled: tab_delegate.visible
        preventStealing: pressed
        cursorShape: drag_active ? Qt.ClosedHandCursor : Qt.ArrowCursor

        onPressed: mouse => {
            press_position = Qt.point(mouse.x, mouse.y)
            drag_root = can_drag_tab ? stack.layout_root : null
            drag_active = false
            mouse.accepted = true
        }
        // A refused start is tried again on the next move.
        onPositionChanged: mouse => {
            if (!drag_root)
                return
            if (!drag_active) {
                if (drag_distance_exceeded(mouse))
                    drag_active = stack.begin_tab_drag(tab_delegate.index, drag_position_for(mouse)) === true
                return
            }
            drag_root.update_panel_drag(drag_position_for(mouse))
        }
        // A tab is activated on release of a click, not on press.
        onReleased: mouse => {
            const position = drag_position_for(mouse)
            const root = drag_root
            const was_dragging = drag_active
            clear_drag_state()
            if (was_dragging)
                root.commit_panel_drag(position)
            else
                stack.activate_tab(tab_delegate.index)
        }
        onCanceled: {
            const root = drag_root
            const was_dragging = drag_active
            clear_drag_state()
            if (was_dragging)
                root.cancel_panel_drag()
        }

        QVX_TipLoader {
            reference_item: tab_drag_mouse_area
            sourceComponent: QVX_Tip {
                parent: tab_drag_mouse_area
                reference_item: tab_drag_mouse_area
                paths: tab_delegate.tab_item && tab_delegate.tab_item.tab_tip_paths !== undefined
                       ? tab_delegate.tab_item.tab_tip_paths : []
                visible: !!stack && !(stack.layout_root && stack.layout_root.layout_drag_active === true)
                         && tab_drag_mouse_area.hovered && !tab_button.tab_adornment_hovered
                         && tab_drag_mouse_area.tip !== ""
            }
        }
    }
}
