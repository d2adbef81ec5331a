// The structural operations of the layout tree: moving, splitting, inserting and closing panels and stacks,
// each inside a mutation transaction. Code behind QVX_ML_LayoutTree: it reads the tree's properties and
// calls its functions by name.

function parse_child_position(node, moving, insertion) {
    const others = node.children_items.filter(item => item !== moving)
    const mode_of = value => value.mode !== undefined ? value.mode : value.position
    if (!insertion)
        return others.length
    if (typeof insertion === "string")
        return insertion === "front" || insertion === "prepend" ? 0 : others.length
    if (typeof insertion !== "object")
        return others.length
    const mode = mode_of(insertion)
    if (mode === "front" || mode === "prepend")
        return 0
    if (mode === "back" || mode === "append")
        return others.length
    let reference = insertion.stack
    if (reference === undefined && insertion.target_panel !== undefined)
        reference = stack_for_panel(insertion.target_panel)
    const index = others.indexOf(reference)
    if (index < 0)
        return others.length
    if (mode === "before" || mode === "before_stack")
        return index
    if (mode === "after" || mode === "after_stack")
        return index + 1
    return others.length
}

function parse_panel_position(stack, panel, insertion) {
    const others = stack.children_items.filter(item => item !== panel)
    if (insertion === null || insertion === undefined)
        return others.length
    const mode = insertion.mode !== undefined ? insertion.mode : insertion.position
    const index = others.indexOf(insertion.target_panel)
    if (index < 0 || (mode !== "before" && mode !== "after"))
        return others.length
    return mode === "before" ? index : index + 1
}

function same_order(left, right) {
    return left.length === right.length && left.every((item, i) => item === right[i])
}

function reorder_panel_in_stack(stack, panel, insertion) {
    const order = stack.children_items.filter(item => item !== panel)
    order.splice(parse_panel_position(stack, panel, insertion), 0, panel)
    if (same_order(order, stack.children_items))
        return false
    stack.reorder_items(order)
    return true
}

function reorder_stack_in_leaf(leaf, stack, insertion) {
    const order = leaf.children_items.filter(item => item !== stack)
    order.splice(parse_child_position(leaf, stack, insertion), 0, stack)
    if (same_order(order, leaf.children_items))
        return false
    leaf.reorder_items(order)
    leaf.adjust_children_size()
    return true
}

function ensure_panel_object_name(panel) {
    if (panel.objectName)
        return
    panel.objectName = "layout_tree_panel_" + generated_panel_counter
    ++generated_panel_counter
}

function set_root_orientation(orientation) {
    const horizontal_axis = orientation_is_horizontal(orientation)
    return with_layout_mutation(() => {
        if (root_node.horizontal === horizontal_axis)
            return false
        set_node_orientation(root_node, horizontal_axis)
        return true
    })
}

function require_interior_node(node, operation_name) {
    if (!is_split_node(node))
        fail("QVX_ML_LayoutTree: " + operation_name + " requires an interior node.")
}

function add_node(parent_node, orientation, factor) {
    let node = null
    with_layout_mutation(() => {
        require_interior_node(parent_node, "add_node")
        node = create_generated_node(parent_node, orientation_is_horizontal(orientation))
        add_layout_child(parent_node, node, factor, false)
        return true
    })
    return node
}

function add_stack(parent_node, stack_id, factor) {
    let stack = null
    with_layout_mutation(() => {
        require_interior_node(parent_node, "add_stack")
        stack = create_stack(stack_id)
        stack.parent = parent_node
        add_layout_child(parent_node, stack, factor, false)
        return true
    })
    return stack
}

function add_panel_to_stack(panel, stack) {
    return with_layout_mutation(() => {
        if (!panel || !is_tab_stack(stack))
            fail("QVX_ML_LayoutTree: add_panel_to_stack received an invalid panel or stack.")
        ensure_panel_object_name(panel)
        register_panel(panel)
        stack.add(panel, false)
        return true
    })
}

function tab_panel_into_stack(panel, target_stack, insertion, select_panel) {
    return with_layout_mutation(() => keeping_panel_placed(panel, () => {
        if (!panel || !is_tab_stack(target_stack) || !is_in_tree(target_stack))
            return false
        const select = select_panel === undefined ? true : !!select_panel
        if (target_stack.children_items.indexOf(panel) >= 0) {
            const changed = reorder_panel_in_stack(target_stack, panel, insertion)
            if (changed && select)
                select_panel_in_stack(panel)
            return changed
        }
        remove_panel_from_owner(panel)
        target_stack.add(panel, false)
        reorder_panel_in_stack(target_stack, panel, insertion || { mode: "append" })
        if (select)
            select_panel_in_stack(panel)
        return true
    }))
}

function move_panel_to_region(panel, destination, insertion) {
    return with_layout_mutation(() => keeping_panel_placed(panel, () => {
        if (!panel || !is_split_node(destination) || !is_pure_stack_node(destination) || !is_in_tree(destination))
            fail("QVX_ML_LayoutTree: move_panel_to_region requires a panel and a pure stack node.")
        ensure_panel_object_name(panel)
        const stack = stack_for_panel(panel)
        if (stack !== null && stack.children_items.length === 1 && parent_node_for_child(stack) === destination) {
            const changed = reorder_stack_in_leaf(destination, stack, insertion)
            select_panel_in_stack(panel)
            return changed
        }
        remove_panel_from_owner(panel)
        return insert_new_stack_with_panel(destination, insertion, panel)
    }))
}

function insert_new_stack_with_panel(owner, insertion, panel) {
    const weight = TreeSizing.mean_sibling_weight(owner)
    const stack = create_stack(deterministic_stack_id_for_panel(owner, panel))
    stack.parent = owner
    add_layout_child(owner, stack, 1, false)
    reorder_stack_in_leaf(owner, stack, insertion)
    stack.add(panel, false)
    TreeSizing.finalize_fresh_slot_record(stack, weight)
    owner.adjust_children_size()
    select_panel_in_stack(panel)
    return true
}

function split_insert(target, edge, panel) {
    return with_layout_mutation(() => keeping_panel_placed(panel, () => {
        assert_known_edge(edge, "split_insert")
        const owner = target ? parent_node_for_child(target) : null
        if (!panel || owner === null)
            fail("QVX_ML_LayoutTree: split_insert requires a panel and a managed target.")
        ensure_panel_object_name(panel)
        const leading = edge_is_leading(edge)
        if (edge_is_horizontal(edge) === owner.horizontal) {
            remove_panel_from_owner(panel)
            return insert_new_stack_with_panel(owner, { mode: leading ? "before_stack" : "after_stack", stack: target },
                                               panel)
        }
        return cell_split_impl(owner, target, leading, panel)
    }))
}

function cell_split_impl(owner, target, before, panel) {
    const index = owner.children_items.indexOf(target)
    const order = owner.children_items.slice()
    const record = TreeSizing.clone_sizing_record(TreeSizing.sizing_record_for_child(target))
    remove_panel_from_owner(panel)
    const cell = create_generated_node(owner, !owner.horizontal)
    cell.slot_sizing = record
    add_layout_child(owner, cell, 1, false)
    owner.remove(target)
    target.parent = cell
    target.slot_sizing = TreeSizing.default_sizing_record()
    add_layout_child(cell, target, 1, false)
    const stack = create_stack(deterministic_stack_id_for_panel(cell, panel))
    stack.parent = cell
    stack.slot_sizing = TreeSizing.default_sizing_record()
    add_layout_child(cell, stack, 1, false)
    if (before) {
        cell.reorder_items([stack, target])
        cell.adjust_children_size()
    }
    order[index] = cell
    owner.reorder_items(order)
    owner.adjust_children_size()
    stack.add(panel, false)
    TreeSizing.finalize_fresh_slot_record(stack, 1)
    cell.adjust_children_size()
    select_panel_in_stack(panel)
    return true
}

function root_insert(edge, panel) {
    return with_layout_mutation(() => keeping_panel_placed(panel, () => {
        assert_known_edge(edge, "root_insert")
        if (!panel)
            fail("QVX_ML_LayoutTree: root_insert requires a panel.")
        ensure_panel_object_name(panel)
        const position = edge_is_leading(edge) ? "front" : "back"
        const axis = edge_is_horizontal(edge)
        const children = root_node.children_items
        if (children.length === 0 || (children.length === 1 && is_tab_stack(children[0]))) {
            if (root_node.horizontal !== axis)
                set_node_orientation(root_node, axis)
            remove_panel_from_owner(panel)
            return insert_new_stack_with_panel(root_node, position, panel)
        }
        if (root_node.horizontal === axis) {
            remove_panel_from_owner(panel)
            return insert_new_stack_with_panel(root_node, position, panel)
        }
        remove_panel_from_owner(panel)
        const wrapper = create_generated_node(root_node, root_node.horizontal)
        wrapper.slot_sizing = TreeSizing.default_sizing_record()
        const old_children = root_node.children_items.slice()
        for (const child of old_children)
            root_node.remove(child)
        root_node.horizontal = axis
        for (const child of old_children) {
            child.parent = wrapper
            add_layout_child(wrapper, child, 1, false)
        }
        wrapper.adjust_children_size()
        add_layout_child(root_node, wrapper, 1, false)
        return insert_new_stack_with_panel(root_node, position, panel)
    }))
}

function remove_panel_from_owner(panel) {
    const stack = stack_for_panel(panel)
    if (stack !== null) {
        stack.remove(panel, true)
        return true
    }
    if (panel && panel.parent) {
        panel.parent = null
        return true
    }
    return false
}

function select_panel_in_stack(panel) {
    const stack = stack_for_panel(panel)
    if (stack === null)
        return false
    const index = stack.children_items.indexOf(panel)
    if (index === stack.selected_tab_index)
        return false
    stack.selected_tab_index = index
    return true
}

function remove_empty_stack(stack) {
    return with_layout_mutation(() => remove_empty_stack_impl(stack))
}

function remove_empty_stack_impl(stack) {
    if (!is_tab_stack(stack) || stack.children_items.length > 0)
        return false
    remove_stack_sid_tag(stack)
    const owner = parent_node_for_child(stack)
    if (owner !== null)
        owner.remove(stack)
    stack.destroy()
    return true
}

function clear_tree_to_empty_root() {
    ensure_root_node()
    const stacks = []
    const nodes = []
    collect_stacks_and_nodes(root_node, stacks, nodes)
    for (const stack of stacks) {
        for (const panel of stack.children_items.slice())
            stack.remove(panel, true)
    }
    for (const child of root_node.children_items.slice())
        root_node.remove(child)
    for (const stack of stacks)
        stack.destroy()
    for (const node of nodes)
        node.destroy()
    persistence_state.stack_sid_tags = []
}

function begin_panel_drag(panel, position) {
    if (!tree_drop_overlay.begin_drag(panel, position))
        return false
    layout_drag_active = true
    return true
}

function update_panel_drag(position) {
    if (layout_drag_active)
        tree_drop_overlay.update_drag(position)
}

// The overlay's drag ends even when the commit throws, so no reveal is left hanging.
function commit_panel_drag(position) {
    if (!layout_drag_active)
        return false
    try {
        return tree_drop_overlay.commit_drag_at(position)
    } finally {
        if (tree_drop_overlay.active)
            tree_drop_overlay.cancel_drag()
        finish_panel_drag()
    }
}

function cancel_panel_drag() {
    if (!layout_drag_active)
        return
    tree_drop_overlay.cancel_drag()
    finish_panel_drag()
}

function finish_panel_drag() {
    layout_drag_active = false
}

function notify_panel_manual_placement(panel) {
    const stack = stack_for_panel(panel)
    if (stack !== null)
        panel_manually_placed(panel, stack)
}

function wrap_declarative_leaf_child(leaf, child, factor) {
    log_debug_info("QVX_ML_LayoutTree: declarative leaf children are not supported; ignored "
                   + (child && child.objectName ? child.objectName : "<anonymous>") + ".")
    return false
}
