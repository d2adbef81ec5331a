// Diff tabs: one tab per repository, commit, file and comparison mode, placed right after the viewer's tab.
// The tabs are the panel's own: it creates, reloads and closes them. Code behind GitLogViewerPanel: it reads
// the panel's properties and calls its functions by name.

function same_diff_panel(tab, result) {
    if (!tab || !result)
        return false
    return text_of(tab.repo_path) === text_of(result.repo_path)
           && text_of(tab.commit_oid) === text_of(result.commit_oid)
           && text_of(tab.file_path) === text_of(result.relpath)
           && text_of(tab.compare_mode) === text_of(result.mode)
}

function existing_diff_panel(result) {
    for (const tab of diff_views) {
        if (same_diff_panel(tab, result))
            return tab
    }
    return null
}

function forget_diff_panel(tab) {
    diff_views = diff_views.filter(function(item) { return item !== tab })
}

function close_diff_panel(tab) {
    if (!tab)
        return
    forget_diff_panel(tab)
    LayoutPanels.remove(middle_layout, tab)
    tab.destroy()
}

function close_all_diff_panels() {
    for (const tab of diff_views.slice())
        close_diff_panel(tab)
}

// A comparison's error belongs to its file: it is shown while that file of that commit is selected, and goes,
// here and in the manager, once another commit or file is. An error of no known file stays until a success.
function diff_file_in_view(file) {
    return !!file && file.commit_oid === selected_commit_oid && FileSelection.is_selected(file_selection, file.key)
}

function forget_diff_error() {
    diff_error_file = null
    clear_local_operation_error("diff")
    if (git_log_manager && typeof git_log_manager.clear_file_diff_error === "function")
        git_log_manager.clear_file_diff_error()
}

function set_diff_error(file, text) {
    if (file && !diff_file_in_view(file)) {
        forget_diff_error()
        return
    }
    diff_error_file = file
    set_local_operation_error("diff", text)
}

function release_diff_error_of_left_file() {
    if (diff_error_file && !diff_file_in_view(diff_error_file))
        forget_diff_error()
}

// Loads the result's diff into a tab; a text the view rejects becomes the panel's "diff" error.
function load_diff_into_panel(tab, result) {
    if (typeof tab.load_unified_diff === "function" && tab.load_unified_diff(text_of(result.unified_diff)) === true)
        return true
    set_diff_error(diff_request_file, text_of(tab.load_error) !== "" ? tab.load_error
                                                                     : "Could not load file comparison.")
    return false
}

// Right after the viewer's tab while the viewer sits in a stack; otherwise the layout tree picks the place,
// which it is asked to do only while the tab can be shown.
function place_diff_panel(tab, presentable, select) {
    const viewer_stack = middle_layout ? middle_layout.stack_for_panel(layout_panel) : null
    if (viewer_stack)
        middle_layout.tab_panel_into_stack(tab, viewer_stack, { mode: "after", target_panel: layout_panel }, select)
    else if (middle_layout && presentable)
        middle_layout.request_newcomer(tab)
}

function open_diff_result(result) {
    if (!result || result.ok !== true) {
        set_diff_error(diff_request_file, result && text_of(result.error) !== "" ? result.error
                                                                                 : "Could not load file comparison.")
        return
    }
    diff_error_file = null
    accept_manager_success("diff")
    if (diff_identity_prefix === "") {
        set_diff_error(diff_request_file, "File comparison identity is unavailable.")
        return
    }
    const existing = existing_diff_panel(result)
    if (existing) {
        // The same comparison again: git's answer differs only when the files changed meanwhile.
        if (text_of(existing.loaded_unified_diff) !== text_of(result.unified_diff)
                && !load_diff_into_panel(existing, result)) {
            close_diff_panel(existing)
            return
        }
        if (presentation_available)
            LayoutPanels.reveal(middle_layout, existing)
        return
    }
    const component = Qt.createComponent(diff_panel_component_url)
    if (component.status === Component.Error) {
        Logger.warning("Failed to load GitLogDiffPanel.qml: " + component.errorString())
        set_diff_error(diff_request_file, "Could not load file comparison.")
        return
    }
    const actions = comparison_context_actions(result)
    const tab = component.createObject(null, {
        title: text_of(result.title),
        file_path: text_of(result.relpath),
        repo_path: text_of(result.repo_path),
        commit_oid: text_of(result.commit_oid),
        compare_mode: text_of(result.mode),
        tab_context_menu_actions_provider: function() { return actions },
        objectName: diff_identity_prefix + "|" + next_diff_view_index
    })
    next_diff_view_index += 1
    if (!tab) {
        Logger.warning("Failed to instantiate GitLogDiffPanel: " + component.errorString())
        set_diff_error(diff_request_file, "Could not create file comparison.")
        return
    }
    if (!load_diff_into_panel(tab, result)) {
        tab.destroy()
        return
    }
    tab.close_requested.connect(close_diff_panel)
    diff_views = diff_views.concat([tab])
    const show = presentation_available
    place_diff_panel(tab, show, show)
    tab.layout_available = show
    if (show)
        LayoutPanels.reveal(middle_layout, tab)
}

// Tabs made while the viewer could not be shown, and so never placed, get their place once it can.
function sync_diff_panel_availability() {
    const show = presentation_available
    for (const tab of diff_views) {
        if (show && middle_layout && !middle_layout.stack_for_panel(tab))
            place_diff_panel(tab, true, false)
        tab.layout_available = show
    }
}

function comparison_context_actions(result) {
    const file = { path: text_of(result.relpath) }
    const commit_id = text_of(result.commit_oid)
    return [
        { text: "Show File", enabled: file_open_available === true, visible: true,
          trigger: function() { FileActions.show_file(file) } },
        { text: "Copy Full Path", enabled: true, visible: true,
          trigger: function() { FileActions.copy_file_full_path(file) } },
        { text: "Copy SHA", enabled: true, visible: result.is_working_tree !== true,
          trigger: function() { QVX_Globals.utils.set_clipboard_text(commit_id) } }
    ]
}
