// Sizing records of the layout tree: the extents and factors of nodes and stacks measured before a change
// and applied after it, so that what did not move keeps its pixels. Code behind QVX_ML_LayoutTree: it reads
// the tree's properties and calls its functions by name.

function default_sizing_record() {
    return { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 }
}

function make_expanding_record(weight) {
    return { policy: "expanding", preferred_size: 0, actual: 0, weight: weight > 0 ? weight : 1 }
}

function make_preferred_record(preferred_size) {
    return { policy: "preferred", preferred_size: preferred_size, actual: 0, weight: 1 }
}

function clone_sizing_record(record) {
    return {
        policy: record.policy,
        preferred_size: record.preferred_size,
        actual: record.actual,
        weight: record.weight
    }
}

function sizing_record_for_child(child) {
    return child && child.slot_sizing ? child.slot_sizing : default_sizing_record()
}

function ensure_sizing_record(child) {
    if (!child.slot_sizing)
        child.slot_sizing = default_sizing_record()
    return child.slot_sizing
}

function positive_weight(record) {
    return record.weight > 0 ? record.weight : 1
}

function single_panel_preferred_hint(child) {
    if (!is_tab_stack(child) || child.children_items.length !== 1)
        return 0
    const panel = child.children_items[0]
    const hint = panel.layout_preferred_size !== undefined ? Number(panel.layout_preferred_size) : 0
    return isFinite(hint) && hint > 0 ? hint : 0
}

function mean_sibling_weight(owner) {
    const weights = owner.children_items.map(child => sizing_record_for_child(child))
        .filter(record => record.policy === "expanding").map(record => positive_weight(record))
    if (weights.length === 0)
        return 1
    return weights.reduce((total, weight) => total + weight, 0) / weights.length
}

function finalize_fresh_slot_record(child, expanding_weight) {
    const hint = single_panel_preferred_hint(child)
    child.slot_sizing = hint > 0 ? make_preferred_record(hint) : make_expanding_record(expanding_weight)
}

function node_axis_extent(node, child) {
    const extent = Number(node.horizontal ? child.width : child.height)
    return isFinite(extent) && extent > 0 ? extent : 0
}

function recursive_floor(item, axis_horizontal) {
    if (!is_split_node(item))
        return min_child_extent
    const visible = item.logical_child_indices()
    if (visible.length === 0)
        return min_child_extent
    const floors = visible.map(index => recursive_floor(item.children_items[index], axis_horizontal))
    if (item.horizontal === axis_horizontal)
        return floors.reduce((total, floor) => total + floor, 0)
    return Math.max(...floors)
}

function assign_node_factors(node, admitted_indices, pass_snapshot) {
    const children = pass_snapshot.children_items
    const values = pass_snapshot.factor_values
    if (children.length === 0)
        return []
    const available = node.horizontal ? node.width : node.height
    const admitted = admitted_indices === undefined ? node.logical_child_indices() : admitted_indices.slice()
    if (!(available > 0) || admitted.length === 0)
        return values.slice()
    const policies = []
    const desires = []
    const floors = []
    const weights = []
    for (const index of admitted) {
        const child = children[index]
        const record = sizing_record_for_child(child)
        const floor = recursive_floor(child, node.horizontal)
        policies.push(record.policy)
        floors.push(floor)
        weights.push(positive_weight(record))
        desires.push(Math.max(record.actual > 0 ? record.actual : record.preferred_size, floor))
    }
    const extents = distribute_extents(policies, desires, floors, weights, available)
    const sum = extents.reduce((total, extent) => total + extent, 0)
    const result = values.slice()
    admitted.forEach((index, i) => result[index] = sum > 0 ? extents[i] / sum : 1 / admitted.length)
    return result
}

function distribute_extents(policies, desires, floors, weights, available) {
    return LayoutAllocation.distribute_extents(policies, desires, floors, weights, available)
}

function water_fill_extents(basis, floors, total) {
    return LayoutAllocation.water_fill_extents(basis, floors, total)
}

function save_layout_after_user_change() {
    if (layout_mutation_depth > 0) {
        persistence_state.mutation_save_pending = true
        return
    }
    seed_sizing_records_from_factor_drag()
    save_layout_state()
}

function seed_sizing_records_from_factor_drag() {
    ensure_root_node()
    seed_node_records_from_factor_drag(root_node)
}

function seed_node_records_from_factor_drag(node) {
    const target = node.delegate_target_factors
    const current = node.factors
    if (target && target.length === current.length) {
        const differing = []
        for (let i = 0; i < current.length; ++i) {
            if (Math.abs(current[i] - target[i]) > 0.0001)
                differing.push(i)
        }
        if (differing.length === 2) {
            seed_dragged_pair(node, differing[0], differing[1])
            node.delegate_target_factors = current.slice()
        }
    }
    for (const child of node.children_items) {
        if (is_split_node(child))
            seed_node_records_from_factor_drag(child)
    }
}

function seed_dragged_pair(node, a, b) {
    const children = node.children_items
    const ra = ensure_sizing_record(children[a])
    const rb = ensure_sizing_record(children[b])
    const fa = node.factors[a]
    const fb = node.factors[b]
    if (ra.policy === "expanding" && rb.policy === "expanding") {
        const total = positive_weight(ra) + positive_weight(rb)
        const fs = fa + fb
        if (fs > 0) {
            ra.weight = total * fa / fs
            rb.weight = total * fb / fs
        }
        return
    }
    const extent = node.horizontal ? node.width : node.height
    if (ra.policy === "preferred")
        ra.actual = fa * extent
    if (rb.policy === "preferred")
        rb.actual = fb * extent
    for (const index of node.logical_child_indices()) {
        const record = ensure_sizing_record(children[index])
        if (record.policy === "expanding" && node.factors[index] > 0)
            record.weight = node.factors[index]
    }
}

function set_node_slot_weights(node, weights) {
    const children = node.children_items
    let changed = false
    for (let i = 0; i < children.length && i < weights.length; ++i) {
        const value = Number(weights[i])
        const weight = isFinite(value) && value > 0 ? value : 1
        const record = ensure_sizing_record(children[i])
        if (record.policy === "expanding" && record.preferred_size === 0 && record.actual === 0
                && record.weight === weight)
            continue
        record.policy = "expanding"
        record.preferred_size = 0
        record.actual = 0
        record.weight = weight
        changed = true
    }
    if (changed) {
        node.adjust_children_size()
        save_layout_state()
    }
    return changed
}
