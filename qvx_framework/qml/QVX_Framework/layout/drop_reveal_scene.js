// The overlay's scene sample: every drop slot of the layout tree as participants, zones and stack entries,
// built from the displayed geometry while a tab is dragged. Code behind QVX_ML_DropOverlay: it reads the
// overlay's properties and calls its helpers by name.

function reveal_scene_transition_state(override) {
    let raw = reveal_progress
    let fraction = reveal_progress
    if (typeof override === "number") {
        raw = override
        fraction = override
    } else if (override && typeof override === "object") {
        if (override.raw_progress !== undefined)
            raw = override.raw_progress
        if (override.transition_fraction !== undefined)
            fraction = override.transition_fraction
        else if (override.progress !== undefined)
            fraction = override.progress
    }
    return RevealGeometry.transition_state(raw, fraction, drag_geometry_generation, drop_preview_gap_thickness)
}

function reveal_scene_tree_slot_metrics(sample) {
    return RevealGeometry.slot_metrics(sample ? sample.transition : null, drop_preview_gap_thickness,
                                       reveal_target_visual_clearance)
}

function invalid_drop_target(reason) {
    return { valid: false, kind: "invalid", operation: "", reason: reason || "" }
}

function empty_reveal_scene_sample(transition, retained) {
    return {
        kind: "reveal_scene", retained_targets: retained === undefined ? null : retained, debug_only: false,
        geometry_source: "reveal_scene", generation: transition.generation, transition: transition, root: null,
        leaf_ids: [], leaves: [], leaves_by_id: {}, layout_nodes_by_id: {}, layout_records: null,
        leaf_records: {}, stack_records: {}, participants_by_id: {}, placeholder_participant_ids: [],
        stack_participant_ids: [], stack_participants_by_stack_id: {}, participant_count: 0, hit_order: [],
        borders: [], border_lines: [], layout_quads: [], layout_quad_map: {}, panel_zones: [],
        region_zones: [], cell_split_zones: [], root_edge_zones: [], generic_borders: [], stack_entries: [],
        active_zone_id: "", active_target: invalid_drop_target("outside"),
        validation: { ok: false, fixed_leaf_count: 0, failures: [] }
    }
}

function reveal_scene_target_retained(sample, id) {
    return !sample.retained_targets || sample.retained_targets[id] === true
}

function build_reveal_scene_sample(transition_override, render_frame_only, retained_targets) {
    const sample = empty_reveal_scene_sample(reveal_scene_transition_state(transition_override), retained_targets)
    sample.layout_records = sample.layout_nodes_by_id
    if (layout_root) {
        const root = layout_root.root_node || layout_root
        sample.root = reveal_scene_build_node_sample(sample, root, reveal_scene_item_rect(layout_root), "", 0, 1)
        reveal_scene_append_missing_fixed_leaf_samples(sample)
    }
    if (!render_frame_only)
        reveal_scene_complete_full_sample(sample)
    reveal_scene_build_stack_entries(sample)
    return sample
}

function current_reveal_scene_sample(transition_override, render_frame_only) {
    return build_reveal_scene_sample(transition_override, render_frame_only, reveal_scene_retained_targets())
}

function current_reveal_frame_sample(point, reason, transition_override, render_frame_only) {
    if (!reveal_scene_sampling_active)
        return null
    const sample = current_reveal_scene_sample(transition_override, render_frame_only)
    const at = point ? { x: point.x, y: point.y } : { x: -10000, y: -10000 }
    sample.reason = reason || ""
    sample.active = active
    sample.debug_reveal_hold = debug_reveal_hold_enabled && !active
    sample.restoring = false
    sample.source_panel_id = debug_item_id(source_panel)
    sample.source_stack_id = debug_item_id(current_source_stack())
    sample.point = at
    sample.drag_position = { x: at.x, y: at.y }
    sample.overlay_size = { width: width, height: height }
    sample.sample_raw_progress = sample.transition.raw_progress
    sample.sample_transition_fraction = sample.transition.transition_fraction
    reveal_scene_build_region_zones(sample)
    OverlayZones.reveal_scene_build_panel_zones(sample)
    const entry = OverlayZones.sampled_active_entry_for_point(sample, at)
    sample.active_zone_id = entry ? entry.id : ""
    sample.active_target = entry && entry.target ? entry.target : invalid_drop_target("outside")
    return sample
}

function reveal_scene_is_split_node(item) {
    return !!item && item.children_items !== undefined && !is_tab_stack(item)
}

function reveal_scene_interior_children(node) {
    return node && node.children_items ? node.children_items.filter(child => !!child && child.visible) : []
}

function reveal_scene_leaf_stacks(leaf) {
    return reveal_scene_interior_children(leaf).filter(child => is_tab_stack(child))
}

function reveal_scene_single_panel_source_stack() {
    const stack = current_source_stack()
    return stack && stack.children_items && stack.children_items.length === 1
            && stack.children_items[0] === source_panel ? stack : null
}

function reveal_scene_source_stack_index_for_noop_pruning(node, children) {
    const stack = reveal_scene_single_panel_source_stack()
    if (!stack || leaf_for_stack(stack) !== node)
        return -1
    return children.indexOf(stack)
}

function reveal_scene_placeholder_index_changes_layout(k, src) {
    return src < 0 || (k !== src && k !== src + 1)
}

function reveal_scene_placeholder_participant_id(owner_id, k) {
    return "placeholder:" + owner_id + ":" + k
}

function reveal_scene_placeholder_position(k, n) {
    return k === 0 ? "front" : (k === n ? "back" : "between")
}

function reveal_scene_child_factor(node, child, visible_index) {
    const items = node && node.children_items ? node.children_items : []
    let j = items.indexOf(child)
    if (j < 0)
        j = visible_index
    const value = node && node.factors ? Number(node.factors[j]) : NaN
    return value > 0 ? value : 1
}

function reveal_scene_tree_primary_slot_indices(sample, node, children, src, with_boundaries) {
    const n = children.length
    if (!node || n === 0)
        return []
    const node_id = debug_item_id(node)
    const indices = []
    for (let k = with_boundaries ? 0 : 1; k <= (with_boundaries ? n : n - 1); ++k) {
        if (reveal_scene_placeholder_index_changes_layout(k, src)
                && reveal_scene_target_retained(sample, "region:" + reveal_scene_placeholder_participant_id(node_id, k)))
            indices.push(k)
    }
    return indices
}

function reveal_scene_register_participant(sample, track, participant) {
    participant.order = sample.participant_count
    ++sample.participant_count
    sample.participants_by_id[participant.id] = participant
    sample.hit_order.push(participant.id)
    track.participants.push(participant)
    track.participant_ids.push(participant.id)
    track.participant_kinds.push(participant.kind)
    if (participant.kind === "placeholder") {
        ++track.placeholder_count
        sample.placeholder_participant_ids.push(participant.id)
    } else {
        ++track.stack_count
    }
}

function reveal_scene_tree_leaf_sample(sample, node, node_id, rect, children) {
    const leaf = is_fixed_region_leaf(node)
    const track = {
        kind: leaf ? "leaf" : "interior", layout_id: node_id, leaf_id: node_id,
        horizontal: !node || node.horizontal === true, rect: RevealGeometry.snapshot_rect(rect),
        allocation_rect: RevealGeometry.snapshot_rect(rect), visible: !!node && node.visible === true,
        stack_count: 0, placeholder_count: 0, expected_participant_count: 0, participant_ids: [],
        participant_kinds: [], participants: [], node: node, node_children: children, node_insert: true
    }
    sample.leaves.push(track)
    sample.leaves_by_id[node_id] = track
    if (leaf) {
        sample.leaf_ids.push(node_id)
        sample.leaf_records[node_id] = {
            kind: "leaf", leaf: node, leaf_id: node_id, sample_rect: RevealGeometry.snapshot_rect(rect),
            reserve_rect: RevealGeometry.snapshot_rect(rect), display_rect: RevealGeometry.snapshot_rect(rect),
            rect: RevealGeometry.snapshot_rect(rect)
        }
    }
    return track
}

function reveal_scene_aspect_visual(stack, cell_rect) {
    const base = stack_base_rect(stack)
    const none = {
        base_rect: RevealGeometry.snapshot_rect(base), visual_rect: RevealGeometry.empty_rect(),
        scale: 0, translate_x: 0, translate_y: 0
    }
    if (!stack || !(stack.width > 0) || !(stack.height > 0) || !RevealGeometry.positive_rect(cell_rect))
        return none
    const fit = DropRevealStyle.aspect_visual(stack, cell_rect)
    const base_ok = RevealGeometry.rect_is_valid(base)
    return {
        base_rect: RevealGeometry.snapshot_rect(base), visual_rect: RevealGeometry.snapshot_rect(fit.rect),
        scale: fit.scale,
        translate_x: base_ok ? fit.rect.x - (base.x + (base.width - fit.rect.width) / 2) : 0,
        translate_y: base_ok ? fit.rect.y - (base.y + (base.height - fit.rect.height) / 2) : 0
    }
}

function reveal_scene_add_stack_participant(sample, track, stack, leaf, content_rect, metrics) {
    const stack_id = debug_item_id(stack)
    const rect = RevealGeometry.claim_inset_rect(content_rect, metrics.clearance)
    const preview = reveal_scene_aspect_visual(stack, rect)
    const participant = {
        kind: "stack", id: "stack:" + stack_id, participant_id: "stack:" + stack_id, stack: stack, leaf: leaf,
        leaf_id: debug_item_id(leaf), stack_id: stack_id, rect: rect, hit_rect: RevealGeometry.snapshot_rect(rect),
        cell_rect: RevealGeometry.snapshot_rect(content_rect), reserve_rect: RevealGeometry.snapshot_rect(content_rect),
        base_rect: preview.base_rect, visual_rect: preview.visual_rect, scale: preview.scale,
        translate_x: preview.translate_x, translate_y: preview.translate_y,
        preview_visual_rect: RevealGeometry.snapshot_rect(preview.visual_rect), preview_scale: preview.scale,
        preview_translate_x: preview.translate_x, preview_translate_y: preview.translate_y
    }
    reveal_scene_register_participant(sample, track, participant)
    sample.stack_participant_ids.push(participant.id)
    sample.stack_participants_by_stack_id[stack_id] = participant
    sample.stack_records[stack_id] = {
        kind: "stack", id: participant.id, stack: stack, stack_id: stack_id, leaf: leaf,
        leaf_id: participant.leaf_id, rect: RevealGeometry.snapshot_rect(preview.visual_rect)
    }
}

function reveal_scene_add_placeholder_participant(sample, track, owner, k, n, previous, next, rect, visual,
                                                  node_insert) {
    const owner_id = debug_item_id(owner)
    const id = reveal_scene_placeholder_participant_id(owner_id, k)
    const participant = {
        kind: "placeholder", id: id, participant_id: id, leaf: owner, leaf_id: owner_id, placeholder_index: k,
        slot_position: reveal_scene_placeholder_position(k, n), previous_stack: previous, next_stack: next,
        previous_stack_id: debug_item_id(previous), next_stack_id: debug_item_id(next),
        rect: RevealGeometry.snapshot_rect(rect), hit_rect: RevealGeometry.snapshot_rect(rect),
        visual_rect: RevealGeometry.snapshot_rect(visual)
    }
    if (node_insert)
        participant.node_insert = true
    reveal_scene_register_participant(sample, track, participant)
}

function reveal_scene_finish_track(track, node_sample) {
    track.expected_participant_count = track.participants.length
    track.placeholder_count = track.participant_kinds.filter(kind => kind === "placeholder").length
    track.stack_count = track.participant_kinds.filter(kind => kind === "stack").length
    if (node_sample)
        node_sample.participant_ids = track.participant_ids.slice()
}

function reveal_scene_build_node_sample(sample, node, frame, parent_id, sibling_index, sibling_count) {
    const node_id = debug_item_id(node)
    const horizontal = !node || node.horizontal === true
    const node_sample = {
        kind: is_fixed_region_leaf(node) ? "leaf" : "split", layout_id: node_id, parent_layout_id: parent_id,
        horizontal: horizontal, rect: RevealGeometry.snapshot_rect(frame),
        sample_rect: RevealGeometry.snapshot_rect(frame), sibling_index: sibling_index,
        sibling_count: sibling_count, participant_ids: [], children: []
    }
    sample.layout_nodes_by_id[node_id] = node_sample
    const children = reveal_scene_interior_children(node)
    const n = children.length
    const src = reveal_scene_source_stack_index_for_noop_pruning(node, children)
    const slots = reveal_scene_tree_primary_slot_indices(sample, node, children, src, parent_id !== "")
    const track = reveal_scene_tree_leaf_sample(sample, node, node_id, frame, children)
    const metrics = reveal_scene_tree_slot_metrics(sample)
    const content = parent_id === "" ? reveal_scene_tree_root_frame_allocation(sample, node, frame, children, metrics)
                                     : RevealGeometry.snapshot_rect(frame)
    track.allocation_rect = RevealGeometry.snapshot_rect(content)
    const factors = children.map((child, i) => reveal_scene_child_factor(node, child, i))
    const allocation = RevealGeometry.primary_allocation(metrics, content, horizontal, factors, slots)
    for (let i = 0; i < n; ++i) {
        const child = children[i]
        const cell = allocation.cells[i]
        const secondary = reveal_scene_tree_child_secondary_allocation(sample, node, child, cell, metrics)
        if (is_tab_stack(child)) {
            reveal_scene_add_stack_participant(sample, track, child, node, secondary.content_rect, metrics)
        } else if (reveal_scene_is_split_node(child)) {
            node_sample.children.push(reveal_scene_build_node_sample(sample, child, secondary.content_rect,
                                                                     node_id, i, n))
        }
        reveal_scene_tree_emit_child_secondary_zones(sample, node, child, cell, secondary, metrics)
        if (i > 0)
            sample.generic_borders.push({
                node_id: node_id, child_id: debug_item_id(child), horizontal: horizontal,
                previous_cell: allocation.cells[i - 1], cell: cell, content_rect: content
            })
    }
    for (const k of slots) {
        const rect = allocation.slot_rects[k]
        if (!RevealGeometry.positive_rect(rect))
            continue
        reveal_scene_add_placeholder_participant(sample, track, node, k, n, k > 0 ? children[k - 1] : null,
                                                 k < n ? children[k] : null, rect,
                                                 RevealGeometry.sibling_slot_visual_rect(metrics, rect, horizontal, k, n),
                                                 true)
    }
    reveal_scene_finish_track(track, node_sample)
    return node_sample
}

function reveal_scene_tree_root_boundary_candidate_edges(sample, node, children, frame, metrics) {
    if (metrics.edge_reserve_thickness <= 0 || !RevealGeometry.positive_rect(frame))
        return []
    const source = reveal_scene_single_panel_source_stack()
    const horizontal = !node || node.horizontal === true
    return ["left", "right", "top", "bottom"].filter(edge => {
        if (!reveal_scene_target_retained(sample, "root_edge:" + edge))
            return false
        if (!source || children.length === 0 || RevealGeometry.edge_is_horizontal(edge) !== horizontal)
            return true
        const end_child = RevealGeometry.edge_is_leading(edge) ? children[0] : children[children.length - 1]
        return end_child !== source
    })
}

// Bands along the root's outer edges; returns the content rect that remains for the children.
function reveal_scene_tree_root_frame_allocation(sample, node, frame, children, metrics) {
    const horizontal = !node || node.horizontal === true
    const candidates = reveal_scene_tree_root_boundary_candidate_edges(sample, node, children, frame, metrics)
    const edges = RevealGeometry.root_emitted_edges(frame, candidates, horizontal, metrics)
    const root_id = debug_item_id(node)
    for (const edge of edges) {
        const reserve = RevealGeometry.root_band_rect(frame, edge, edges, horizontal, metrics)
        const display = RevealGeometry.slot_display_rect(reserve, edge, metrics, null)
        if (!RevealGeometry.positive_rect(reserve) || !RevealGeometry.positive_rect(display))
            continue
        sample.root_edge_zones.push(Diagnostics.frame_metadata(sample, {
            id: "root_edge:" + edge, kind: "root_edge", leaf: node, leaf_id: root_id, edge: edge,
            collapsed: false, scene_placeholder: true, participant_id: "",
            source_layout_quad_id: "layout_quad:" + root_id, reserve_layout_quad_id: "layout_quad:" + root_id,
            base_rect: RevealGeometry.snapshot_rect(frame), reserve_rect: reserve, display_rect: display,
            hit_rect: RevealGeometry.snapshot_rect(reserve),
            target: { valid: true, kind: "root_edge", operation: "root_insert", source_panel: source_panel, edge: edge }
        }))
    }
    return RevealGeometry.content_rect_inside_edges(frame, edges, metrics.edge_reserve_thickness)
}

function reveal_scene_tree_child_secondary_allocation(sample, node, child, cell, metrics) {
    const horizontal = !node || node.horizontal === true
    const t = metrics.edge_reserve_thickness
    const cross = RevealGeometry.cell_split_cross_extent(cell, horizontal)
    const result = { content_rect: RevealGeometry.snapshot_rect(cell), bands: [] }
    const min_extent = layout_root ? layout_root.cell_split_min_extent : 0
    const duplicates_axis = reveal_scene_is_split_node(child) && child.horizontal === !horizontal
    if (!(cross > 2 * t) || cross < min_extent || child === reveal_scene_single_panel_source_stack()
            || duplicates_axis)
        return result
    const child_id = debug_item_id(child)
    for (const side of RevealGeometry.cell_split_sides(horizontal)) {
        if (!reveal_scene_target_retained(sample, "cell_split:" + child_id + ":" + side))
            continue
        result.content_rect = RevealGeometry.content_rect_inside_edges(result.content_rect, [side], t)
        result.bands.push({ edge: side, rect: RevealGeometry.edge_band_rect(cell, side, t) })
    }
    return result
}

function reveal_scene_tree_emit_child_secondary_zones(sample, node, child, cell, secondary, metrics) {
    const owner_id = debug_item_id(node)
    const child_id = debug_item_id(child)
    for (const band of secondary.bands) {
        const display = RevealGeometry.slot_display_rect(band.rect, band.edge, metrics, null)
        if (!RevealGeometry.positive_rect(band.rect) || !RevealGeometry.positive_rect(display))
            continue
        sample.cell_split_zones.push(Diagnostics.frame_metadata(sample, {
            id: "cell_split:" + child_id + ":" + band.edge, kind: "cell_split", leaf: node, leaf_id: owner_id,
            edge: band.edge, collapsed: false, scene_placeholder: true, participant_id: "",
            source_layout_quad_id: "layout_quad:" + owner_id, reserve_layout_quad_id: "layout_quad:" + owner_id,
            base_rect: RevealGeometry.snapshot_rect(cell), reserve_rect: RevealGeometry.snapshot_rect(band.rect),
            display_rect: display, hit_rect: RevealGeometry.snapshot_rect(band.rect),
            target: {
                valid: true, kind: "cell_split", operation: "split_insert", source_panel: source_panel,
                target_item: child, edge: band.edge
            }
        }))
    }
}

// Leaf layouts the walk did not reach (inside a hidden node) are laid out on their own.
function reveal_scene_append_missing_fixed_leaf_samples(sample) {
    for (const leaf of fixed_leaf_layouts_from_provider()) {
        const leaf_id = debug_item_id(leaf)
        if (leaf_id === "" || sample.leaves_by_id[leaf_id] !== undefined)
            continue
        const rect = reveal_scene_item_rect(leaf)
        sample.layout_nodes_by_id[leaf_id] = {
            kind: "leaf", layout_id: leaf_id, parent_layout_id: "", horizontal: !leaf || leaf.horizontal === true,
            rect: RevealGeometry.snapshot_rect(rect), sample_rect: RevealGeometry.snapshot_rect(rect),
            sibling_index: -1, sibling_count: 0, participant_ids: [], children: []
        }
        reveal_scene_build_leaf_participants(sample, leaf, leaf_id, rect)
    }
}

function reveal_scene_build_leaf_participants(sample, leaf, leaf_id, rect) {
    const stacks = reveal_scene_leaf_stacks(leaf)
    const n = stacks.length
    const src = reveal_scene_source_stack_index_for_noop_pruning(leaf, stacks)
    const included = []
    for (let k = 0; k <= n; ++k) {
        if (reveal_scene_placeholder_index_changes_layout(k, src))
            included.push(k)
    }
    const track = reveal_scene_tree_leaf_sample(sample, leaf, leaf_id, rect, stacks)
    const metrics = reveal_scene_tree_slot_metrics(sample)
    const horizontal = leaf.horizontal === true
    if (n === 0) {
        if (included.indexOf(0) >= 0)
            reveal_scene_add_placeholder_participant(sample, track, leaf, 0, 0, null, null, rect, rect, false)
        reveal_scene_finish_track(track, sample.layout_nodes_by_id[leaf_id])
        return
    }
    const extent = RevealGeometry.rect_axis_extent(rect, horizontal)
    let slot_total = 0
    for (const k of included)
        slot_total += RevealGeometry.sibling_slot_reserve(metrics, k, n)
    const shrink = slot_total > extent && slot_total > 0 ? extent / slot_total : 1
    const factors = stacks.map(stack => reveal_scene_child_factor(leaf, stack, stacks.indexOf(stack)))
    const factor_sum = factors.reduce((sum, value) => sum + value, 0)
    const share = Math.max(0, extent - slot_total * shrink)
    let position = RevealGeometry.rect_axis_start(rect, horizontal)
    for (let k = 0; k <= n; ++k) {
        if (included.indexOf(k) >= 0) {
            const size = RevealGeometry.sibling_slot_reserve(metrics, k, n) * shrink
            const slot = RevealGeometry.rect_on_axis(rect, horizontal, position, size)
            reveal_scene_add_placeholder_participant(sample, track, leaf, k, n, k > 0 ? stacks[k - 1] : null,
                                                     k < n ? stacks[k] : null, slot,
                                                     RevealGeometry.sibling_slot_visual_rect(metrics, slot, horizontal, k, n),
                                                     false)
            position += size
        }
        if (k < n) {
            const size = factor_sum > 0 ? share * factors[k] / factor_sum : 0
            reveal_scene_add_stack_participant(sample, track, stacks[k], leaf,
                                               RevealGeometry.rect_on_axis(rect, horizontal, position, size), metrics)
            position += size
        }
    }
    reveal_scene_finish_track(track, sample.layout_nodes_by_id[leaf_id])
}

function debug_insertion_id(insertion) {
    if (!insertion)
        return ""
    if (typeof insertion === "string")
        return insertion
    return (insertion.mode || insertion.position || "") + ":" + debug_item_id(insertion.stack) + ":"
            + debug_item_id(insertion.target_panel)
}

function reveal_scene_region_insertion(participant) {
    if (participant.slot_position === "front")
        return "front"
    if (participant.slot_position === "back")
        return "back"
    if (participant.next_stack)
        return { mode: "before_stack", stack: participant.next_stack }
    if (participant.previous_stack)
        return { mode: "after_stack", stack: participant.previous_stack }
    return "append"
}

function reveal_scene_node_insert_drop_target(participant) {
    if (!layout_root || !source_panel)
        return invalid_drop_target("inactive")
    const sibling = participant.next_stack || participant.previous_stack
    if (!sibling)
        return invalid_drop_target("missing sibling")
    const horizontal = !participant.leaf || participant.leaf.horizontal === true
    const edge = participant.next_stack ? (horizontal ? "left" : "top") : (horizontal ? "right" : "bottom")
    return {
        valid: true, kind: "node_insert", operation: "split_insert", source_panel: source_panel,
        target_item: sibling, edge: edge
    }
}

function region_drop_target(source, leaf, insertion) {
    if (!layout_root || !source || !is_fixed_region_leaf(leaf))
        return invalid_drop_target("invalid region")
    return {
        valid: true, kind: "region", operation: "move", source_panel: source, destination_leaf: leaf,
        insertion: insertion || "append"
    }
}

function reveal_scene_build_region_zones(sample) {
    sample.region_zones = []
    for (const id of sample.placeholder_participant_ids) {
        const participant = sample.participants_by_id[id]
        const track = sample.leaves_by_id[participant.leaf_id]
        const insertion = participant.node_insert ? null : reveal_scene_region_insertion(participant)
        sample.region_zones.push(Diagnostics.frame_metadata(sample, {
            id: "region:" + id, kind: "region", leaf: participant.leaf, leaf_id: participant.leaf_id,
            insertion: debug_insertion_id(insertion), insertion_target: insertion, collapsed: false,
            scene_placeholder: true, slot_kind: "scene_placeholder", slot_position: participant.slot_position,
            previous_stack_id: participant.previous_stack_id, next_stack_id: participant.next_stack_id,
            target: participant.node_insert ? reveal_scene_node_insert_drop_target(participant)
                                            : region_drop_target(source_panel, participant.leaf, insertion),
            participant_id: id, source_layout_quad_id: "layout_quad:" + participant.leaf_id,
            reserve_layout_quad_id: "layout_quad:" + participant.leaf_id,
            base_rect: RevealGeometry.snapshot_rect(track ? track.rect : null),
            reserve_rect: RevealGeometry.snapshot_rect(participant.rect),
            display_rect: RevealGeometry.snapshot_rect(participant.visual_rect),
            hit_rect: RevealGeometry.snapshot_rect(participant.hit_rect)
        }))
    }
}

function reveal_scene_stack_entry(sample, participant) {
    const has_preview = participant.preview_visual_rect !== undefined
    return Diagnostics.frame_metadata(sample, {
        id: participant.stack_id, stack_id: participant.stack_id, stack: participant.stack,
        base_rect: RevealGeometry.snapshot_rect(participant.base_rect),
        target_visual_rect: RevealGeometry.snapshot_rect(has_preview ? participant.preview_visual_rect
                                                                     : participant.visual_rect),
        target_scale: has_preview ? participant.preview_scale : participant.scale,
        target_translate_x: has_preview ? participant.preview_translate_x : participant.translate_x,
        target_translate_y: has_preview ? participant.preview_translate_y : participant.translate_y,
        min_scale: 0, left_inset: 0, right_inset: 0, top_inset: 0, bottom_inset: 0
    })
}

function reveal_scene_build_stack_entries(sample) {
    sample.stack_entries = sample.stack_participant_ids.map(id => reveal_scene_stack_entry(sample,
                                                                                          sample.participants_by_id[id]))
}

function reveal_scene_stack_entry_for_item(sample, stack) {
    if (!sample)
        return null
    return sample.stack_entries.find(entry => entry.stack === stack) || null
}

// Diagnostics of full samples; frame-only samples skip them.
function reveal_scene_complete_full_sample(sample) {
    sample.validation = reveal_scene_validate_sample(sample)
    Diagnostics.build_layout_quads(sample)
    Diagnostics.build_borders(sample, layout_border_line_width)
}

// The leaf's primary slots, none when its allocation is no longer than their total reserve.
function reveal_scene_validation_placeholder_indices(sample, leaf) {
    const metrics = reveal_scene_tree_slot_metrics(sample)
    const root = layout_root ? layout_root.root_node : null
    const stacks = reveal_scene_leaf_stacks(leaf)
    const src = reveal_scene_source_stack_index_for_noop_pruning(leaf, stacks)
    const slots = reveal_scene_tree_primary_slot_indices(sample, leaf, stacks, src, leaf !== root)
    const track = sample.leaves_by_id[debug_item_id(leaf)]
    if (!track)
        return slots
    const extent = RevealGeometry.rect_axis_extent(track.allocation_rect || track.rect, track.horizontal)
    const total = slots.reduce((sum, k) => sum + RevealGeometry.sibling_slot_reserve(metrics, k, stacks.length), 0)
    return extent > total ? slots : []
}

function reveal_scene_validate_sample(sample) {
    const leaves = fixed_leaf_layouts_from_provider().map(leaf => ({
        leaf_id: debug_item_id(leaf), stack_count: reveal_scene_leaf_stacks(leaf).length,
        expected_slots: reveal_scene_validation_placeholder_indices(sample, leaf)
    }))
    return Diagnostics.validate_sample(sample, leaves)
}

function reveal_scene_append_target_state(node, values) {
    const sizing = node.slot_sizing || {}
    values.push(node.item, node.stack, node.horizontal, node.visible, node.rect ? node.rect.x : undefined,
                node.rect ? node.rect.y : undefined, node.rect ? node.rect.width : undefined,
                node.rect ? node.rect.height : undefined, sizing.policy, sizing.preferred_size, sizing.actual,
                sizing.weight, (node.panels || []).length, (node.children || []).length)
    for (const panel of node.panels || [])
        values.push(panel.item, panel.presentable)
    if (!node.stack) {
        const factors = node.item && node.item.factors ? node.item.factors : []
        values.push(factors.length, ...factors)
    }
    for (const child of node.children || [])
        reveal_scene_append_target_state(child, values)
}

function reveal_scene_incoming_record() {
    const stack = current_source_stack()
    const preferred = Number(source_panel.layout_preferred_size)
    return {
        item: source_panel, profile: null, preferred_size: preferred > 0 ? preferred : 0,
        presentable: stack && typeof stack.panel_presentable === "function" ? stack.panel_presentable(source_panel) : true
    }
}

// The forecasts are costly, so they are cached per drag and recomputed only when the layout changes.
function reveal_scene_retained_targets() {
    if (!source_panel || !layout_root || !layout_root.root_node || !tree_has("placement_snapshot"))
        return null
    const snapshot = layout_root.placement_snapshot(layout_root.root_node, 0, 0, false)
    const incoming = reveal_scene_incoming_record()
    const frame = reveal_scene_item_rect(layout_root)
    const values = [source_panel, incoming.preferred_size, layout_root.min_child_extent,
                    layout_root.cell_split_min_extent, drop_preview_gap_thickness, reveal_target_visual_clearance,
                    frame.x, frame.y, frame.width, frame.height]
    reveal_scene_append_target_state(snapshot, values)
    const cache = reveal_target_cache
    if (cache && cache.values.length === values.length && cache.values.every((value, i) => value === values[i]))
        return cache.retained
    const full = build_reveal_scene_sample(1, true, null)
    reveal_scene_build_region_zones(full)
    const candidates = full.root_edge_zones.concat(full.cell_split_zones, full.region_zones).filter(zone =>
        zone.target && zone.target.valid && (zone.target.operation === "root_insert"
                                             || zone.target.operation === "split_insert")
        && RevealGeometry.positive_rect(zone.display_rect) && RevealGeometry.positive_rect(zone.reserve_rect))
        .map(zone => ({ id: zone.id, operation: zone.target.operation,
                        target_item: zone.target.target_item || null, edge: zone.target.edge }))
    const retained = DropTargetEquivalence.retained_targets(snapshot, incoming, candidates,
                                                            layout_root.min_child_extent)
    ++reveal_target_forecast_count
    reveal_target_cache = { values: values, retained: retained }
    return retained
}
