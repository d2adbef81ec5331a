import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QVX_Framework 1.0
import QVX_Logger 1.0
import "drop_reveal_style.js" as DropRevealStyle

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
    readonly property var children_items: child_items_from_records(child_records)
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

    // Misuse is logged, then thrown with the same text.
    function misuse(text) {
        log_debug(text)
        return new Error(text)
    }

    function log_debug(text) {
        if (typeof Logger !== "undefined")
            Logger.debug_info(text)
    }

    function tree_call(name, argument) {
        if (layout_root && typeof layout_root[name] === "function")
            return layout_root[name](argument)
        return undefined
    }

    function child_items_from_records(records) {
        return records.map(record => record.item)
    }

    function record_index_for_item(item) {
        for (let i = 0; i < child_records.length; ++i) {
            if (child_records[i].item === item)
                return i
        }
        return -1
    }

    function record_for_item(item) {
        const index = record_index_for_item(item)
        return index >= 0 ? child_records[index] : null
    }

    function panel_identifier(item) {
        return item && item.objectName ? String(item.objectName) : "<anonymous>"
    }

    // Blank means empty after trimming; a title that is not blank is shown as it is, spaces included.
    function panel_title(item, index) {
        if (item && item.title !== undefined && item.title !== null) {
            const text = String(item.title)
            if (text.trim() !== "")
                return text
        }
        if (item && item.objectName)
            return String(item.objectName)
        return "Panel " + (index + 1)
    }

    function logical_visibility_property_name(item) {
        if (!item)
            return ""
        if (item[logical_visibility_property] !== undefined)
            return logical_visibility_property
        if (item.should_be_visible !== undefined)
            return "should_be_visible"
        return ""
    }

    function panel_logical_visible(item) {
        const name = logical_visibility_property_name(item)
        if (name !== "")
            return !!item[name]
        const record = record_for_item(item)
        return record ? record.logical_visible : true
    }

    function panel_layout_available(item) {
        return !item || item.layout_available === undefined ? true : !!item.layout_available
    }

    function panel_presentable(item) {
        return !!item && panel_logical_visible(item) && panel_layout_available(item)
    }

    function panel_closeable(item) {
        return !!item && item.tab_closeable === true && typeof item.request_tab_close === "function"
    }

    function set_panel_logical_visible(item, visible) {
        const name = logical_visibility_property_name(item)
        if (name !== "") {
            item[name] = !!visible
        } else {
            const index = record_index_for_item(item)
            if (index < 0)
                throw misuse("QVX_ML_TabStack: panel " + panel_identifier(item) + " is not managed by this stack.")
            if (child_records[index].logical_visible === !!visible)
                return
            const records = child_records.slice()
            records[index] = logical_visibility_record_with_value(records[index], !!visible)
            child_records = records
        }
        update_tab_appearance(item)
        relayout()
        // A panel with a property of its own has already saved through the property's change handler.
        if (name === "")
            tree_call("save_layout_after_user_change")
    }

    function logical_visibility_record_with_value(record, visible) {
        return Object.assign({}, record, { logical_visible: visible })
    }

    function connect_logical_visibility_record(item) {
        const stack = control
        const name = logical_visibility_property_name(item)
        const record = {
            item: item,
            logical_visibility_property_name: name,
            logical_visibility_handler: function() { stack.logical_visibility_changed(item) },
            layout_availability_handler: null,
            focus_item: null,
            logical_visible: name !== "" ? !!item[name] : true
        }
        if (name !== "") {
            const changed = item[name + "Changed"]
            if (changed && typeof changed.connect === "function")
                changed.connect(record.logical_visibility_handler)
        }
        if (item.layout_available !== undefined) {
            record.layout_availability_handler = function() { stack.layout_availability_changed(item) }
            const changed = item.layout_availableChanged
            if (changed && typeof changed.connect === "function")
                changed.connect(record.layout_availability_handler)
        }
        record.focus_item = declared_focus_descendant(item, item, true) || declared_focus_descendant(item, item, false)
                            || null
        return record
    }

    function disconnect_logical_visibility_record(record) {
        if (!record || !record.item)
            return
        const item = record.item
        const name = record.logical_visibility_property_name
        if (name !== "" && record.logical_visibility_handler) {
            const changed = item[name + "Changed"]
            if (changed && typeof changed.disconnect === "function")
                changed.disconnect(record.logical_visibility_handler)
        }
        if (item.layout_available !== undefined && record.layout_availability_handler) {
            const changed = item.layout_availableChanged
            if (changed && typeof changed.disconnect === "function")
                changed.disconnect(record.layout_availability_handler)
        }
    }

    function logical_visibility_changed(item) {
        if (record_index_for_item(item) < 0)
            return
        update_tab_appearance(item)
        relayout()
        tree_call("save_layout_after_user_change")
    }

    function layout_availability_changed(item) {
        if (record_index_for_item(item) < 0)
            return
        update_tab_appearance(item)
        relayout()
    }

    function add(item, to_front) {
        if (!item)
            throw misuse("QVX_ML_TabStack: cannot add a null panel.")
        if (record_index_for_item(item) >= 0) {
            relayout()
            return
        }
        syncing_host_children = true
        try {
            item.parent = panel_host
            add_managed_child(item, !!to_front)
        } finally {
            syncing_host_children = false
        }
        relayout()
    }

    // A new tab does not take the selection, except in an empty stack.
    function add_managed_child(item, to_front) {
        schedule_tab_position_animation()
        show_tab_appearance(item, true)
        const selected = selected_panel
        const record = connect_logical_visibility_record(item)
        const records = child_records.slice()
        if (to_front)
            records.unshift(record)
        else
            records.push(record)
        child_records = records
        tab_headers.insert(to_front ? 0 : tab_headers.count,
                           { tab_object: item, state_object: tab_visual_state_for(item) })
        const selected_index = selected ? record_index_for_item(selected) : -1
        selected_tab_index = selected_index >= 0 ? selected_index : 0
    }

    function remove(item, clear_parent) {
        const index = record_index_for_item(item)
        if (index < 0)
            throw misuse("QVX_ML_TabStack: attempted to remove an unmanaged panel " + panel_identifier(item) + ".")
        remove_managed_item_at(index, clear_parent)
    }

    function remove_managed_item_at(index, clear_parent) {
        const record = index >= 0 && index < child_records.length ? child_records[index] : null
        const item = record ? record.item : null
        const selected = selected_panel
        schedule_tab_position_animation()
        if (index >= 0 && index < tab_headers.count)
            tab_headers.remove(index)
        remove_tab_visual_state(item)
        disconnect_logical_visibility_record(record)
        const records = child_records.slice()
        if (record)
            records.splice(index, 1)
        child_records = records
        if (clear_parent !== false && item) {
            syncing_host_children = true
            try {
                item.parent = null
                item.visible = true
            } finally {
                syncing_host_children = false
            }
        }
        // The removed selected tab hands the selection to the tab that takes its place, or the new last one.
        if (records.length === 0) {
            selected_tab_index = 0
        } else {
            const selected_index = selected && selected !== item ? record_index_for_item(selected) : -1
            selected_tab_index = selected_index >= 0 ? selected_index : Math.min(index, records.length - 1)
        }
        relayout()
        if (records.length === 0 && layout_root && typeof layout_root.remove_empty_stack === "function"
                && !layout_root.layout_internal_mutation_active)
            Qt.callLater(request_empty_stack_removal)
    }

    // Runs a turn after the last panel left, outside the mutation that removed it.
    function request_empty_stack_removal() {
        tree_call("remove_empty_stack", control)
    }

    function sync_host_children() {
        if (syncing_host_children)
            return
        syncing_host_children = true
        try {
            const snapshot = []
            for (let i = 0; i < panel_host.children.length; ++i)
                snapshot.push(panel_host.children[i])
            for (let i = child_records.length - 1; i >= 0; --i) {
                if (snapshot.indexOf(child_records[i].item) < 0)
                    remove_managed_item_at(i, false)
            }
            for (const child of snapshot) {
                if (child.is_layout_internal !== undefined)
                    continue
                if (record_index_for_item(child) < 0)
                    add_managed_child(child, false)
            }
        } finally {
            syncing_host_children = false
        }
        relayout()
    }

    function reorder_items(ordered_items) {
        if (!ordered_items || ordered_items.length !== child_records.length)
            throw misuse("QVX_ML_TabStack: reorder_items length mismatch.")
        const selected = selected_panel
        const taken = []
        const collected = []
        for (let i = 0; i < ordered_items.length; ++i) {
            const index = record_index_for_item(ordered_items[i])
            if (index < 0 || taken.indexOf(index) >= 0)
                throw misuse("QVX_ML_TabStack: reorder_items received an unknown panel.")
            taken.push(index)
            collected.push(child_records[index])
        }
        schedule_tab_position_animation()
        child_records = collected
        // Moves only, so the delegates keep their tab visual states.
        for (let i = 0; i < ordered_items.length; ++i) {
            if (tab_headers.get(i).tab_object === ordered_items[i])
                continue
            for (let j = i + 1; j < tab_headers.count; ++j) {
                if (tab_headers.get(j).tab_object === ordered_items[i]) {
                    tab_headers.move(j, i, 1)
                    break
                }
            }
        }
        const selected_index = selected ? record_index_for_item(selected) : -1
        selected_tab_index = selected_index >= 0 ? selected_index : 0
        relayout()
    }

    // Showing or hiding a panel can change its logical visibility or availability, whose handlers ask for
    // another pass; a panel that never settles ends the loop with an error after 32 passes.
    function relayout() {
        if (adjusting_layout) {
            relayout_requested = true
            return
        }
        let passes = 0
        try {
            do {
                if (passes >= 32)
                    throw new Error("QVX_ML_TabStack: visibility-dependent layout did not converge for " + stack_id + ".")
                relayout_requested = false
                adjusting_layout = true
                try {
                    refresh_counts()
                    clamp_selected_tab_index()
                    presented_tab_index = compute_presented_tab_index()
                    sync_panel_presentation()
                } finally {
                    adjusting_layout = false
                }
                ++passes
            } while (relayout_requested)
        } finally {
            adjusting_layout = false
            relayout_requested = false
        }
    }

    function refresh_counts() {
        let presentable = 0
        for (const record of child_records) {
            if (panel_presentable(record.item))
                ++presentable
        }
        visible_tab_count = presentable
        tab_count = child_records.length
    }

    function clamp_selected_tab_index() {
        if (child_records.length === 0) {
            if (selected_tab_index !== 0)
                selected_tab_index = 0
            return
        }
        const clamped = Math.max(0, Math.min(child_records.length - 1, selected_tab_index))
        if (clamped !== selected_tab_index)
            selected_tab_index = clamped
    }

    // The selection stays: once the selected panel is presentable again it is presented again.
    function compute_presented_tab_index() {
        const count = child_records.length
        if (count === 0 || visible_tab_count === 0)
            return -1
        const selected = selected_tab_index
        if (selected >= 0 && selected < count && panel_presentable(child_records[selected].item))
            return selected
        for (let i = selected + 1; i < count; ++i) {
            if (panel_presentable(child_records[i].item))
                return i
        }
        for (let i = Math.min(selected - 1, count - 1); i >= 0; --i) {
            if (panel_presentable(child_records[i].item))
                return i
        }
        return -1
    }

    function sync_panel_presentation() {
        for (let i = 0; i < child_records.length; ++i) {
            const panel = child_records[i].item
            panel.x = 0
            panel.y = 0
            panel.width = control.width
            panel.height = control.height
            if (i !== presented_tab_index) {
                clear_panel_focus(panel)
                panel.visible = false
            } else {
                panel.visible = true
            }
        }
    }

    function bubble_to_parent_adjustment() {
        const split = parent
        if (!split)
            return
        if (typeof split.set_child_logical_visible === "function" && split.children_items
                && Array.prototype.indexOf.call(split.children_items, control) >= 0)
            split.set_child_logical_visible(control, logical_visible)
        else if (typeof split.adjust_children_size === "function")
            split.adjust_children_size()
    }

    function activate_tab(index) {
        if (index < 0 || index >= child_records.length || !panel_presentable(child_records[index].item))
            return false
        if (selected_tab_index !== index)
            selected_tab_index = index
        relayout()
        if (presented_tab_index !== index)
            return false
        tree_call("stack_tab_activated", control)
        return activate_presented_panel_focus(Qt.MouseFocusReason)
    }

    function activate_presented_panel_focus(reason) {
        const panel = presented_panel
        if (!panel || !panel.visible || !panel.enabled)
            return false
        panel_focus_item(panel).forceActiveFocus(reason)
        return true
    }

    function panel_contains_item(panel, item) {
        for (let current = item; current; current = current.parent) {
            if (current === panel)
                return true
        }
        return false
    }

    function focus_item_is_usable(panel, item) {
        return !!item && panel_contains_item(panel, item) && item.visible && item.enabled
    }

    // Depth first in child order; the deepest qualifying descendant of the first qualifying branch wins.
    function declared_focus_descendant(panel, item, require_explicit_focus) {
        if (!item)
            return null
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = declared_focus_descendant(panel, children[i], require_explicit_focus)
            if (found)
                return found
        }
        if (item !== panel && item.visible && item.enabled
                && (require_explicit_focus ? item.focus === true : item.activeFocusOnTab === true))
            return item
        return null
    }

    function panel_focus_item(panel) {
        const record = record_for_item(panel)
        if (record && record.focus_item !== panel && focus_item_is_usable(panel, record.focus_item))
            return record.focus_item
        return declared_focus_descendant(panel, panel, true) || declared_focus_descendant(panel, panel, false) || panel
    }

    function remembered_panel_focus_item(panel) {
        const record = record_for_item(panel)
        if (record && record.focus_item && record.focus_item !== panel && panel_contains_item(panel, record.focus_item))
            return record.focus_item
        return null
    }

    function remember_panel_focus_item(panel, focus_item) {
        const record = record_for_item(panel)
        if (!record || focus_item === panel || !focus_item_is_usable(panel, focus_item))
            return false
        record.focus_item = focus_item
        return true
    }

    function remember_active_panel_focus() {
        if (!host_window) {
            owned_window_focus_item = null
            return
        }
        const focused = host_window.activeFocusItem
        // While the window has no focus item the last focus inside the stack survives.
        if (!focused)
            return
        owned_window_focus_item = null
        for (const record of child_records) {
            if (panel_contains_item(record.item, focused)) {
                record.focus_item = focused
                owned_window_focus_item = focused
                tree_call("stack_tab_activated", control)
                return
            }
        }
    }

    // Focus leaves a hidden panel for the stack and returns to the remembered item on the next activation.
    function clear_panel_focus(panel) {
        if (!host_window)
            return
        const focused = host_window.activeFocusItem ? host_window.activeFocusItem : owned_window_focus_item
        if (!focused || !panel_contains_item(panel, focused))
            return
        const record = record_for_item(panel)
        if (record)
            record.focus_item = focused
        owned_window_focus_item = null
        control.forceActiveFocus(Qt.OtherFocusReason)
        control.focus = false
    }

    function request_tab_close(index, anchor_item) {
        if (index < 0 || index >= child_records.length)
            throw misuse("QVX_ML_TabStack: close requested for invalid tab index " + index + ".")
        const panel = child_records[index].item
        if (!panel_closeable(panel))
            return false
        panel.request_tab_close(anchor_item)
        return true
    }

    function begin_tab_drag(index, position) {
        if (index < 0 || index >= child_records.length || !panel_presentable(child_records[index].item))
            return false
        if (!layout_root || typeof layout_root.begin_panel_drag !== "function")
            return false
        return layout_root.begin_panel_drag(child_records[index].item, position)
    }

    // The visible part of the panel's tab: a tab scrolled partly out of the strip yields what is left.
    function tab_local_rect(item) {
        const index = record_index_for_item(item)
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

    function tab_animations_enabled() {
        return tab_animations_ready && !(layout_root && layout_root.restoring_layout_state === true)
               && (tab_motion_duration > 0 || tab_title_fade_duration > 0)
    }

    function tab_width_animation_running() {
        for (const state of tab_visual_states) {
            if (state.phase === "entering" || state.phase === "exiting")
                return true
        }
        return false
    }

    function tab_visual_state_for(item) {
        return item ? tab_visual_state_index.get(item) || null : null
    }

    function ensure_tab_visual_state(item, animate_new_tab) {
        if (!item)
            return null
        const existing = tab_visual_state_for(item)
        if (existing)
            return existing
        const presentable = panel_presentable(item)
        const animate = animate_new_tab === true && presentable && tab_animations_enabled()
        const starts_visible = presentable && !animate
        const state = tab_visual_state_component.createObject(control, {
            tab_item: item,
            width_progress: starts_visible ? 1 : 0,
            content_opacity: starts_visible ? 1 : 0,
            phase: starts_visible ? "visible" : "hidden"
        })
        if (!state) {
            log_debug("QVX_ML_TabStack: failed to create visual state for " + panel_identifier(item) + ".")
            return null
        }
        tab_visual_state_index.set(item, state)
        tab_visual_states = tab_visual_states.concat([state])
        return state
    }

    function update_tab_appearance(item) {
        if (panel_presentable(item))
            show_tab_appearance(item, false)
        else
            hide_tab_appearance(item)
    }

    // A tab caught while exiting grows back from its current width and opacity.
    function show_tab_appearance(item, reset_for_new_tab) {
        const state = ensure_tab_visual_state(item, reset_for_new_tab)
        if (!state || !panel_presentable(item))
            return
        if (!tab_animations_enabled()) {
            state.entrance_animation.stop()
            state.exit_animation.stop()
            state.width_progress = 1
            state.content_opacity = 1
            state.phase = "visible"
            return
        }
        if (!reset_for_new_tab && (state.phase === "entering" || state.phase === "revealing" || state.phase === "visible"))
            return
        const was_hidden = state.phase === "hidden"
        state.entrance_animation.stop()
        state.exit_animation.stop()
        if (reset_for_new_tab)
            state.width_progress = 0
        if (reset_for_new_tab || was_hidden)
            state.content_opacity = 0
        state.phase = "entering"
        state.entrance_animation.start()
    }

    function hide_tab_appearance(item) {
        const state = ensure_tab_visual_state(item, false)
        if (!state || state.phase === "hidden" || state.phase === "exiting")
            return
        state.entrance_animation.stop()
        state.exit_animation.stop()
        if (!tab_animations_enabled()) {
            state.width_progress = 0
            state.content_opacity = 0
            state.phase = "hidden"
            return
        }
        state.phase = "exiting"
        state.exit_animation.start()
    }

    function state_is_current(state) {
        return !!state && tab_visual_state_for(state.tab_item) === state
    }

    function tab_entrance_width_finished(state) {
        if (!state_is_current(state))
            return
        state.width_progress = 1
        state.phase = "revealing"
        tab_strip.schedule_presented_tab_reveal()
    }

    function finish_tab_entrance(state) {
        if (!state_is_current(state))
            return
        state.width_progress = 1
        state.content_opacity = 1
        state.phase = "visible"
        if (pending_tab_title_blink)
            tab_strip.schedule_presented_tab_reveal()
    }

    function finish_tab_exit(state) {
        if (!state_is_current(state))
            return
        state.width_progress = 0
        state.content_opacity = 0
        state.phase = "hidden"
        tab_strip.schedule_presented_tab_reveal()
    }

    function remove_tab_visual_state(item) {
        const state = tab_visual_state_for(item)
        if (!state || tab_visual_states.indexOf(state) < 0)
            return
        state.entrance_animation.stop()
        state.exit_animation.stop()
        tab_visual_states = tab_visual_states.filter(other => other !== state)
        tab_visual_state_index.delete(item)
        state.destroy()
        tab_strip.schedule_presented_tab_reveal()
    }

    // Snapshots the drawn tab positions before a change, so that tabs slide from where they are drawn.
    function schedule_tab_position_animation() {
        if (!tab_animations_enabled() || tab_position_animation_scheduled)
            return
        const snapshot = new Map()
        for (let i = 0; i < tab_headers.count; ++i) {
            const delegate = tab_repeater.itemAt(i)
            if (delegate && delegate.tab_item && delegate.visible)
                snapshot.set(delegate.tab_item, delegate.visual_x())
        }
        tab_position_snapshot = snapshot
        tab_position_animation_scheduled = true
        // Lays the row out again even when no tab moved, so its positioning-complete signal comes.
        tab_position_layout_trigger = !tab_position_layout_trigger
    }

    function apply_tab_position_animation() {
        const snapshot = tab_position_snapshot
        tab_position_snapshot = new Map()
        tab_position_animation_scheduled = false
        for (let i = 0; i < tab_count; ++i) {
            const delegate = tab_repeater.itemAt(i)
            if (!delegate || !delegate.tab_item || !delegate.visible)
                continue
            if (snapshot.has(delegate.tab_item))
                delegate.animate_position_from(snapshot.get(delegate.tab_item))
            else
                delegate.reset_position_animation()
        }
    }

    function is_blink_count(value) {
        return Number.isInteger(value) && value >= 1 && value <= 2147483647
    }

    function request_tab_title_blink(panel, loops, interval) {
        if (!panel || panel !== presented_panel || !panel_presentable(panel) || !visible
                || !is_blink_count(loops) || !is_blink_count(interval))
            return false
        pending_tab_title_blink = { panel: panel, loops: loops, interval: interval }
        tab_strip.schedule_presented_tab_reveal()
        return true
    }

    function start_pending_tab_title_blink() {
        const pending = pending_tab_title_blink
        if (!pending)
            return
        const index = record_index_for_item(pending.panel)
        if (index < 0 || pending.panel !== presented_panel || !panel_presentable(pending.panel)) {
            pending_tab_title_blink = null
            return
        }
        if (tab_width_animation_running() || tab_scroll_animation.running
                || Math.abs(tab_strip.tab_scroll_offset - tab_strip.tab_scroll_target_offset) > 0.5)
            return
        const delegate = tab_repeater.itemAt(index)
        if (delegate && delegate.tab_item === pending.panel && delegate.visible && delegate.width_progress >= 0.999
                && delegate.start_title_blink(pending.loops, pending.interval) === true)
            pending_tab_title_blink = null
    }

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
        relayout()
        tab_strip.schedule_presented_tab_reveal()
    }
    onHeightChanged: {
        if (tab_animations_ready)
            relayout()
    }
    onLogical_visibleChanged: bubble_to_parent_adjustment()
    onSelected_tab_indexChanged: {
        if (!tab_animations_ready)
            return
        relayout()
        tree_call("stack_selected_tab_changed", control)
        tree_call("save_layout_after_user_change")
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
        if (pending_tab_title_blink && record_index_for_item(pending_tab_title_blink.panel) < 0)
            pending_tab_title_blink = null
    }
    onVisibleChanged: {
        if (!visible)
            pending_tab_title_blink = null
    }

    Component.onCompleted: {
        sync_host_children()
        relayout()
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
            control.remember_active_panel_focus()
            const pending = control.pending_tab_title_blink
            const focused = control.host_window ? control.host_window.activeFocusItem : null
            if (pending && (!focused || !control.panel_contains_item(pending.panel, focused)))
                control.pending_tab_title_blink = null
        }
    }

    QVX_ML_TabContextMenu {
        id: tab_context_menu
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
                    ScriptAction { script: control.tab_entrance_width_finished(visual_state) }
                }
                NumberAnimation {
                    target: visual_state
                    property: "content_opacity"
                    to: 1
                    duration: control.tab_title_fade_duration
                    easing.type: Easing.InOutQuad
                }
                onFinished: control.finish_tab_entrance(visual_state)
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
                onFinished: control.finish_tab_exit(visual_state)
            }
        }
    }

    Item {
        id: panel_host
        objectName: "panel_host"
        anchors.fill: parent
        onChildrenChanged: {
            if (control.tab_animations_ready)
                control.sync_host_children()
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
            if (control.tab_width_animation_running())
                return
            presented_tab_reveal_timer.restart()
        }

        function reveal_presented_tab() {
            if (control.tab_width_animation_running())
                return
            tab_row.forceLayout()
            if (!has_overflow) {
                set_tab_scroll_target(0)
                control.start_pending_tab_title_blink()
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
            control.start_pending_tab_title_blink()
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
                onStopped: control.start_pending_tab_title_blink()
            }
        }

        // While tabs grow or shrink only the target follows a lower maximum; the animated offset is left alone.
        onMax_tab_scroll_offsetChanged: {
            if (control.tab_width_animation_running()) {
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
                        control.apply_tab_position_animation()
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
                    duration: control.tab_animations_enabled() ? control.tab_motion_duration : 0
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
                    duration: control.tab_animations_enabled() ? control.tab_motion_duration : 0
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
                if (add_menu.visible) {
                    add_menu.close()
                    return
                }
                if (control.add_menu_available)
                    add_menu.open_next_to_actions(control.layout_root.stack_add_menu_actions_provider(control),
                                                  tab_add_button)
            }

            QVX_ML_TabContextMenu {
                id: add_menu
                objectName: "tab_add_menu"
                compact_action_padding: true
                margins: 4
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            }
        }
    }

    Component {
        id: tab_delegate_component

        Item {
            id: tab_delegate

            required property int index
            required property var tab_object
            required property var state_object
            readonly property var tab_item: tab_object
            readonly property bool presentable: !!tab_item && control.panel_presentable(tab_item)
            readonly property bool is_selected: control.presented_tab_index === index
            readonly property bool tab_closeable: control.panel_closeable(tab_item)
            readonly property string tab_title: control.panel_title(tab_item, index)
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
                duration: control.tab_motion_duration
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
                onClose_requested: anchor_item => control.request_tab_close(tab_delegate.index, anchor_item)
                onContext_menu_requested: position => tab_context_menu.open_for_tab(tab_delegate.tab_item, tab_button,
                                                                                     position)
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
                                                     && !!control.layout_root
                                                     && typeof control.layout_root.begin_panel_drag === "function"
                                                     && typeof control.layout_root.update_panel_drag === "function"
                                                     && typeof control.layout_root.commit_panel_drag === "function"
                                                     && typeof control.layout_root.cancel_panel_drag === "function"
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
                    drag_root = can_drag_tab ? control.layout_root : null
                    drag_active = false
                    mouse.accepted = true
                }
                // A refused start is tried again on the next move.
                onPositionChanged: mouse => {
                    if (!drag_root)
                        return
                    if (!drag_active) {
                        if (drag_distance_exceeded(mouse))
                            drag_active = control.begin_tab_drag(tab_delegate.index, drag_position_for(mouse)) === true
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
                        control.activate_tab(tab_delegate.index)
                }
                onCanceled: {
                    const root = drag_root
                    const was_dragging = drag_active
                    clear_drag_state()
                    if (was_dragging)
                        root.cancel_panel_drag()
                }

                QVX_Tip {
                    reference_item: tab_drag_mouse_area
                    paths: tab_delegate.tab_item && tab_delegate.tab_item.tab_tip_paths !== undefined
                           ? tab_delegate.tab_item.tab_tip_paths : []
                    visible: !(control.layout_root && control.layout_root.layout_drag_active === true)
                             && tab_drag_mouse_area.hovered && !tab_button.tab_adornment_hovered
                             && tab_drag_mouse_area.tip !== ""
                }
            }
        }
    }
}
