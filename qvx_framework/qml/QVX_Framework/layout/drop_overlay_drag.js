// The drop overlay's drag lifecycle: a tab drag begun, followed, committed through the layout tree's
// operations or cancelled, and the reveal animated open and shut around it. Code behind QVX_ML_DropOverlay:
// it reads the overlay's properties and calls its helpers by name.

function panel_focus_item_for(stack, panel) {
    if (!stack)
        return null
    const remembered = typeof stack.remembered_panel_focus_item === "function"
            ? stack.remembered_panel_focus_item(panel) : null
    if (remembered)
        return remembered
    return typeof stack.panel_focus_item === "function" ? stack.panel_focus_item(panel) : null
}

function begin_drag(panel, position) {
    if (!can_drag_panel(panel))
        return false
    clear_drop_preview_state()
    source_panel = panel
    source_focus_item = panel_focus_item_for(stack_for(panel), panel)
    drag_position = position
    last_commit_shared_operation_count = 0
    active = true
    update_zones()
    animate_reveal_to(1)
    return true
}

function update_drag(position) {
    if (!active)
        return
    drag_position = position
    update_zones()
}

function commit_drag_at(position) {
    if (!active)
        return false
    drag_position = position
    update_zones()
    const target = OverlayZones.hit_test(position)
    return finish_drag_end_transition("commit", () => commit_drop_target(target), target)
}

function cancel_drag() {
    return finish_drag_end_transition("cancel", null, RevealScene.invalid_drop_target("cancelled"))
}

function clear_drop_preview_state() {
    reveal_target_cache = null
    reveal_progress_animation.stop()
    commit_transition_entries = []
    commit_transition_start_progress = 0
    reveal_progress = 0
    PreviewTransforms.reset_drop_preview_transforms()
    if (!active && !debug_reveal_hold_enabled)
        source_panel = null
    hot_zone_id = ""
    hot_region_leaf_id = ""
    last_drag_geometry_structure_key = current_drag_geometry_structure_key()
    request_geometry_rebuild(reveal_scene_sampling_active ? "active" : "inactive")
    update_drag_geometry_sample(drag_position)
}

function commit_drop_target(target) {
    last_commit_shared_operation_count = 0
    if (!target || !target.valid || !layout_root)
        return false
    const panel = target.source_panel || source_panel
    if (!panel)
        return false
    const old_stack = stack_for(panel)
    last_commit_shared_operation_count = 1
    let changed = false
    switch (target.operation) {
    case "tab":
        changed = layout_root.tab_panel_into_stack(panel, target.target_stack, target.insertion)
        break
    case "move":
        changed = layout_root.move_panel_to_region(panel, target.destination_leaf, target.insertion)
        break
    case "split_insert":
        changed = layout_root.split_insert(target.target_item, target.edge, panel)
        break
    case "root_insert":
        changed = layout_root.root_insert(target.edge, panel)
        break
    }
    if (changed !== true)
        return false
    const new_stack = stack_for(panel)
    if (!(target.operation === "tab" && new_stack === old_stack) && tree_has("notify_panel_manual_placement"))
        layout_root.notify_panel_manual_placement(panel)
    if (new_stack && typeof new_stack.activate_presented_panel_focus === "function") {
        new_stack.remember_panel_focus_item(panel, source_focus_item)
        new_stack.activate_presented_panel_focus(Qt.MouseFocusReason)
    }
    return true
}

function finish_drag_end_transition(reason, apply_final_state, target) {
    update_drag_geometry_sample(drag_position)
    const displayed = drag_geometry_sample
    const previous_source_stack = current_source_stack()
    const applied = apply_final_state ? apply_final_state() : false
    if (applied)
        PreviewTransforms.prepare_commit_transition(displayed, previous_source_stack)
    source_focus_item = null
    active = false
    if (debug_reveal_hold_enabled)
        source_panel = debug_reveal_hold_source_panel
    last_commit_shared_operation_count = 0
    drag_geometry_snapshot = null
    drag_geometry_generation += 1
    last_drag_geometry_structure_key = current_drag_geometry_structure_key()
    update_drag_geometry_sample(drag_position)
    animate_reveal_to(debug_reveal_hold_enabled ? 1 : 0)
    return applied
}

function animate_reveal_to(progress) {
    const t = reveal_scene_clamped_progress(progress)
    reveal_progress_animation.prepare(reveal_progress, t)
    if (reveal_progress_animation.duration <= 0) {
        reveal_progress = t
        finish_reveal_animation()
    } else {
        reveal_progress_animation.start()
    }
}

function finish_reveal_animation() {
    if (reveal_progress > 0.0001 || active || debug_reveal_hold_enabled) {
        update_zones()
        return
    }
    reveal_progress = 0
    commit_transition_entries = []
    commit_transition_start_progress = 0
    source_panel = null
    PreviewTransforms.reset_drop_preview_transforms()
    update_zones()
}
