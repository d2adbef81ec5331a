// Session-resume offers of commits, asked of the session manager once per commit and kept per repository, and
// the commit and message context menus. Code behind GitLogViewerPanel: it reads the panel's properties and
// calls its functions by name.

function session_resume_offer(oid) {
    const details = current_commit_details
    const message = text_of(details.oid) === oid ? text_of(details.full_message) : ""
    if (session_resume_offers[oid] !== undefined)
        return session_resume_offers[oid]
    return { has_trailer: session_trailer_pattern.test(message), available: false,
             detail: session_manager ? "Checking session availability..."
                                     : "Open this commit in Sorvane to resume its session." }
}

function store_session_resume_offer(oid, offer) {
    const offers = Object.assign({}, session_resume_offers)
    offers[oid] = offer
    session_resume_offers = offers
}

function request_session_resume_offer(oid) {
    if (!session_manager || !scope_ready || oid === "" || oid === working_tree_oid)
        return
    const repository_path = text_of(git_log_manager.repo_path)
    for (const id in session_resume_queries) {
        const query = session_resume_queries[id]
        if (query.oid === oid && query.repository_path === repository_path) {
            query.refresh_requested = true
            return
        }
    }
    const request = session_manager.request_commit_session_resume_offer(repository_path, oid)
    if (!request || text_of(request.request_id) === "") {
        store_session_resume_offer(oid, Object.assign({}, session_resume_offer(oid), {
            available: false,
            detail: request && text_of(request.detail) !== "" ? text_of(request.detail)
                                                               : "Session history is unavailable."
        }))
        return
    }
    const queries = Object.assign({}, session_resume_queries)
    queries[text_of(request.request_id)] = { oid: oid, repository_path: repository_path }
    session_resume_queries = queries
}

function refresh_session_resume_offers() {
    request_session_resume_offer(selected_commit_oid)
    const context_oid = text_of(context_commit.oid)
    if (commit_context_menu && commit_context_menu.visible && context_oid !== selected_commit_oid)
        request_session_resume_offer(context_oid)
}

function resume_commit_session(oid) {
    if (!session_manager || session_resume_offer(oid).available !== true)
        return
    const result = session_manager.resume_commit_session(text_of(git_log_manager.repo_path), oid)
    if (result && text_of(result.submission_id) !== "") {
        const submissions = Object.assign({}, session_resume_submissions)
        submissions[text_of(result.submission_id)] = oid
        session_resume_submissions = submissions
        store_session_resume_offer(oid, Object.assign({}, session_resume_offer(oid), {
            available: false, detail: "Resume is already in progress."
        }))
        return
    }
    set_local_operation_error("session_resume", result && text_of(result.detail) !== ""
                              ? text_of(result.detail) : "Session resume is unavailable.")
}

function open_commit_context_menu(commit, row_item, x, y) {
    if (commit_context_menu && commit_context_menu.visible) {
        commit_context_menu.close()
        return
    }
    context_commit = commit
    request_session_resume_offer(text_of(commit.oid))
    context_commit_on_remote = false
    context_commit_provider_link = commit.is_working_tree === true ? ({})
                                                                   : commit_provider_link(text_of(commit.oid))
    if (context_commit_provider_link && context_commit_provider_link.ok === true)
        git_log_manager.request_commit_remote_containment(text_of(commit.oid))
    if (!commit_context_menu)
        commit_context_menu = commit_context_menu_component.createObject(panel)
    commit_context_menu.popup(row_item, x, y)
}

function open_commit_message_context_menu(text_edit, x, y) {
    if (!text_edit || text_of(text_edit.selectedText) === "")
        return
    context_message_text_edit = text_edit
    if (!commit_message_context_menu)
        commit_message_context_menu = commit_message_context_menu_component.createObject(panel)
    commit_message_context_menu.popup(text_edit, x, y)
}

function copy_commit_message() {
    const text_edit = context_message_text_edit
    if (!text_edit || text_of(text_edit.selectedText) === "")
        return
    text_edit.copy()
}
