.pragma library

// Where a side panel dropped into a column goes, and putting it there. A column is a column's panel
// layout (its children are the panels, top to bottom); hidden panels keep their place among the others.

function ordered_children(column, skip_panel) {
    const result = []
    if (!column)
        return result
    const children = column.children
    for (let i = 0; i < children.length; ++i) {
        if (children[i] !== skip_panel)
            result.push(children[i])
    }
    return result
}

function visible_children(column, skip_panel) {
    return ordered_children(column, skip_panel).filter(function(child) { return child.visible === true })
}

function arrays_equal(left, right) {
    if (!left || !right || left.length !== right.length)
        return false
    for (let i = 0; i < left.length; ++i) {
        if (left[i] !== right[i])
            return false
    }
    return true
}

function clamped_index(index, count) {
    const value = Number(index)
    return Math.max(0, Math.min(isFinite(value) ? Math.trunc(value) : 0, count))
}

function visible_proposed_order(column, panel, index) {
    const order = visible_children(column, panel)
    order.splice(clamped_index(index, order.length), 0, panel)
    return order
}

// The index counts visible panels only: the panel goes just before the visible panel at that index, or
// after every child, hidden ones included, at the end.
function proposed_order(column, panel, index) {
    const order = ordered_children(column, panel)
    const shown = visible_children(column, panel)
    const position = clamped_index(index, shown.length)
    if (position < shown.length)
        order.splice(order.indexOf(shown[position]), 0, panel)
    else
        order.push(panel)
    return order
}

function drop_changes(panel, column, index) {
    if (!panel || !column)
        return false
    if (panel.parent !== column)
        return true
    return !arrays_equal(visible_proposed_order(column, panel, index), visible_children(column, null))
}

function error_text(error) {
    return String(error && error.message ? error.message : error)
}

// Rebuilds the column in the new order through the parking item. Whatever fails on the way, no panel stays
// parked: each ends in the column at its new place or, when that cannot be, under the parent it had, and the
// column's keep-showing flag and scroll offset are what they were.
// Returns {committed, error}: committed is true only when the new order was built without a fault.
function commit_drop_target(target, swap_item) {
    if (!target || !target.panel || !target.column)
        return { committed: false, error: "" }
    const panel = target.panel
    const column = target.column
    const source = panel.parent
    const homes = new Map()
    homes.set(panel, source)
    ordered_children(column, panel).forEach(function(child) { homes.set(child, child.parent) })
    const order = proposed_order(column, panel, target.index)
    const offset = column.get_scroll_offset()
    const keep_showing = column.keep_showing
    let error = ""
    column.keep_showing = true
    try {
        if (source !== column)
            panel.parent = swap_item
        while (column.children.length > 0)
            column.children[0].parent = swap_item
        order.forEach(function(child) { child.parent = column })
    } catch (failure) {
        error = error_text(failure)
        rehome_parked(order, column, homes, swap_item)
    }
    column.keep_showing = keep_showing
    column.settle_layout()
    column.set_scroll_offset(offset)
    if (error === "") {
        panel.start_blinking(2, 150)
        panel.bring_smoothly_to_view()
    }
    if (source && typeof source.save_state === "function")
        source.save_state()
    if (column !== source && typeof column.save_state === "function")
        column.save_state()
    return { committed: error === "", error: error }
}

function rehome_parked(order, column, homes, swap_item) {
    order.forEach(function(child) {
        if (child.parent === swap_item)
            try_parent(child, column)
    })
    order.forEach(function(child) {
        if (child.parent === swap_item)
            try_parent(child, homes.get(child))
    })
}

function try_parent(child, parent) {
    try {
        child.parent = parent
    } catch (failure) {
        return
    }
}
