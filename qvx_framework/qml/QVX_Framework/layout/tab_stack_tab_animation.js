// How the tabs of a stack appear, leave, slide and blink: a visual state per tab with its entrance and exit,
// the slide from drawn positions, and title blinks. Code behind QVX_ML_TabStack: it reads the stack's
// properties and calls its functions by name.

function tab_animations_enabled() {
    return tab_animations_ready && !(layout_root && layout_root.restoring_layout_state === true)
           && (tab_motion_duration > 0 || tab_title_fade_duration > 0)
}

function tab_width_animation_running() {
    for (const state of tab_visual_states) {
        if (state.phase === "entering" || state.phase === "exiting")
            return true
    }
    return false
}

function tab_visual_state_for(item) {
    return item ? tab_visual_state_index.get(item) || null : null
}

function ensure_tab_visual_state(item, animate_new_tab) {
    if (!item)
        return null
    const existing = tab_visual_state_for(item)
    if (existing)
        return existing
    const presentable = StackPanels.panel_presentable(item)
    const animate = animate_new_tab === true && presentable && tab_animations_enabled()
    const starts_visible = presentable && !animate
    const state = tab_visual_state_component.createObject(control, {
        tab_item: item,
        width_progress: starts_visible ? 1 : 0,
        content_opacity: starts_visible ? 1 : 0,
        phase: starts_visible ? "visible" : "hidden"
    })
    if (!state) {
        StackPanels.log_debug("QVX_ML_TabStack: failed to create visual state for " + StackPanels.panel_identifier(item) + ".")
        return null
    }
    tab_visual_state_index.set(item, state)
    tab_visual_states = tab_visual_states.concat([state])
    return state
}

function update_tab_appearance(item) {
    if (StackPanels.panel_presentable(item))
        show_tab_appearance(item, false)
    else
        hide_tab_appearance(item)
}

// A tab caught while exiting grows back from its current width and opacity.
function show_tab_appearance(item, reset_for_new_tab) {
    const state = ensure_tab_visual_state(item, reset_for_new_tab)
    if (!state || !StackPanels.panel_presentable(item))
        return
    if (!tab_animations_enabled()) {
        state.entrance_animation.stop()
        state.exit_animation.stop()
        state.width_progress = 1
        state.content_opacity = 1
        state.phase = "visible"
        return
    }
    if (!reset_for_new_tab && (state.phase === "entering" || state.phase === "revealing" || state.phase === "visible"))
        return
    const was_hidden = state.phase === "hidden"
    state.entrance_animation.stop()
    state.exit_animation.stop()
    if (reset_for_new_tab)
        state.width_progress = 0
    if (reset_for_new_tab || was_hidden)
        state.content_opacity = 0
    state.phase = "entering"
    state.entrance_animation.start()
}

function hide_tab_appearance(item) {
    const state = ensure_tab_visual_state(item, false)
    if (!state || state.phase === "hidden" || state.phase === "exiting")
        return
    state.entrance_animation.stop()
    state.exit_animation.stop()
    if (!tab_animations_enabled()) {
        state.width_progress = 0
        state.content_opacity = 0
        state.phase = "hidden"
        return
    }
    state.phase = "exiting"
    state.exit_animation.start()
}

function state_is_current(state) {
    return !!state && tab_visual_state_for(state.tab_item) === state
}

function tab_entrance_width_finished(state) {
    if (!state_is_current(state))
        return
    state.width_progress = 1
    state.phase = "revealing"
    tab_strip.schedule_presented_tab_reveal()
}

function finish_tab_entrance(state) {
    if (!state_is_current(state))
        return
    state.width_progress = 1
    state.content_opacity = 1
    state.phase = "visible"
    if (pending_tab_title_blink)
        tab_strip.schedule_presented_tab_reveal()
}

function finish_tab_exit(state) {
    if (!state_is_current(state))
        return
    state.width_progress = 0
    state.content_opacity = 0
    state.phase = "hidden"
    tab_strip.schedule_presented_tab_reveal()
}

function remove_tab_visual_state(item) {
    const state = tab_visual_state_for(item)
    if (!state || tab_visual_states.indexOf(state) < 0)
        return
    state.entrance_animation.stop()
    state.exit_animation.stop()
    tab_visual_states = tab_visual_states.filter(other => other !== state)
    tab_visual_state_index.delete(item)
    state.destroy()
    tab_strip.schedule_presented_tab_reveal()
}

// Snapshots the drawn tab positions before a change, so that tabs slide from where they are drawn.
function schedule_tab_position_animation() {
    if (!tab_animations_enabled() || tab_position_animation_scheduled)
        return
    const snapshot = new Map()
    for (let i = 0; i < tab_headers.count; ++i) {
        const delegate = tab_repeater.itemAt(i)
        if (delegate && delegate.tab_item && delegate.visible)
            snapshot.set(delegate.tab_item, delegate.visual_x())
    }
    tab_position_snapshot = snapshot
    tab_position_animation_scheduled = true
    // Lays the row out again even when no tab moved, so its positioning-complete signal comes.
    tab_position_layout_trigger = !tab_position_layout_trigger
}

function apply_tab_position_animation() {
    const snapshot = tab_position_snapshot
    tab_position_snapshot = new Map()
    tab_position_animation_scheduled = false
    for (let i = 0; i < tab_count; ++i) {
        const delegate = tab_repeater.itemAt(i)
        if (!delegate || !delegate.tab_item || !delegate.visible)
            continue
        if (snapshot.has(delegate.tab_item))
            delegate.animate_position_from(snapshot.get(delegate.tab_item))
        else
            delegate.reset_position_animation()
    }
}

function is_blink_count(value) {
    return Number.isInteger(value) && value >= 1 && value <= 2147483647
}

function request_tab_title_blink(panel, loops, interval) {
    if (!panel || panel !== presented_panel || !StackPanels.panel_presentable(panel) || !visible
            || !is_blink_count(loops) || !is_blink_count(interval))
        return false
    pending_tab_title_blink = { panel: panel, loops: loops, interval: interval }
    tab_strip.schedule_presented_tab_reveal()
    return true
}

function start_pending_tab_title_blink() {
    const pending = pending_tab_title_blink
    if (!pending)
        return
    const index = StackPanels.record_index_for_item(pending.panel)
    if (index < 0 || pending.panel !== presented_panel || !StackPanels.panel_presentable(pending.panel)) {
        pending_tab_title_blink = null
        return
    }
    if (tab_width_animation_running() || tab_scroll_animation.running
            || Math.abs(tab_strip.tab_scroll_offset - tab_strip.tab_scroll_target_offset) > 0.5)
        return
    const delegate = tab_repeater.itemAt(index)
    if (delegate && delegate.tab_item === pending.panel && delegate.visible && delegate.width_progress >= 0.999
            && delegate.start_title_blink(pending.loops, pending.interval) === true)
        pending_tab_title_blink = null
}
