// The viewer's branches: the manager's branch table and lookups in it, the prune strip of the selected branch,
// and the selection kept across tables, with the list asked for before the scope's first table. Code behind
// GitLogViewerPanel: it reads the panel's properties and calls its functions by name.

function branch_rows() {
    return branch_table
}

function read_branch_table() {
    branch_table = git_log_manager && git_log_manager.branches ? git_log_manager.branches : []
    branch_positions.rows = branch_table
}

function current_branch_index() {
    if (!git_log_manager)
        return -1
    return branch_positions.current >= 0 ? branch_positions.current : branch_table.length > 0 ? 0 : -1
}

function branch_index(revision) {
    return branch_positions.index_of(text_of(revision))
}

function selected_branch_entry() {
    const rows = branch_rows()
    const index = query_row.branch_combo.currentIndex
    if (!git_log_manager || index < 0 || index >= rows.length)
        return null
    return rows[index]
}

function selected_remote_scope() {
    const entry = branch_prune_strip.branch_entry
    const scopes = entry && entry.remote_scopes ? entry.remote_scopes : []
    const combo = branch_prune_strip.remote_combo
    const index = combo ? combo.currentIndex : -1
    return index >= 0 && index < scopes.length ? scopes[index] : null
}

function branch_can_prune(entry) {
    return !!entry && entry.current !== true && (entry.can_prune_local === true || entry.can_prune_remote === true)
}

function update_branch_prune_scopes() {
    const scope_combo = branch_prune_strip.scope_combo
    if (!scope_combo)
        return
    const entry = branch_prune_strip.branch_entry
    const remote = selected_remote_scope()
    const options = []
    if (entry && entry.can_prune_local === true)
        options.push({ label: "Local branch", value: "local" })
    if (remote && remote.can_prune === true) {
        options.push({ label: text_of(remote.remote_name) + " remote branch", value: "remote" })
        if (entry.can_prune_local === true)
            options.push({ label: "Local and " + text_of(remote.remote_name) + " remote", value: "both" })
    }
    scope_combo.model = options
    // A branch on both sides is never pruned on a guess: the user picks the scope.
    const on_both_sides = !!entry && entry.local_exists === true && !!remote && remote.remote_state === "present"
    scope_combo.currentIndex = options.length === 1 && !on_both_sides ? 0 : -1
}

function open_branch_prune_strip(entry) {
    if (!branch_can_prune(entry) || !git_log_manager || git_log_manager.branch_prune_loading === true)
        return
    branch_prune_strip.branch_entry = entry
    const scopes = entry.remote_scopes ? entry.remote_scopes : []
    const remote_combo = branch_prune_strip.remote_combo
    remote_combo.model = scopes
    let match = -1
    let choice = -1
    for (let index = 0; index < scopes.length; ++index) {
        const prunable = scopes[index].can_prune === true
        if (match < 0 && text_of(scopes[index].remote_name) === text_of(entry.remote_name)) {
            match = index
            if (prunable) {
                choice = index
                break
            }
        } else if (choice < 0 && prunable) {
            choice = index
        }
    }
    remote_combo.currentIndex = choice >= 0 ? choice : match
    update_branch_prune_scopes()
    branch_prune_strip.take_focus()
}

function close_branch_prune_strip() {
    branch_prune_strip.branch_entry = null
}

function confirm_branch_prune() {
    const entry = branch_prune_strip.branch_entry
    const remote = selected_remote_scope()
    const scope_combo = branch_prune_strip.scope_combo
    const options = scope_combo && scope_combo.model ? scope_combo.model : []
    const index = scope_combo ? scope_combo.currentIndex : -1
    if (!entry || index < 0 || index >= options.length || !git_log_manager)
        return
    const answer = git_log_manager.prune_branch(text_of(entry.logical_name), remote ? text_of(remote.remote_name) : "",
                                                text_of(options[index].value), text_of(entry.snapshot_id))
    if (answer_refused(answer)) {
        set_local_operation_error("branch_prune", answer.error ? answer.error : "Could not prune the branch.")
        return
    }
    branch_status = "Pruning branch\u2026"
    clear_local_operation_error("branch_prune")
    close_branch_prune_strip()
}

// Keeps the chosen branch across reloads of the branch table; a new table requests a list only when the
// selection moved or nothing was requested yet. A list asked for before the scope's first table counts
// as requested only when that table selects its branch.
function sync_branches() {
    if (git_log_manager && git_log_manager.commits_loading === true) {
        query_row.branch_combo.currentIndex = branch_index(selected_branch)
        branch_sync_pending = true
        return
    }
    const early = early_list_pending && branch_rows().length > 0
    if (early)
        early_list_pending = false
    branch_sync_pending = false
    let index = branch_index(selected_branch)
    if (commit_focus_active)
        index = branch_index(git_log_manager ? text_of(git_log_manager.commits_branch) : "")
    else if (index < 0)
        index = current_branch_index()
    const previous = selected_branch
    query_row.branch_combo.currentIndex = index
    selected_branch = index >= 0 ? text_of(branch_rows()[index].name) : ""
    const changed = previous !== "" && previous !== selected_branch
    if (git_log_manager && !commit_focus_active && pending_commit_oid === "" && pending_branch === "") {
        const requested = early ? early_branch !== "" && early_branch === selected_branch
                                : git_log_manager.commits_requested === true
        if (changed || (index >= 0 && !requested))
            refresh_commits()
    }
}

// Before the scope's first branch table, the list of the branch the manager expects it to select is asked
// for at once, as that table would ask for it; the table then keeps it.
function request_early_list() {
    const manager = git_log_manager
    if (!manager || synchronized_git_log_manager !== manager || !scope_ready || branch_rows().length > 0
            || typeof manager.request_commits !== "function")
        return
    const branch = text_of(manager.head_branch)
    if (branch === "" || selected_branch !== "" || manager.commits_loading === true
            || (manager.commits_requested === true && !early_list_pending)
            || commit_focus_active || pending_commit_oid !== "" || pending_branch !== "")
        return
    if (answer_refused(manager.request_commits(branch, query_row.from_field.text, query_row.to_field.text,
                                               query_row.filter_field.text)))
        return
    early_list_pending = true
    early_branch = branch
}
