// The viewer's commit list: the request for the fields' query, the selected commit, navigation to a commit
// asked for from outside, and the list's column widths and row colours. Code behind GitLogViewerPanel: it
// reads the panel's properties and calls its functions by name.

function refresh_commits() {
    if (!git_log_manager || typeof git_log_manager.request_commits !== "function")
        return
    early_list_pending = false
    pending_commit_oid = ""
    pending_branch = ""
    loading_commit_oid = ""
    commit_focus_active = false
    if (selected_branch === "") {
        const index = Branches.current_branch_index()
        query_row.branch_combo.currentIndex = index
        selected_branch = index >= 0 ? text_of(Branches.branch_rows()[index].name) : ""
    }
    if (git_log_manager.commits_loading === true) {
        commit_query_pending = true
        clear_local_operation_error("commits")
        return
    }
    commit_query_pending = false
    const answer = git_log_manager.request_commits(selected_branch, query_row.from_field.text, query_row.to_field.text,
                                                   query_row.filter_field.text)
    if (answer_refused(answer))
        set_local_operation_error("commits", answer.error ? answer.error : "Could not load commits.")
}

function select_commit(commit) {
    const oid = commit ? text_of(commit.oid) : ""
    if (oid === "")
        return
    selected_commit_oid = selected_commit_oid === oid ? "" : oid
    if (selected_commit_oid === "") {
        if (git_log_manager && typeof git_log_manager.clear_commit_details === "function")
            git_log_manager.clear_commit_details()
        return
    }
    if (!git_log_manager)
        return
    const answer = git_log_manager.request_commit_details(selected_commit_oid)
    if (answer_refused(answer))
        set_local_operation_error("details", answer.error ? answer.error : "Could not load commit details.")
}

function commit_navigation_current(request) {
    if (request !== commit_navigation_request)
        return false
    return !request || typeof request.is_current !== "function" || !!request.is_current()
}

function show_pending_branch() {
    const branch = pending_branch
    query_row.from_field.text = ""
    query_row.to_field.text = ""
    query_row.filter_field.text = ""
    query_row.branch_combo.currentIndex = Branches.branch_index(branch)
    selected_branch = branch
    Branches.close_branch_prune_strip()
    refresh_commits()
}

function advance_commit_navigation() {
    const request = commit_navigation_request
    if (!commit_navigation_current(request)) {
        commit_navigation_request = null
        loading_commit_oid = ""
        return
    }
    if (!scope_ready || git_log_manager.branches_loading === true || git_log_manager.commits_loading === true)
        return
    if (branch_sync_pending)
        Branches.sync_branches()
    if (commit_query_pending) {
        refresh_commits()
        return
    }
    if (loading_commit_oid !== "") {
        const loaded_oid = loading_commit_oid
        loading_commit_oid = ""
        if (pending_commit_oid === loaded_oid) {
            pending_commit_oid = ""
            const rows = git_log_manager.commits ? git_log_manager.commits : []
            for (let index = 0; index < rows.length; ++index) {
                if (text_of(rows[index].oid) !== loaded_oid)
                    continue
                commit_focus_active = true
                Branches.sync_branches()
                select_commit(rows[index])
                Qt.callLater(function() {
                    if (commit_navigation_current(request) && selected_commit_oid === loaded_oid) {
                        commit_table.commit_list.forceLayout()
                        commit_table.commit_list.positionViewAtIndex(index, ListView.Beginning)
                    }
                })
                break
            }
            return
        }
    }
    if (pending_branch !== "") {
        show_pending_branch()
        return
    }
    if (pending_commit_oid === "")
        return
    loading_commit_oid = pending_commit_oid
    query_row.from_field.text = ""
    query_row.to_field.text = ""
    const include_history = !!request && request.include_history === true
    query_row.filter_field.text = include_history ? "" : loading_commit_oid
    Branches.close_branch_prune_strip()
    early_list_pending = false
    const answer = include_history
            ? git_log_manager.request_commits(selected_branch, "", "", "", loading_commit_oid, true)
            : git_log_manager.request_commits(selected_branch, "", "", loading_commit_oid, loading_commit_oid)
    if (answer_refused(answer)) {
        loading_commit_oid = ""
        pending_commit_oid = ""
        set_local_operation_error("commits", answer.error ? answer.error : "Could not load commits.")
    }
}

function bounded_width(value, minimum, maximum) {
    return Math.max(minimum, Math.min(value, Math.max(minimum, maximum)))
}

function table_content_width(total_width, column_count) {
    return Math.max(0, total_width - table_horizontal_margins
                    - table_inter_column_spacing * Math.max(0, column_count - 1))
}

function commit_message_width(total_width) {
    const preferred = commit_message_column_width > 0 ? commit_message_column_width : 0.58 * total_width
    return bounded_width(preferred, 160, table_content_width(total_width, 3) - 180)
}

function commit_author_width(total_width) {
    const preferred = commit_author_column_width > 0 ? commit_author_column_width : 0.2 * total_width
    return bounded_width(preferred, 90,
                         table_content_width(total_width, 3) - commit_message_width(total_width) - 90)
}

function commit_row_background(is_merge_commit, selected, hovered) {
    if (is_merge_commit)
        return selected ? merge_row_selected_background : hovered ? merge_row_hover_background : merge_row_background
    return selected ? row_selected_background : hovered ? row_hover_background : "transparent"
}
