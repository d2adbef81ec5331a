.pragma library

// The rules a layout tree keeps after every outermost transaction, as a list of what is broken, and random
// calls of its structural operations to put them to the test.

// The default layout a host builds: a horizontal root holding one stack "main", tagged "main", with the panels.
function build_default_layout(tree, panels) {
    tree.with_layout_mutation(() => {
        tree.clear_tree_to_empty_root()
        tree.set_root_orientation("h")
        const stack = tree.add_stack(tree.root_node, "main", 1)
        tree.tag_stack_sid(stack, "main")
        for (const panel of panels)
            tree.add_panel_to_stack(panel, stack)
        return true
    })
}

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

function random_operation(random, tree, live, counters, make_panel) {
    const stacks = []
    const nodes = []
    tree.collect_stacks_and_nodes(tree.root_node, stacks, nodes)
    const panel = random.pick(live)
    const edge = random.pick(["left", "right", "top", "bottom"])
    const kind = random.pick(["tab", "tab", "move", "split", "split", "root", "new", "orient", "remove", "select",
                              "weights", "nested", "bad"])
    switch (kind) {
    case "tab":
        return { text: "tab " + panel.objectName, run: () => tree.tab_panel_into_stack(panel, random.pick(stacks),
            random.pick([null, { mode: "before", target_panel: random.pick(live) },
                         { mode: "after", target_panel: random.pick(live) }])) }
    case "move": {
        const leaf = random.pick(tree.leaf_layouts)
        return { text: "move " + panel.objectName + " to " + leaf.objectName,
                 run: () => tree.move_panel_to_region(panel, leaf, random.pick(["front", "back",
                     { mode: "before_stack", stack: random.pick(leaf.children_items) },
                     { mode: "after_stack", stack: random.pick(leaf.children_items) }])) }
    }
    case "split": {
        const target = random.pick(stacks.concat(nodes))
        // An earlier step of a nested sequence may have taken the target out of the tree.
        return { text: "split " + panel.objectName + " " + edge + " of " + target.objectName,
                 may_fail: true,
                 run: () => tree.split_insert(target, edge, panel) }
    }
    case "root":
        return { text: "root " + edge + " " + panel.objectName, run: () => tree.root_insert(edge, panel) }
    case "new": {
        const fresh = make_panel("n" + counters.created++)
        return { text: "new " + fresh.objectName + " " + edge, run: () => {
            live.push(fresh)
            return tree.root_insert(edge, fresh)
        } }
    }
    case "orient": {
        const orientation = random.pick(["h", "v"])
        return { text: "orient " + orientation, run: () => tree.set_root_orientation(orientation) }
    }
    case "remove":
        if (live.length < 2)
            return { text: "nothing", run: () => false }
        return { text: "remove " + panel.objectName, run: () => {
            live.splice(live.indexOf(panel), 1)
            return tree.with_layout_mutation(() => tree.remove_panel_from_owner(panel))
        } }
    case "select":
        return { text: "select " + panel.objectName, run: () => tree.select_panel_in_stack(panel) }
    case "weights": {
        const node = random.pick(nodes.concat([tree.root_node]))
        const weights = node.children_items.map(() => random.pick([0.5, 1, 2, -1, NaN]))
        return { text: "weights of " + node.objectName, run: () => tree.set_node_slot_weights(node, weights) }
    }
    case "nested": {
        const first = random_operation(random, tree, live, counters, make_panel)
        const second = random_operation(random, tree, live, counters, make_panel)
        return { text: "nested (" + first.text + ", " + second.text + ")", expects_error: first.expects_error,
                 may_fail: first.may_fail || second.may_fail || second.expects_error,
                 run: () => tree.with_layout_mutation(() => { first.run(); second.run(); return false }) }
    }
    case "bad":
        return { text: "bad edge for " + panel.objectName, expects_error: true, may_fail: true,
                 run: () => tree.split_insert(random.pick(stacks), "middle", panel) }
    }
}

const expected_random_errors = [
    "QVX_ML_LayoutTree: split_insert received unknown edge \"middle\" (expected left/right/top/bottom).",
    "QVX_ML_LayoutTree: split_insert requires a panel and a managed target."
]

// One random call of the structural operations, then the rules; "" when all went as it should, else what
// went wrong with the tree's dump.
function random_step_failure(random, tree, live, counters, make_panel) {
    const operation = random_operation(random, tree, live, counters, make_panel)
    const context = "(" + operation.text + ")"
    try {
        operation.run()
        if (operation.expects_error)
            return context + ": no error"
    } catch (error) {
        if (!operation.may_fail || expected_random_errors.indexOf(error.message) < 0)
            return context + ": " + error.message + "\n" + tree.structure_dump_text()
    }
    if (tree.layout_mutation_depth !== 0)
        return context + ": depth " + tree.layout_mutation_depth
    const problems = structure_problems(tree, live)
    return problems.length === 0 ? "" : context + ": " + problems.join("; ") + "\n" + tree.structure_dump_text()
}
