.pragma library

// Showing and removing panels of the layout tree, and reading which panels a stored layout lists per stack.

function reveal(layout, panel) {
    if (!layout || !panel || !layout.stack_for_panel(panel))
        return false
    if (panel.layout_visible !== undefined)
        panel.layout_visible = true
    if (panel.layout_available !== undefined)
        panel.layout_available = true
    layout.select_panel_in_stack(panel)
    return true
}

function remove(layout, panel) {
    if (!layout)
        return
    layout.with_layout_mutation(function() {
        const removed = layout.remove_panel_from_owner(panel)
        layout.unregister_panel(panel)
        return removed
    })
}

function accepted_persisted_envelope(layout) {
    if (!layout || !layout.persistence_provider || typeof layout.persistence_provider.conf_get !== "function")
        return null
    const raw = layout.persistence_provider.conf_get(layout.layout_tree_state_key, null)
    return layout.accepted_envelope(raw)
}

function stack_panel_names(envelope) {
    const names = []
    if (!envelope)
        return names
    collect_stack_panel_names(envelope.root, names, Object.create(null))
    return names
}

function collect_stack_panel_names(node, names, seen) {
    if (!node)
        return
    if (String(node.kind) === "stack") {
        if (!is_state_array(node.items))
            return
        for (const item of node.items) {
            const name = String(item)
            if (name !== "" && !seen[name]) {
                seen[name] = true
                names.push(name)
            }
        }
        return
    }
    if (!is_state_array(node.children))
        return
    for (const child of node.children) {
        if (child !== null && typeof child === "object")
            collect_stack_panel_names(child.node, names, seen)
    }
}

function is_state_array(value) {
    return Array.isArray(value)
}
