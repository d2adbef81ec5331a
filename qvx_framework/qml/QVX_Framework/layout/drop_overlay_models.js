// The drop overlay's render models: the zone rows its repeaters draw and the rows of its debug views, filled
// from each sample. Code behind QVX_ML_DropOverlay: it reads the overlay's properties and calls its helpers
// by name.

function sync_sample_model(model, entries, row_builder) {
    if (model.count !== entries.length) {
        model.clear()
        for (const entry of entries)
            model.append(row_builder(entry))
        return
    }
    for (let i = 0; i < entries.length; ++i)
        model.set(i, row_builder(entries[i]))
}

function sample_model_panel_row(zone) {
    return {
        zone_id: zone.id, zone_kind: zone.kind, zone_name: zone.zone || "", participant_id: zone.participant_id || "",
        display_x: zone.display_rect.x, display_y: zone.display_rect.y, display_width: zone.display_rect.width,
        display_height: zone.display_rect.height, sample_generation: zone.sample_generation,
        sample_raw_progress: zone.sample_raw_progress, sample_transition_fraction: zone.sample_transition_fraction,
        collapsed: false
    }
}

function sample_model_region_row(zone) {
    const row = sample_model_panel_row(zone)
    row.zone_name = ""
    row.source_layout_quad_id = zone.source_layout_quad_id || ""
    row.reserve_layout_quad_id = zone.reserve_layout_quad_id || ""
    row.collapsed = !!zone.collapsed
    row.scene_placeholder = !!zone.scene_placeholder
    return row
}

function sync_render_sample_models(sample, render_frame_only) {
    const panel_zones = sample ? sample.panel_zones : []
    const region_zones = sample ? sample.region_zones.concat(sample.cell_split_zones, sample.root_edge_zones) : []
    sync_sample_model(panel_zone_sample_model, panel_zones, sample_model_panel_row)
    sync_sample_model(region_zone_sample_model, region_zones, sample_model_region_row)
    if (!render_frame_only)
        sync_debug_sample_models(sample)
}

function sync_debug_sample_models(sample) {
    sync_sample_model(border_line_sample_model, sample_model_border_rows(sample), sample_model_passthrough_row)
    sync_sample_model(layout_quad_sample_model, sample ? sample.layout_quads : [], sample_model_layout_quad_row)
    const claims = sample && debug_claim_depth_active ? debug_claim_zone_rows(sample) : []
    sync_sample_model(debug_claim_zone_sample_model, claims, sample_model_passthrough_row)
    debug_claim_max_depth = sample ? debug_claim_max_depth_for_sample(sample) : 0
}

function sample_model_passthrough_row(row) { return row }

// Lines without a rect of their own or of their quad's edge are left out.
function sample_model_border_rows(sample) {
    if (!sample)
        return []
    return sample.border_lines.map(line => sample_model_border_row(sample, line)).filter(row => row !== null)
}

function sample_model_border_row(sample, line) {
    const quad = sample.layout_quad_map[line.source_layout_quad_id]
    const rect = line.rect || separator_rect_from_layout_quad_edge(quad, line.edge)
    if (!rect)
        return null
    return {
        line_id: line.id, source_layout_quad_id: line.source_layout_quad_id, edge: line.edge,
        span_policy: line.span_policy, adjacent_layout_quad_id: line.adjacent_layout_quad_id, rect_x: rect.x,
        rect_y: rect.y, rect_width: rect.width, rect_height: rect.height,
        sample_generation: line.sample_generation, sample_raw_progress: line.sample_raw_progress,
        sample_transition_fraction: line.sample_transition_fraction
    }
}

function sample_model_layout_quad_row(quad) {
    const r = quad.sample_rect
    return {
        layout_quad_id: quad.layout_quad_id, layout_id: quad.layout_id,
        parent_layout_quad_id: quad.parent_layout_quad_id, quad_kind: quad.quad_kind,
        horizontal: quad.horizontal, split_axis: quad.split_axis, parent_horizontal: quad.parent_horizontal,
        parent_split_axis: quad.parent_split_axis, sibling_index: quad.sibling_index,
        sibling_count: quad.sibling_count, child_order: quad.child_order, sample_order: quad.sample_order,
        display_x: r.x, display_y: r.y, display_width: r.width, display_height: r.height,
        edge_left: quad.edge_left, edge_right: quad.edge_right, edge_top: quad.edge_top,
        edge_bottom: quad.edge_bottom, sample_generation: quad.sample_generation,
        sample_raw_progress: quad.sample_raw_progress, sample_transition_fraction: quad.sample_transition_fraction,
        layout_visible: quad.visible, collapsed: quad.collapsed,
        outline_color: quad.quad_kind === "fixed_leaf" ? "#22c7d8" : "#dd4fc7"
    }
}
