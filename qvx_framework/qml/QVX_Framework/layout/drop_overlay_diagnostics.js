.pragma library

.import "drop_reveal_geometry.js" as RevealGeometry

// Self-checks and plain-record views of a drop reveal scene sample, for diagnostic tools; nothing here
// changes a drop.

function validation_failure(code, fields) {
    return Object.assign({ code: code, level: "debug" }, fields)
}

function arrays_match(first, second) {
    return first.length === second.length && first.every((value, i) => value === second[i])
}

function expected_participant_kinds(stack_count, slot_count) {
    const kinds = []
    for (let i = 0; i < stack_count; ++i)
        kinds.push("stack")
    for (let i = 0; i < slot_count; ++i)
        kinds.push("placeholder")
    return kinds
}

// Every leaf layout's track must hold its stacks followed by the slots its allocation can place.
// leaves: [{ leaf_id, stack_count, expected_slots: [k...] }]
function validate_sample(sample, leaves) {
    const failures = []
    for (const leaf of leaves) {
        const track = sample.leaves_by_id[leaf.leaf_id]
        if (!track) {
            failures.push(validation_failure("fixed_leaf_missing", { leaf_id: leaf.leaf_id }))
            continue
        }
        const slots = leaf.expected_slots
        const expected_kinds = expected_participant_kinds(leaf.stack_count, slots.length)
        const expected_count = expected_kinds.length
        if (track.participants.length !== expected_count || track.expected_participant_count !== expected_count
                || track.placeholder_count !== slots.length || track.stack_count !== leaf.stack_count
                || !arrays_match(track.participant_kinds, expected_kinds))
            failures.push(validation_failure("directional_participants_mismatch", {
                leaf_id: leaf.leaf_id, expected_count: expected_count, actual_count: track.participants.length,
                expected_kinds: expected_kinds, actual_kinds: track.participant_kinds.slice()
            }))
    }
    return { ok: failures.length === 0, fixed_leaf_count: leaves.length, failures: failures }
}

function layout_quad_edges_from_rect(rect) {
    return {
        left: { name: "left", axis: "x", position: rect.x, start: rect.y, end: rect.y + rect.height },
        right: { name: "right", axis: "x", position: rect.x + rect.width, start: rect.y, end: rect.y + rect.height },
        top: { name: "top", axis: "y", position: rect.y, start: rect.x, end: rect.x + rect.width },
        bottom: { name: "bottom", axis: "y", position: rect.y + rect.height, start: rect.x, end: rect.x + rect.width }
    }
}

function layout_quad_id_for_layout(node_sample, quad_kind, parent_quad_id) {
    if (node_sample.layout_id !== "")
        return "layout_quad:" + node_sample.layout_id
    return "layout_quad:" + quad_kind + ":" + (parent_quad_id || "root") + ":" + node_sample.sibling_index
}

function frame_metadata(sample, record) {
    record.sample_generation = sample.transition.generation
    record.sample_raw_progress = sample.transition.raw_progress
    record.sample_transition_fraction = sample.transition.transition_fraction
    record.geometry_source = "reveal_scene"
    return record
}

function layout_quad_record(sample, node_sample, parent_quad_id, sample_order) {
    const quad_kind = node_sample.kind === "leaf" ? "fixed_leaf" : "layout"
    const rect = RevealGeometry.snapshot_rect(node_sample.sample_rect)
    const edges = layout_quad_edges_from_rect(rect)
    return frame_metadata(sample, {
        layout_quad_id: layout_quad_id_for_layout(node_sample, quad_kind, parent_quad_id),
        layout_id: node_sample.layout_id, quad_kind: quad_kind,
        parent_layout_quad_id: parent_quad_id, horizontal: node_sample.horizontal,
        split_axis: node_sample.horizontal ? "x" : "y", parent_horizontal: false, parent_split_axis: "",
        sibling_index: node_sample.sibling_index, sibling_count: node_sample.sibling_count,
        child_order: node_sample.sibling_index, sample_order: sample_order, sample_rect: rect, visible: true,
        collapsed: false, visibility: "visible", run_start: -1, run_end: -1, edge_left: edges.left.position,
        edge_right: edges.right.position, edge_top: edges.top.position, edge_bottom: edges.bottom.position,
        edges: edges
    })
}

function collect_layout_quads(sample, node_sample, parent_quad_id, quads) {
    const quad = layout_quad_record(sample, node_sample, parent_quad_id, quads.length)
    quads.push(quad)
    for (const child of node_sample.children)
        collect_layout_quads(sample, child, quad.layout_quad_id, quads)
}

function build_layout_quads(sample) {
    sample.layout_quads = []
    sample.layout_quad_map = {}
    if (sample.root)
        collect_layout_quads(sample, sample.root, "", sample.layout_quads)
    for (const quad of sample.layout_quads)
        sample.layout_quad_map[quad.layout_quad_id] = quad
}

// A line centred in the gap between two consecutive cells, across the node's content rect.
function boundary_border_spec(gap, line_width) {
    const previous_end = RevealGeometry.rect_axis_start(gap.previous_cell, gap.horizontal)
            + RevealGeometry.rect_axis_extent(gap.previous_cell, gap.horizontal)
    const position = (previous_end + RevealGeometry.rect_axis_start(gap.cell, gap.horizontal)) / 2
    const content = gap.content_rect
    const rect = gap.horizontal
            ? RevealGeometry.make_rect(position - line_width / 2, content.y, line_width, content.height)
            : RevealGeometry.make_rect(content.x, position - line_width / 2, content.width, line_width)
    return { position: position, rect: rect }
}

function build_borders(sample, line_width) {
    sample.borders = sample.generic_borders.map(gap => {
        const edge = gap.horizontal ? "left" : "top"
        return frame_metadata(sample, {
            id: "scene_border:" + gap.node_id + ":" + gap.child_id + ":" + edge,
            source_layout_quad_id: "layout_quad:" + gap.node_id, edge: edge, span_policy: "full_edge",
            adjacent_layout_quad_id: "", rect: boundary_border_spec(gap, line_width).rect
        })
    })
    sample.border_lines = sample.borders.slice()
}

function claim_zone_entries(sample) {
    return sample.region_zones.filter(zone => zone.scene_placeholder === true)
            .concat(sample.cell_split_zones, sample.root_edge_zones)
}

function claim_depth_for_layout_id(sample, layout_id) {
    let node = sample.layout_nodes_by_id[layout_id]
    if (!node)
        return 0
    let depth = 1
    for (let step = 0; step < 128 && node.parent_layout_id !== ""; ++step) {
        node = sample.layout_nodes_by_id[node.parent_layout_id]
        if (!node)
            break
        ++depth
    }
    return depth
}

function claim_zone_depth(sample, zone, item_id) {
    return claim_depth_for_layout_id(sample, zone.leaf_id || item_id(zone.leaf))
}

function claim_zone_rows(sample, max_depth, item_id) {
    const rows = []
    for (const zone of claim_zone_entries(sample)) {
        const depth = claim_zone_depth(sample, zone, item_id)
        if (!(depth > 0 && depth <= max_depth))
            continue
        rows.push(claim_zone_row(zone, depth))
    }
    return rows
}

function claim_zone_row(zone, depth) {
    const reserve = RevealGeometry.positive_rect(zone.reserve_rect) ? zone.reserve_rect
                  : RevealGeometry.positive_rect(zone.hit_rect) ? zone.hit_rect : zone.display_rect
    const display = RevealGeometry.positive_rect(zone.display_rect) ? zone.display_rect : reserve
    return {
        zone_id: zone.id, zone_kind: zone.kind, debug_depth: depth, reserve_x: reserve.x, reserve_y: reserve.y,
        reserve_width: reserve.width, reserve_height: reserve.height, display_x: display.x, display_y: display.y,
        display_width: display.width, display_height: display.height
    }
}

function claim_max_depth(sample, item_id) {
    return claim_zone_entries(sample).reduce((deepest, zone) => Math.max(deepest, claim_zone_depth(sample, zone, item_id)), 0)
}

function debug_claim_colors(depth) {
    const index = (Math.max(1, depth) - 1) % 4
    return [
        { display: Qt.rgba(0.3, 0.66, 1, 0.62), reserve: Qt.rgba(0.16, 0.42, 0.78, 0.28) },
        { display: Qt.rgba(1, 0.72, 0.28, 0.62), reserve: Qt.rgba(0.72, 0.43, 0.1, 0.28) },
        { display: Qt.rgba(0.58, 0.85, 0.36, 0.62), reserve: Qt.rgba(0.28, 0.58, 0.15, 0.28) },
        { display: Qt.rgba(0.86, 0.48, 1, 0.62), reserve: Qt.rgba(0.54, 0.22, 0.72, 0.28) }
    ][index]
}

function debug_rounded_number(value) {
    return isFinite(value) ? Math.round(value * 1000) / 1000 : 0
}

function debug_rounded_rect(rect) {
    const r = RevealGeometry.snapshot_rect(rect)
    return RevealGeometry.make_rect(debug_rounded_number(r.x), debug_rounded_number(r.y), debug_rounded_number(r.width),
                                    debug_rounded_number(r.height))
}

function debug_layout_quad_edge_entry(edge) {
    if (!edge)
        return { name: "", axis: "", position: 0, start: 0, end: 0 }
    return {
        name: edge.name, axis: edge.axis, position: debug_rounded_number(edge.position),
        start: debug_rounded_number(edge.start), end: debug_rounded_number(edge.end)
    }
}

function debug_layout_quad_edges(edges) {
    const entries = {}
    for (const name of ["left", "right", "top", "bottom"])
        entries[name] = debug_layout_quad_edge_entry(edges ? edges[name] : null)
    return entries
}

// The zone's own id; a zone built elsewhere without one is named by its slot, and by its neighbours when it
// knows them.
function debug_region_zone_id(zone, item_id) {
    if (zone.id)
        return zone.id
    let id = "region:" + (zone.leaf_id ?? "") + ":" + (zone.slot_kind || "slot") + ":" + (zone.slot_position ?? "")
            + ":" + insertion_id(zone.insertion, item_id)
    const previous = item_id(zone.slot_previous_stack)
    const next = item_id(zone.slot_next_stack)
    if (previous !== "" || next !== "")
        id += ":" + previous + ":" + next
    return id
}

function separator_rect_from_layout_quad_edge(quad, edge, line_width) {
    const record = quad && quad.edges ? quad.edges[edge] : null
    if (!record || !isFinite(record.position) || !isFinite(record.start) || !isFinite(record.end) || record.end < record.start)
        return null
    return record.axis === "x"
            ? RevealGeometry.make_rect(record.position - line_width / 2, record.start, line_width, record.end - record.start)
            : RevealGeometry.make_rect(record.start, record.position - line_width / 2, record.end - record.start, line_width)
}

// ---- snapshot checks ----

function validation_rect(rect) {
    return RevealGeometry.snapshot_rect(rect)
}

function validation_stack_entry_for_id(snapshot, stack_id) {
    return stack_id ? snapshot.stack_entries.find(entry => entry.stack_id === stack_id) || null : null
}

// A panel zone without a hit rect lies on its tab inside its stack's preview, or on the whole preview.
function validation_panel_snapshot_rect(snapshot, zone) {
    const entry = validation_stack_entry_for_id(snapshot, zone.stack_id)
    if (!entry || !RevealGeometry.rect_is_valid(entry.target_visual_rect))
        return null
    const tab = RevealGeometry.stack_sample_rect_from_local_rect(zone.stack, entry.target_visual_rect,
                                                                 zone.tab_local_rect)
    return validation_rect(tab || entry.target_visual_rect)
}

// snapshot is given for panel zones only.
function validation_zone_rect(zone, snapshot) {
    if (RevealGeometry.rect_is_valid(zone.hit_rect))
        return validation_rect(zone.hit_rect)
    const panel_rect = snapshot ? validation_panel_snapshot_rect(snapshot, zone) : null
    if (panel_rect)
        return panel_rect
    for (const key of ["target_visual_rect", "base_rect"]) {
        if (RevealGeometry.rect_is_valid(zone[key]))
            return validation_rect(zone[key])
    }
    return RevealGeometry.empty_rect()
}

function validation_rect_intersection(first, second) {
    return RevealGeometry.rect_intersection(first, second)
}

function validation_collapsed_reserve_rect(zone) {
    return validation_rect(zone.reserve_rect || zone.target_visual_rect || validation_zone_rect(zone))
}

// The collapsed slots that hold room of their own, each with that room.
function validation_collapsed_reserve_bands(snapshot) {
    return snapshot.region_zones.filter(zone => zone.slot_kind === "collapsed_leaf")
            .map(zone => ({ zone: zone, reserve_rect: validation_collapsed_reserve_rect(zone) }))
            .filter(band => RevealGeometry.positive_rect(band.reserve_rect))
}

function validate_collapsed_region_overlap(snapshot, ids, failures) {
    const collapsed = snapshot.region_zones.filter(zone => zone.slot_kind === "collapsed_leaf")
    for (let i = 0; i < collapsed.length; ++i) {
        for (let j = i + 1; j < collapsed.length; ++j) {
            const first = validation_zone_rect(collapsed[i])
            const second = validation_zone_rect(collapsed[j])
            const both = validation_rect_intersection(first, second)
            if (both)
                failures.push(validation_failure("collapsed_overlap", {
                    first_id: ids.region_zone(collapsed[i]), second_id: ids.region_zone(collapsed[j]),
                    first_rect: first, second_rect: second,
                    overlap_rect: both
                }))
        }
    }
}

function validate_collapsed_reserve_exclusions(snapshot, ids, failures) {
    for (const band of validation_collapsed_reserve_bands(snapshot)) {
        const zone = band.zone
        const reserve = band.reserve_rect
        for (const region of snapshot.region_zones.filter(other => other.slot_kind !== "collapsed_leaf")) {
            const region_rect = validation_zone_rect(region)
            const both = validation_rect_intersection(reserve, region_rect)
            if (both)
                failures.push(validation_failure("collapsed_reserve_region_overlap", {
                    collapsed_id: ids.region_zone(zone), collapsed_leaf_id: zone.leaf_id,
                    region_id: ids.region_zone(region),
                    region_leaf_id: region.leaf_id, region_slot_kind: region.slot_kind, reserve_rect: reserve,
                    region_rect: region_rect, overlap_rect: both
                }))
        }
        for (const entry of snapshot.stack_entries) {
            const both = validation_rect_intersection(reserve, entry.target_visual_rect)
            if (both)
                failures.push(validation_failure("collapsed_reserve_stack_target_overlap", {
                    collapsed_id: ids.region_zone(zone), collapsed_leaf_id: zone.leaf_id, stack_id: entry.stack_id,
                    reserve_rect: reserve, stack_rect: validation_rect(entry.target_visual_rect), overlap_rect: both
                }))
        }
    }
}

function validation_visible_stack_children(stack) {
    return (stack.children_items || []).filter(child => child.visible && (child.layout_visible === undefined
                                                                          || child.layout_visible === true))
}

function validate_all_hidden_stacks(snapshot, ids, failures) {
    const seen = {}
    const check_stack = (stack, stack_id, record_id, rect) => {
        if (!stack || seen[stack_id])
            return
        seen[stack_id] = true
        if ((stack.children_items || []).length > 0 && validation_visible_stack_children(stack).length === 0)
            failures.push(validation_failure("all_hidden_stack", { stack_id: stack_id, record_id: record_id,
                                                                   rect: validation_rect(rect) }))
    }
    for (const entry of snapshot.stack_entries)
        check_stack(entry.stack, entry.stack_id, entry.id, entry.target_visual_rect)
    for (const zone of snapshot.panel_zones)
        check_stack(zone.stack, zone.stack_id, ids.panel_zone(zone), validation_zone_rect(zone, snapshot))
}

function validate_hit_priority(snapshot, ids, failures) {
    for (const region of snapshot.region_zones.filter(zone => zone.slot_kind !== "collapsed_leaf")) {
        for (const panel of snapshot.panel_zones) {
            const region_rect = validation_zone_rect(region)
            const panel_rect = validation_zone_rect(panel, snapshot)
            const both = validation_rect_intersection(region_rect, panel_rect)
            if (both)
                failures.push(validation_failure("hit_priority_conflict", {
                    region_id: ids.region_zone(region), panel_id: ids.panel_zone(panel), region_rect: region_rect,
                    panel_rect: panel_rect, overlap_rect: both, expected_priority: "region"
                }))
        }
    }
}

function rects_match(first, second, epsilon) {
    return RevealGeometry.rect_is_valid(first) && RevealGeometry.rect_is_valid(second)
            && ["x", "y", "width", "height"].every(key => Math.abs(first[key] - second[key]) <= epsilon)
}

function validate_target_consistency(snapshot, epsilon, failures) {
    for (const entry of snapshot.stack_entries) {
        const base = entry.base_rect
        const scale = entry.target_scale
        const expected = RevealGeometry.rect_is_valid(base)
                ? RevealGeometry.make_rect(base.x + base.width * (1 - scale) / 2 + entry.target_translate_x,
                                           base.y + base.height * (1 - scale) / 2 + entry.target_translate_y,
                                           base.width * scale, base.height * scale)
                : null
        if (!rects_match(expected, entry.target_visual_rect, epsilon))
            failures.push(validation_failure("target_consistency_mismatch", {
                id: entry.id, kind: "stack", stack_id: entry.stack_id, base_rect: validation_rect(base),
                expected_rect: validation_rect(expected), actual_rect: validation_rect(entry.target_visual_rect),
                target_scale: scale, target_translate_x: entry.target_translate_x,
                target_translate_y: entry.target_translate_y
            }))
    }
}

// The string form of the insertion a panel zone's target carries: before or after the zone's tab, or appended
// for a stack's centre.
function validation_panel_expected_insertion(zone) {
    if (zone.zone === "tab")
        return (zone.side === "after" ? "after" : "before") + "::" + (zone.target_panel_id ?? "")
    return "append::"
}

// What the overlay's own target for a panel zone must be: a tab into the zone's stack at the zone's insertion.
function panel_target_matches(zone, target, item_id) {
    return !!target && target.valid === true && target.kind === "panel" && target.operation === "tab"
            && item_id(target.target_stack) === zone.stack_id
            && insertion_id(target.insertion, item_id) === validation_panel_expected_insertion(zone)
}

// A node slot inserts before its next neighbour, or after its previous one at the end of the row; a slot of
// a leaf sampled on its own moves into that leaf at the zone's insertion.
function region_target_matches(zone, target, item_id, node_horizontal) {
    if (!target || target.valid !== true)
        return false
    if (target.kind === "node_insert") {
        const before = zone.next_stack_id !== ""
        const edge = before ? (node_horizontal ? "left" : "top") : (node_horizontal ? "right" : "bottom")
        return target.operation === "split_insert" && target.edge === edge
                && item_id(target.target_item) === (before ? zone.next_stack_id : zone.previous_stack_id)
    }
    return target.kind === "region" && target.operation === "move" && item_id(target.destination_leaf) === zone.leaf_id
            && insertion_id(target.insertion, item_id) === zone.insertion
}

function insertion_id(insertion, item_id) {
    if (!insertion)
        return ""
    if (typeof insertion === "string")
        return insertion
    return (insertion.mode || insertion.position || "") + ":" + item_id(insertion.stack) + ":" + item_id(insertion.target_panel)
}

function validate_zone_targets(snapshot, ids, failures) {
    const item_id = ids.item
    const node_horizontal = id => {
        const node = snapshot.layout_nodes_by_id ? snapshot.layout_nodes_by_id[id] : null
        return node ? node.horizontal : true
    }
    for (const zone of snapshot.panel_zones) {
        if (!panel_target_matches(zone, zone.target, item_id))
            failures.push(validation_failure("target_consistency_mismatch", {
                id: ids.panel_zone(zone), kind: "panel", rect: validation_zone_rect(zone, snapshot),
                expected: { kind: "panel", zone: zone.zone, side: zone.side, stack_id: zone.stack_id,
                            target_panel_id: zone.target_panel_id,
                            insertion: validation_panel_expected_insertion(zone) },
                actual: zone.target
            }))
    }
    for (const zone of snapshot.region_zones) {
        if (!region_target_matches(zone, zone.target, item_id, node_horizontal(zone.leaf_id)))
            failures.push(validation_failure("target_consistency_mismatch", {
                id: ids.region_zone(zone), kind: "region", rect: validation_zone_rect(zone),
                expected: { leaf_id: zone.leaf_id, insertion: zone.insertion, previous_stack_id: zone.previous_stack_id,
                            next_stack_id: zone.next_stack_id },
                actual: zone.target
            }))
    }
}

// ids: { item, panel_zone, region_zone }, the overlay's debug ids of an item and of zones.
function validate_drag_geometry_snapshot(snapshot, epsilon, ids) {
    const failures = []
    if (!snapshot)
        return failures
    const tolerance = epsilon === undefined ? 0.001 : epsilon
    validate_collapsed_region_overlap(snapshot, ids, failures)
    validate_collapsed_reserve_exclusions(snapshot, ids, failures)
    validate_all_hidden_stacks(snapshot, ids, failures)
    validate_hit_priority(snapshot, ids, failures)
    validate_target_consistency(snapshot, tolerance, failures)
    validate_zone_targets(snapshot, ids, failures)
    return failures
}
