import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QVX_Framework 1.0
import QVX_Logger 1.0
import "drop_reveal_style.js" as DropRevealStyle
import "tab_stack_panels.js" as StackPanels
import "tab_stack_children.js" as StackChildren
import "tab_stack_presentation.js" as StackPresentation
import "tab_stack_tab_animation.js" as TabAnimation

// The leaf of the panel layout: an ordered list of panels, at most one of them presented over the whole
// stack, with a tab strip along the top. It keeps the selected tab across changes, presents the nearest
// presentable panel when the selected one cannot be shown, remembers the focus inside every panel, starts
// tab drags through the tree and reports selection, activation and emptiness to it.
Item {
    id: control

    property var unmovable: true
    property bool is_layout_internal: true
    property QtObject layout_root: parent && parent.layout_root ? parent.layout_root : null
    // Not typed Window: a QQuickView, which hosts scenes in tests and demos, is no QML Window.
    property QtObject host_window: Window.window
    property bool horizontal: parent && parent.horizontal !== undefined ? parent.horizontal : true
    property string stack_id: objectName
    property string logical_visibility_property: "layout_visible"
    readonly property bool add_menu_available: !!layout_root
                                               && typeof layout_root.stack_add_menu_actions_provider === "function"
    property var slot_sizing: null
    readonly property var children_items: StackPanels.child_items_from_records(child_records)
    property var child_records: []
    property int selected_tab_index: 0
    property int presented_tab_index: -1
    property int tab_count: 0
    property int visible_tab_count: 0
    readonly property bool logical_visible: visible_tab_count > 0
    property bool syncing_host_children: false
    property bool adjusting_layout: false
    property bool relayout_requested: false
    property var owned_window_focus_item: null
    property real drop_preview_scale: 1
    property real drop_preview_scale_x: 1
    property real drop_preview_scale_y: 1
    property real drop_preview_translate_x: 0
    property real drop_preview_translate_y: 0
    property bool drop_preview_source_highlighted: false
    readonly property color drop_preview_source_highlight_color: DropRevealStyle.source_highlight_color()
    readonly property int tab_motion_duration: Math.round(100 * QVX_Globals.animation_speed_factor)
    readonly property int tab_title_fade_duration: tab_motion_duration
    property bool tab_animations_ready: false
    property var tab_visual_states: []
    property var tab_visual_state_index: new Map()
    property var pending_tab_title_blink: null
    property bool tab_position_animation_scheduled: false
    property bool tab_position_layout_trigger: false
    property var tab_position_snapshot: new Map()
    readonly property bool collapsed: visible_tab_count === 0
    readonly property real tab_strip_height: tab_strip.visible ? tab_strip.height : 0
    readonly property var selected_panel: selected_tab_index >= 0 && selected_tab_index < child_records.length
                                          ? child_records[selected_tab_index].item : null
    readonly property var presented_panel: presented_tab_index >= 0 && presented_tab_index < child_records.length
                                           ? child_records[presented_tab_index].item : null
    property alias stack_children: panel_host.data

    function log_debug(text) { return StackPanels.log_debug(text) }
    function record_index_for_item(item) { return StackPanels.record_index_for_item(item) }
    function panel_title(item, index) { return StackPanels.panel_title(item, index) }
    function logical_visibility_property_name(item) { return StackPanels.logical_visibility_property_name(item) }
    function panel_identifier(item) { return StackPanels.panel_identifier(item) }
    function panel_logical_visible(item) { return StackPanels.panel_logical_visible(item) }
    function panel_layout_available(item) { return StackPanels.panel_layout_available(item) }
    function panel_presentable(item) { return StackPanels.panel_presentable(item) }
    function panel_closeable(item) { return StackPanels.panel_closeable(item) }
    function set_panel_logical_visible(item, visible) { return StackPanels.set_panel_logical_visible(item, visible) }
    function logical_visibility_changed(item) { return StackPanels.logical_visibility_changed(item) }
    function layout_availability_changed(item) { return StackPanels.layout_availability_changed(item) }
    function add(item, to_front) { return StackChildren.add(item, to_front) }
    function remove(item, clear_parent) { return StackChildren.remove(item, clear_parent) }
    function reorder_items(ordered_items) { return StackChildren.reorder_items(ordered_items) }
    function sync_host_children() { return StackChildren.sync_host_children() }
    function relayout() { return StackPresentation.relayout() }
    function activate_tab(index) { return StackPresentation.activate_tab(index) }
    function activate_presented_panel_focus(reason) { return StackPresentation.activate_presented_panel_focus(reason) }
    function panel_focus_item(panel) { return StackPresentation.panel_focus_item(panel) }
    function remembered_panel_focus_item(panel) { return StackPresentation.remembered_panel_focus_item(panel) }
    function remember_panel_focus_item(panel, focus_item) {
        return StackPresentation.remember_panel_focus_item(panel, focus_item)
    }

    function request_tab_close(index, anchor_item) {
        if (index < 0 || index >= child_records.length)
            throw StackPanels.misuse("QVX_ML_TabStack: close requested for invalid tab index " + index + ".")
        const panel = child_records[index].item
        if (!StackPanels.panel_closeable(panel))
            return false
        panel.request_tab_close(anchor_item)
        return true
    }

    function begin_tab_drag(index, position) {
        if (index < 0 || index >= child_records.length || !StackPanels.panel_presentable(child_records[index].item))
            return false
        if (!layout_root || typeof layout_root.begin_panel_drag !== "function")
            return false
        return layout_root.begin_panel_drag(child_records[index].item, position)
    }

    // The visible part of the panel's tab: a tab scrolled partly out of the strip yields what is left.
    function tab_local_rect(item) {
        const index = StackPanels.record_index_for_item(item)
        if (index < 0)
            return null
        const tab = tab_repeater.itemAt(index)
        if (!tab || !tab.visible || tab.width <= 0 || tab.height <= 0)
            return null
        const tab_origin = tab.mapToItem(control, 0, 0)
        const viewport_origin = tab_viewport.mapToItem(control, 0, 0)
        const left = Math.max(tab_origin.x, viewport_origin.x)
        const right = Math.min(tab_origin.x + tab.width, viewport_origin.x + tab_viewport.width)
        if (!(right > left))
            return null
        return { x: left, y: tab_origin.y, width: right - left, height: tab.height }
    }

    function tab_animations_enabled() { return TabAnimation.tab_animations_enabled() }
    function tab_width_animation_running() { return TabAnimation.tab_width_animation_running() }
    function tab_visual_state_for(item) { return TabAnimation.tab_visual_state_for(item) }
    function ensure_tab_visual_state(item, animate_new_tab) {
        return TabAnimation.ensure_tab_visual_state(item, animate_new_tab)
    }
    function show_tab_appearance(item, reset_for_new_tab) {
        return TabAnimation.show_tab_appearance(item, reset_for_new_tab)
    }
    function hide_tab_appearance(item) { return TabAnimation.hide_tab_appearance(item) }
    function update_tab_appearance(item) { return TabAnimation.update_tab_appearance(item) }
    function tab_entrance_width_finished(state) { return TabAnimation.tab_entrance_width_finished(state) }
    function finish_tab_entrance(state) { return TabAnimation.finish_tab_entrance(state) }
    function finish_tab_exit(state) { return TabAnimation.finish_tab_exit(state) }
    function remove_tab_visual_state(item) { return TabAnimation.remove_tab_visual_state(item) }
    function schedule_tab_position_animation() { return TabAnimation.schedule_tab_position_animation() }
    function apply_tab_position_animation() { return TabAnimation.apply_tab_position_animation() }
    function request_tab_title_blink(panel, loops, interval) {
        return TabAnimation.request_tab_title_blink(panel, loops, interval)
    }
    function start_pending_tab_title_blink() { return TabAnimation.start_pending_tab_title_blink() }

    clip: true
    visible: logical_visible

    transform: [
        Scale {
            origin.x: control.width / 2
            origin.y: control.height / 2
            xScale: control.drop_preview_scale * control.drop_preview_scale_x
            yScale: control.drop_preview_scale * control.drop_preview_scale_y
        },
        Translate {
            x: control.drop_preview_translate_x
            y: control.drop_preview_translate_y
        }
    ]

    // Completion runs the first sync and relayout itself; until then the handlers below wait.
    onWidthChanged: {
        if (!tab_animations_ready)
            return
        StackPresentation.relayout()
        tab_strip.schedule_presented_tab_reveal()
    }
    onHeightChanged: {
        if (tab_animations_ready)
            StackPresentation.relayout()
    }
    onLogical_visibleChanged: StackPresentation.bubble_to_parent_adjustment()
    onSelected_tab_indexChanged: {
        if (!tab_animations_ready)
            return
        StackPresentation.relayout()
        StackPanels.tree_call("stack_selected_tab_changed", control)
        StackPanels.tree_call("save_layout_after_user_change")
    }
    onPresented_tab_indexChanged: {
        if (tab_animations_ready)
            tab_strip.schedule_presented_tab_reveal()
    }
    onPresented_panelChanged: {
        if (pending_tab_title_blink && pending_tab_title_blink.panel !== presented_panel)
            pending_tab_title_blink = null
    }
    onChild_recordsChanged: {
        if (pending_tab_title_blink && StackPanels.record_index_for_item(pending_tab_title_blink.panel) < 0)
            pending_tab_title_blink = null
    }
    onVisibleChanged: {
        if (!visible)
            pending_tab_title_blink = null
    }

    Component.onCompleted: {
        StackChildren.sync_host_children()
        StackPresentation.relayout()
        tab_animations_ready = true
    }

    ListModel {
        id: tab_headers
        dynamicRoles: true
    }

    Connections {
        target: control.host_window
        function onActiveFocusItemChanged() {
            // Focus still moves while the stack is torn down.
            if (!control)
                return
            StackPresentation.remember_active_panel_focus()
            const pending = control.pending_tab_title_blink
            const focused = control.host_window ? control.host_window.activeFocusItem : null
            if (pending && (!focused || !StackPresentation.panel_contains_item(pending.panel, focused)))
                control.pending_tab_title_blink = null
        }
    }

    // The tabs' menu, made the first time a tab asks for it: most stacks never show it.
    property QtObject _tab_context_menu: null

    function made_tab_context_menu() {
        if (!_tab_context_menu)
            _tab_context_menu = tab_context_menu_component.createObject(control)
        return _tab_context_menu
    }

    Component {
        id: tab_context_menu_component

        QVX_ML_TabContextMenu {}
    }

    // The add button's menu, made the first time the button opens it: the first frame never shows it.
    property QtObject _add_menu: null

    function made_add_menu() {
        if (!_add_menu)
            _add_menu = add_menu_component.createObject(tab_add_button)
        return _add_menu
    }

    Component {
        id: add_menu_component

        QVX_ML_TabContextMenu {
            objectName: "tab_add_menu"
            compact_action_padding: true
            margins: 4
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        }
    }

    Component {
        id: tab_visual_state_component
        QtObject {
            id: visual_state

            property var tab_item: null
            property real width_progress: 0
            property real content_opacity: 0
            property string phase: "hidden"
            property ParallelAnimation entrance_animation: ParallelAnimation {
                SequentialAnimation {
                    NumberAnimation {
                        target: visual_state
                        property: "width_progress"
                        to: 1
                        duration: control.tab_motion_duration
                        easing.type: Easing.InOutQuad
                    }
                    ScriptAction { script: TabAnimation.tab_entrance_width_finished(visual_state) }
                }
                NumberAnimation {
                    target: visual_state
                    property: "content_opacity"
                    to: 1
                    duration: control.tab_title_fade_duration
                    easing.type: Easing.InOutQuad
                }
                onFinished: TabAnimation.finish_tab_entrance(visual_state)
            }
            property ParallelAnimation exit_animation: ParallelAnimation {
                NumberAnimation {
                    target: visual_state
                    property: "width_progress"
                    to: 0
                    duration: control.tab_motion_duration
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    target: visual_state
                    property: "content_opacity"
                    to: 0
                    duration: control.tab_title_fade_duration
                    easing.type: Easing.InOutQuad
                }
                onFinished: TabAnimation.finish_tab_exit(visual_state)
            }
        }
    }

    Item {
        id: panel_host
        objectName: "panel_host"
        anchors.fill: parent
        onChildrenChanged: {
            if (control.tab_animations_ready)
                StackChildren.sync_host_children()
        }
    }

    Rectangle {
        id: source_drag_highlight
        objectName: "source_drag_highlight"
        z: 500
        anchors.fill: parent
        color: control.drop_preview_source_highlight_color
        opacity: control.drop_preview_source_highlighted && control.layout_root && control.layout_root.drop_overlay
                 ? control.layout_root.drop_overlay.reveal_progress : 0
        visible: opacity > 0
    }

    // The tab strip: one tab per panel, grown in and shrunk out as panels become presentable or not, slid
    // to new places, scrolled with edge buttons and faded edges when the tabs do not fit.
    Item {
        id: tab_strip
        objectName: "tab_strip"

        property bool is_layout_internal: true
        property real tab_scroll_offset: 0
        property real tab_scroll_target_offset: 0
        readonly property bool has_overflow: tab_row.implicitWidth + add_button_reservation > width + 0.5
        readonly property real max_tab_scroll_offset: has_overflow
                                                      ? Math.max(0, tab_row.implicitWidth - width
                                                                    + 2 * scroll_button_reservation
                                                                    + add_button_reservation)
                                                      : 0
        readonly property real scroll_button_tab_margin: 3
        readonly property real scroll_button_edge_margin: 1
        readonly property real scroll_button_size: Math.max(0, Math.min(height - 1,
                                                                        width / (control.add_menu_available ? 3 : 2)
                                                                        - scroll_button_tab_margin
                                                                        - scroll_button_edge_margin))
        readonly property real scroll_button_reservation: Math.min(width / 2, scroll_button_size
                                                                              + scroll_button_tab_margin
                                                                              + scroll_button_edge_margin)
        readonly property real add_button_reservation: control.add_menu_available ? scroll_button_reservation : 0
        readonly property color scroll_button_background_color: QVX_Globals.theme.surface_bright
        readonly property color scroll_button_frame_color: Qt.rgba(
            (QVX_Globals.tab_text_inactive.r + scroll_button_background_color.r) / 2,
            (QVX_Globals.tab_text_inactive.g + scroll_button_background_color.g) / 2,
            (QVX_Globals.tab_text_inactive.b + scroll_button_background_color.b) / 2,
            (QVX_Globals.tab_text_inactive.a + scroll_button_background_color.a) / 2)

        function set_tab_scroll_target(offset) {
            const target = Math.max(0, Math.min(max_tab_scroll_offset, offset))
            tab_scroll_target_offset = target
            tab_scroll_offset = target
        }

        // A whole viewport per click.
        function scroll_tabs(direction) {
            set_tab_scroll_target(tab_scroll_target_offset + direction * Math.max(scroll_button_size, tab_viewport.width))
        }

        // The end of a running width animation schedules again.
        function schedule_presented_tab_reveal() {
            if (TabAnimation.tab_width_animation_running())
                return
            presented_tab_reveal_timer.restart()
        }

        function reveal_presented_tab() {
            if (TabAnimation.tab_width_animation_running())
                return
            tab_row.forceLayout()
            if (!has_overflow) {
                set_tab_scroll_target(0)
                TabAnimation.start_pending_tab_title_blink()
                return
            }
            const tab = tab_repeater.itemAt(control.presented_tab_index)
            if (!tab || !tab.visible)
                return
            const visible_width = Math.max(0, width - 2 * scroll_button_reservation - add_button_reservation)
            let target = tab_scroll_target_offset
            if (tab.x < target)
                target = tab.x
            // The right edge wins for a tab wider than the view.
            if (tab.x + tab.width > target + visible_width)
                target = tab.x + tab.width - visible_width
            set_tab_scroll_target(target)
            TabAnimation.start_pending_tab_title_blink()
        }

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: tab_row.implicitHeight
        visible: control.visible_tab_count > 0
        z: 1000
        clip: true

        Behavior on tab_scroll_offset {
            NumberAnimation {
                id: tab_scroll_animation
                objectName: "tab_scroll_animation"
                duration: control.tab_motion_duration
                easing.type: Easing.InOutQuad
                onStopped: TabAnimation.start_pending_tab_title_blink()
            }
        }

        // While tabs grow or shrink only the target follows a lower maximum; the animated offset is left alone.
        onMax_tab_scroll_offsetChanged: {
            if (TabAnimation.tab_width_animation_running()) {
                if (tab_scroll_target_offset > max_tab_scroll_offset)
                    tab_scroll_target_offset = max_tab_scroll_offset
            } else if (tab_scroll_target_offset > max_tab_scroll_offset) {
                set_tab_scroll_target(max_tab_scroll_offset)
            }
            schedule_presented_tab_reveal()
        }

        Timer {
            id: presented_tab_reveal_timer
            objectName: "presented_tab_reveal_timer"
            interval: 0
            repeat: false
            // A stack destroyed with the reveal pending still fires it once, with its functions already gone.
            onTriggered: {
                if (typeof tab_strip.reveal_presented_tab === "function")
                    tab_strip.reveal_presented_tab()
            }
        }

        Item {
            id: tab_viewport
            objectName: "tab_scroll_viewport"

            readonly property real left_button_reservation: Math.min(tab_strip.scroll_button_reservation,
                                                                     Math.max(0, tab_strip.tab_scroll_offset))
            readonly property real right_button_reservation: Math.min(tab_strip.scroll_button_reservation,
                                                                      Math.max(0, tab_strip.max_tab_scroll_offset
                                                                                  - tab_strip.tab_scroll_offset))
            readonly property bool edge_fade_active: left_button_reservation > 0.01 || right_button_reservation > 0.01
            readonly property real left_edge_alpha: tab_strip.scroll_button_reservation > 0
                                                    ? 1 - left_button_reservation / tab_strip.scroll_button_reservation : 1
            readonly property real right_edge_alpha: tab_strip.scroll_button_reservation > 0
                                                     ? 1 - right_button_reservation / tab_strip.scroll_button_reservation : 1

            x: left_button_reservation
            width: Math.max(0, tab_strip.width - left_button_reservation - right_button_reservation
                               - tab_strip.add_button_reservation)
            height: tab_strip.height
            clip: true
            // The software renderer draws no shader effect.
            layer.enabled: edge_fade_active && GraphicsInfo.api !== GraphicsInfo.Software
            layer.smooth: false
            layer.effect: ShaderEffect {
                objectName: "tab_edge_fade_effect"
                property var mask_source: tab_edge_fade_mask
                fragmentShader: "qrc:/qvx_framework/shaders/tab_edge_fade.frag.qsb"
            }

            Row {
                id: tab_row
                objectName: "tab_row"
                x: -tab_strip.tab_scroll_offset
                spacing: 0

                onPositioningComplete: {
                    if (control.tab_position_animation_scheduled)
                        TabAnimation.apply_tab_position_animation()
                }

                Repeater {
                    id: tab_repeater
                    objectName: "qvx_ml_tab_headers"
                    model: tab_headers
                    delegate: tab_delegate_component
                }

                Item {
                    width: 0
                    height: 0
                    visible: control.tab_position_layout_trigger
                }
            }
        }

        Rectangle {
            id: tab_edge_fade_mask
            objectName: "tab_edge_fade_mask"

            readonly property real fade_fraction: width > 0 ? Math.min(0.49, tab_strip.scroll_button_size / width) : 0.49

            visible: false
            layer.enabled: tab_viewport.edge_fade_active && GraphicsInfo.api !== GraphicsInfo.Software
            x: tab_viewport.x
            width: tab_viewport.width
            height: tab_viewport.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, tab_viewport.left_edge_alpha) }
                GradientStop { position: tab_edge_fade_mask.fade_fraction; color: "white" }
                GradientStop { position: 1 - tab_edge_fade_mask.fade_fraction; color: "white" }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, tab_viewport.right_edge_alpha) }
            }
        }

        QVX_Button {
            id: tab_scroll_left_button
            objectName: "tab_scroll_left_button"

            readonly property bool available: tab_strip.has_overflow
                                              && tab_strip.tab_scroll_offset > tab_strip.scroll_button_reservation - 0.5

            z: 4
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.leftMargin: tab_strip.scroll_button_edge_margin
            anchors.topMargin: tab_strip.scroll_button_edge_margin
            width: tab_strip.scroll_button_size
            height: width
            radius: width / 2
            padding: 0
            font_name: QVX_Globals.font_fa7_solid_name
            text: "\uf104"
            tip: "Show previous tabs"
            color_up: tab_strip.scroll_button_background_color
            border_width: 1.2
            border_color: tab_strip.scroll_button_frame_color
            opacity: available ? 1 : 0
            visible: opacity > 0.001
            enabled: available && opacity >= 0.999
            onClicked: tab_strip.scroll_tabs(-1)

            Behavior on opacity {
                NumberAnimation {
                    objectName: "tab_scroll_left_reveal_animation"
                    duration: TabAnimation.tab_animations_enabled() ? control.tab_motion_duration : 0
                    easing.type: Easing.InOutQuad
                }
            }
        }

        QVX_Button {
            id: tab_scroll_right_button
            objectName: "tab_scroll_right_button"

            readonly property bool available: tab_strip.has_overflow
                                              && tab_strip.max_tab_scroll_offset - tab_strip.tab_scroll_offset
                                                 > tab_strip.scroll_button_reservation - 0.5

            z: 4
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: tab_strip.scroll_button_edge_margin
            anchors.topMargin: tab_strip.scroll_button_edge_margin
            width: tab_strip.scroll_button_size
            height: width
            radius: width / 2
            padding: 0
            font_name: QVX_Globals.font_fa7_solid_name
            text: "\uf105"
            tip: "Show next tabs"
            color_up: tab_strip.scroll_button_background_color
            border_width: 1.2
            border_color: tab_strip.scroll_button_frame_color
            opacity: available ? 1 : 0
            visible: opacity > 0.001
            enabled: available && opacity >= 0.999
            onClicked: tab_strip.scroll_tabs(1)

            Behavior on opacity {
                NumberAnimation {
                    objectName: "tab_scroll_right_reveal_animation"
                    duration: TabAnimation.tab_animations_enabled() ? control.tab_motion_duration : 0
                    easing.type: Easing.InOutQuad
                }
            }
        }

        // Follows the last tab at 3 px but stays inside the strip.
        QVX_Button {
            id: tab_add_button
            objectName: "tab_add_button"

            z: 4
            visible: control.add_menu_available
            anchors.top: parent.top
            anchors.topMargin: tab_strip.scroll_button_edge_margin
            x: Math.max(0, Math.min(tab_viewport.x + tab_row.implicitWidth - tab_strip.tab_scroll_offset,
                                    tab_strip.width - tab_viewport.right_button_reservation
                                    - tab_strip.add_button_reservation)
                           + tab_strip.scroll_button_tab_margin)
            width: tab_strip.scroll_button_size
            height: width
            radius: width / 2
            padding: 0
            text: "+"
            font_size: Math.round(QVX_Globals.reference_font_size_px * 0.85)
            color_up: tab_strip.scroll_button_background_color
            border_width: 1.2
            border_color: tab_strip.scroll_button_frame_color

            // A press on the button does not close the menu, so a second click closes it.
            onClicked: {
                if (control._add_menu && control._add_menu.visible) {
                    control._add_menu.close()
                    return
                }
                if (control.add_menu_available)
                    control.made_add_menu().open_next_to_actions(
                                control.layout_root.stack_add_menu_actions_provider(control), tab_add_button)
            }
        }
    }


    Component {
        id: tab_delegate_component

        QVX_ML_StackTab {
            stack: control
        }
    }

    // Deferred calls go through the stack's own functions, so that none runs once the stack is gone.
    function request_empty_stack_removal() { return StackChildren.request_empty_stack_removal() }
}
