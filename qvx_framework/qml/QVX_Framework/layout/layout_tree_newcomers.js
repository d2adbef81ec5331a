.pragma library

// Panels asking the layout tree for a place: descriptors, target resolution, the fallback stack choice, and the
// queue that holds requests until the tree is ready. `tree` is the layout tree, `state` its persistence_state.

const maximum_target_ancestry = 256

function is_plain_object(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

// A destroyed panel may still be referenced from a plain array; it has lost its properties.
function panel_exists(panel) {
    return !!panel && typeof panel.objectName === "string"
}

function placement_result(request, status, target_stack, reason) {
    const automatic = !!(request && request.automatic)
    const placement = request ? request.placement : null
    return {
        ok: status === "queued" || status === "placed",
        status: status,
        reason: reason || "",
        panel: request && panel_exists(request.panel) ? request.panel : null,
        target_kind: !automatic && placement && placement.target ? placement.target.kind : "",
        operation_kind: automatic ? "automatic" : (placement && placement.operation ? placement.operation.kind : ""),
        target_stack: target_stack || null,
        target_stack_id: target_stack ? String(target_stack.stack_id) : ""
    }
}

function text_or_empty(value) {
    return value === undefined || value === null ? "" : String(value)
}

function normalize_tab_insertion(insertion) {
    if (!is_plain_object(insertion))
        return { mode: "append", target_panel: null }
    let mode = insertion.mode !== undefined ? String(insertion.mode)
             : insertion.position !== undefined ? String(insertion.position) : "append"
    if (mode !== "before" && mode !== "after")
        mode = "append"
    return { mode: mode, target_panel: insertion.target_panel === undefined ? null : insertion.target_panel }
}

function normalize_placement(tree, placement) {
    if (!is_plain_object(placement) || !is_plain_object(placement.target) || !is_plain_object(placement.operation))
        throw new Error("QVX_ML_LayoutTree: newcomer placement requires target and operation descriptors.")
    const target = { kind: text_or_empty(placement.target.kind) }
    if (target.kind === "panel") {
        target.panel = placement.target.panel === undefined ? null : placement.target.panel
    } else if (target.kind === "item") {
        target.item = placement.target.item === undefined ? null : placement.target.item
    } else if (target.kind === "boundary_stack") {
        target.edge = text_or_empty(placement.target.edge)
        tree.assert_known_edge(target.edge, "newcomer boundary target")
    } else if (target.kind !== "largest_visible_stack") {
        throw new Error("QVX_ML_LayoutTree: unknown newcomer placement target \"" + target.kind + "\".")
    }
    const source = placement.operation
    const operation = {
        kind: text_or_empty(source.kind),
        select: source.select === undefined ? true : !!source.select,
        focus: source.focus === undefined ? false : !!source.focus
    }
    if (operation.focus)
        throw new Error("QVX_ML_LayoutTree: newcomer placement focus transfer is not supported.")
    if (operation.kind === "tab") {
        operation.insertion = normalize_tab_insertion(source.insertion)
    } else if (operation.kind === "split") {
        operation.edge = text_or_empty(source.edge)
        tree.assert_known_edge(operation.edge, "newcomer split operation")
    } else {
        throw new Error("QVX_ML_LayoutTree: unknown newcomer placement operation \"" + operation.kind + "\".")
    }
    const unresolved = placement.unresolved === undefined || placement.unresolved === null
                     ? "error" : String(placement.unresolved)
    if (unresolved !== "error" && unresolved !== "fallback" && unresolved !== "create_root")
        throw new Error("QVX_ML_LayoutTree: unknown newcomer unresolved policy \"" + unresolved + "\".")
    return { target: target, operation: operation, unresolved: unresolved }
}

function is_automatic_placement(placement) {
    return !!placement && typeof placement === "object" && !!placement.operation
            && typeof placement.operation === "object" && placement.operation.kind === "automatic"
}

function newcomer_is_queued(state, panel) {
    const open = request => request.panel === panel && !request.finished
    return state.newcomer_queue.some(open) || state.active_newcomer_requests.some(open)
}

function request_newcomer(tree, state, panel, placement) {
    tree.ensure_root_node()
    if (is_automatic_placement(placement))
        return tree.request_automatic_newcomer(panel, placement)
    const has_placement = placement !== undefined && placement !== null
    if (!panel)
        return placement_result(null, "rejected", null, "missing_panel")
    const request = { panel: panel, placement: has_placement ? normalize_placement(tree, placement) : null }
    const registered = tree.register_panel(panel)
    if (tree.stack_for_panel(panel) !== null) {
        tree.log_debug_info("QVX_ML_LayoutTree: newcomer request for a panel already in the tree ("
                            + panel.objectName + ") discarded.")
        return placement_result(request, "rejected", null, "already_managed")
    }
    if (!tree.initial_restore_done) {
        if (newcomer_is_queued(state, panel))
            return has_placement ? placement_result(request, "rejected", null, "already_queued")
                                 : placement_result(request, "queued", null, "")
        state.newcomer_queue = state.newcomer_queue.concat([request])
        return placement_result(request, "queued", null, "")
    }
    const result = insert_newcomer(tree, state, request)
    if (has_placement && result.status !== "placed" && registered)
        tree.unregister_panel(panel)
    return result
}

function placed_or(request, tree, placed, reason, fallback_stack) {
    const stack = panel_exists(request.panel) ? tree.stack_for_panel(request.panel) : null
    if (placed && stack !== null)
        return placement_result(request, "placed", stack, "")
    return placement_result(request, "failed", stack !== null ? stack : fallback_stack, reason)
}

function insert_newcomer(tree, state, request) {
    if (request.automatic)
        return tree.insert_automatic_newcomer(request)
    const panel = request.panel
    if (!panel_exists(panel))
        return placement_result(request, "rejected", null, "missing_panel")
    if (tree.stack_for_panel(panel) !== null) {
        tree.log_debug_info("QVX_ML_LayoutTree: queued newcomer already present in the tree (" + panel.objectName
                            + ") discarded.")
        return placement_result(request, "rejected", null, "already_managed")
    }
    tree.register_panel(panel)
    if (request.placement !== null)
        return place_newcomer(tree, request)
    const placed = tree.with_layout_mutation(() => tree.place_newcomer_fallback(panel))
    return placed_or(request, tree, placed, "mutation_failed", null)
}

function place_newcomer(tree, request) {
    const placement = request.placement
    const resolution = resolve_target(tree, placement.target)
    if (!resolution.ok)
        return place_unresolved_newcomer(tree, request, resolution.reason)
    const operation = placement.operation
    const placed = operation.kind === "tab"
                 ? tree.tab_panel_into_stack(request.panel, resolution.stack, operation.insertion, operation.select)
                 : tree.split_insert(resolution.stack, operation.edge, request.panel)
    return placed_or(request, tree, placed, "mutation_failed", resolution.stack)
}

function place_unresolved_newcomer(tree, request, reason) {
    const policy = request.placement.unresolved
    if (policy === "error")
        return placement_result(request, "unresolved", null, reason)
    const panel = request.panel
    const placed = tree.with_layout_mutation(() => policy === "fallback"
        ? tree.place_newcomer_fallback(panel)
        : tree.insert_new_stack_with_panel(tree.root_node, "back", panel))
    return placed_or(request, tree, placed, "unresolved_policy_failed", null)
}

function found(stack) {
    return stack !== null ? { ok: true, item: stack, stack: stack, reason: "" }
                          : { ok: false, item: null, stack: null, reason: "target_unresolved" }
}

function resolve_target(tree, target) {
    if (target.kind === "largest_visible_stack")
        return found(largest_visible_stack(tree))
    if (target.kind === "panel")
        return found(target.panel ? tree.stack_for_panel(target.panel) : null)
    if (target.kind === "item")
        return resolve_stack_for_item(tree, target.item)
    return found(largest_visible_boundary_stack(tree, target.edge))
}

function usable_visual_item(item) {
    return !!item && typeof item === "object" && item.parent !== undefined && item.children !== undefined
            && typeof item.mapToItem === "function" && typeof item.mapFromItem === "function"
}

function unresolved_item(reason) {
    return { ok: false, item: null, stack: null, reason: reason }
}

function resolve_stack_for_item(tree, item) {
    const seen = []
    let current = item
    for (let examined = 0; ; ++examined) {
        if (examined >= maximum_target_ancestry)
            return unresolved_item("target_ancestry_too_deep")
        if (!usable_visual_item(current))
            return unresolved_item("invalid_target_item")
        if (seen.indexOf(current) >= 0)
            return unresolved_item("target_ancestry_cycle")
        seen.push(current)
        if (tree.is_tab_stack(current) && tree.parent_node_for_child(current) !== null)
            return found(current)
        const stack = tree.stack_for_panel(current)
        if (stack !== null)
            return found(stack)
        if (!current.parent)
            return unresolved_item("target_unresolved")
        current = current.parent
    }
}

function stack_for_item(tree, item) {
    const resolution = resolve_stack_for_item(tree, item)
    return resolution.ok ? resolution.stack : null
}

function has_eligible_geometry(stack) {
    const width = Number(stack.width)
    const height = Number(stack.height)
    const area = width * height
    return isFinite(width) && width > 0 && isFinite(height) && height > 0 && isFinite(area) && area > 0
}

function is_visible_placement_target(tree, stack) {
    if (!tree.is_tab_stack(stack) || stack.children_items.length === 0)
        return false
    if (stack.logical_visible === false || stack.visible === false || !has_eligible_geometry(stack))
        return false
    let child = stack
    for (let node = tree.parent_node_for_child(stack); node !== null; node = tree.parent_node_for_child(node)) {
        if (node.visible === false || typeof node.child_logical_visible !== "function"
                || !node.child_logical_visible(child))
            return false
        if (node === tree.root_node)
            return true
        child = node
    }
    return false
}

function all_stacks(tree) {
    tree.ensure_root_node()
    const stacks = []
    tree.collect_stacks_and_nodes(tree.root_node, stacks, [])
    return stacks
}

// Earlier stacks in preorder win ties.
function largest_of(stacks) {
    let best = null
    let best_area = -1
    for (const stack of stacks) {
        const area = stack.width * stack.height
        if (area > best_area) {
            best = stack
            best_area = area
        }
    }
    return best
}

function largest_matching_visible_stack(tree, matches) {
    return largest_of(all_stacks(tree).filter(stack => is_visible_placement_target(tree, stack) && matches(stack)))
}

function largest_visible_stack(tree) {
    return largest_matching_visible_stack(tree, () => true)
}

function stack_touches_boundary(tree, stack, edge) {
    tree.assert_known_edge(edge, "newcomer boundary target")
    const on_horizontal_axis = edge === "left" || edge === "right"
    const leading = edge === "left" || edge === "top"
    let child = stack
    for (let node = tree.parent_node_for_child(stack); node !== null; node = tree.parent_node_for_child(node)) {
        if (node.horizontal === on_horizontal_axis) {
            const siblings = node.children_items
            const index = siblings.indexOf(child)
            const between = leading ? siblings.slice(0, index) : siblings.slice(index + 1)
            if (between.some(sibling => node.child_logical_visible(sibling)))
                return false
        }
        if (node === tree.root_node)
            return true
        child = node
    }
    return false
}

function largest_visible_boundary_stack(tree, edge) {
    tree.assert_known_edge(edge, "newcomer boundary target")
    return largest_matching_visible_stack(tree, stack => stack_touches_boundary(tree, stack, edge))
}

function largest_stack_by_area(tree) {
    return largest_of(all_stacks(tree))
}

function automatic_placement_ready(tree) {
    return tree.initial_restore_done && !tree.restoring_layout_state && !tree.layout_drag_active
            && tree.layout_mutation_depth === 0 && tree.width > 0 && tree.height > 0
}

function schedule_newcomer_drain(tree, state) {
    if (tree.destroying_layout || tree.newcomer_drain_scheduled || tree.draining_newcomers)
        return
    if (!automatic_placement_ready(tree) || state.newcomer_queue.length === 0)
        return
    tree.newcomer_drain_scheduled = true
    Qt.callLater(tree.run_scheduled_newcomer_drain)
}

function drain_newcomer_queue(tree, state) {
    if (tree.draining_newcomers)
        return false
    tree.draining_newcomers = true
    let placed_any = false
    let reschedule = false
    try {
        let pending = state.newcomer_queue.slice()
        state.active_newcomer_requests = pending.slice()
        state.newcomer_queue = []
        const passes = pending.length
        for (let pass = 0; pass < passes && pending.length > 0; ++pass) {
            const stayed = []
            let progress = false
            for (let i = 0; i < pending.length; ++i) {
                let result
                try {
                    result = insert_newcomer(tree, state, pending[i])
                } catch (error) {
                    state.newcomer_queue = stayed.concat(pending.slice(i), state.newcomer_queue)
                    throw error
                }
                if (result.status === "placed" && result.ok) {
                    progress = true
                    placed_any = true
                }
                if (result.status === "unresolved" || result.status === "queued")
                    stayed.push(pending[i])
            }
            pending = stayed
            if (!progress)
                break
        }
        const ready = automatic_placement_ready(tree)
        const remaining = []
        for (const request of pending) {
            if (request.automatic && request.finished)
                continue
            if (request.automatic && ready)
                tree.finish_automatic_request(request, "failed", null, "target_unresolved")
            else
                remaining.push(request)
        }
        reschedule = state.newcomer_queue.length > 0
        state.newcomer_queue = remaining.concat(state.newcomer_queue)
    } finally {
        state.active_newcomer_requests = []
        tree.draining_newcomers = false
    }
    if (reschedule)
        schedule_newcomer_drain(tree, state)
    return placed_any
}

function remove_fulfilled_newcomers(tree, state, used_panel_names) {
    const by_name = used_panel_names !== undefined && used_panel_names !== null
    state.newcomer_queue = state.newcomer_queue.filter(request => {
        const placed = panel_exists(request.panel) && tree.stack_for_panel(request.panel) !== null
        if (request.automatic) {
            if (placed && !request.placement.first_presentation)
                request.restored = true
            return true
        }
        return !(placed && (!by_name || used_panel_names.indexOf(request.panel.objectName) >= 0))
    })
}

function unregister_panel(tree, state, panel) {
    if (panel)
        tree.cancel_newcomer(panel)
    state.panel_catalog = state.panel_catalog.filter(item => panel_exists(item) && item !== panel)
    state.newcomer_queue = state.newcomer_queue.filter(request => panel_exists(request.panel) && request.panel !== panel)
}
