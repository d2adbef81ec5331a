// Following the end of the log: whether the view is at its end, the scroll that keeps it there as rows
// arrive, and the user's own scrolling, which stops and resumes following. Code behind LoggerLogListView:
// it reads the view's properties and calls its functions by name.

function log_row_count() {
    if (!log_model)
        return 0
    return log_model.rowCount()
}

function log_view_scrollable() {
    return log_view.contentHeight > log_view.height + follow_bottom_tolerance_px
}

function log_view_bottom_gap() {
    if (!log_view || log_view.height <= 0)
        return 0
    const largest = Math.max(0, log_view.contentHeight - log_view.height)
    if (largest <= follow_bottom_tolerance_px)
        return 0
    return Math.max(0, largest - Math.max(0, log_view.contentY - log_view.originY))
}

function log_view_is_at_end() {
    const last = log_view.count > 0 ? log_view.itemAtIndex(log_view.count - 1) : null
    if (last)
        return last.y + last.height <= log_view.contentY + log_view.height + follow_bottom_tolerance_px
    if (log_view.count === 0)
        return true
    if (log_view.contentHeight <= log_view.height + follow_bottom_tolerance_px)
        return true
    return log_view_bottom_gap() <= follow_bottom_tolerance_px
}

function position_log_view_at_end_once() {
    if (!auto_scroll || log_view.count < 1)
        return
    log_view.forceLayout()
    log_view.positionViewAtEnd()
}

function refresh_model_geometry() {
    log_view.forceLayout()
    position_log_view_at_end_once()
    log_view.resizeContent(log_view.contentWidth, log_view.contentHeight, Qt.point(0, 0))
}

function run_queued_follow_scroll() {
    follow_scroll_pending = false
    position_log_view_at_end_once()
    if (auto_scroll) {
        follow_scroll_settle_attempts = 2
        follow_scroll_settle_timer.restart()
    }
}

function schedule_follow_scroll() {
    if (!auto_scroll || follow_scroll_pending)
        return
    follow_scroll_pending = true
    Qt.callLater(s_view.run_queued_follow_scroll)
}

function update_follow_from_user_scroll() {
    const at_end = log_view_is_at_end()
    if (at_end === auto_scroll)
        return
    auto_scroll = at_end
    if (at_end)
        schedule_follow_scroll()
}

function run_queued_user_scroll_update() {
    user_scroll_update_pending = false
    update_follow_from_user_scroll()
}

function schedule_user_scroll_update() {
    user_scroll_update_timer.restart()
    if (user_scroll_update_pending)
        return
    user_scroll_update_pending = true
    Qt.callLater(s_view.run_queued_user_scroll_update)
}

function note_user_scroll_activity() {
    log_view.user_scroll_active = true
    schedule_user_scroll_update()
}
