// Adding, removing and reordering the panels of a tab stack, and the stack's own removal once it is empty.
// Code behind QVX_ML_TabStack: it reads the stack's properties and calls its functions by name.

function add(item, to_front) {
    if (!item)
        throw StackPanels.misuse("QVX_ML_TabStack: cannot add a null panel.")
    if (StackPanels.record_index_for_item(item) >= 0) {
        StackPresentation.relayout()
        return
    }
    syncing_host_children = true
    try {
        item.parent = panel_host
        add_managed_child(item, !!to_front)
    } finally {
        syncing_host_children = false
    }
    StackPresentation.relayout()
}

// A new tab does not take the selection, except in an empty stack.
function add_managed_child(item, to_front) {
    TabAnimation.schedule_tab_position_animation()
    TabAnimation.show_tab_appearance(item, true)
    const selected = selected_panel
    const record = StackPanels.connect_logical_visibility_record(item)
    const records = child_records.slice()
    if (to_front)
        records.unshift(record)
    else
        records.push(record)
    child_records = records
    tab_headers.insert(to_front ? 0 : tab_headers.count,
                       { tab_object: item, state_object: tab_visual_state_for(item) })
    const selected_index = selected ? StackPanels.record_index_for_item(selected) : -1
    selected_tab_index = selected_index >= 0 ? selected_index : 0
}

function remove(item, clear_parent) {
    const index = StackPanels.record_index_for_item(item)
    if (index < 0)
        throw StackPanels.misuse("QVX_ML_TabStack: attempted to remove an unmanaged panel " + StackPanels.panel_identifier(item) + ".")
    remove_managed_item_at(index, clear_parent)
}

function remove_managed_item_at(index, clear_parent) {
    const record = index >= 0 && index < child_records.length ? child_records[index] : null
    const item = record ? record.item : null
    const selected = selected_panel
    TabAnimation.schedule_tab_position_animation()
    if (index >= 0 && index < tab_headers.count)
        tab_headers.remove(index)
    TabAnimation.remove_tab_visual_state(item)
    StackPanels.disconnect_logical_visibility_record(record)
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
        const selected_index = selected && selected !== item ? StackPanels.record_index_for_item(selected) : -1
        selected_tab_index = selected_index >= 0 ? selected_index : Math.min(index, records.length - 1)
    }
    StackPresentation.relayout()
    if (records.length === 0 && layout_root && typeof layout_root.remove_empty_stack === "function"
            && !layout_root.layout_internal_mutation_active)
        Qt.callLater(control.request_empty_stack_removal)
}

// Runs a turn after the last panel left, outside the mutation that removed it.
function request_empty_stack_removal() {
    StackPanels.tree_call("remove_empty_stack", control)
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
            if (StackPanels.record_index_for_item(child) < 0)
                add_managed_child(child, false)
        }
    } finally {
        syncing_host_children = false
    }
    StackPresentation.relayout()
}

function reorder_items(ordered_items) {
    if (!ordered_items || ordered_items.length !== child_records.length)
        throw StackPanels.misuse("QVX_ML_TabStack: reorder_items length mismatch.")
    const selected = selected_panel
    const taken = []
    const collected = []
    for (let i = 0; i < ordered_items.length; ++i) {
        const index = StackPanels.record_index_for_item(ordered_items[i])
        if (index < 0 || taken.indexOf(index) >= 0)
            throw StackPanels.misuse("QVX_ML_TabStack: reorder_items received an unknown panel.")
        taken.push(index)
        collected.push(child_records[index])
    }
    TabAnimation.schedule_tab_position_animation()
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
    const selected_index = selected ? StackPanels.record_index_for_item(selected) : -1
    selected_tab_index = selected_index >= 0 ? selected_index : 0
    StackPresentation.relayout()
}
