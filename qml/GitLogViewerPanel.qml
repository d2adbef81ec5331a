import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import QVX_TextLayout 1.0
import QVX_Logger
import Sorvane.Viewer 1.0
import "internal" as Internal
import "LayoutPanels.js" as LayoutPanels
import "qrc:/qml/qvx_terminal_overview/qvx_session_selection.js" as FileSelection

// The history of one repository scope: branch selector, filters, the commit table and the changed files of
// the selected commit. The manager does all repository work; the panel calls it, shows its state and keeps
// the errors of its own requests.
QVX_Middle_Panel {
    id: panel

    property var git_log_manager: null
    property var middle_layout: null
    property var layout_panel: panel
    property string diff_identity_prefix: ""
    property string scope_error: ""
    property var commit_navigation_request: null
    property var session_manager: null
    readonly property string directory_scope: git_log_manager ? text_of(git_log_manager.relative_directory) : ""
    readonly property bool scope_ready: !!git_log_manager && git_log_manager.scope_loading !== true
                                        && text_of(git_log_manager.repo_path) !== ""
    readonly property bool query_controls_enabled: scope_ready && git_log_manager.branches_loading !== true
                                                   && git_log_manager.commits_loading !== true
    // The From, To and filter fields take typing while a commit list loads: it goes into the next request.
    readonly property bool query_fields_enabled: scope_ready && git_log_manager.branches_loading !== true
    property string selected_branch: ""
    property bool branch_sync_pending: false
    // A query submitted while a list loads: the newest one wins, and it runs with the fields' texts of the
    // moment the load ends, so the list shown then matches the fields.
    property bool commit_query_pending: false
    // The manager's branch table, read once per table. Each row becomes a script object whenever it is read,
    // so lookups over all rows go through branch_positions instead.
    property var branch_table: []
    // The only list asked for so far was asked for before the scope's first branch table came, for the branch
    // the manager expects that table to select (early_branch, emptied when the scope goes away).
    property bool early_list_pending: false
    property string early_branch: ""
    property string selected_commit_oid: ""
    property string pending_commit_oid: ""
    property string pending_branch: ""
    property string loading_commit_oid: ""
    property bool commit_focus_active: false
    property string last_error: ""
    property string branch_status: ""
    property var synchronized_git_log_manager: null
    property var local_operation_errors: ({})
    property int local_error_sequence: 0
    property real commit_message_column_width: 0
    property real commit_author_column_width: 0
    property real file_path_column_width: 0
    property real file_status_column_width: 0
    property real file_added_column_width: 0
    property string file_sort_column: "path"
    property bool file_sort_ascending: true
    property var file_selection: FileSelection.empty_state()
    property var context_file_entry: ({})
    // The changed-file menu, made the first time it opens.
    property var file_context_menu: null
    property bool file_open_available: false
    property var context_commit: ({})
    property var context_commit_provider_link: ({})
    property bool context_commit_on_remote: false
    property var context_message_text_edit: null
    property var commit_provider_link: function(oid) { return ({}) }
    property var diff_views: []
    property int next_diff_view_index: 1
    readonly property bool presentation_available: !!layout_panel && layout_panel.layout_available !== false
    property string diff_panel_component_url: "qrc:/qml/GitLogDiffPanel.qml"
    property var session_resume_offers: ({})
    property var session_resume_queries: ({})
    property var session_resume_submissions: ({})

    signal open_file_requested(string path)

    readonly property real physical_pixel: 1 / Math.max(1, Screen.devicePixelRatio)
    readonly property real row_height: Math.round(28 / physical_pixel) * physical_pixel
    readonly property color panel_base: QVX_Globals.theme.panel_background
    readonly property color row_hover_background: QVX_Globals.dark_mode ? Qt.tint(panel_base, "#18ffffff")
                                                                         : QVX_Globals.theme.button_hover
    readonly property color row_selected_background: QVX_Globals.dark_mode ? Qt.tint(panel_base, "#264d70b3")
                                                                            : QVX_Globals.log_selection_highlight
    readonly property color merge_row_background: Qt.tint(panel_base, QVX_Globals.dark_mode ? "#2c7049a0" : "#287049a0")
    readonly property color merge_row_hover_background: Qt.tint(merge_row_background,
                                                                QVX_Globals.dark_mode ? "#18ffffff" : "#0c000000")
    readonly property color merge_row_selected_background: Qt.tint(row_selected_background,
                                                                   QVX_Globals.dark_mode ? "#307049a0" : "#507049a0")
    readonly property color commit_details_background: QVX_Globals.dark_mode ? "#272727" : Qt.tint(panel_base, "#10000000")
    readonly property color table_summary_background: QVX_Globals.dark_mode ? "#343940" : Qt.tint(panel_base, "#18000000")
    readonly property color table_header_background_dark: "#26292e"
    readonly property color table_header_background: QVX_Globals.dark_mode ? table_header_background_dark
                                                                           : QVX_Globals.titlebar_background
    readonly property color table_header_text: "#f2f7fb"
    readonly property color error_text_color: QVX_Globals.dark_mode ? "#ff9d9d" : QVX_Globals.theme.highlight_error
    readonly property real table_horizontal_margins: 16
    readonly property real table_inter_column_spacing: 12

    color: QVX_Globals.theme.panel_background
    title: (directory_scope !== "" ? directory_scope + " " : "")
           + (git_log_manager && git_log_manager.jj_repository === true ? "History" : "Git Log")
    tab_tip: git_log_manager ? text_of(git_log_manager.repo_path) + (directory_scope !== "" ? "/" + directory_scope : "")
                             : ""
    tab_tip_paths: [tab_tip]
    tab_closeable: false

    function text_of(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // The text a manager's optional function answers; the empty text without manager or function.
    function manager_text(function_name) {
        if (!git_log_manager || typeof git_log_manager[function_name] !== "function")
            return ""
        return text_of(git_log_manager[function_name]())
    }

    function schedule_assigned_manager_sync() {
        assigned_manager_sync_timer.restart()
    }

    function synchronize_assigned_manager(expected_manager) {
        if (!expected_manager || expected_manager === synchronized_git_log_manager)
            return
        synchronized_git_log_manager = expected_manager
        refresh_displayed_error()
        sync_branches()
        request_early_list()
    }

    // The manager's error always wins; otherwise the newest error of the panel's own requests.
    function refresh_displayed_error() {
        const manager_error = git_log_manager ? text_of(git_log_manager.error_text) : ""
        if (manager_error !== "") {
            last_error = manager_error
            return
        }
        let newest = null
        let newest_sequence = 0
        for (const operation in local_operation_errors) {
            const entry = local_operation_errors[operation]
            if (!entry || text_of(entry.text) === "")
                continue
            const sequence = Number(entry.sequence) || 0
            if (newest === null || sequence >= newest_sequence) {
                newest = text_of(entry.text)
                newest_sequence = sequence
            }
        }
        last_error = newest !== null ? newest : scope_error
    }

    function set_local_operation_error(operation, text) {
        const errors = Object.assign({}, local_operation_errors)
        local_error_sequence += 1
        errors[operation] = { text: text_of(text), sequence: local_error_sequence }
        local_operation_errors = errors
        refresh_displayed_error()
    }

    function clear_local_operation_error(operation) {
        const errors = {}
        for (const key in local_operation_errors) {
            if (key !== operation)
                errors[key] = local_operation_errors[key]
        }
        local_operation_errors = errors
        refresh_displayed_error()
    }

    function accept_manager_success(operation) {
        clear_local_operation_error(operation)
    }

    function answer_refused(answer) {
        return !!answer && answer.ok === false
    }

    function dismiss_context_menus() {
        commit_context_menu.close()
        if (file_context_menu)
            file_context_menu.close()
        commit_message_context_menu.close()
        context_commit = ({})
        context_commit_provider_link = ({})
        context_commit_on_remote = false
        context_file_entry = ({})
        context_message_text_edit = null
    }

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
        if (!git_log_manager || branch_combo.currentIndex < 0 || branch_combo.currentIndex >= rows.length)
            return null
        return rows[branch_combo.currentIndex]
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
        branch_prune_strip.forceActiveFocus()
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
            branch_combo.currentIndex = branch_index(selected_branch)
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
        branch_combo.currentIndex = index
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
        if (answer_refused(manager.request_commits(branch, from_field.text, to_field.text, filter_field.text)))
            return
        early_list_pending = true
        early_branch = branch
    }

    function refresh_commits() {
        if (!git_log_manager || typeof git_log_manager.request_commits !== "function")
            return
        early_list_pending = false
        pending_commit_oid = ""
        pending_branch = ""
        loading_commit_oid = ""
        commit_focus_active = false
        if (selected_branch === "") {
            const index = current_branch_index()
            branch_combo.currentIndex = index
            selected_branch = index >= 0 ? text_of(branch_rows()[index].name) : ""
        }
        if (git_log_manager.commits_loading === true) {
            commit_query_pending = true
            clear_local_operation_error("commits")
            return
        }
        commit_query_pending = false
        const answer = git_log_manager.request_commits(selected_branch, from_field.text, to_field.text,
                                                       filter_field.text)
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
        from_field.text = ""
        to_field.text = ""
        filter_field.text = ""
        branch_combo.currentIndex = branch_index(branch)
        selected_branch = branch
        close_branch_prune_strip()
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
            sync_branches()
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
                    sync_branches()
                    select_commit(rows[index])
                    Qt.callLater(function() {
                        if (commit_navigation_current(request) && selected_commit_oid === loaded_oid) {
                            commit_list.forceLayout()
                            commit_list.positionViewAtIndex(index, ListView.Beginning)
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
        from_field.text = ""
        to_field.text = ""
        const include_history = !!request && request.include_history === true
        filter_field.text = include_history ? "" : loading_commit_oid
        close_branch_prune_strip()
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

    readonly property string working_tree_oid: "__sorvane_working_tree__"
    readonly property var session_trailer_pattern: /^Sorvane-Session\s*:/im

    // Read once per change and shared by every row: each read turns the whole result, its file rows
    // included, into a new script object.
    readonly property var current_commit_details: git_log_manager && git_log_manager.commit_details
                                                  ? git_log_manager.commit_details : ({})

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
        if (commit_context_menu.visible && context_oid !== selected_commit_oid)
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
        if (commit_context_menu.visible) {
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
        commit_context_menu.popup(row_item, x, y)
    }

    function open_commit_message_context_menu(text_edit, x, y) {
        if (!text_edit || text_of(text_edit.selectedText) === "")
            return
        context_message_text_edit = text_edit
        commit_message_context_menu.popup(text_edit, x, y)
    }

    function copy_commit_message() {
        const text_edit = context_message_text_edit
        if (!text_edit || text_of(text_edit.selectedText) === "")
            return
        text_edit.copy()
    }

    // Changed-file table.
    // Rows are the manager's files in the chosen order; the selection is keyed by path, so it survives a resort.

    readonly property int selection_modifier: selection_modifier_for(Qt.platform.os)
    readonly property var sorted_commit_files: sorted_file_entries()
    readonly property var file_selection_order: sorted_commit_files.map(record => file_selection_key(record))
    readonly property var selected_file_entries: sorted_commit_files.filter(
        record => FileSelection.is_selected(file_selection, file_selection_key(record)))
    readonly property bool multiple_files_selected: selected_file_entries.length > 1
    readonly property color selected_table_summary_background: {
        const accent = Qt.color(String(QVX_Globals.theme.accent_blue))
        return Qt.tint(table_summary_background, Qt.rgba(accent.r, accent.g, accent.b, 0.16))
    }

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
        if (!files_list)
            return
        const index = file_selection_order.indexOf(state.endpoint_key)
        files_list.currentIndex = index
        if (index >= 0)
            files_list.positionViewAtIndex(index, ListView.Contain)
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
        files_list.forceActiveFocus(Qt.MouseFocusReason)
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
        const page = Math.max(1, Math.floor(files_list.height / row_height))
        const state = file_selection_after_key(file_selection, event.key, event.modifiers, selection_modifier, page,
                                               event.isAutoRepeat)
        if (state === null)
            return
        apply_file_selection(state)
        event.accepted = true
    }

    function file_path_width(total) {
        const preferred = file_path_column_width > 0 ? file_path_column_width : 0.62 * total
        return bounded_width(preferred, 160, table_content_width(total, 4) - 224)
    }

    function file_status_width(total) {
        const preferred = file_status_column_width > 0 ? file_status_column_width : 128
        return bounded_width(preferred, 80, table_content_width(total, 4) - file_path_width(total) - 144)
    }

    function file_added_width(total) {
        const preferred = file_added_column_width > 0 ? file_added_column_width : 84
        return bounded_width(preferred, 64, table_content_width(total, 4) - file_path_width(total)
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
        const count = leading_integer(value)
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
        const answer = git_log_manager.request_file_diff(selected_commit_oid, path, mode, old_path)
        if (answer_refused(answer))
            set_local_operation_error("diff", text_of(answer.error) !== "" ? answer.error
                                                                           : "Could not start file comparison.")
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

    function open_file_in_explorer(record) {
        const relative_path = text_of(record ? record.path : "")
        if (!git_log_manager || relative_path === "")
            return
        const answer = git_log_manager.open_file_in_explorer(relative_path)
        if (answer_refused(answer)) {
            set_local_operation_error("explorer", text_of(answer.error) !== ""
                                      ? answer.error : "Could not open the file location in Explorer.")
            return
        }
        clear_local_operation_error("explorer")
    }

    function file_entry_at_files_position(x, y) {
        if (!git_log_manager || !files_list)
            return null
        const index = files_list.indexAt(x, files_list.contentY + y)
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
        file_context_menu.popup(files_list, x, y)
    }

    onFile_selection_orderChanged: apply_file_selection(FileSelection.reconcile(file_selection, file_selection_order))


    Component.onCompleted: schedule_assigned_manager_sync()

    onGit_log_managerChanged: {
        read_branch_table()
        early_list_pending = false
        early_branch = ""
        dismiss_context_menus()
        clear_file_selection()
        session_resume_offers = ({})
        session_resume_queries = ({})
        synchronized_git_log_manager = null
        selected_branch = ""
        branch_sync_pending = false
        commit_query_pending = false
        local_operation_errors = ({})
        schedule_assigned_manager_sync()
    }
    onScope_readyChanged: {
        if (!scope_ready) {
            early_branch = ""
            commit_query_pending = false
            dismiss_context_menus()
            session_resume_offers = ({})
            session_resume_queries = ({})
        }
        commit_navigation_timer.restart()
    }
    onScope_errorChanged: refresh_displayed_error()
    onLast_errorChanged: {
        if (last_error !== "")
            Logger.warning("Git log viewer: " + last_error)
    }
    onCommit_navigation_requestChanged: {
        if (commit_navigation_request)
            commit_query_pending = false
        const request = commit_navigation_request
        pending_commit_oid = request ? text_of(request.oid) : ""
        pending_branch = request ? text_of(request.branch) : ""
        commit_navigation_timer.restart()
    }
    onSelected_commit_oidChanged: {
        clear_file_selection()
        request_session_resume_offer(selected_commit_oid)
        Qt.callLater(function() { commit_list.forceLayout() })
    }
    onPresentation_availableChanged: {
        if (!presentation_available)
            dismiss_context_menus()
        sync_diff_panel_availability()
    }

    Branch_row_positions {
        id: branch_positions
    }

    Timer {
        id: assigned_manager_sync_timer
        interval: 0
        repeat: false
        onTriggered: panel.synchronize_assigned_manager(panel.git_log_manager)
    }

    Timer {
        id: commit_navigation_timer
        interval: 0
        repeat: false
        onTriggered: panel.advance_commit_navigation()
    }

    Connections {
        target: panel.git_log_manager
        ignoreUnknownSignals: true

        function onBranches_changed() {
            panel.read_branch_table()
            if (panel.synchronized_git_log_manager === panel.git_log_manager)
                panel.sync_branches()
            else
                panel.schedule_assigned_manager_sync()
        }
        function onHead_branch_changed() {
            panel.request_early_list()
        }
        function onBranch_prune_finished(result) {
            if (!!result && result.ok === true) {
                panel.clear_local_operation_error("branch_prune")
                panel.branch_status = result.message ? panel.text_of(result.message) : "Branch pruning completed."
                return
            }
            panel.branch_status = ""
            // The message says what was deleted and what remains, so it goes before the bare error.
            panel.set_local_operation_error("branch_prune", result && result.message ? result.message
                                                            : result && result.error ? result.error
                                                            : "Branch pruning failed.")
        }
        function onCommits_changed() {
            panel.dismiss_context_menus()
            panel.selected_commit_oid = ""
            commit_navigation_timer.restart()
            if (panel.git_log_manager.commits_loading !== true)
                panel.accept_manager_success("commits")
        }
        function onCommits_loading_changed() {
            commit_navigation_timer.restart()
        }
        function onBranches_loading_changed() {
            commit_navigation_timer.restart()
        }
        function onCommit_details_changed() {
            const details = panel.git_log_manager.commit_details
            if (panel.git_log_manager.details_loading !== true && !!details && details.ok === true)
                panel.accept_manager_success("details")
        }
        function onError_text_changed() {
            panel.refresh_displayed_error()
        }
        function onFile_diff_ready(result) {
            panel.open_diff_result(result)
        }
        function onCommit_remote_containment_ready(result) {
            if (!!result && result.ok === true && result.contained === true
                    && panel.text_of(result.oid) === panel.text_of(panel.context_commit.oid))
                panel.context_commit_on_remote = true
        }
    }

    Connections {
        target: panel.session_manager
        ignoreUnknownSignals: true

        function onCommit_session_resume_offer_ready(request_id, result) {
            const query = panel.session_resume_queries[panel.text_of(request_id)]
            if (!query)
                return
            const queries = Object.assign({}, panel.session_resume_queries)
            delete queries[panel.text_of(request_id)]
            panel.session_resume_queries = queries
            // An answer for a repository the panel no longer shows is dropped.
            if (!panel.git_log_manager || query.repository_path !== panel.text_of(panel.git_log_manager.repo_path))
                return
            panel.store_session_resume_offer(query.oid,
                                             Object.assign({}, panel.session_resume_offer(query.oid), result))
            if (commit_context_menu.visible)
                commit_context_menu.update_width()
            if (query.refresh_requested === true)
                panel.request_session_resume_offer(query.oid)
        }
        function onSession_creation_finished(request_id, result) {
            const oid = panel.session_resume_submissions[panel.text_of(request_id)]
            if (oid === undefined)
                return
            const submissions = Object.assign({}, panel.session_resume_submissions)
            delete submissions[panel.text_of(request_id)]
            panel.session_resume_submissions = submissions
            const settled = !!result && (result.ok === true || result.status === "already_open"
                                         || result.status === "resume_in_progress")
            if (settled)
                panel.accept_manager_success("session_resume")
            else
                panel.set_local_operation_error("session_resume", result && panel.text_of(result.error) !== ""
                                                ? panel.text_of(result.error) : "Could not resume the session.")
            panel.request_session_resume_offer(oid)
        }
        function onRemembered_sessions_changed() {
            panel.refresh_session_resume_offers()
        }
        function onTerminal_conversation_owners_changed() {
            panel.refresh_session_resume_offers()
        }
        function onSession_launchers_changed() {
            panel.refresh_session_resume_offers()
        }
    }

    // Diff tabs: one tab per repository, commit, file and comparison mode, placed right after the viewer's tab.
    // The tabs are the panel's own: it creates, reloads and closes them.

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

    // Loads the result's diff into a tab; a text the view rejects becomes the panel's "diff" error.
    function load_diff_into_panel(tab, result) {
        if (typeof tab.load_unified_diff === "function" && tab.load_unified_diff(text_of(result.unified_diff)) === true)
            return true
        set_local_operation_error("diff", text_of(tab.load_error) !== "" ? tab.load_error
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
            set_local_operation_error("diff", result && text_of(result.error) !== "" ? result.error
                                                                                     : "Could not load file comparison.")
            return
        }
        accept_manager_success("diff")
        if (diff_identity_prefix === "") {
            set_local_operation_error("diff", "File comparison identity is unavailable.")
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
            set_local_operation_error("diff", "Could not load file comparison.")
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
            set_local_operation_error("diff", "Could not create file comparison.")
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
              trigger: function() { panel.show_file(file) } },
            { text: "Copy Full Path", enabled: true, visible: true,
              trigger: function() { panel.copy_file_full_path(file) } },
            { text: "Copy SHA", enabled: true, visible: result.is_working_tree !== true,
              trigger: function() { QVX_Globals.utils.set_clipboard_text(commit_id) } }
        ]
    }

    // End of the diff tabs.

    component StatusLine: Text {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: QVX_Globals.reference_font_size_px
        color: QVX_Globals.secondary_text
        visible: text !== ""
    }

    component CommitExpandedDetails: Rectangle {
        id: expanded_details

        property var commit: ({})
        property bool expanded: true
        // Only the expanded row reads the manager's details: the collapsed ones never show them.
        readonly property var details: expanded ? panel.current_commit_details : ({})
        readonly property bool details_available: panel.text_of(details.oid) === panel.text_of(commit.oid)
        readonly property bool working_tree: commit.is_working_tree === true
        readonly property bool details_loading: !!panel.git_log_manager && panel.git_log_manager.details_loading === true
        readonly property string commit_message: details_available && panel.text_of(details.full_message) !== ""
                                                 ? panel.text_of(details.full_message) : panel.text_of(commit.subject)
        readonly property string branch_revno_text: details_available ? panel.text_of(details.branch_revno) : ""
        readonly property var resume_offer: {
            // Re-evaluated whenever a stored offer changes.
            panel.session_resume_offers
            return expanded ? panel.session_resume_offer(panel.text_of(commit.oid)) : ({})
        }
        readonly property string commit_header: working_tree ? ""
            : details_loading && !details_available ? "Loading commit details..."
            : branch_revno_text !== "" ? "Commit: " + panel.text_of(commit.oid) + ", Branch RevNo: " + branch_revno_text
            : "Commit: " + panel.text_of(commit.oid)
        readonly property string details_text: {
            if (working_tree || (details_loading && !details_available))
                return ""
            const message = commit_message.trim()
            return message !== "" ? "* " + message : ""
        }

        visible: expanded
        height: expanded && commit_header !== "" && details_loader.item ? details_loader.item.implicitHeight + 16 : 0
        clip: true
        color: panel.commit_details_background

        // Made when the row expands: every visible row carries these details, collapsed rows show none of it.
        Loader {
            id: details_loader
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            active: expanded_details.expanded
            sourceComponent: Column {
                id: details_column
                spacing: 8

                RowLayout {
                    width: parent.width
                    spacing: 12

                    TextEdit {
                        text: expanded_details.commit_header
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        selectByKeyboard: true
                        font: details_text_edit.font
                        color: QVX_Globals.primary_text
                        selectionColor: QVX_Globals.theme.accent_blue
                        selectedTextColor: QVX_Globals.strong_text
                        Layout.preferredHeight: contentHeight
                        Layout.fillWidth: true
                    }
                    Item {
                        id: resume_control
                        readonly property string tip: panel.text_of(expanded_details.resume_offer.detail)
                        readonly property bool hovered: resume_hover.hovered
                        visible: expanded_details.resume_offer.has_trailer === true
                        Layout.preferredWidth: resume_button.implicitWidth
                        Layout.preferredHeight: QVX_Globals.control_height

                        QVX_Button {
                            id: resume_button
                            objectName: "git_log_resume_session_button"
                            anchors.fill: parent
                            text: "Resume Session"
                            enabled: expanded_details.resume_offer.available === true
                            onClicked: panel.resume_commit_session(panel.text_of(expanded_details.commit.oid))
                        }
                        HoverHandler { id: resume_hover }
                        QVX_Tip { reference_item: resume_control }
                    }
                }
                TextEdit {
                    id: details_text_edit
                    objectName: "git_log_commit_message_text_edit"
                    width: parent.width
                    height: contentHeight
                    text: expanded_details.details_text
                    visible: text !== ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    color: QVX_Globals.primary_text
                    selectionColor: QVX_Globals.theme.accent_blue
                    selectedTextColor: QVX_Globals.strong_text
                    font.family: QVX_Globals.font_mono_name
                    font.pixelSize: Math.max(1, QVX_Globals.reference_font_size_px - 96 / 72)

                    PathDocument {
                        document: details_text_edit.textDocument
                        path_syntax: PathDocument.AUTOMATIC
                        detect_paths: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        z: 1
                        acceptedButtons: Qt.RightButton
                        preventStealing: true
                        onPressed: function(mouse) {
                            mouse.accepted = panel.text_of(details_text_edit.selectedText) !== ""
                            if (mouse.accepted)
                                panel.open_commit_message_context_menu(details_text_edit, mouse.x, mouse.y)
                        }
                    }
                }
            }
        }
    }

    component HeaderCell: Item {
        id: header_cell
        property string text: ""
        property bool sortable: false
        property string sort_key: ""
        property bool sort_active: false
        property bool sort_ascending: false
        readonly property string sort_indicator_text: !sort_active ? "" : sort_ascending ? "\u25b2" : "\u25bc"
        signal sort_requested(string column)

        implicitHeight: panel.row_height

        Text {
            anchors.fill: parent
            anchors.rightMargin: header_cell.sortable ? 20 : 4
            text: header_cell.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: panel.table_header_text
            font.family: QVX_Globals.font_brano_medium_name
            font.pixelSize: QVX_Globals.reference_font_size_px
        }
        Text {
            objectName: header_cell.objectName !== "" ? header_cell.objectName + "_sort_indicator" : ""
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: 20
            rightPadding: 6
            text: header_cell.sort_indicator_text
            visible: header_cell.sort_active
            font.bold: true
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            color: panel.table_header_text
            font.family: QVX_Globals.font_brano_medium_name
            font.pixelSize: QVX_Globals.reference_font_size_px
        }
        MouseArea {
            objectName: header_cell.objectName !== "" ? header_cell.objectName + "_sort_mouse" : ""
            anchors.fill: parent
            hoverEnabled: header_cell.sortable
            cursorShape: header_cell.sortable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: function(mouse) {
                mouse.accepted = true
                if (header_cell.sortable)
                    header_cell.sort_requested(header_cell.sort_key)
            }
        }
    }

    // Drags are measured in the panel's coordinates: the grip moves with the column it resizes.
    component HeaderResizeHandle: Item {
        id: resize_handle
        property real resize_base_width: 0
        signal resizeRequested(real width)

        implicitWidth: panel.table_inter_column_spacing
        implicitHeight: panel.row_height
        Layout.preferredWidth: panel.table_inter_column_spacing
        Layout.fillHeight: true

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: panel.physical_pixel
            color: "white"
            opacity: grip_mouse.pressed ? 0.55 : grip_mouse.containsMouse ? 0.36 : 0.18
        }
        MouseArea {
            id: grip_mouse
            property real start_width: 0
            property real start_x: 0
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.SizeHorCursor
            onPressed: function(mouse) {
                start_width = resize_handle.resize_base_width
                start_x = mapToItem(panel, mouse.x, mouse.y).x
                mouse.accepted = true
            }
            onPositionChanged: function(mouse) {
                if (pressed)
                    resize_handle.resizeRequested(start_width + mapToItem(panel, mouse.x, mouse.y).x - start_x)
            }
        }
    }

    component FileTableHeader: Rectangle {
        id: file_header
        property real list_width: 0

        implicitHeight: panel.row_height
        color: panel.table_header_background

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 0

            HeaderCell {
                id: file_path_header
                objectName: "git_log_file_path_header"
                text: "Path"
                sortable: true
                sort_key: "path"
                sort_active: panel.file_sort_column === sort_key
                sort_ascending: panel.file_sort_ascending
                Layout.preferredWidth: panel.file_path_width(file_header.list_width)
                onSort_requested: function(column) { panel.request_file_sort(column) }
            }
            HeaderResizeHandle {
                objectName: "git_log_file_path_grip"
                resize_base_width: file_path_header.width
                onResizeRequested: function(width) {
                    panel.file_path_column_width = panel.bounded_width(
                        width, 160, panel.table_content_width(file_header.list_width, 4) - 224)
                }
            }
            HeaderCell {
                id: file_status_header
                objectName: "git_log_file_status_header"
                text: "Status"
                sortable: true
                sort_key: "status"
                sort_active: panel.file_sort_column === sort_key
                sort_ascending: panel.file_sort_ascending
                Layout.preferredWidth: panel.file_status_width(file_header.list_width)
                onSort_requested: function(column) { panel.request_file_sort(column) }
            }
            HeaderResizeHandle {
                objectName: "git_log_file_status_grip"
                resize_base_width: file_status_header.width
                onResizeRequested: function(width) {
                    panel.file_status_column_width = panel.bounded_width(
                        width, 80, panel.table_content_width(file_header.list_width, 4)
                        - panel.file_path_width(file_header.list_width) - 144)
                }
            }
            HeaderCell {
                id: file_added_header
                objectName: "git_log_file_added_header"
                text: "Added"
                sortable: true
                sort_key: "added"
                sort_active: panel.file_sort_column === sort_key
                sort_ascending: panel.file_sort_ascending
                Layout.preferredWidth: panel.file_added_width(file_header.list_width)
                onSort_requested: function(column) { panel.request_file_sort(column) }
            }
            HeaderResizeHandle {
                objectName: "git_log_file_added_grip"
                resize_base_width: file_added_header.width
                onResizeRequested: function(width) {
                    panel.file_added_column_width = panel.bounded_width(
                        width, 64, panel.table_content_width(file_header.list_width, 4)
                        - panel.file_path_width(file_header.list_width)
                        - panel.file_status_width(file_header.list_width) - 80)
                }
            }
            HeaderCell {
                objectName: "git_log_file_removed_header"
                text: "Removed"
                sortable: true
                sort_key: "removed"
                sort_active: panel.file_sort_column === sort_key
                sort_ascending: panel.file_sort_ascending
                Layout.fillWidth: true
                onSort_requested: function(column) { panel.request_file_sort(column) }
            }
        }
    }

    // Paths and statuses come from the repository: they are shown as plain text, never as markup.
    component FileRow: Rectangle {
        id: file_row
        property real path_width: 420
        property real status_width: 128
        property real added_width: 84
        property var file_entry: ({})
        readonly property string selection_key: panel.file_selection_key(file_entry)
        readonly property bool selected: FileSelection.is_selected(panel.file_selection, selection_key)
        readonly property bool current: !!ListView.view && ListView.view.activeFocus
                                        && panel.file_selection.endpoint_key === selection_key

        height: panel.row_height
        color: selected ? panel.row_selected_background : file_mouse.containsMouse ? panel.row_hover_background
                                                                                    : "transparent"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: panel.table_inter_column_spacing

            Text {
                objectName: "git_log_file_path_text"
                text: panel.text_of(file_row.file_entry ? file_row.file_entry.path : "")
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: QVX_Globals.strong_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
                verticalAlignment: Text.AlignVCenter
                Layout.preferredWidth: file_row.path_width
            }
            Text {
                objectName: "git_log_file_status_text"
                text: panel.text_of(file_row.file_entry ? file_row.file_entry.status_label : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: QVX_Globals.primary_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
                verticalAlignment: Text.AlignVCenter
                Layout.preferredWidth: file_row.status_width
            }
            Text {
                text: file_row.count_text(file_row.file_entry ? file_row.file_entry.lines_added : "")
                textFormat: Text.PlainText
                color: QVX_Globals.secondary_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
                verticalAlignment: Text.AlignVCenter
                Layout.preferredWidth: file_row.added_width
            }
            Text {
                text: file_row.count_text(file_row.file_entry ? file_row.file_entry.lines_removed : "")
                textFormat: Text.PlainText
                color: QVX_Globals.secondary_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: panel.physical_pixel
            color: QVX_Globals.separator_line
        }
        Rectangle {
            objectName: "git_log_file_focus_frame"
            anchors.fill: parent
            anchors.margins: panel.physical_pixel
            z: 1
            color: "transparent"
            border.width: panel.physical_pixel
            border.color: QVX_Globals.theme.accent_blue
            visible: file_row.current
        }
        MouseArea {
            id: file_mouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true
            onClicked: function(mouse) { panel.select_file(file_row.file_entry, mouse.modifiers) }
            onDoubleClicked: function(mouse) {
                mouse.accepted = true
                panel.compare_file(file_row.file_entry, "base")
            }
        }

        function count_text(value) {
            const text = panel.text_of(value)
            return text !== "" ? text : "-"
        }
    }

    Rectangle {
        anchors.fill: parent
        color: panel.color

        ColumnLayout {
            anchors.fill: parent
            anchors.topMargin: 22
            spacing: 8

            SplitView {
                id: log_split
                objectName: "git_log_split"
                Layout.fillWidth: true
                Layout.fillHeight: true
                orientation: Qt.Horizontal
                handle: SorvaneSplitViewHandle {}

                Item {
                    id: commit_pane
                    clip: true
                    SplitView.preferredWidth: 0.58 * log_split.width
                    // Never narrower than the query row, so no control of the row or the strip below it
                    // slides under the file pane.
                    SplitView.minimumWidth: Math.max(300, query_row.Layout.minimumWidth)
                    SplitView.fillHeight: true

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 8

                        RowLayout {
                            id: query_row
                            // The date fields narrow down to what a whole year-month-day date needs.
                            readonly property real date_field_minimum_width:
                                Math.min(120, Math.ceil(date_metrics.advanceWidth) + from_field.leftPadding
                                              + from_field.rightPadding)
                            Layout.fillWidth: true
                            spacing: 8

                            TextMetrics {
                                id: date_metrics
                                font: from_field.font
                                text: "0000-00-00"
                            }

                            QVX_Combo {
                                id: branch_combo
                                objectName: "git_log_branch_combo"
                                model: panel.branch_table
                                textRole: "label"
                                enabled: panel.query_controls_enabled
                                tip: contentItem && contentItem.truncated ? displayText : ""
                                Layout.minimumWidth: 140
                                Layout.preferredWidth: 300
                                Layout.maximumWidth: 300
                                Layout.fillWidth: true
                                Layout.leftMargin: 8
                                onActivated: function(index) {
                                    const rows = panel.branch_rows()
                                    if (!panel.git_log_manager || index < 0 || index >= rows.length)
                                        return
                                    panel.selected_branch = panel.text_of(rows[index].name)
                                    panel.close_branch_prune_strip()
                                    panel.refresh_commits()
                                }
                            }
                            Internal.SorvaneIconButton {
                                id: branch_prune_button
                                objectName: "git_log_branch_prune_button"
                                property var branch_entry: panel.selected_branch_entry()
                                text: "\uf1f8"
                                tip: "Prune merged branch"
                                visible: panel.branch_can_prune(branch_entry)
                                enabled: visible && panel.scope_ready && panel.git_log_manager.branch_prune_loading !== true
                                onReleased: panel.open_branch_prune_strip(branch_entry)
                            }
                            QVX_TextField {
                                id: from_field
                                objectName: "git_log_from_field"
                                placeholderText: "From"
                                tip: "Commits on or after this date"
                                text: panel.manager_text("default_from_date")
                                enabled: panel.query_fields_enabled
                                Layout.fillWidth: true
                                Layout.minimumWidth: query_row.date_field_minimum_width
                                Layout.preferredWidth: 120
                                Layout.maximumWidth: 120
                                onAccepted: panel.refresh_commits()
                            }
                            QVX_TextField {
                                id: to_field
                                objectName: "git_log_to_field"
                                placeholderText: "To"
                                tip: "Commits on or before this date"
                                text: panel.manager_text("default_to_date")
                                enabled: panel.query_fields_enabled
                                Layout.fillWidth: true
                                Layout.minimumWidth: query_row.date_field_minimum_width
                                Layout.preferredWidth: 120
                                Layout.maximumWidth: 120
                                onAccepted: panel.refresh_commits()
                            }
                            QVX_TextField {
                                id: filter_field
                                objectName: "git_log_filter_field"
                                placeholderText: "Filter message, author, email, SHA, date"
                                enabled: panel.query_fields_enabled
                                Layout.minimumWidth: 80
                                Layout.fillWidth: true
                                onAccepted: panel.refresh_commits()
                            }
                            QVX_Button {
                                objectName: "git_log_refresh_button"
                                text: panel.git_log_manager && panel.git_log_manager.commits_loading === true ? "Loading"
                                                                                                                : "Refresh"
                                enabled: panel.query_controls_enabled
                                Layout.preferredWidth: 86
                                Layout.rightMargin: 8
                                onReleased: panel.refresh_commits()
                            }
                        }

                        FocusScope {
                            id: branch_prune_strip
                            objectName: "git_log_branch_prune_strip"
                            property var branch_entry: null
                            // The strip's contents exist only while it is open.
                            readonly property Item remote_combo: strip_loader.item ? strip_loader.item.remote_combo : null
                            readonly property Item scope_combo: strip_loader.item ? strip_loader.item.scope_combo : null
                            visible: branch_entry !== null
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            Layout.rightMargin: 8
                            Layout.preferredHeight: strip_loader.implicitHeight + 16
                            Keys.onEscapePressed: panel.close_branch_prune_strip()

                            Loader {
                                id: strip_loader
                                anchors.fill: parent
                                active: branch_prune_strip.branch_entry !== null
                                sourceComponent: strip_component
                            }

                            Component {
                                id: strip_component

                                Rectangle {
                                    readonly property alias remote_combo: branch_prune_remote_combo
                                    readonly property alias scope_combo: branch_prune_scope_combo
                                    implicitHeight: strip_content.implicitHeight
                                    color: QVX_Globals.theme.panel_background
                                    radius: 3
                                    border.width: QVX_Globals.logical_line_width
                                    border.color: QVX_Globals.separator_line

                                    ColumnLayout {
                                        id: strip_content
                                        anchors.fill: parent
                                        anchors.margins: 8
                                        spacing: 8

                                        QVX_Label {
                                            text: branch_prune_strip.branch_entry
                                                  ? "Delete merged branch \"" + panel.text_of(branch_prune_strip.branch_entry.logical_name) + "\"?"
                                                  : ""
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            color: QVX_Globals.primary_text
                                            Layout.fillWidth: true
                                        }
                                        QVX_Label {
                                            objectName: "git_log_branch_prune_safety_text"
                                            text: "Only the explicitly selected scope is deleted. "
                                                  + "Immediately before deletion, Sorvane rechecks the relevant "
                                                  + "default branch, merge status, and branch tip. Remote checks and "
                                                  + "deletion use one push destination proven terminal under the current "
                                                  + "Git remote and URL rewrite configuration. This is a point-in-time "
                                                  + "safety check; a remote or its configuration can still change before "
                                                  + "or after deletion."
                                            wrapMode: Text.Wrap
                                            color: QVX_Globals.secondary_text
                                            Layout.fillWidth: true
                                        }
                                        RowLayout {
                                            spacing: 8
                                            visible: branch_prune_remote_combo.count > 1
                                            Layout.fillWidth: true
                                            QVX_Label { text: "Remote"; color: QVX_Globals.primary_text }
                                            QVX_Combo {
                                                id: branch_prune_remote_combo
                                                objectName: "git_log_branch_prune_remote_combo"
                                                textRole: "remote_name"
                                                model: []
                                                Layout.fillWidth: true
                                                onCurrentIndexChanged: panel.update_branch_prune_scopes()
                                            }
                                        }
                                        RowLayout {
                                            spacing: 8
                                            Layout.fillWidth: true
                                            QVX_Label { text: "Delete"; color: QVX_Globals.primary_text }
                                            QVX_Combo {
                                                id: branch_prune_scope_combo
                                                objectName: "git_log_branch_prune_scope_combo"
                                                textRole: "label"
                                                model: []
                                                Layout.fillWidth: true
                                            }
                                        }
                                        RowLayout {
                                            spacing: 8
                                            Layout.fillWidth: true
                                            Item { Layout.fillWidth: true }
                                            QVX_Button {
                                                objectName: "git_log_branch_prune_cancel_button"
                                                text: "Cancel"
                                                onReleased: panel.close_branch_prune_strip()
                                            }
                                            QVX_Button {
                                                objectName: "git_log_branch_prune_confirm_button"
                                                readonly property bool pruning: !!panel.git_log_manager
                                                                                && panel.git_log_manager.branch_prune_loading === true
                                                text: pruning ? "Pruning" : "Prune"
                                                enabled: branch_prune_scope_combo.currentIndex >= 0 && !!panel.git_log_manager && !pruning
                                                onReleased: panel.confirm_branch_prune()
                                            }
                                        }
                                    }
                                }
                            }
                        }

                        StatusLine {
                            objectName: "git_log_scope_loading_text"
                            text: "Discovering repository..."
                            visible: !!panel.git_log_manager && panel.git_log_manager.scope_loading === true
                        }
                        StatusLine {
                            objectName: "git_log_error_text"
                            text: panel.last_error
                            color: panel.error_text_color
                        }
                        StatusLine {
                            objectName: "git_log_branch_status_text"
                            text: panel.branch_status
                        }
                        StatusLine {
                            objectName: "git_log_truncated_text"
                            text: panel.git_log_manager ? "Showing the newest 500 matching commits. "
                                                          + "Narrow the search to see other matches." : ""
                            visible: !!panel.git_log_manager && panel.git_log_manager.commits_truncated === true
                        }

                        Item {
                            Layout.fillWidth: true
                            Layout.fillHeight: true

                            ColumnLayout {
                                anchors.fill: parent
                                spacing: 0

                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: panel.row_height
                                    color: panel.table_header_background

                                    RowLayout {
                                        anchors.fill: parent
                                        anchors.leftMargin: 8
                                        anchors.rightMargin: 8
                                        spacing: 0

                                        HeaderCell {
                                            id: commit_message_header
                                            text: "Message"
                                            Layout.preferredWidth: panel.commit_message_width(commit_list.width)
                                        }
                                        HeaderResizeHandle {
                                            objectName: "git_log_commit_message_grip"
                                            resize_base_width: commit_message_header.width
                                            onResizeRequested: function(width) {
                                                panel.commit_message_column_width = panel.bounded_width(
                                                    width, 160, panel.table_content_width(commit_list.width, 3) - 180)
                                            }
                                        }
                                        HeaderCell {
                                            id: commit_author_header
                                            text: "Author"
                                            Layout.preferredWidth: panel.commit_author_width(commit_list.width)
                                        }
                                        HeaderResizeHandle {
                                            objectName: "git_log_commit_author_grip"
                                            resize_base_width: commit_author_header.width
                                            onResizeRequested: function(width) {
                                                panel.commit_author_column_width = panel.bounded_width(
                                                    width, 90, panel.table_content_width(commit_list.width, 3)
                                                    - panel.commit_message_width(commit_list.width) - 90)
                                            }
                                        }
                                        HeaderCell {
                                            text: "Committed"
                                            Layout.fillWidth: true
                                        }
                                    }
                                }

                                ListView {
                                    id: commit_list
                                    objectName: "git_log_commit_list"
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    clip: true
                                    boundsBehavior: Flickable.StopAtBounds
                                    focus: false
                                    keyNavigationEnabled: false
                                    model: panel.git_log_manager && panel.git_log_manager.commits
                                           ? panel.git_log_manager.commits : []
                                    ScrollBar.vertical: ScrollBar {}

                                    delegate: Rectangle {
                                        id: commit_row
                                        required property var modelData
                                        readonly property bool expanded: panel.text_of(modelData.oid) === panel.selected_commit_oid
                                        readonly property bool selected: expanded
                                        readonly property bool merge_commit: panel.text_of(modelData.parents).trim().split(/\s+/).length > 1

                                        width: commit_list.width
                                        height: row_content.implicitHeight
                                        color: "transparent"

                                        Column {
                                            id: row_content
                                            anchors.left: parent.left
                                            anchors.right: parent.right
                                            anchors.top: parent.top
                                            spacing: 0

                                            Rectangle {
                                                width: commit_row.width
                                                height: panel.row_height
                                                color: panel.commit_row_background(commit_row.merge_commit, commit_row.selected,
                                                                                   row_mouse.containsMouse)

                                                RowLayout {
                                                    anchors.fill: parent
                                                    anchors.leftMargin: 8
                                                    anchors.rightMargin: 8
                                                    spacing: panel.table_inter_column_spacing

                                                    Text {
                                                        text: panel.text_of(commit_row.modelData.subject)
                                                        textFormat: Text.PlainText
                                                        color: QVX_Globals.strong_text
                                                        font.family: QVX_Globals.font_brano_medium_name
                                                        font.pixelSize: QVX_Globals.reference_font_size_px
                                                        elide: Text.ElideRight
                                                        verticalAlignment: Text.AlignVCenter
                                                        Layout.preferredWidth: panel.commit_message_width(commit_list.width)
                                                    }
                                                    Text {
                                                        text: panel.text_of(commit_row.modelData.author)
                                                        textFormat: Text.PlainText
                                                        color: QVX_Globals.primary_text
                                                        font.family: QVX_Globals.font_brano_name
                                                        font.pixelSize: QVX_Globals.reference_font_size_px
                                                        elide: Text.ElideRight
                                                        verticalAlignment: Text.AlignVCenter
                                                        Layout.preferredWidth: panel.commit_author_width(commit_list.width)
                                                    }
                                                    Text {
                                                        text: panel.text_of(commit_row.modelData.date_display)
                                                        textFormat: Text.PlainText
                                                        color: QVX_Globals.secondary_text
                                                        font.family: QVX_Globals.font_brano_name
                                                        font.pixelSize: QVX_Globals.reference_font_size_px
                                                        elide: Text.ElideRight
                                                        verticalAlignment: Text.AlignVCenter
                                                        Layout.fillWidth: true
                                                    }
                                                }
                                                Rectangle {
                                                    anchors.left: parent.left
                                                    anchors.right: parent.right
                                                    anchors.bottom: parent.bottom
                                                    height: panel.physical_pixel
                                                    color: QVX_Globals.separator_line
                                                    visible: !commit_row.expanded
                                                }
                                                MouseArea {
                                                    id: row_mouse
                                                    anchors.fill: parent
                                                    hoverEnabled: true
                                                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                                                    onClicked: function(mouse) {
                                                        if (mouse.button === Qt.RightButton)
                                                            panel.open_commit_context_menu(commit_row.modelData, row_mouse, mouse.x, mouse.y)
                                                        else
                                                            panel.select_commit(commit_row.modelData)
                                                    }
                                                }
                                            }
                                            CommitExpandedDetails {
                                                objectName: "git_log_commit_details"
                                                width: commit_row.width
                                                commit: commit_row.modelData
                                                expanded: commit_row.expanded
                                            }
                                        }
                                        // The expanded row's frame.
                                        Rectangle {
                                            objectName: "git_log_commit_frame"
                                            anchors.fill: parent
                                            z: 1
                                            color: "transparent"
                                            border.width: panel.physical_pixel
                                            border.color: QVX_Globals.separator_line
                                            visible: commit_row.expanded
                                        }
                                    }
                                }
                            }

                            RowLayout {
                                anchors.centerIn: parent
                                spacing: 8
                                visible: {
                                    const manager = panel.git_log_manager
                                    if (!manager)
                                        return false
                                    if (manager.commits_loading === true)
                                        return true
                                    const waiting = manager.commits_requested !== true || panel.pending_branch !== ""
                                                    || (panel.pending_commit_oid !== "" && panel.loading_commit_oid === "")
                                    return waiting && (manager.scope_loading === true || manager.branches_loading === true)
                                }

                                Internal.QVX_LoadingCog {
                                    objectName: "git_log_loading_spinner"
                                    animation_running: visible
                                    Layout.alignment: Qt.AlignVCenter
                                }
                                QVX_Label {
                                    text: "Loading..."
                                    color: QVX_Globals.secondary_text
                                }
                            }
                        }
                    }
                }

                Item {
                    id: file_pane
                    clip: true
                    SplitView.fillWidth: true

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 0

                        FileTableHeader {
                            list_width: files_list.width
                            Layout.fillWidth: true
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.fillHeight: true

                            ListView {
                                id: files_list
                                objectName: "git_log_files_list"
                                anchors.fill: parent
                                model: panel.sorted_commit_files
                                keyNavigationEnabled: false
                                activeFocusOnTab: true
                                currentIndex: -1
                                boundsBehavior: Flickable.StopAtBounds
                                clip: true
                                ScrollBar.vertical: ScrollBar {}
                                Keys.onPressed: function(event) { panel.handle_file_selection_key(event) }

                                delegate: FileRow {
                                    required property var modelData
                                    file_entry: modelData
                                    width: files_list.width
                                    path_width: panel.file_path_width(files_list.width)
                                    status_width: panel.file_status_width(files_list.width)
                                    added_width: panel.file_added_width(files_list.width)
                                }
                            }
                            // Empty space clears the selection; a right press selects the file it hits unless
                            // that file is already part of the selection, and the menu opens on release.
                            MouseArea {
                                objectName: "git_log_files_mouse"
                                property var pressed_entry: null
                                property point press_point: Qt.point(0, 0)
                                anchors.fill: files_list
                                z: 100
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                preventStealing: true
                                onPressed: function(mouse) {
                                    const record = panel.file_entry_at_files_position(mouse.x, mouse.y)
                                    if (!record) {
                                        panel.clear_file_selection()
                                        files_list.forceActiveFocus(Qt.MouseFocusReason)
                                        mouse.accepted = true
                                        return
                                    }
                                    if (mouse.button !== Qt.RightButton) {
                                        mouse.accepted = false
                                        return
                                    }
                                    pressed_entry = record
                                    press_point = Qt.point(mouse.x, mouse.y)
                                    mouse.accepted = true
                                    if (FileSelection.is_selected(panel.file_selection, panel.file_selection_key(record)))
                                        files_list.forceActiveFocus(Qt.MouseFocusReason)
                                    else
                                        panel.select_file(record, Qt.NoModifier)
                                }
                                onReleased: function(mouse) {
                                    const record = pressed_entry
                                    pressed_entry = null
                                    if (mouse.button !== Qt.RightButton || !record)
                                        return
                                    mouse.accepted = true
                                    panel.open_file_context_menu(record, press_point.x, press_point.y)
                                }
                                onCanceled: pressed_entry = null
                            }
                        }
                        Rectangle {
                            objectName: "git_log_files_summary"
                            color: panel.multiple_files_selected ? panel.selected_table_summary_background
                                                                 : panel.table_summary_background
                            Layout.fillWidth: true
                            Layout.preferredHeight: 24

                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                height: panel.physical_pixel
                                color: QVX_Globals.separator_line
                            }
                            Text {
                                objectName: "git_log_files_summary_text"
                                anchors.fill: parent
                                anchors.leftMargin: 2
                                anchors.rightMargin: 8
                                text: panel.selected_revision_status_text()
                                textFormat: Text.StyledText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                color: QVX_Globals.primary_text
                                font.family: QVX_Globals.font_brano_name
                                font.pixelSize: QVX_Globals.reference_font_size_px
                            }
                        }
                    }
                }
            }
        }
    }
    QVX_ContextMenu {
        id: commit_context_menu
        objectName: "git_log_commit_context_menu"
        readonly property var resume_offer: {
            panel.session_resume_offers
            return panel.session_resume_offer(panel.text_of(panel.context_commit.oid))
        }
        modal: true
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: update_width()

        Action {
            objectName: "git_log_copy_commit_sha_action"
            text: "Copy SHA"
            enabled: panel.context_commit.is_working_tree !== true
            onTriggered: QVX_Globals.utils.set_clipboard_text(panel.text_of(panel.context_commit.oid))
        }
    }
    Instantiator {
        model: commit_context_menu.resume_offer.has_trailer === true ? 1 : 0
        delegate: Action {
            objectName: "git_log_resume_session_action"
            text: "Resume Session"
            enabled: commit_context_menu.resume_offer.available === true
            onTriggered: panel.resume_commit_session(panel.text_of(panel.context_commit.oid))
        }
        onObjectAdded: function(index, action) {
            commit_context_menu.insertAction(1, action)
            commit_context_menu.update_width()
        }
        onObjectRemoved: function(index, action) {
            commit_context_menu.removeAction(action)
        }
    }
    Instantiator {
        model: panel.context_commit_provider_link && panel.context_commit_provider_link.ok === true ? 1 : 0
        delegate: Action {
            objectName: "git_log_open_commit_on_provider_action"
            text: panel.context_commit_provider_link.provider === "gitlab" ? "Open Commit on GitLab"
                                                                           : "Open Commit on GitHub"
            enabled: panel.context_commit_on_remote
            onTriggered: Qt.openUrlExternally(panel.context_commit_provider_link.url)
        }
        onObjectAdded: function(index, action) {
            commit_context_menu.addAction(action)
            commit_context_menu.update_width()
        }
        onObjectRemoved: function(index, action) {
            commit_context_menu.removeAction(action)
        }
    }

    Component {
        id: file_context_menu_component

        QVX_ContextMenu {
            objectName: "git_log_file_context_menu"
            onAboutToShow: update_width()

            Action {
                text: "Compare with Base"
                onTriggered: panel.compare_file(panel.context_file_entry, "base")
            }
            Action {
                objectName: "git_log_compare_with_working_tree_action"
                text: "Compare with Working Tree"
                enabled: !panel.selected_commit_is_working_tree()
                onTriggered: panel.compare_file(panel.context_file_entry, "working_tree")
            }
            Action {
                property bool separator: true
                enabled: false
            }
            Action {
                objectName: "git_log_show_file_action"
                text: "Show File"
                enabled: panel.file_open_available === true
                         && !panel.text_of(panel.context_file_entry.status).startsWith("D")
                onTriggered: panel.show_file(panel.context_file_entry)
            }
            Action {
                objectName: "git_log_copy_full_path_action"
                text: "Copy Full Path"
                onTriggered: panel.copy_file_full_path(panel.context_file_entry)
            }
            Action {
                objectName: "git_log_open_in_explorer_action"
                text: panel.reveal_file_action_text(Qt.platform.os)
                onTriggered: panel.open_file_in_explorer(panel.context_file_entry)
            }
        }
    }

    QVX_ContextMenu {
        id: commit_message_context_menu
        objectName: "git_log_commit_message_context_menu"
        onAboutToShow: update_width()

        Action {
            objectName: "git_log_copy_commit_message_action"
            text: "Copy"
            enabled: !!panel.context_message_text_edit && panel.text_of(panel.context_message_text_edit.selectedText) !== ""
            onTriggered: panel.copy_commit_message()
        }
    }
}
