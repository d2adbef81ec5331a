// Tab carets, panel zones and hit testing of the drop overlay: where a dragged tab may land in a stack
// and which zone lies under the pointer. Code behind QVX_ML_DropOverlay: it reads the overlay's properties
// and calls its helpers by name.

function tab_reorder_changes(stack, source, target_panel, after) {
    if (!stack || !target_panel || source === target_panel)
        return false
    const present = stack.children_items || []
    const others = present.filter(item => item !== source)
    const index = others.indexOf(target_panel)
    if (index < 0)
        return false
    others.splice(index + (after ? 1 : 0), 0, source)
    return others.length !== present.length || others.some((item, i) => item !== present[i])
}

function tab_append_changes_order(stack, source) {
    if (!stack)
        return false
    const present = stack.children_items || []
    if (present.length === 0 || present.indexOf(source) < 0)
        return true
    return present[present.length - 1] !== source
}

function make_tab_zone(stack, panel, side) {
    return {
        kind: "panel", zone: "tab", stack: stack, panel: panel, target_panel: panel,
        tab_local_rect: stack.tab_local_rect(panel), side: side,
        hit_start: side === "before" ? 0 : 0.5, hit_end: side === "before" ? 0.5 : 1
    }
}

function make_panel_zone(panel, stack) {
    return { kind: "panel", zone: "center", panel: panel, stack: stack }
}

function stack_has_area(stack) {
    return !!stack && stack.visible && stack.width > 0 && stack.height > 0
}

function collect_stack_panel_zones(zones, stack, source_stack) {
    for (const panel of stack.children_items || []) {
        if (panel === source_panel || typeof stack.tab_local_rect !== "function" || stack.tab_local_rect(panel) === null)
            continue
        if (tab_reorder_changes(stack, source_panel, panel, false))
            zones.push(make_tab_zone(stack, panel, "before"))
        if (tab_reorder_changes(stack, source_panel, panel, true))
            zones.push(make_tab_zone(stack, panel, "after"))
    }
    const presented = stack.presented_panel
    if (stack !== source_stack && tab_append_changes_order(stack, source_panel) && presented
            && presented.visible && presented.width > 0 && presented.height > 0)
        zones.push(make_panel_zone(presented, stack))
}

function collect_hybrid_stack_panel_zones(zones, node, source_stack) {
    if (!node || node.children_items === undefined || is_tab_stack(node))
        return
    const leaf = is_fixed_region_leaf(node)
    for (const child of node.children_items) {
        if (!is_tab_stack(child))
            collect_hybrid_stack_panel_zones(zones, child, source_stack)
        else if (!leaf && stack_has_area(child))
            collect_stack_panel_zones(zones, child, source_stack)
    }
}

function collect_panel_zones() {
    const zones = []
    if (!source_panel || !layout_root)
        return zones
    const source_stack = stack_for(source_panel)
    for (const leaf of fixed_leaf_layouts_from_provider()) {
        for (const child of leaf.children_items || []) {
            if (is_tab_stack(child) && stack_has_area(child) && is_fixed_region_leaf(leaf_for_stack(child)))
                collect_stack_panel_zones(zones, child, source_stack)
        }
    }
    collect_hybrid_stack_panel_zones(zones, layout_root, source_stack)
    return zones
}

function reveal_scene_stack_participant_for_stack(sample, stack) {
    return sample.stack_participants_by_stack_id[debug_item_id(stack)] || null
}

function reveal_scene_panel_tab_rect(sample, zone) {
    const participant = reveal_scene_stack_participant_for_stack(sample, zone.stack)
    if (!participant || !RevealGeometry.positive_rect(zone.tab_local_rect))
        return null
    const rect = RevealGeometry.stack_sample_rect_from_local_rect(zone.stack, participant.visual_rect,
                                                                  zone.tab_local_rect)
    return RevealGeometry.positive_rect(rect) ? rect : null
}

function local_zone_rect(item) {
    return item && item.width > 0 && item.height > 0 ? RevealGeometry.make_rect(0, 0, item.width, item.height) : null
}

function debug_panel_zone_id(zone) {
    return "panel:" + debug_item_id(zone.stack) + ":" + debug_item_id(zone.target_panel || zone.panel) + ":"
            + zone.zone + ":" + (zone.side || "body")
}

function panel_zone_drop_target(zone, leaf) {
    if (!layout_root || !source_panel || !zone || !zone.stack)
        return RevealScene.invalid_drop_target("missing stack")
    if (!leaf)
        return RevealScene.invalid_drop_target("target stack is outside the layout")
    let insertion = { mode: "append" }
    if (zone.zone === "tab")
        insertion = { mode: zone.side === "after" ? "after" : "before", target_panel: zone.target_panel }
    return {
        valid: true, kind: "panel", operation: "tab", source_panel: source_panel, target_stack: zone.stack,
        destination_leaf: leaf, insertion: insertion
    }
}

function reveal_scene_panel_zone_entry(sample, zone) {
    const participant = reveal_scene_stack_participant_for_stack(sample, zone.stack)
    // The participant already knows its leaf; asking the tree walks it again for every zone.
    const holder = participant ? participant.leaf : leaf_for_stack(zone.stack)
    const track = holder ? sample.leaves_by_id[debug_item_id(holder)] : null
    let hit = RevealGeometry.empty_rect()
    let display = RevealGeometry.empty_rect()
    if (zone.zone === "tab") {
        const tab = reveal_scene_panel_tab_rect(sample, zone)
        if (tab) {
            hit = RevealGeometry.make_rect(tab.x + tab.width * zone.hit_start, tab.y,
                                           tab.width * (zone.hit_end - zone.hit_start), tab.height)
            const edge_x = zone.side === "after" ? tab.x + tab.width : tab.x
            display = RevealGeometry.make_rect(edge_x - tab_insertion_caret_width / 2, tab.y,
                                               tab_insertion_caret_width, tab.height)
        }
    } else if (participant) {
        const local = local_zone_rect(zone.panel)
        const in_stack = local ? mapped_rect_to_item(zone.panel, zone.stack, local) : null
        const rect = RevealGeometry.stack_sample_rect_from_local_rect(zone.stack, participant.visual_rect, in_stack)
        const bounded = rect && track ? RevealGeometry.bounded_sample_rect(rect, track.rect) : rect
        hit = RevealGeometry.snapshot_rect(bounded)
        display = RevealGeometry.snapshot_rect(bounded)
    }
    return Diagnostics.frame_metadata(sample, {
        id: debug_panel_zone_id(zone), kind: "panel", zone: zone.zone, side: zone.side || "body",
        stack: zone.stack, panel: zone.panel, target_panel: zone.target_panel || null,
        stack_id: debug_item_id(zone.stack), panel_id: debug_item_id(zone.panel),
        target_panel_id: debug_item_id(zone.target_panel), leaf_id: debug_item_id(holder),
        participant_id: participant ? participant.id : "",
        base_rect: RevealGeometry.snapshot_rect(track ? track.rect : null), target: panel_zone_drop_target(zone, holder),
        stack_sample_rect: RevealGeometry.snapshot_rect(participant ? participant.visual_rect : null),
        display_rect: display, hit_rect: hit
    })
}

function reveal_scene_build_panel_zones(sample) {
    sample.panel_zones = collect_panel_zones().map(zone => reveal_scene_panel_zone_entry(sample, zone))
}

function sampled_region_entry_for_point(sample, point) {
    for (let i = sample.region_zones.length - 1; i >= 0; --i) {
        if (RevealGeometry.rect_contains(sample.region_zones[i].hit_rect, point))
            return sample.region_zones[i]
    }
    return null
}

function sampled_zone_list_entry_for_point(zones, point) {
    return zones.find(zone => RevealGeometry.rect_contains(zone.hit_rect, point)) || null
}

function sampled_panel_entry_for_point(sample, point) {
    return sampled_zone_list_entry_for_point(sample.panel_zones, point)
}

function sampled_active_entry_for_point(sample, point) {
    return sampled_region_entry_for_point(sample, point) || sampled_panel_entry_for_point(sample, point)
            || sampled_zone_list_entry_for_point(sample.cell_split_zones, point)
            || sampled_zone_list_entry_for_point(sample.root_edge_zones, point)
}

function hit_test(point) {
    if (!active || !source_panel)
        return RevealScene.invalid_drop_target("inactive")
    const sample = RevealScene.current_reveal_frame_sample(point, "hit_test")
    drag_geometry_sample = sample
    refresh_hot_state(point)
    return sample && sample.active_target ? sample.active_target : RevealScene.invalid_drop_target("outside")
}

function refresh_hot_state(point) {
    if (!active || !source_panel) {
        hot_zone_id = ""
        hot_region_leaf_id = ""
        return
    }
    if (!drag_geometry_sample || drag_geometry_sample.generation !== drag_geometry_generation)
        drag_geometry_sample = RevealScene.current_reveal_frame_sample(point, "hot_state")
    const entry = drag_geometry_sample ? sampled_active_entry_for_point(drag_geometry_sample, point) : null
    hot_zone_id = entry ? entry.id : ""
    hot_region_leaf_id = entry ? entry.leaf_id || "" : ""
}
