.pragma library

.import "layout_tree_newcomers.js" as Newcomers
.import "placement_geometry.js" as PlacementGeometry

// Newcomers placed without the user choosing where: the tree snapshots itself, the placement geometry plans the
// whole tree after the placement, and the live nodes are rebuilt to match it in one transaction. Every request
// ends exactly once, through its completion callback. `tree` is the layout tree, `state` its persistence_state.

function is_plain_object(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

function request_automatic_newcomer(tree, state, panel, placement) {
    if (typeof placement.completed !== "function")
        throw new Error("QVX_ML_LayoutTree: automatic placement requires completion.")
    const operation = placement.operation
    if (operation.focus)
        throw new Error("QVX_ML_LayoutTree: newcomer placement focus transfer is not supported.")
    const mode = operation.mode === undefined || operation.mode === null ? "join_only" : String(operation.mode)
    if (mode !== "join_only" && mode !== "useful_split")
        throw new Error("QVX_ML_LayoutTree: unknown automatic placement mode " + mode)
    const request = {
        panel: panel || null,
        automatic: true,
        finished: false,
        registered_here: false,
        awaiting_restore: !tree.initial_restore_done,
        placement: {
            mode: mode,
            select: operation.select !== false,
            first_presentation: placement.first_presentation === true,
            required_panel: placement.required_panel ? placement.required_panel : null,
            resolve: typeof placement.resolve === "function" ? placement.resolve : null,
            completed: placement.completed
        },
        watch: null,
        result: null,
        restored: false
    }
    if (!panel || tree.destroying_layout) {
        finish_automatic_request(tree, request, "cancelled", null, "missing_panel")
        return request.result
    }
    const placed = tree.stack_for_panel(panel) !== null
    if (Newcomers.newcomer_is_queued(state, panel)
            || (placed && !request.placement.first_presentation && request.placement.resolve === null)) {
        finish_automatic_request(tree, request, "failed", null, "already_managed")
        return request.result
    }
    request.registered_here = tree.register_panel(panel)
    request.watch = tree.create_newcomer_watch(panel, request)
    state.newcomer_queue = state.newcomer_queue.concat([request])
    if (Newcomers.automatic_placement_ready(tree) && !tree.draining_newcomers)
        tree.drain_newcomer_queue()
    return request.finished ? request.result : Newcomers.placement_result(request, "queued", null, "")
}

function finish_automatic_request(tree, request, status, target_stack, reason) {
    if (!request || !request.automatic || request.finished)
        return
    request.finished = true
    if (request.watch) {
        request.watch.request = null
        request.watch.destroy()
        request.watch = null
    }
    request.result = Newcomers.placement_result(request, status, target_stack, reason)
    const panel = request.panel
    if (status !== "placed" && request.registered_here && Newcomers.panel_exists(panel)
            && tree.stack_for_panel(panel) === null)
        tree.unregister_panel(panel)
    try {
        request.placement.completed(request.result)
    } catch (error) {
        tree.log_debug_info("QVX_ML_LayoutTree: placement completion failed: " + error)
    }
}

function cancel_automatic_request(tree, state, request, reason) {
    state.newcomer_queue = state.newcomer_queue.filter(queued => queued !== request)
    finish_automatic_request(tree, request, "cancelled", null, reason)
}

function cancel_newcomer(tree, state, panel) {
    const open = state.newcomer_queue.concat(state.active_newcomer_requests)
        .filter(request => request.automatic && !request.finished && request.panel === panel)
    for (const request of open)
        cancel_automatic_request(tree, state, request, "withdrawn")
    return open.length > 0
}

function cancel_all_for_destruction(tree, state) {
    const open = state.newcomer_queue.concat(state.active_newcomer_requests)
    state.newcomer_queue = []
    for (const request of open)
        finish_automatic_request(tree, request, "cancelled", null, "layout_destroyed")
}

function set_newcomer_visible(panel) {
    if (panel.layout_available !== undefined)
        panel.layout_available = true
    if (panel.layout_visible !== undefined)
        panel.layout_visible = true
    else if (panel.should_be_visible !== undefined)
        panel.should_be_visible = true
}

function preferred_size_of(panel) {
    const size = panel.layout_preferred_size !== undefined ? Number(panel.layout_preferred_size) : 0
    return isFinite(size) && size > 0 ? size : 0
}

function insert_automatic_newcomer(tree, state, request) {
    if (request.finished)
        return request.result
    if (!Newcomers.panel_exists(request.panel)) {
        finish_automatic_request(tree, request, "cancelled", null, "panel_destroyed")
        return request.result
    }
    if (!Newcomers.automatic_placement_ready(tree))
        return Newcomers.placement_result(request, "queued", null, "layout_pending")
    try {
        const attempt = attempt_automatic_placement(tree, request)
        if (attempt !== null)
            return attempt
    } catch (error) {
        tree.log_debug_info("QVX_ML_LayoutTree: automatic placement failed: " + error)
        finish_automatic_request(tree, request, "failed", null, "placement_failed")
    }
    return request.result
}

// One attempt; a result when the request stays open, else null once it has finished.
function attempt_automatic_placement(tree, request) {
    const placement = request.placement
    const panel = request.panel
    if (placement.resolve !== null) {
        const resolved = placement.resolve()
        if (request.finished)
            return request.result
        if (!is_plain_object(resolved) || (resolved.mode !== "join_only" && resolved.mode !== "useful_split"))
            throw new Error("QVX_ML_LayoutTree: invalid resolved placement policy.")
        placement.mode = resolved.mode
        placement.first_presentation = resolved.first_presentation === true
        placement.required_panel = resolved.required_panel ? resolved.required_panel : null
    }
    if (placement.required_panel !== null && tree.stack_for_panel(placement.required_panel) === null)
        return Newcomers.placement_result(request, "unresolved", null, "target_unresolved")
    if (tree.stack_for_panel(panel) !== null && !placement.first_presentation) {
        if (!request.restored && !request.awaiting_restore)
            throw new Error("QVX_ML_LayoutTree: panel is already managed.")
        tree.with_layout_mutation(() => {
            set_newcomer_visible(panel)
            if (placement.select)
                tree.select_panel_in_stack(panel)
            return true
        })
        finish_automatic_request(tree, request, "placed", tree.stack_for_panel(panel), "")
        return null
    }
    const profile = tree.placement_profile(panel)
    if (profile === null)
        throw new Error("A bookkeeping panel cannot request automatic presentation.")
    const incoming = { item: panel, profile: profile, preferred_size: preferred_size_of(panel) }
    const proposal = PlacementGeometry.choose(tree.placement_snapshot(tree.root_node, 0, 0, true), incoming, {
        mode: placement.mode,
        required_panel: placement.required_panel,
        first_presentation: placement.first_presentation,
        min_child_extent: tree.min_child_extent
    })
    if (!proposal) {
        finish_automatic_request(tree, request, "failed", null, "no_compatible_target")
        return null
    }
    commit_automatic_placement(tree, request, proposal)
    const stack = tree.stack_for_panel(panel)
    if (stack !== null)
        finish_automatic_request(tree, request, "placed", stack, "")
    else
        finish_automatic_request(tree, request, "failed", null, "placement_failed")
    return null
}

// ---- Profiles and snapshots

function text_or(value, fallback) {
    return value === undefined || value === null ? fallback : String(value)
}

function placement_profile(tree, panel) {
    let raw = {}
    if (typeof tree.placement_profile_provider === "function") {
        raw = tree.placement_profile_provider(panel)
        if (raw === null)
            return null
        if (!is_plain_object(raw))
            throw new Error("QVX_ML_LayoutTree: invalid placement profile.")
    }
    const profile = {
        kind: text_or(raw.kind, "panel"),
        region: text_or(raw.region, "any"),
        preferred_panels: raw.preferred_panels ? Array.from(raw.preferred_panels) : [],
        preferred_kinds: raw.preferred_kinds ? Array.from(raw.preferred_kinds) : []
    }
    for (const axis of ["width", "height"]) {
        let previous = tree.min_child_extent
        for (const level of ["minimum", "comfortable", "desired"]) {
            const key = level + "_" + axis
            const value = raw[key]
            if (value !== undefined && value !== null
                    && !(typeof value === "number" && isFinite(value) && value > 0))
                throw new Error("QVX_ML_LayoutTree: invalid placement dimension " + key)
            profile[key] = value === undefined || value === null ? previous : Math.max(value, previous)
            previous = profile[key]
        }
    }
    const aspect = value => value === undefined || value === null ? 0 : Number(value)
    profile.minimum_aspect = aspect(raw.minimum_aspect)
    profile.maximum_aspect = aspect(raw.maximum_aspect)
    if (!isFinite(profile.minimum_aspect) || !isFinite(profile.maximum_aspect) || profile.minimum_aspect < 0
            || profile.maximum_aspect < 0
            || (profile.maximum_aspect > 0 && profile.minimum_aspect > profile.maximum_aspect))
        throw new Error("QVX_ML_LayoutTree: invalid placement aspect band.")
    return profile
}

function panel_presentable(stack, panel) {
    if (typeof stack.panel_presentable === "function")
        return !!stack.panel_presentable(panel)
    return typeof stack.panel_logical_visible === "function" ? !!stack.panel_logical_visible(panel) : true
}

function placement_snapshot(tree, item, parent_x, parent_y, include_profiles) {
    const stack = tree.is_tab_stack(item)
    const rect = { x: item.x + parent_x, y: item.y + parent_y, width: item.width, height: item.height }
    const node = {
        item: item,
        stack: stack,
        horizontal: !!item.horizontal,
        children: [],
        panels: [],
        visible: item.logical_visible !== false,
        slot_sizing: item.slot_sizing ? tree.clone_sizing_record(item.slot_sizing) : tree.default_sizing_record(),
        rect: rect
    }
    if (stack) {
        node.panels = item.children_items.map(panel => ({
            item: panel,
            profile: include_profiles ? placement_profile(tree, panel) : null,
            presentable: panel_presentable(item, panel)
        }))
    } else {
        node.children = item.children_items.map(child => placement_snapshot(tree, child, rect.x, rect.y,
                                                                            include_profiles))
    }
    return node
}

// ---- Commit

// A free id that leaves the tree alone: a refused forecast must not change it. An empty stack that holds the
// wanted id leaves the tree inside the commit's transaction, so its id may be taken.
function free_stack_id_for_panel(tree, panel) {
    const base = tree.root_node.objectName + "_stack_" + tree.stack_id_seed(panel.objectName)
    const taken = id => tree.find_stack(tree.root_node, stack => (stack.stack_id === id || stack.objectName === id)
                                                                 && stack.children_items.length > 0) !== null
    if (!taken(base))
        return base
    for (let n = 2;; ++n) {
        if (!taken(base + "_" + n))
            return base + "_" + n
    }
}

function prepare_placement_items(tree, node, panel, lists) {
    let live = node.item
    if (!live) {
        live = node.stack ? tree.create_stack(free_stack_id_for_panel(tree, panel))
                          : tree.create_generated_node(tree, node.horizontal)
        node.prepared_item = live
        lists.prepared.push(live)
    }
    lists.retained.push(live)
    if (node.stack) {
        for (const entry of node.panels) {
            if (lists.panels.indexOf(entry.item) >= 0)
                throw new Error("QVX_ML_LayoutTree: duplicate panel in placement forecast.")
            lists.panels.push(entry.item)
        }
        return
    }
    for (const child of node.children)
        prepare_placement_items(tree, child, panel, lists)
}

function live_item(model) {
    return model.item ? model.item : model.prepared_item
}

function same_order(left, right) {
    return left.length === right.length && left.every((item, i) => item === right[i])
}

function apply_placement_model(tree, model) {
    const live = live_item(model)
    live.slot_sizing = tree.clone_sizing_record(model.slot_sizing)
    if (model.stack) {
        for (const entry of model.panels) {
            if (live.children_items.indexOf(entry.item) < 0)
                live.add(entry.item, false)
        }
        const order = model.panels.map(entry => entry.item)
        if (!same_order(live.children_items, order))
            live.reorder_items(order)
        return
    }
    const targets = model.children.map(live_item)
    for (const child of live.children_items.slice()) {
        if (targets.indexOf(child) < 0)
            live.remove(child)
    }
    if (live.horizontal !== model.horizontal)
        tree.set_node_orientation(live, model.horizontal)
    model.children.forEach((child_model, i) => {
        const target = targets[i]
        if (live.children_items.indexOf(target) < 0) {
            const owner = target.parent
            if (owner && tree.is_split_node(owner) && owner.children_items.indexOf(target) >= 0)
                owner.remove(target)
            target.parent = live
            tree.add_layout_child(live, target, 1, false)
        }
        apply_placement_model(tree, child_model)
    })
    if (!same_order(live.children_items, targets))
        live.reorder_items(targets)
    live.adjust_children_size()
}

function settle_placement_geometry(tree, node) {
    node.adjust_children_size()
    for (const child of node.children_items) {
        if (tree.is_split_node(child))
            settle_placement_geometry(tree, child)
    }
}

function commit_automatic_placement(tree, request, proposal) {
    const panel = request.panel
    const stacks = []
    const nodes = []
    tree.collect_stacks_and_nodes(tree.root_node, stacks, nodes)
    const lists = { prepared: [], retained: [], panels: [] }
    try {
        prepare_placement_items(tree, proposal.forecast, panel, lists)
        if (lists.panels.indexOf(panel) < 0)
            throw new Error("QVX_ML_LayoutTree: incoming panel missing from forecast.")
        for (const stack of stacks) {
            if (stack.children_items.some(item => lists.panels.indexOf(item) < 0))
                throw new Error("QVX_ML_LayoutTree: placement would discard a panel.")
        }
    } catch (error) {
        for (const item of lists.prepared)
            item.destroy()
        throw error
    }
    tree.with_layout_mutation(() => {
        const current = tree.stack_for_panel(panel)
        if (current !== null && current !== live_item(proposal.destination))
            tree.remove_panel_from_owner(panel)
        apply_placement_model(tree, proposal.forecast)
        set_newcomer_visible(panel)
        settle_placement_geometry(tree, tree.root_node)
        for (const stack of stacks) {
            if (lists.retained.indexOf(stack) < 0) {
                tree.remove_stack_sid_tag(stack)
                stack.destroy()
            }
        }
        for (const node of nodes) {
            if (lists.retained.indexOf(node) < 0)
                node.destroy()
        }
        if (request.placement.select)
            tree.select_panel_in_stack(panel)
        return true
    })
}
