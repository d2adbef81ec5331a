// Saving the layout tree and its first build: the state serialized, compared with what was saved and
// written through the persistence helpers; a stored state restored or the default layout built. Code behind
// QVX_ML_LayoutTree: it reads the tree's properties and calls its functions by name.

function save_layout_state() {
    save_layout_state_if_changed(undefined)
}

function save_layout_state_if_changed(accepted_state) {
    if (layout_mutation_depth > 0) {
        persistence_state.mutation_save_pending = true
        return
    }
    if (save_suppressed || restoring_layout_state || !initial_restore_done)
        return
    if (!persistence_provider || typeof persistence_provider.conf_set !== "function")
        return
    const state = serialize_layout_state()
    if (accepted_state !== undefined && layout_states_equal(accepted_state, state))
        return
    persistence_provider.conf_set(layout_tree_state_key, state)
}

function serialize_layout_state() {
    ensure_root_node()
    return { version: layout_tree_state_version, root: serialize_split(root_node) }
}

function serialize_split(node) {
    return {
        kind: "split",
        o: node.horizontal ? "h" : "v",
        children: node.children_items.map(child => ({
            sizing: serialize_sizing(TreeSizing.sizing_record_for_child(child)),
            node: is_tab_stack(child) ? serialize_stack(child) : serialize_split(child)
        }))
    }
}

function serialize_sizing(record) {
    const sizing = { policy: record.policy, weight: record.weight }
    if (record.preferred_size > 0)
        sizing.preferred_size = record.preferred_size
    if (record.actual > 0)
        sizing.actual = record.actual
    return sizing
}

function serialize_stack(stack) {
    const visibility = {}
    for (const panel of stack.children_items) {
        const visible = typeof stack.panel_logical_visible === "function" ? stack.panel_logical_visible(panel) : true
        Object.defineProperty(visibility, panel.objectName,
                              { value: visible, enumerable: true, writable: true, configurable: true })
    }
    const state = {
        kind: "stack",
        id: stack.stack_id,
        items: stack.children_items.map(panel => panel.objectName),
        selected: stack.selected_tab_index,
        visibility: visibility
    }
    const sid = sid_for_stack(stack)
    if (sid !== "")
        state.sid = sid
    return state
}

function layout_states_equal(left, right) {
    if (left === right)
        return true
    if (left === null || right === null || typeof left !== "object" || typeof right !== "object")
        return false
    if (Array.isArray(left) !== Array.isArray(right))
        return false
    if (Array.isArray(left))
        return left.length === right.length && left.every((value, i) => layout_states_equal(value, right[i]))
    const keys = Object.keys(left)
    if (keys.length !== Object.keys(right).length)
        return false
    return keys.every(key => Object.prototype.hasOwnProperty.call(right, key)
                      && layout_states_equal(left[key], right[key]))
}

function save_layout_state_if_persisted_state_changed() {
    Restore.save_layout_state_if_persisted_state_changed(tree)
}

function tree_state_exists() {
    return Restore.tree_state_exists(tree)
}

function accepted_envelope(raw) {
    return Persistence.accepted_envelope(raw, layout_tree_state_version)
}

function refuse_layout_state(raw) {
    Restore.refuse_layout_state(tree, raw)
}

function restore_initial_layout(default_builder) {
    return Restore.restore_initial_layout(tree, default_builder)
}

function load_layout_state() {
    return Restore.load_layout_state(tree)
}

function apply_stored_state(envelope) {
    return Restore.apply_stored_state(tree, persistence_state, envelope)
}

function build_initial_default(default_builder, save_default) {
    const previous = save_suppressed
    save_suppressed = true
    try {
        default_builder()
        initial_restore_done = true
        TreePlacementRequests.remove_fulfilled_newcomers()
        TreePlacementRequests.drain_newcomer_queue()
    } catch (error) {
        initial_restore_done = false
        throw error
    } finally {
        save_suppressed = previous
    }
    if (save_default)
        save_layout_state()
}
