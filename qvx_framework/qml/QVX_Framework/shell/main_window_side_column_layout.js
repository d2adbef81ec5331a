// The main window's side columns: their decoration widths, the budget they may take, the conversions between
// the window's decorated and naked geometry, and the scheduled commit of their widths. Code behind
// QVX_MainWindow: it reads the window's properties and calls its functions by name.

function _side_column_count(col_a, col_b) {
    if (!side_columns_enabled)
        return 0
    return (col_a && col_a.is_on ? 1 : 0) + (col_b && col_b.is_on ? 1 : 0)
}

function _side_decoration_width(column_count, column_width) {
    if (column_count === 0)
        return 0
    return column_count * column_width + QVX_Globals.side_column_spacing + QVX_Globals.logical_line_width
}

function get_l_decoration_width() {
    return committed_left_decoration_width
}

function get_r_decoration_width() {
    return committed_right_decoration_width
}

function get_decoration_width() {
    return MainWindowGeometry.decoration_width(get_l_decoration_width(), get_r_decoration_width())
}

function side_column_available_budget() {
    const available = screen_available_rect(screen_geometry.current_screen(root))
    if (available && available.width > 0)
        return Math.floor(available.width)
    return Math.max(1, Math.floor(width))
}

function commit_side_column_target(available_budget, animate_width) {
    const left = _side_column_count(_columns[0], _columns[1])
    const right = _side_column_count(_columns[2], _columns[3])
    const sides = (left > 0 ? 1 : 0) + (right > 0 ? 1 : 0)
    side_column_width_animation_enabled = animate_width
    if (!side_column_layout_policy.commit_target(Math.max(1, Math.floor(available_budget)), left + right, sides)) {
        Logger.debug_info("QVX_MainWindow: side-column layout policy failed: " + side_column_layout_policy.error)
        return false
    }
    committed_left_column_count = left
    committed_right_column_count = right
    committed_left_decoration_width = _side_decoration_width(left, side_column_layout_policy.committed_width)
    committed_right_decoration_width = _side_decoration_width(right, side_column_layout_policy.committed_width)
    if (!animate_width)
        Qt.callLater(root.enable_side_column_width_animation)
    return true
}

function enable_side_column_width_animation() {
    side_column_width_animation_enabled = true
}

function commit_maximized_side_columns() {
    commit_side_column_target(Math.max(1, Math.floor(width)), true)
}

// Hides or shows the columns without a commit: the middle takes their room, the window keeps its size.
function toggle_side_panels() {
    side_panels_visible = !side_panels_visible
}

function naked_width_to_decorated(v) {
    return MainWindowGeometry.naked_width_to_decorated(v, get_decoration_width())
}

function decorated_width_to_naked(v) {
    return MainWindowGeometry.decorated_width_to_naked(v, get_decoration_width())
}

function naked_x_to_decorated(v) {
    return MainWindowGeometry.naked_x_to_decorated(v, get_l_decoration_width())
}

function decorated_x_to_naked(v) {
    return MainWindowGeometry.decorated_x_to_naked(v, get_l_decoration_width())
}

// The first schedule of a turn records the middle area as it was before the change; later ones only
// queue the same single commit.
function schedule_side_column_layout_commit() {
    if (!is_complete)
        return
    if (!side_column_layout_commit_scheduled) {
        pending_side_column_center_width = Math.max(480, width - get_decoration_width())
        pending_side_column_center_x = x + get_l_decoration_width()
        pending_side_column_budget = side_column_available_budget()
        pending_side_column_window_width = width
        pending_side_column_window_x = x
        side_column_layout_commit_scheduled = true
    }
    Qt.callLater(root.commit_scheduled_side_column_layout)
}

function commit_scheduled_side_column_layout() {
    if (!side_column_layout_commit_scheduled)
        return
    side_column_layout_commit_scheduled = false
    const center_width = pending_side_column_center_width
    const center_x = pending_side_column_center_x
    const width_changed = width !== pending_side_column_window_width
    const x_changed = x !== pending_side_column_window_x
    const counts_changed = committed_left_column_count !== _side_column_count(_columns[0], _columns[1])
                           || committed_right_column_count !== _side_column_count(_columns[2], _columns[3])
    const windowed = QVX_system_window.is_windowed(root)
    // The user's own move or resize since the snapshot wins over it.
    if (windowed && (width_changed || x_changed)) {
        if (commit_side_column_target(Math.max(1, Math.floor(width)), !width_changed))
            WindowedGeometry.synchronize_windowed_geometry({ x: x, y: y, width: width, height: height })
        return
    }
    let budget = pending_side_column_budget
    if (windowed && !counts_changed)
        budget = Math.min(budget, Math.max(1, Math.floor(width)))
    if (!commit_side_column_target(budget, true) || !windowed)
        return
    const target = counts_changed
                   ? { x: center_x - get_l_decoration_width(), y: y,
                       width: center_width + get_decoration_width(), height: height }
                   : { x: x, y: y, width: width, height: height }
    const available = screen_available_rect(best_restore_screen(target))
    target.width = Math.min(target.width, budget)
    MainWindowGeometry.clamped_windowed_restore_rect(target, available, windowed_top_guard_px)
    ignore_geometry_changes = true
    setGeometry(target.x, target.y, target.width, target.height)
    ignore_geometry_changes = false
    side_column_geometry_committed()
    WindowedGeometry.synchronize_windowed_geometry(target)
}
