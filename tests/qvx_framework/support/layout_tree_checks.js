.pragma library

// The rules a layout tree keeps after every outermost transaction, as a list of what is broken.

function tag_entries(tree) {
    for (let i = 0; i < tree.resources.length; ++i) {
        if (tree.resources[i].objectName === "persistence_state")
            return tree.resources[i].stack_sid_tags
    }
    return []
}

function structure_problems(tree, live_panels) {
    const problems = []
    const root = tree.root_node
    const stacks = []
    const nodes = []
    tree.collect_stacks_and_nodes(root, stacks, nodes)
    const all_nodes = [root].concat(nodes)

    for (const node of all_nodes) {
        for (const child of node.children_items) {
            if (!tree.is_tab_stack(child) && !tree.is_split_node(child))
                problems.push("invalid child " + child.objectName + " in " + node.objectName)
        }
    }
    for (const node of nodes) {
        if (tree.parent_node_for_child(node).horizontal === node.horizontal)
            problems.push("T2: " + node.objectName)
        if (node.children_items.length < 2)
            problems.push("T3: " + node.objectName)
    }
    for (const stack of stacks) {
        if (stack.children_items.length === 0)
            problems.push("T4: " + stack.stack_id)
    }
    if (root.children_items.length === 1 && tree.is_split_node(root.children_items[0]))
        problems.push("root holds a single split node")

    const leaves = all_nodes.filter(node => node.children_items.length > 0
                                    && node.children_items.every(child => tree.is_tab_stack(child)))
    const listed = tree.leaf_layouts
    if (leaves.length !== listed.length || leaves.some((node, i) => listed[i] !== node))
        problems.push("leaf_layouts " + listed.map(node => node.objectName) + " instead of "
                      + leaves.map(node => node.objectName))

    for (const panel of live_panels) {
        const holders = stacks.filter(stack => stack.children_items.indexOf(panel) >= 0).length
        if (holders !== 1)
            problems.push("panel " + panel.objectName + " in " + holders + " stacks")
    }
    const ids = stacks.map(stack => stack.stack_id)
    if (new Set(ids).size !== ids.length)
        problems.push("stack ids repeat: " + ids)
    for (const entry of tag_entries(tree)) {
        if (stacks.indexOf(entry.stack) < 0)
            problems.push("sid " + entry.sid + " on a stack outside the tree")
    }
    for (const node of all_nodes) {
        const extent = node.horizontal ? node.width : node.height
        const visible = node.logical_child_indices()
        if (!(extent > 0) || visible.length === 0)
            continue
        const sum = visible.reduce((total, index) => total + node.factors[index], 0)
        if (Math.abs(sum - 1) > 1e-6)
            problems.push("factors of " + node.objectName + " sum to " + sum)
    }
    return problems
}
