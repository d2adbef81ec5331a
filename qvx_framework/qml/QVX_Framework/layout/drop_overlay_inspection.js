// The drop overlay's diagnostics: the reveal hold, snapshots of the drag geometry and the debug render
// models. Code behind QVX_ML_DropOverlay: it reads the overlay's properties and calls its helpers by name.

function set_debug_reveal_hold(enabled, panel) {
    if (enabled) {
        if (!can_drag_panel(panel))
            return false
        debug_reveal_hold_source_panel = panel
        if (!active) {
            source_panel = panel
            drag_position = Qt.point(-10000, -10000)
        }
        debug_reveal_hold_enabled = true
        update_zones()
        animate_reveal_to(1)
        return true
    }
    debug_reveal_hold_enabled = false
    debug_reveal_hold_source_panel = null
    if (!active)
        animate_reveal_to(0)
    return true
}

function refresh_debug_reveal_hold() {
    if (!debug_reveal_hold_enabled || active)
        return
    source_panel = debug_reveal_hold_source_panel
    update_zones()
}

// The debug ids that failures name an item and a zone by.
function validation_ids() {
    return { item: debug_item_id, panel_zone: debug_panel_entry_id, region_zone: debug_region_zone_id }
}

function validate_drag_geometry_snapshot(snapshot, epsilon) {
    return Diagnostics.validate_drag_geometry_snapshot(snapshot, epsilon, validation_ids())
}

// One of the snapshot checks on its own: the failures it finds.
function validation_check_failures(check, snapshot) {
    const failures = []
    check(snapshot, validation_ids(), failures)
    return failures
}

function reveal_scene_sample_for_debug(transition_override) {
    const sample = RevealScene.current_reveal_scene_sample(transition_override)
    sample.debug_only = true
    sample.debug_api = "reveal_scene_sample_for_debug"
    return sample
}

// Raw panel zones carry no id of their own.
function debug_panel_entry_id(zone) {
    return zone.id || OverlayZones.debug_panel_zone_id(zone)
}

function debug_panel_zone_entry(zone) {
    const id = debug_panel_entry_id(zone)
    return {
        id: id, kind: "panel", zone: zone.zone, side: zone.side || "body", stack_id: zone.stack_id,
        panel_id: zone.panel_id, target_panel_id: zone.target_panel_id, hot: id === hot_zone_id,
        draw_rect: Diagnostics.debug_rounded_rect(zone.display_rect),
        pointer_rect: Diagnostics.debug_rounded_rect(zone.hit_rect)
    }
}

function debug_region_zone_id(zone) {
    return Diagnostics.debug_region_zone_id(zone, debug_item_id)
}

// The neighbour ids come from the neighbour items a zone may carry; the scene's own zones carry none.
function debug_region_zone_entry(zone) {
    const id = debug_region_zone_id(zone)
    return {
        id: id, kind: "region", leaf_id: zone.leaf_id,
        insertion: Diagnostics.insertion_id(zone.insertion, debug_item_id), collapsed: !!zone.collapsed,
        slot_kind: zone.slot_kind, slot_position: zone.slot_position,
        previous_stack_id: debug_item_id(zone.slot_previous_stack),
        next_stack_id: debug_item_id(zone.slot_next_stack),
        source_layout_quad_id: zone.source_layout_quad_id, reserve_layout_quad_id: zone.reserve_layout_quad_id,
        hot: id === hot_zone_id, draw_rect: Diagnostics.debug_rounded_rect(zone.display_rect),
        pointer_rect: Diagnostics.debug_rounded_rect(zone.hit_rect)
    }
}

// index is the line's place in its list when called from map(); the entry does not depend on it.
function debug_border_line_entry(line, index) {
    if (!line || ["left", "right", "top", "bottom"].indexOf(line.edge) < 0 || line.span_policy !== "full_edge"
            || !line.rect)
        return null
    return {
        id: line.id || ("border:" + line.source_layout_quad_id + ":" + line.edge + ":" + line.span_policy + ":"
                        + (line.adjacent_layout_quad_id ?? "")),
        source_layout_quad_id: line.source_layout_quad_id, edge: line.edge, span_policy: line.span_policy,
        adjacent_layout_quad_id: line.adjacent_layout_quad_id, sample_generation: line.sample_generation || 0,
        sample_raw_progress: Diagnostics.debug_rounded_number(line.sample_raw_progress),
        sample_transition_fraction: Diagnostics.debug_rounded_number(line.sample_transition_fraction),
        rect: Diagnostics.debug_rounded_rect(line.rect)
    }
}

function debug_layout_quad_entry(quad) {
    return {
        id: quad.layout_quad_id, layout_quad_id: quad.layout_quad_id, layout_id: quad.layout_id,
        quad_kind: quad.quad_kind, parent_layout_quad_id: quad.parent_layout_quad_id, horizontal: quad.horizontal,
        split_axis: quad.split_axis, parent_horizontal: quad.parent_horizontal,
        parent_split_axis: quad.parent_split_axis, sibling_index: quad.sibling_index ?? -1,
        sibling_count: quad.sibling_count || 0, child_order: quad.child_order ?? -1,
        sample_order: quad.sample_order ?? -1, sample_generation: quad.sample_generation || 0,
        sample_raw_progress: Diagnostics.debug_rounded_number(quad.sample_raw_progress),
        sample_transition_fraction: Diagnostics.debug_rounded_number(quad.sample_transition_fraction),
        visible: quad.visible, collapsed: quad.collapsed, visibility: quad.visibility,
        run_start: quad.run_start ?? -1, run_end: quad.run_end ?? -1,
        sample_rect: Diagnostics.debug_rounded_rect(quad.sample_rect),
        edges: Diagnostics.debug_layout_quad_edges(quad.edges),
        edge_left: Diagnostics.debug_rounded_number(quad.edge_left),
        edge_right: Diagnostics.debug_rounded_number(quad.edge_right),
        edge_top: Diagnostics.debug_rounded_number(quad.edge_top),
        edge_bottom: Diagnostics.debug_rounded_number(quad.edge_bottom)
    }
}

function debug_stack_entry(entry) {
    return {
        id: entry.stack_id, base_rect: Diagnostics.debug_rounded_rect(entry.base_rect),
        target_visual_rect: Diagnostics.debug_rounded_rect(entry.target_visual_rect)
    }
}

function geometry_snapshot_for_debug() {
    const sample = drag_geometry_sample
    const snapshot = drag_geometry_snapshot
    return {
        geometry_source: sample ? sample.geometry_source || "reveal_scene" : "none",
        current_frame_geometry_source: sample ? "reveal_scene" : "none",
        active: active, restoring: false, source_panel_id: debug_item_id(source_panel),
        panel_zones: sample ? sample.panel_zones.map(debug_panel_zone_entry) : [],
        region_zones: sample ? sample.region_zones.map(debug_region_zone_entry) : [],
        border_lines: sample ? sample.border_lines.map(debug_border_line_entry).filter(line => line !== null) : [],
        layout_quads: sample ? sample.layout_quads.map(debug_layout_quad_entry) : [],
        scaled_stacks: sample ? sample.stack_entries.map(debug_stack_entry) : [],
        snapshot_generation: drag_geometry_generation, hot_zone_id: hot_zone_id,
        hot_region_leaf_id: hot_region_leaf_id, sample_generation: sample ? sample.generation : 0,
        sample_counts: sample ? {
            panel_zones: sample.panel_zones.length, region_zones: sample.region_zones.length,
            border_lines: sample.border_lines.length, layout_quads: sample.layout_quads.length,
            stack_entries: sample.stack_entries.length
        } : null,
        snapshot_counts: snapshot ? {
            panel_zones: snapshot.panel_zones.length, region_zones: snapshot.region_zones.length,
            stack_entries: snapshot.stack_entries.length
        } : null
    }
}

function debug_panel_render_model() { return panel_zone_sample_model }

function debug_region_render_model() { return region_zone_sample_model }

function debug_border_render_model() { return border_line_sample_model }

function debug_layout_quad_render_model() { return layout_quad_sample_model }
