.pragma library

.import "placement_geometry.js" as Geometry

// Forecasts what each structural drop would leave on screen, so that drops giving the present layout, or
// the same layout as another drop, are offered once.

function is_expanding(node) {
    return !!node && !!node.slot_sizing && node.slot_sizing.policy === "expanding"
}

function same_axis_expanding_group(node, horizontal) {
    return !!node && !node.stack && node.horizontal === horizontal && is_expanding(node)
            && (node.children || []).every(child => is_expanding(child))
}

// What a user sees of a tree: presentable panels, non-empty nodes, same-axis expanding groups flattened.
function visible_tree(node) {
    if (!node)
        return null
    const copy = {
        stack: !!node.stack, horizontal: node.horizontal, slot_sizing: Geometry.copy_record(node.slot_sizing),
        panels: [], children: []
    }
    if (node.stack) {
        copy.panels = (node.panels || []).filter(panel => panel.presentable).map(panel => panel.item)
        return copy.panels.length > 0 ? copy : null
    }
    for (const child of node.children || []) {
        const seen = visible_tree(child)
        if (seen === null)
            continue
        if (same_axis_expanding_group(seen, copy.horizontal))
            copy.children.push(...seen.children)
        else
            copy.children.push(seen)
    }
    if (copy.children.length === 0)
        return null
    if (copy.children.length === 1) {
        const only = copy.children[0]
        only.slot_sizing = copy.slot_sizing
        return only
    }
    return copy
}

function append_outcome(node, values) {
    if (!node) {
        values.push("empty")
        return values
    }
    if (node.stack) {
        values.push("stack", node.panels.length, ...node.panels)
        return values
    }
    values.push(node.horizontal ? "horizontal" : "vertical", node.children.length)
    for (const child of node.children) {
        const sizing = child.slot_sizing || {}
        values.push(sizing.policy)
        if (sizing.policy !== "expanding")
            values.push(sizing.actual > 0 ? sizing.actual : sizing.preferred_size)
        append_outcome(child, values)
    }
    return values
}

function visible_outcome(root) {
    return append_outcome(visible_tree(root), [])
}

function same_outcome(first, second) {
    return first.length === second.length
            && first.every((value, i) => value === second[i]
                           || (typeof value === "number" && typeof second[i] === "number"
                               && Math.abs(value - second[i]) <= 1e-9))
}

function target_depth(node) {
    let depth = 0
    for (let walk = node; walk && walk.parent; walk = walk.parent)
        ++depth
    return depth
}

// One candidate per distinct outcome, the deepest, and of equal depths the smaller id; none whose outcome
// is the present layout.
function retained_targets(snapshot, incoming, candidates, minimum) {
    const tree = Geometry.clone_tree(snapshot)
    Geometry.refresh_visibility(tree)
    const count = Geometry.collect_nodes(tree, []).length
    const baseline = visible_outcome(tree)
    const kept = []
    for (const candidate of candidates) {
        const node = candidate.operation === "root_insert" ? tree : Geometry.find_item(tree, candidate.target_item)
        if (!node)
            continue
        const forecast = candidate.operation === "root_insert"
                ? Geometry.root_forecast(tree, incoming, candidate.edge, count)
                : Geometry.split_forecast(tree, incoming, node, candidate.edge, count).root
        const normalized = Geometry.normalize(forecast, minimum) || forecast
        const outcome = visible_outcome(normalized)
        if (same_outcome(outcome, baseline))
            continue
        const record = { id: candidate.id, depth: target_depth(node), outcome: outcome }
        const index = kept.findIndex(other => same_outcome(other.outcome, outcome))
        if (index < 0)
            kept.push(record)
        else if (record.depth > kept[index].depth || (record.depth === kept[index].depth && record.id < kept[index].id))
            kept[index] = record
    }
    const retained = {}
    for (const record of kept)
        retained[record.id] = true
    return retained
}
