// The drop preview's stack transforms: stacks scaled and moved into their revealed slots while a tab is
// dragged, and the commit transition that carries them to their final places. Code behind
// QVX_ML_DropOverlay: it reads the overlay's properties and calls its helpers by name.

function set_stack_drop_preview_transform(stack, scale, tx, ty, sx, sy) {
    if (!stack || stack.drop_preview_scale === undefined || stack.drop_preview_translate_x === undefined
            || stack.drop_preview_translate_y === undefined)
        return
    const id = debug_item_id(stack)
    if (transformed_stack_items.indexOf(stack) < 0) {
        transformed_stack_ids = transformed_stack_ids.concat([id])
        transformed_stack_items = transformed_stack_items.concat([stack])
    }
    stack.drop_preview_scale = Math.max(0.0001, isFinite(scale) ? scale : 1)
    if (stack.drop_preview_scale_x !== undefined) {
        stack.drop_preview_scale_x = Math.max(0.0001, sx !== undefined && isFinite(sx) ? sx : 1)
        stack.drop_preview_scale_y = Math.max(0.0001, sy !== undefined && isFinite(sy) ? sy : 1)
    }
    stack.drop_preview_translate_x = isFinite(tx) ? tx : 0
    stack.drop_preview_translate_y = isFinite(ty) ? ty : 0
}

function reset_stack_drop_preview_transform(stack) {
    if (!stack || stack.drop_preview_scale === undefined || stack.drop_preview_translate_x === undefined
            || stack.drop_preview_translate_y === undefined)
        return
    stack.drop_preview_scale = 1
    if (stack.drop_preview_scale_x !== undefined) {
        stack.drop_preview_scale_x = 1
        stack.drop_preview_scale_y = 1
    }
    stack.drop_preview_translate_x = 0
    stack.drop_preview_translate_y = 0
    set_stack_source_highlighted(stack, false)
}

function set_stack_source_highlighted(stack, on) {
    if (stack && stack.drop_preview_source_highlighted !== undefined)
        stack.drop_preview_source_highlighted = !!on
}

function stack_is_currently_managed(stack) {
    return !!layout_root && !!stack && is_tab_stack(stack)
            && (stack.children_items === undefined || stack.children_items.length > 0) && !!leaf_for_stack(stack)
}

function replace_transformed_stacks(ids, items) {
    for (let i = 0; i < transformed_stack_items.length; ++i) {
        if (items.indexOf(transformed_stack_items[i]) < 0)
            reset_stack_drop_preview_transform(transformed_stack_items[i])
    }
    transformed_stack_ids = ids
    transformed_stack_items = items
}

function apply_reveal_scene_stack_transforms(sample) {
    const entries = sample ? sample.stack_entries : []
    const source_stack = sample && reveal_scene_sampling_active ? current_source_stack() : null
    const ids = []
    const items = []
    for (const entry of entries) {
        const id = entry.stack_id || debug_item_id(entry.stack)
        if (!entry.stack || id === "")
            continue
        set_stack_drop_preview_transform(entry.stack, entry.target_scale, entry.target_translate_x,
                                         entry.target_translate_y)
        set_stack_source_highlighted(entry.stack, entry.stack === source_stack)
        if (items.indexOf(entry.stack) < 0) {
            ids.push(id)
            items.push(entry.stack)
        }
    }
    const source_id = debug_item_id(source_stack)
    if (source_id !== "" && items.indexOf(source_stack) < 0 && stack_is_currently_managed(source_stack)) {
        set_stack_source_highlighted(source_stack, true)
        ids.push(source_id)
        items.push(source_stack)
    }
    replace_transformed_stacks(ids, items)
}

function reset_managed_stack_drop_preview_transforms() {
    for (const leaf of fixed_leaf_layouts_from_provider()) {
        for (const child of leaf.children_items || []) {
            if (is_tab_stack(child))
                reset_stack_drop_preview_transform(child)
        }
    }
}

function reset_drop_preview_transforms() {
    apply_reveal_scene_stack_transforms(null)
    reset_managed_stack_drop_preview_transforms()
    transformed_stack_ids = []
    transformed_stack_items = []
}

function prepare_commit_transition(displayed, previous_source_stack) {
    if (!displayed || reveal_progress <= 0)
        return
    const fresh = RevealScene.current_reveal_scene_sample(0)
    const entries = []
    for (const entry of fresh.stack_entries) {
        const base = stack_base_rect(entry.stack)
        let old = RevealScene.reveal_scene_stack_entry_for_item(displayed, entry.stack)
        if (!old && entry.stack === current_source_stack())
            old = RevealScene.reveal_scene_stack_entry_for_item(displayed, previous_source_stack)
        const start = old ? old.target_visual_rect : base
        if (!RevealGeometry.positive_rect(start) || !RevealGeometry.positive_rect(base))
            continue
        entries.push({
            stack: entry.stack, stack_id: debug_item_id(entry.stack),
            start_scale_x: start.width / base.width, start_scale_y: start.height / base.height,
            start_translate_x: start.x - (base.x + (base.width - start.width) / 2),
            start_translate_y: start.y - (base.y + (base.height - start.height) / 2)
        })
    }
    commit_transition_start_progress = reveal_progress
    commit_transition_entries = entries
    apply_commit_transition_stack_transforms()
}

function apply_commit_transition_stack_transforms() {
    const f = commit_transition_fraction
    const source_stack = current_source_stack()
    const ids = []
    const items = []
    for (const entry of commit_transition_entries) {
        set_stack_drop_preview_transform(entry.stack, 1, entry.start_translate_x * f, entry.start_translate_y * f,
                                         1 + (entry.start_scale_x - 1) * f, 1 + (entry.start_scale_y - 1) * f)
        set_stack_source_highlighted(entry.stack, entry.stack === source_stack)
        ids.push(entry.stack_id)
        items.push(entry.stack)
    }
    replace_transformed_stacks(ids, items)
}
