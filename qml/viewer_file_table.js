// The changed-file table: its selection by path with clicks and keys, its column widths, and its sort, which
// computes each record's values once. Code behind GitLogViewerPanel: it reads the panel's properties and
// calls its functions by name.

// With Qt's default key mapping on macOS the Meta flag is the physical Control key.
function selection_modifier_for(os_name) {
    return os_name === "osx" ? Qt.MetaModifier : Qt.ControlModifier
}

function reveal_file_action_text(os_name) {
    return os_name === "osx" ? "Show in Finder" : os_name === "windows" ? "Open in Explorer" : "Open in File Manager"
}

function file_selection_key(record) {
    return "file|" + text_of(record ? record.path : "")
}

function apply_file_selection(state) {
    file_selection = state
    if (!file_pane.files_list)
        return
    const index = file_selection_order.indexOf(state.endpoint_key)
    file_pane.files_list.currentIndex = index
    if (index >= 0)
        file_pane.files_list.positionViewAtIndex(index, ListView.Contain)
}

function clear_file_selection() {
    apply_file_selection(FileSelection.empty_state())
}

function file_selection_after_click(state, key, modifiers, toggle_modifier) {
    return FileSelection.select(state, file_selection_order, key, (modifiers & toggle_modifier) !== 0,
                                (modifiers & Qt.ShiftModifier) !== 0)
}

function select_file(record, modifiers) {
    apply_file_selection(file_selection_after_click(file_selection, file_selection_key(record), modifiers,
                                                    selection_modifier))
    file_pane.files_list.forceActiveFocus(Qt.MouseFocusReason)
}

// The state a key press leads to, or null when the table leaves the key to others. A repeated Space is
// taken but changes nothing, so holding it does not flicker the row in and out of the selection.
function file_selection_after_key(state, key, modifiers, toggle_modifier, page, auto_repeat) {
    const pressed = modifiers & ~Qt.KeypadModifier
    if ((pressed & ~(toggle_modifier | Qt.ShiftModifier)) !== 0)
        return null
    const toggle = (pressed & toggle_modifier) !== 0
    const extend = (pressed & Qt.ShiftModifier) !== 0
    if (key === Qt.Key_Escape)
        return FileSelection.clear_checkmarks(state)
    const order = file_selection_order
    if (order.length === 0)
        return null
    const current = order.indexOf(state.endpoint_key)
    if (key === Qt.Key_Space) {
        if (auto_repeat)
            return state
        return FileSelection.select(state, order, current >= 0 ? state.endpoint_key : order[0], toggle, extend)
    }
    let target
    switch (key) {
    case Qt.Key_Up: target = current < 0 ? 0 : current - 1; break
    case Qt.Key_Down: target = current < 0 ? 0 : current + 1; break
    case Qt.Key_Home: target = 0; break
    case Qt.Key_End: target = order.length - 1; break
    case Qt.Key_PageUp: target = Math.max(0, current) - page; break
    case Qt.Key_PageDown: target = Math.max(0, current) + page; break
    default: return null
    }
    const target_key = order[Math.max(0, Math.min(order.length - 1, target))]
    if (toggle && !extend)
        return { keys: state.keys, anchor_key: state.anchor_key !== "" ? state.anchor_key : target_key,
                 endpoint_key: target_key }
    return FileSelection.select(state, order, target_key, toggle, extend)
}

function handle_file_selection_key(event) {
    if (event.matches(StandardKey.SelectAll)) {
        apply_file_selection(FileSelection.select_all(file_selection_order))
        event.accepted = true
        return
    }
    const page = Math.max(1, Math.floor(file_pane.files_list.height / row_height))
    const state = file_selection_after_key(file_selection, event.key, event.modifiers, selection_modifier, page,
                                           event.isAutoRepeat)
    if (state === null)
        return
    apply_file_selection(state)
    event.accepted = true
}

function file_path_width(total) {
    const preferred = file_path_column_width > 0 ? file_path_column_width : 0.62 * total
    return CommitList.bounded_width(preferred, 160, CommitList.table_content_width(total, 4) - 224)
}

function file_status_width(total) {
    const preferred = file_status_column_width > 0 ? file_status_column_width : 128
    return CommitList.bounded_width(preferred, 80,
                                    CommitList.table_content_width(total, 4) - file_path_width(total) - 144)
}

function file_added_width(total) {
    const preferred = file_added_column_width > 0 ? file_added_column_width : 84
    return CommitList.bounded_width(preferred, 64, CommitList.table_content_width(total, 4) - file_path_width(total)
                         - file_status_width(total) - 80)
}

// A new text column starts ascending, a new count column descending: the biggest changes first.
function request_file_sort(column) {
    if (["path", "status", "added", "removed"].indexOf(column) < 0)
        return
    if (column === file_sort_column) {
        file_sort_ascending = !file_sort_ascending
        return
    }
    file_sort_column = column
    file_sort_ascending = column === "path" || column === "status"
}

function file_sort_text(record, column) {
    const entry = record ? record : ({})
    if (column !== "status")
        return text_of(entry.path)
    const label = text_of(entry.status_label)
    return label !== "" ? label : text_of(entry.status)
}

// The leading decimal integer of a count; null when there is none ("-" for a binary file).
function leading_integer(value) {
    const number = parseInt(text_of(value), 10)
    return isNaN(number) ? null : number
}

function file_sort_number(record, column) {
    const entry = record ? record : ({})
    return leading_integer(column === "added" ? entry.lines_added : entry.lines_removed)
}

function file_sort_value(record, column) {
    if (column === "added" || column === "removed")
        return { number: file_sort_number(record, column) }
    const text = file_sort_text(record, column)
    return { text: text, folded: text.toLowerCase() }
}

// Counts: records without one go last in both directions. Texts: case-blind first, then by code units.
function compare_file_sort_values(first, second, ascending) {
    let order = 0
    if (first.number !== undefined) {
        if (first.number === null || second.number === null)
            return first.number === second.number ? 0 : first.number === null ? 1 : -1
        order = first.number < second.number ? -1 : first.number > second.number ? 1 : 0
    } else if (first.folded !== second.folded) {
        order = first.folded < second.folded ? -1 : 1
    } else {
        order = first.text < second.text ? -1 : first.text > second.text ? 1 : 0
    }
    return ascending ? order : -order
}

function compare_file_sort_entries(first, second, column, ascending) {
    return compare_file_sort_values(file_sort_value(first, column), file_sort_value(second, column),
                                    ascending !== false)
}

// Each record's sort values are computed once, so a large commit sorts in n log n comparisons of plain values.
function sorted_file_entries() {
    const files = git_log_manager && git_log_manager.commit_files ? git_log_manager.commit_files : []
    const column = file_sort_column
    const ascending = file_sort_ascending
    const by_path = column === "path"
    const rows = []
    for (let position = 0; position < files.length; ++position) {
        const record = files[position]
        rows.push({ record: record, position: position, value: file_sort_value(record, column),
                    path: by_path ? null : file_sort_value(record, "path") })
    }
    rows.sort(function(first, second) {
        let order = compare_file_sort_values(first.value, second.value, ascending)
        if (order === 0 && !by_path)
            order = compare_file_sort_values(first.path, second.path, true)
        return order !== 0 ? order : first.position - second.position
    })
    return rows.map(row => row.record)
}
