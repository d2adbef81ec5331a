// The layout tree's structure as text, one node a line, for diagnostics and tests. Code behind
// QVX_ML_LayoutTree: it reads the tree's properties and calls its functions by name.

function structure_dump_text() {
    ensure_root_node()
    const lines = []
    dump_node(root_node, null, 0, lines)
    return lines.join("\n")
}

function dump_indent(depth) {
    return "  ".repeat(depth)
}

function dump_name(item) {
    return item && item.objectName ? item.objectName : "<anonymous>"
}

function dump_node(node, parent_node, depth, lines) {
    const children = node.children_items
    let line = dump_indent(depth) + "node " + node.objectName + " " + (node.horizontal ? "h" : "v")
        + " factors=[" + node.factors.map(f => Number(f).toFixed(3)).join(", ") + "]"
    if (parent_node !== null && parent_node.horizontal === node.horizontal)
        line += "  !! T2 violation: same orientation as parent"
    if (node !== root_node && children.length < 2)
        line += "  !! T3 violation: " + children.length + " children"
    lines.push(line)
    if (children.some(child => is_tab_stack(child)) && children.some(child => is_split_node(child)))
        lines.push(dump_indent(depth + 1) + "** hybrid node: stacks and nodes as siblings")
    for (const child of children) {
        if (is_tab_stack(child))
            lines.push(dump_stack_line(child, depth + 1))
        else if (is_split_node(child))
            dump_node(child, node, depth + 1, lines)
        else
            lines.push(dump_indent(depth + 1) + "!! INVALID child " + dump_name(child)
                       + ": neither a tab stack nor a tree node")
    }
}

function dump_stack_line(stack, depth) {
    const sid = sid_for_stack(stack)
    const panels = stack.children_items
    let line = dump_indent(depth) + "stack " + stack.stack_id + (sid !== "" ? " sid=" + sid : "")
        + " [" + panels.map(panel => dump_name(panel)).join(", ") + "]" + " selected=" + stack.selected_tab_index
    if (panels.length === 0)
        line += "  !! T4 violation: empty stack"
    return line
}
