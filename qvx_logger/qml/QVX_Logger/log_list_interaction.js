// The log view's selection, keys, wheel and scroll bars: ranges selected by dragging, clicking and keys,
// horizontal scrolling over the widest row, and the wheel. Code behind LoggerLogListView: it reads the view's
// properties and calls its functions by name.

function replace_selection_range(first, last) {
    if (!log_model)
        return
    log_model.replace_selection_range(first, last)
    selection_cursor = last
}

function row_is_selected(row) {
    const entry = log_model ? log_model.get(row) : null
    return !!entry && entry.is_selected === true
}

function drag_selection_to(target) {
    if (!ctrl_drag) {
        replace_selection_range(selection_anchor, target)
        return
    }
    const step = target > selection_cursor ? 1 : -1
    const original = ctrl_drag.original.slice()
    for (let row = selection_cursor; row !== target; row += step) {
        const next = row + step
        if (Math.abs(next - selection_anchor) < Math.abs(row - selection_anchor)) {
            const previous = original.pop()
            if (previous !== undefined && previous !== ctrl_drag.selected)
                log_model.set_selected(row, previous)
        } else {
            const was_selected = row_is_selected(next)
            original.push(was_selected)
            if (was_selected !== ctrl_drag.selected)
                log_model.set_selected(next, ctrl_drag.selected)
        }
    }
    ctrl_drag = {selected: ctrl_drag.selected, original: original}
    selection_cursor = target
}

function extend_selection(key) {
    if ((key !== Qt.Key_Up && key !== Qt.Key_Down) || !log_model)
        return false
    drag_selecting = false
    if (selection_cursor < 0 || !row_is_selected(selection_cursor)) {
        let first = -1
        let last = -1
        const rows = Following.log_row_count()
        for (let row = 0; row < rows; ++row) {
            if (row_is_selected(row)) {
                if (first < 0)
                    first = row
                last = row
            }
        }
        if (first < 0)
            return false
        selection_anchor = key === Qt.Key_Up ? last : first
        selection_cursor = key === Qt.Key_Up ? first : last
        last_clicked_index = selection_anchor
    }
    if (selection_anchor < 0) {
        selection_anchor = selection_cursor
        last_clicked_index = selection_anchor
    }
    const step = key === Qt.Key_Up ? -1 : 1
    const cursor = Math.max(0, Math.min(Following.log_row_count() - 1, selection_cursor + step))
    replace_selection_range(selection_anchor, cursor)
    auto_scroll = false
    log_view.cancelFlick()
    log_view.positionViewAtIndex(cursor, ListView.Contain)
    Following.note_user_scroll_activity()
    return true
}

function wheel_delta_y(wheel) {
    if (wheel.angleDelta.y !== 0)
        return wheel.angleDelta.y
    if (wheel.pixelDelta.y !== 0)
        return wheel.pixelDelta.y
    return 0
}

function horizontal_content_width() {
    if (line_wrapping)
        return log_view.width
    let widest = log_view.width
    const rows = log_view.contentItem.children
    const top = log_view.contentY - log_view.cacheBuffer
    const bottom = log_view.contentY + log_view.height + log_view.cacheBuffer
    for (let i = 0; i < rows.length; ++i) {
        const row = rows[i]
        if (row.natural_row_width === undefined || row.pooled)
            continue
        if (row.y + row.height < top || row.y > bottom)
            continue
        widest = Math.max(widest, row.natural_row_width)
    }
    return widest
}

function clamp_horizontal_position() {
    log_view.contentX = Math.max(0, Math.min(Math.max(0, log_view.contentWidth - log_view.width),
                                             log_view.contentX))
}

function apply_horizontal_scroll(deltaX) {
    if (line_wrapping || deltaX === 0 || log_view.contentWidth <= log_view.width)
        return false
    log_view.cancelFlick()
    log_view.contentX = Math.max(0, Math.min(log_view.contentWidth - log_view.width,
                                             log_view.contentX - deltaX))
    return true
}

function handle_navigation_key(key) {
    const backward = key === Qt.Key_Up || key === Qt.Key_PageUp || key === Qt.Key_Home
    const forward = key === Qt.Key_Down || key === Qt.Key_PageDown || key === Qt.Key_End
    if (!backward && !forward)
        return false
    if (key === Qt.Key_End) {
        auto_scroll = true
        Following.position_log_view_at_end_once()
        Following.schedule_follow_scroll()
        return true
    }
    if (!Following.log_view_scrollable())
        return true
    auto_scroll = false
    log_view.cancelFlick()
    log_view.forceLayout()
    if (key === Qt.Key_Home) {
        log_view.positionViewAtBeginning()
    } else {
        const step = Math.max(1, log_font_metrics.lineSpacing)
        const page = key === Qt.Key_PageUp || key === Qt.Key_PageDown
        const distance = page ? Math.max(step, log_view.height - step) : step
        apply_wheel_scroll(backward ? distance : -distance)
    }
    Following.note_user_scroll_activity()
    return true
}

function handle_wheel_delta_y(deltaY) {
    if (deltaY > 0 && auto_scroll && Following.log_view_scrollable())
        auto_scroll = false
    if (deltaY === 0)
        return false
    log_view.user_scroll_active = true
    Following.schedule_user_scroll_update()
    return true
}

function apply_wheel_scroll(deltaY) {
    if (deltaY === 0 || !Following.log_view_scrollable())
        return false
    const largest = log_view.originY + Math.max(0, log_view.contentHeight - log_view.height)
    const target = Math.max(log_view.originY, Math.min(largest, log_view.contentY - deltaY))
    if (Math.abs(target - log_view.contentY) < 0.5)
        return true
    log_view.cancelFlick()
    log_view.contentY = target
    return true
}

function handle_scrollbar_position_changed(pressed) {
    if (!pressed)
        return false
    Following.note_user_scroll_activity()
    Following.update_follow_from_user_scroll()
    return true
}

function handle_scrollbar_pressed_changed(pressed) {
    if (pressed)
        log_view.user_scroll_active = true
    else
        Following.schedule_user_scroll_update()
    return true
}
