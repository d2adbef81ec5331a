// What the changed files offer: the revision's status line, a file's comparison with its base or the working
// tree, its full path, showing and revealing it, and its context menu. Code behind GitLogViewerPanel: it
// reads the panel's properties and calls its functions by name.

function selected_commit_is_working_tree() {
    if (!git_log_manager || !git_log_manager.commits)
        return false
    const rows = git_log_manager.commits
    for (let index = 0; index < rows.length; ++index) {
        if (rows[index] && text_of(rows[index].oid) === selected_commit_oid)
            return rows[index].is_working_tree === true
    }
    return false
}

function numeric_line_count(value) {
    const count = FileTable.leading_integer(value)
    return count === null ? 0 : count
}

function selected_revision_status_text() {
    if (selected_commit_oid === "")
        return ""
    // The table's rows are the manager's files already read into script objects; counting them is cheaper
    // than reading the manager's list again.
    const files = multiple_files_selected ? selected_file_entries : sorted_commit_files
    if (git_log_manager && git_log_manager.details_loading === true && files.length === 0)
        return "loading changed files..."
    let added_lines = 0
    let removed_lines = 0
    const counts = { modified: 0, added: 0, deleted: 0, replaced: 0, untracked: 0 }
    for (let index = 0; index < files.length; ++index) {
        const entry = files[index] ? files[index] : ({})
        added_lines += numeric_line_count(entry.lines_added)
        removed_lines += numeric_line_count(entry.lines_removed)
        const status = text_of(entry.status)
        if (status.startsWith("?"))
            counts.untracked += 1
        else if (status.startsWith("A"))
            counts.added += 1
        else if (status.startsWith("D"))
            counts.deleted += 1
        else if (status.startsWith("R") || status.startsWith("T"))
            counts.replaced += 1
        else
            counts.modified += 1
    }
    return "lines: " + added_lines + "(+) " + removed_lines + "(-)  |  "
           + (multiple_files_selected ? "<b>selected</b> files: " : "files: ")
           + counts.modified + " modified, " + counts.added + " added, " + counts.deleted + " deleted, "
           + counts.replaced + " replaced, " + counts.untracked + " untracked"
}

// The working-tree row compares against HEAD by the path git reports for it; a commit compares with its
// base by the path after the change and, for a rename, the path before it.
function compare_file(record, mode) {
    if (!git_log_manager || selected_commit_oid === "")
        return
    const working_tree = selected_commit_is_working_tree()
    if (mode === "working_tree" && working_tree)
        return
    const entry = record ? record : ({})
    const base_of_commit = mode === "base" && !working_tree
    const comparison_path = text_of(entry.comparison_path)
    const path = base_of_commit || comparison_path === "" ? text_of(entry.path) : comparison_path
    const old_path = base_of_commit ? text_of(entry.old_path) : ""
    if (path === "")
        return
    const file = { commit_oid: selected_commit_oid, key: FileTable.file_selection_key(entry) }
    const answer = git_log_manager.request_file_diff(selected_commit_oid, path, mode, old_path)
    if (answer_refused(answer))
        DiffTabs.set_diff_error(file, text_of(answer.error) !== "" ? answer.error : "Could not start file comparison.")
    else
        diff_request_file = file
}

function file_full_path(record) {
    const relative_path = text_of(record ? record.path : "")
    if (!git_log_manager || relative_path === "")
        return ""
    return text_of(git_log_manager.full_file_path(relative_path))
}

function copy_file_full_path(record) {
    const full_path = file_full_path(record)
    if (full_path !== "")
        QVX_Globals.utils.set_clipboard_text(full_path)
}

function show_file(record) {
    const full_path = file_full_path(record)
    if (full_path !== "")
        open_file_requested(full_path)
}

function reveal_failure_text(os_name) {
    const file_manager = os_name === "osx" ? "Finder" : os_name === "windows" ? "Explorer" : "the file manager"
    return "Could not open the file location in " + file_manager + "."
}

// Also for an opener that failed after the manager had answered.
function report_reveal_failure(answer) {
    set_local_operation_error("explorer", text_of(answer ? answer.error : "") !== ""
                              ? answer.error : reveal_failure_text(Qt.platform.os))
}

function open_file_in_explorer(record) {
    const relative_path = text_of(record ? record.path : "")
    if (!git_log_manager || relative_path === "")
        return
    const answer = git_log_manager.open_file_in_explorer(relative_path)
    if (answer_refused(answer)) {
        report_reveal_failure(answer)
        return
    }
    clear_local_operation_error("explorer")
}

function file_entry_at_files_position(x, y) {
    if (!git_log_manager || !file_pane.files_list)
        return null
    const index = file_pane.files_list.indexAt(x, file_pane.files_list.contentY + y)
    if (index < 0 || index >= sorted_commit_files.length)
        return null
    return sorted_commit_files[index]
}

function open_file_context_menu(record, x, y) {
    if (!record)
        return
    context_file_entry = record
    if (!file_context_menu)
        file_context_menu = file_context_menu_component.createObject(panel)
    file_context_menu.popup(file_pane.files_list, x, y)
}
