.pragma library

.import "layout_tree_persistence.js" as Persistence

// Start-up and reload of the layout tree from its stored state. `tree` is the layout tree, `state` its
// persistence_state.

function provider_has(tree, name) {
    const provider = tree.persistence_provider
    return !!provider && typeof provider[name] === "function"
}

function tree_state_exists(tree) {
    return provider_has(tree, "conf_exists") && !!tree.persistence_provider.conf_exists(tree.layout_tree_state_key)
}

function stored_state(tree) {
    return tree.persistence_provider.conf_get(tree.layout_tree_state_key, undefined)
}

function refuse_layout_state(tree, raw) {
    tree.log_warning("QVX_ML_LayoutTree: refusing layout_tree_state (version " + Persistence.refused_version_text(raw)
                     + ", expected " + tree.layout_tree_state_version
                     + "); stashing it and keeping the default tree.")
    if (provider_has(tree, "conf_set") && raw !== undefined)
        tree.persistence_provider.conf_set(tree.layout_tree_state_refused_key, raw)
}

function save_layout_state_if_persisted_state_changed(tree) {
    if (!provider_has(tree, "conf_get") || !tree_state_exists(tree))
        return
    tree.save_layout_state_if_changed(stored_state(tree))
}

function restore_initial_layout(tree, default_builder) {
    if (tree.initial_restore_done)
        return "already_done"
    if (typeof default_builder !== "function")
        throw new Error("QVX_ML_LayoutTree: restore_initial_layout requires a default builder.")
    if (!provider_has(tree, "conf_get") || !tree_state_exists(tree)) {
        tree.build_initial_default(default_builder, true)
        return "default"
    }
    const raw = stored_state(tree)
    const envelope = Persistence.accepted_envelope(raw, tree.layout_tree_state_version)
    if (envelope === null) {
        refuse_layout_state(tree, raw)
        tree.build_initial_default(default_builder, false)
        return "refused"
    }
    const changed = tree.apply_stored_state(envelope)
    tree.initial_restore_done = true
    if (changed)
        tree.save_layout_state_if_changed(envelope)
    return "restored"
}

function load_layout_state(tree) {
    if (!provider_has(tree, "conf_get") || !tree_state_exists(tree))
        return false
    const raw = stored_state(tree)
    const envelope = Persistence.accepted_envelope(raw, tree.layout_tree_state_version)
    if (envelope === null) {
        refuse_layout_state(tree, raw)
        return false
    }
    if (tree.apply_stored_state(envelope))
        tree.save_layout_state_if_changed(envelope)
    return true
}

function apply_stored_state(tree, state, envelope) {
    const available = tree.collect_available_panels()
    const sanitized = Persistence.sanitize_envelope(envelope, available)
    const queue_before = state.newcomer_queue.slice()
    let changed = sanitized.repaired
    tree.restoring_layout_state = true
    try {
        tree.with_layout_mutation(() => {
            tree.clear_tree_to_empty_root()
            tree.root_node.horizontal = sanitized.root.horizontal
            build_model_children(tree, tree.root_node, sanitized.root.children)
            enqueue_leftover_panels(tree, state, available, sanitized.used_panel_names)
            return true
        }, false)
        tree.remove_fulfilled_newcomers(sanitized.used_panel_names)
        if (tree.drain_newcomer_queue())
            changed = true
    } catch (error) {
        requeue_after_restore_failure(tree, state, queue_before, available)
        throw error
    } finally {
        tree.restoring_layout_state = false
    }
    return changed
}

function build_model_children(tree, node, children) {
    for (const entry of children) {
        if (entry.node.kind === "stack") {
            build_model_stack(tree, node, entry.node, entry.sizing)
            continue
        }
        const split = tree.create_generated_node(node, entry.node.horizontal)
        split.slot_sizing = tree.clone_sizing_record(entry.sizing)
        tree.add_layout_child(node, split, 1, false)
        build_model_children(tree, split, entry.node.children)
    }
}

function build_model_stack(tree, node, model, sizing) {
    const stack = tree.create_stack(model.id)
    stack.slot_sizing = tree.clone_sizing_record(sizing)
    stack.parent = node
    tree.add_layout_child(node, stack, 1, false)
    if (model.sid !== "")
        tree.tag_stack_sid(stack, model.sid)
    for (const entry of model.panels) {
        stack.add(entry.panel, false)
        stack.set_panel_logical_visible(entry.panel, entry.visible)
    }
    stack.selected_tab_index = model.selected
}

function unplaced_requests(tree, available, used_panel_names) {
    const requests = []
    for (const entry of available) {
        if (used_panel_names.indexOf(entry.name) >= 0 || tree.stack_for_panel(entry.panel) !== null
                || tree.newcomer_is_queued(entry.panel))
            continue
        requests.push({ panel: entry.panel, placement: null })
    }
    return requests
}

function enqueue_leftover_panels(tree, state, available, used_panel_names) {
    state.newcomer_queue = state.newcomer_queue.concat(unplaced_requests(tree, available, used_panel_names))
}

function requeue_after_restore_failure(tree, state, pending, available) {
    state.newcomer_queue = pending.slice()
    state.newcomer_queue = state.newcomer_queue.concat(unplaced_requests(tree, available, []))
}
