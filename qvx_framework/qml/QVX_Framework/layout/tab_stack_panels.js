// The panels of a tab stack: their records, titles and identifiers, and their logical visibility and layout
// availability followed through connections of their own. Code behind QVX_ML_TabStack: it reads the stack's
// properties and calls its functions by name.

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
    TabAnimation.update_tab_appearance(item)
    StackPresentation.relayout()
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
    record.focus_item = StackPresentation.declared_focus_descendant(item, item, true)
                        || StackPresentation.declared_focus_descendant(item, item, false) || null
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
    TabAnimation.update_tab_appearance(item)
    StackPresentation.relayout()
    tree_call("save_layout_after_user_change")
}

function layout_availability_changed(item) {
    if (record_index_for_item(item) < 0)
        return
    TabAnimation.update_tab_appearance(item)
    StackPresentation.relayout()
}
