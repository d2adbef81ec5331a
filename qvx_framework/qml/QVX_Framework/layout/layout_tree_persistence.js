.pragma library

.import "factor_repair.js" as FactorRepair

// The stored layout state as the tree reads it back: the envelope is accepted or refused as a whole, an
// accepted one is sanitized field by field into a model that names live panels only.

// Deeper states are refused: rebuilding them would recurse past what the script stack holds.
const maximum_split_nesting = 256

function is_plain_object(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

function has_own(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key)
}

function own_value(object, key) {
    return has_own(object, key) ? object[key] : undefined
}

// Walks the nesting of split objects without recursion, so that any depth can be measured.
function split_nesting_within(root, limit) {
    const pending = [{ node: root, depth: 1 }]
    while (pending.length > 0) {
        const entry = pending.pop()
        if (entry.depth > limit)
            return false
        const children = own_value(entry.node, "children")
        if (!Array.isArray(children))
            continue
        for (const child of children) {
            const node = is_plain_object(child) ? own_value(child, "node") : undefined
            if (is_plain_object(node) && own_value(node, "kind") === "split")
                pending.push({ node: node, depth: entry.depth + 1 })
        }
    }
    return true
}

function accepted_envelope(raw, version) {
    if (!is_plain_object(raw))
        return null
    const stored_version = own_value(raw, "version")
    if (typeof stored_version !== "number" || !isFinite(stored_version) || stored_version !== version)
        return null
    const root = own_value(raw, "root")
    if (!is_plain_object(root) || own_value(root, "kind") !== "split" || !Array.isArray(own_value(root, "children")))
        return null
    return split_nesting_within(root, maximum_split_nesting) ? raw : null
}

function refused_version_text(raw) {
    return is_plain_object(raw) && has_own(raw, "version") ? String(raw.version) : "unknown"
}

function make_context(available) {
    return { available: available, used_panel_names: [], used_ids: [], used_sids: [], next_stack_id: 0,
             repaired: false }
}

function mark_unknown_keys(context, object, known) {
    if (Object.keys(object).some(key => known.indexOf(key) < 0))
        context.repaired = true
}

function sanitize_envelope(envelope, available) {
    const context = make_context(available)
    mark_unknown_keys(context, envelope, ["version", "root"])
    const root = sanitize_split_node(context, envelope.root, null, true)
    if (root.children.length === 1 && root.children[0].node.kind === "split")
        context.repaired = true
    return { root: root, repaired: context.repaired, used_panel_names: context.used_panel_names.slice() }
}

function sanitize_split_node(context, object, parent_horizontal, is_root) {
    mark_unknown_keys(context, object, ["kind", "o", "children"])
    const orientation = own_value(object, "o")
    const horizontal = orientation !== "v"
    if (orientation !== "h" && orientation !== "v")
        context.repaired = true
    if (parent_horizontal !== null && parent_horizontal === horizontal)
        context.repaired = true
    let children = own_value(object, "children")
    if (!Array.isArray(children)) {
        children = []
        context.repaired = true
    }
    const kept = sanitize_children(context, children, horizontal)
    if (!is_root && kept.length < 2)
        context.repaired = true
    return { kind: "split", horizontal: horizontal, children: kept }
}

function sanitize_children(context, children, horizontal) {
    const kept = []
    for (const entry of children) {
        if (!is_plain_object(entry)) {
            context.repaired = true
            continue
        }
        mark_unknown_keys(context, entry, ["sizing", "node"])
        const node = sanitize_child_node(context, own_value(entry, "node"), horizontal)
        if (node === null)
            continue
        kept.push({ sizing: sanitize_sizing(context, own_value(entry, "sizing")), node: node })
    }
    const weights = kept.map(entry => entry.sizing.weight)
    const repaired = FactorRepair.repair_factor_values(weights)
    kept.forEach((entry, i) => entry.sizing.weight = repaired.values[i])
    return kept
}

function sanitize_child_node(context, object, parent_horizontal) {
    if (!is_plain_object(object)) {
        context.repaired = true
        return null
    }
    const kind = own_value(object, "kind")
    if (kind === "split")
        return sanitize_split_node(context, object, parent_horizontal, false)
    if (kind === "stack")
        return sanitize_stack_node(context, object)
    context.repaired = true
    return null
}

function available_panel(context, name) {
    const entry = context.available.find(candidate => candidate.name === name)
    return entry ? entry.panel : null
}

function sanitize_stack_node(context, object) {
    mark_unknown_keys(context, object, ["kind", "id", "sid", "items", "selected", "visibility"])
    let items = own_value(object, "items")
    if (!Array.isArray(items)) {
        items = []
        context.repaired = true
    }
    const selected = own_value(object, "selected")
    let selected_name = null
    if (typeof selected === "number" && isFinite(selected) && Math.floor(selected) === selected && selected >= 0
            && selected < items.length)
        selected_name = items[selected]
    else
        context.repaired = true

    const panels = []
    const names = []
    for (const name of items) {
        const panel = typeof name === "string" && name !== "" ? available_panel(context, name) : null
        if (panel === null || context.used_panel_names.indexOf(name) >= 0) {
            context.repaired = true
            continue
        }
        context.used_panel_names.push(name)
        names.push(name)
        panels.push({ name: name, panel: panel, visible: true })
    }
    if (panels.length === 0) {
        context.repaired = true
        return null
    }
    let selected_index = names.indexOf(selected_name)
    if (selected_index < 0) {
        selected_index = 0
        context.repaired = true
    }
    sanitize_stack_visibility(context, own_value(object, "visibility"), panels)
    return {
        kind: "stack",
        id: sanitize_stack_id(context, own_value(object, "id")),
        sid: sanitize_stack_sid(context, object),
        panels: panels,
        selected: selected_index
    }
}

// Only own keys count: a panel named like a member of every object must not read that member.
function sanitize_stack_visibility(context, visibility, panels) {
    if (!is_plain_object(visibility)) {
        context.repaired = true
        return
    }
    for (const key of Object.keys(visibility)) {
        if (!panels.some(entry => entry.name === key) || typeof visibility[key] !== "boolean")
            context.repaired = true
    }
    for (const entry of panels) {
        const value = own_value(visibility, entry.name)
        if (typeof value === "boolean")
            entry.visible = value
        else
            context.repaired = true
    }
}

function sanitize_stack_id(context, value) {
    let base = value
    if (typeof base !== "string" || base === "") {
        base = "tree_stack_restore_" + context.next_stack_id
        ++context.next_stack_id
        context.repaired = true
    }
    let id = base
    for (let n = 2; context.used_ids.indexOf(id) >= 0; ++n) {
        id = base + "_" + n
        context.repaired = true
    }
    context.used_ids.push(id)
    return id
}

function sanitize_stack_sid(context, object) {
    if (!has_own(object, "sid"))
        return ""
    const sid = object.sid
    if (typeof sid !== "string" || sid === "" || context.used_sids.indexOf(sid) >= 0) {
        context.repaired = true
        return ""
    }
    context.used_sids.push(sid)
    return sid
}

function positive_finite(value) {
    return typeof value === "number" && isFinite(value) && value > 0
}

function sanitize_sizing(context, object) {
    if (!is_plain_object(object)) {
        context.repaired = true
        return { policy: "expanding", preferred_size: 0, actual: 0, weight: null }
    }
    mark_unknown_keys(context, object, ["policy", "preferred_size", "actual", "weight"])
    let policy = own_value(object, "policy")
    if (policy !== "expanding" && policy !== "preferred") {
        policy = "expanding"
        context.repaired = true
    }
    let weight = own_value(object, "weight")
    if (!positive_finite(weight)) {
        weight = null
        context.repaired = true
    }
    const extent = key => {
        if (!has_own(object, key))
            return 0
        if (positive_finite(object[key]))
            return object[key]
        context.repaired = true
        return 0
    }
    let preferred_size = extent("preferred_size")
    let actual = extent("actual")
    if (policy === "expanding" && (preferred_size > 0 || actual > 0)) {
        preferred_size = 0
        actual = 0
        context.repaired = true
    }
    if (policy === "preferred" && preferred_size === 0 && actual === 0) {
        policy = "expanding"
        context.repaired = true
    }
    return { policy: policy, preferred_size: preferred_size, actual: actual, weight: weight }
}
