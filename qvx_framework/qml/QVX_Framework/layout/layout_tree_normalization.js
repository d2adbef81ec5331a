// Normalization of the layout tree after a change: single-child nodes folded into their parent, nodes of the
// parent's axis spliced into it with their extents kept, and factors repaired. Code behind QVX_ML_LayoutTree:
// it reads the tree's properties and calls its functions by name.

function normalize() {
    normalize_node(root_node)
    normalize_root()
}

function normalize_node(node) {
    for (const child of node.children_items.slice()) {
        if (is_split_node(child))
            normalize_node(child)
    }
    while (remove_first_empty_stack(node) || repair_child_arity(node) || splice_same_orientation_child(node)) {
    }
}

function remove_first_empty_stack(node) {
    const empty = node.children_items.find(child => is_tab_stack(child) && child.children_items.length === 0)
    if (empty === undefined)
        return false
    TreeOperations.remove_empty_stack_impl(empty)
    return true
}

function repair_child_arity(node) {
    const child = node.children_items.find(item => is_split_node(item) && item.children_items.length < 2)
    if (child === undefined)
        return false
    if (child.children_items.length === 0) {
        node.remove(child)
        child.destroy()
        return true
    }
    const only = child.children_items[0]
    const record = clone_sizing_record(sizing_record_for_child(child))
    const order = node.children_items.map(item => item === child ? only : item)
    child.remove(only)
    node.remove(child)
    only.parent = node
    only.slot_sizing = record
    add_layout_child(node, only, 1, false)
    node.reorder_items(order)
    node.adjust_children_size()
    child.destroy()
    return true
}

function splice_same_orientation_child(node) {
    const child = node.children_items.find(item => is_split_node(item) && item.horizontal === node.horizontal)
    if (child === undefined)
        return false
    const grand = child.children_items.slice()
    const basis = collect_splice_basis(node, child, grand)
    const order = []
    for (const item of node.children_items) {
        if (item === child)
            order.push(...grand)
        else
            order.push(item)
    }
    node.remove(child)
    for (const item of grand) {
        child.remove(item)
        item.parent = node
        add_layout_child(node, item, 1, false)
    }
    node.reorder_items(order)
    rebase_expanding_weights(order, basis)
    node.adjust_children_size()
    child.destroy()
    return true
}

// Extents along the node's axis, measured before anything moves, so the splice keeps the pixels.
function collect_splice_basis(node, child, grand) {
    const basis = new Map()
    const measure = item => {
        const extent = Number(node.horizontal ? item.width : item.height)
        basis.set(item, isFinite(extent) && extent > 0 ? extent : 0)
    }
    for (const item of node.children_items) {
        if (item !== child)
            measure(item)
    }
    for (const item of grand)
        measure(item)
    return basis
}

function rebase_expanding_weights(items, basis) {
    for (const item of items) {
        const extent = basis.get(item) || 0
        if (sizing_record_for_child(item).policy === "expanding" && extent > 0)
            TreeSizing.ensure_sizing_record(item).weight = extent
    }
}

function normalize_root() {
    const children = root_node.children_items
    if (children.length !== 1 || !is_split_node(children[0]))
        return
    const only = children[0]
    const adopted = only.children_items.slice()
    root_node.remove(only)
    for (const item of adopted)
        only.remove(item)
    root_node.horizontal = only.horizontal
    for (const item of adopted) {
        item.parent = root_node
        add_layout_child(root_node, item, 1, false)
    }
    root_node.adjust_children_size()
    only.destroy()
}

function refresh_leaf_layouts() {
    const leaves = []
    const visit = node => {
        if (is_pure_stack_node(node))
            leaves.push(node)
        for (const child of node.children_items) {
            if (is_split_node(child))
                visit(child)
        }
    }
    if (root_node !== null)
        visit(root_node)
    leaf_layouts = leaves
    prune_stack_sid_tags()
}
