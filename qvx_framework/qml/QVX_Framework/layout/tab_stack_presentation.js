// Which panel a tab stack presents, and focus: the relayout passes, the selected and presented tab, and the
// focus item remembered for each panel. Code behind QVX_ML_TabStack: it reads the stack's properties and
// calls its functions by name.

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
        if (StackPanels.panel_presentable(record.item))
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
    if (selected >= 0 && selected < count && StackPanels.panel_presentable(child_records[selected].item))
        return selected
    for (let i = selected + 1; i < count; ++i) {
        if (StackPanels.panel_presentable(child_records[i].item))
            return i
    }
    for (let i = Math.min(selected - 1, count - 1); i >= 0; --i) {
        if (StackPanels.panel_presentable(child_records[i].item))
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
    if (index < 0 || index >= child_records.length || !StackPanels.panel_presentable(child_records[index].item))
        return false
    if (selected_tab_index !== index)
        selected_tab_index = index
    relayout()
    if (presented_tab_index !== index)
        return false
    StackPanels.tree_call("stack_tab_activated", control)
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
    const record = StackPanels.record_for_item(panel)
    if (record && record.focus_item !== panel && focus_item_is_usable(panel, record.focus_item))
        return record.focus_item
    return declared_focus_descendant(panel, panel, true) || declared_focus_descendant(panel, panel, false) || panel
}

function remembered_panel_focus_item(panel) {
    const record = StackPanels.record_for_item(panel)
    if (record && record.focus_item && record.focus_item !== panel && panel_contains_item(panel, record.focus_item))
        return record.focus_item
    return null
}

function remember_panel_focus_item(panel, focus_item) {
    const record = StackPanels.record_for_item(panel)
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
            StackPanels.tree_call("stack_tab_activated", control)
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
    const record = StackPanels.record_for_item(panel)
    if (record)
        record.focus_item = focused
    owned_window_focus_item = null
    control.forceActiveFocus(Qt.OtherFocusReason)
    control.focus = false
}
