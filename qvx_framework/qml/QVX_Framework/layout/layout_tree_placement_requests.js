// Panel registration and the placement of newcomers: the fallback place of a registered panel, the queue of
// newcomer requests and the automatic placement choice. Code behind QVX_ML_LayoutTree: it reads the tree's
// properties and calls its functions by name.

function register_panel(panel) {
    if (!panel)
        return false
    TreeOperations.ensure_panel_object_name(panel)
    const available = collect_available_panels()
    if (!available.some(entry => entry.panel === panel))
        check_available_panel_name(available, panel)
    if (persistence_state.panel_catalog.indexOf(panel) >= 0)
        return false
    persistence_state.panel_catalog = persistence_state.panel_catalog.concat([panel])
    return true
}

function unregister_panel(panel) {
    Newcomers.unregister_panel(tree, persistence_state, panel)
}

function prune_panel_catalog() {
    unregister_panel(null)
}

function check_available_panel_name(available, panel) {
    const name = panel.objectName
    if (typeof name !== "string" || name === "")
        throw new Error("QVX_ML_LayoutTree: every live panel requires a persistence objectName.")
    if (available.some(entry => entry.name === name && entry.panel !== panel))
        throw new Error("QVX_ML_LayoutTree: duplicate live panel objectName \"" + name + "\".")
    available.push({ name: name, panel: panel })
}

function collect_available_panels() {
    ensure_root_node()
    prune_panel_catalog()
    const available = []
    const stacks = []
    collect_stacks_and_nodes(root_node, stacks, [])
    for (const stack of stacks) {
        for (const panel of stack.children_items) {
            if (!available.some(entry => entry.panel === panel))
                check_available_panel_name(available, panel)
        }
    }
    for (const panel of persistence_state.panel_catalog) {
        if (!available.some(entry => entry.panel === panel))
            check_available_panel_name(available, panel)
    }
    return available
}

function largest_stack_by_area() {
    return Newcomers.largest_stack_by_area(tree)
}

function largest_visible_stack() {
    return Newcomers.largest_visible_stack(tree)
}

function largest_visible_boundary_stack(edge) {
    return Newcomers.largest_visible_boundary_stack(tree, edge)
}

function resolve_newcomer_placement_target(target) {
    return Newcomers.resolve_target(tree, target)
}

function stack_for_item(item) {
    return Newcomers.stack_for_item(tree, item)
}

function request_newcomer(panel, placement) {
    return Newcomers.request_newcomer(tree, persistence_state, panel, placement)
}

function newcomer_is_queued(panel) {
    return Newcomers.newcomer_is_queued(persistence_state, panel)
}

function automatic_placement_ready() {
    return Newcomers.automatic_placement_ready(tree)
}

function schedule_newcomer_drain() {
    Newcomers.schedule_newcomer_drain(tree, persistence_state)
}

function run_scheduled_newcomer_drain() {
    newcomer_drain_scheduled = false
    if (!destroying_layout && automatic_placement_ready())
        drain_newcomer_queue()
}

function request_automatic_newcomer(panel, placement) {
    return AutomaticPlacement.request_automatic_newcomer(tree, persistence_state, panel, placement)
}

function create_newcomer_watch(panel, request) {
    return newcomer_watch_component.createObject(tree, { panel: panel, request: request })
}

function cancel_newcomer(panel) {
    return AutomaticPlacement.cancel_newcomer(tree, persistence_state, panel)
}

function cancel_automatic_request(request, reason) {
    AutomaticPlacement.cancel_automatic_request(tree, persistence_state, request, reason)
}

function finish_automatic_request(request, status, target_stack, reason) {
    AutomaticPlacement.finish_automatic_request(tree, request, status, target_stack, reason)
}

function insert_automatic_newcomer(request) {
    return AutomaticPlacement.insert_automatic_newcomer(tree, persistence_state, request)
}

function placement_profile(panel) {
    return AutomaticPlacement.placement_profile(tree, panel)
}

function placement_snapshot(item, parent_x, parent_y, include_profiles) {
    return AutomaticPlacement.placement_snapshot(tree, item, parent_x, parent_y, include_profiles)
}

function commit_automatic_placement(request, proposal) {
    AutomaticPlacement.commit_automatic_placement(tree, request, proposal)
}

function drain_newcomer_queue() {
    return Newcomers.drain_newcomer_queue(tree, persistence_state)
}

function remove_fulfilled_newcomers(used_panel_names) {
    Newcomers.remove_fulfilled_newcomers(tree, persistence_state, used_panel_names)
}

function place_newcomer_fallback(panel) {
    const tagged = newcomer_fallback_sid !== "" ? stack_by_sid(newcomer_fallback_sid) : null
    if (tagged !== null)
        return TreeOperations.tab_panel_into_stack(panel, tagged, { mode: "append" })
    const largest = largest_stack_by_area()
    if (largest !== null)
        return TreeOperations.tab_panel_into_stack(panel, largest, { mode: "append" })
    return TreeOperations.insert_new_stack_with_panel(root_node, "back", panel)
}
