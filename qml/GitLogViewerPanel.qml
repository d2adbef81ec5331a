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
import "viewer_branches.js" as Branches
import "viewer_commit_list.js" as CommitList
import "viewer_session_resume.js" as SessionResume
import "viewer_file_table.js" as FileTable
import "viewer_file_actions.js" as FileActions
import "viewer_diff_tabs.js" as DiffTabs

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
    // The context menus, each made the first time it opens: the first frame shows none of them.
    property var commit_context_menu: null
    property var commit_message_context_menu: null
    property var file_context_menu: null
    property bool file_open_available: false
    property var context_commit: ({})
    property var context_commit_provider_link: ({})
    property bool context_commit_on_remote: false
    property var context_message_text_edit: null
    property var commit_provider_link: function(oid) { return ({}) }
    property var diff_views: []
    // The file (commit and selection key) of the comparison asked for last, and the one the shown diff error
    // belongs to.
    property var diff_request_file: null
    property var diff_error_file: null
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
        Branches.sync_branches()
        Branches.request_early_list()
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
        for (const menu of [commit_context_menu, file_context_menu, commit_message_context_menu]) {
            if (menu)
                menu.close()
        }
        context_commit = ({})
        context_commit_provider_link = ({})
        context_commit_on_remote = false
        context_file_entry = ({})
        context_message_text_edit = null
    }

    function branch_rows() { return Branches.branch_rows() }
    function current_branch_index() { return Branches.current_branch_index() }
    function branch_index(revision) { return Branches.branch_index(revision) }
    function selected_remote_scope() { return Branches.selected_remote_scope() }
    function open_branch_prune_strip(entry) { return Branches.open_branch_prune_strip(entry) }
    function confirm_branch_prune() { return Branches.confirm_branch_prune() }
    function sync_branches() { return Branches.sync_branches() }
    function refresh_commits() { return CommitList.refresh_commits() }
    function select_commit(commit) { return CommitList.select_commit(commit) }
    function commit_navigation_current(request) { return CommitList.commit_navigation_current(request) }
    function advance_commit_navigation() { return CommitList.advance_commit_navigation() }
    function show_pending_branch() { return CommitList.show_pending_branch() }
    function table_content_width(total_width, column_count) {
        return CommitList.table_content_width(total_width, column_count)
    }
    function commit_message_width(total_width) { return CommitList.commit_message_width(total_width) }
    function commit_author_width(total_width) { return CommitList.commit_author_width(total_width) }

    readonly property string working_tree_oid: "__sorvane_working_tree__"
    readonly property var session_trailer_pattern: /^Sorvane-Session\s*:/im

    // Read once per change and shared by every row: each read turns the whole result, its file rows
    // included, into a new script object.
    readonly property var current_commit_details: git_log_manager && git_log_manager.commit_details
                                                  ? git_log_manager.commit_details : ({})

    function session_resume_offer(oid) { return SessionResume.session_resume_offer(oid) }
    function request_session_resume_offer(oid) { return SessionResume.request_session_resume_offer(oid) }
    function resume_commit_session(oid) { return SessionResume.resume_commit_session(oid) }
    function refresh_session_resume_offers() { return SessionResume.refresh_session_resume_offers() }
    function copy_commit_message() { return SessionResume.copy_commit_message() }
    function open_commit_context_menu(commit, row_item, x, y) {
        return SessionResume.open_commit_context_menu(commit, row_item, x, y)
    }

    // Changed-file table.
    // Rows are the manager's files in the chosen order; the selection is keyed by path, so it survives a resort.

    readonly property int selection_modifier: FileTable.selection_modifier_for(Qt.platform.os)
    readonly property var sorted_commit_files: FileTable.sorted_file_entries()
    readonly property var file_selection_order: sorted_commit_files.map(record => FileTable.file_selection_key(record))
    readonly property var selected_file_entries: sorted_commit_files.filter(
        record => FileSelection.is_selected(file_selection, FileTable.file_selection_key(record)))
    readonly property bool multiple_files_selected: selected_file_entries.length > 1
    readonly property color selected_table_summary_background: {
        const accent = Qt.color(String(QVX_Globals.theme.accent_blue))
        return Qt.tint(table_summary_background, Qt.rgba(accent.r, accent.g, accent.b, 0.16))
    }

    function selection_modifier_for(os_name) { return FileTable.selection_modifier_for(os_name) }
    function reveal_file_action_text(os_name) { return FileTable.reveal_file_action_text(os_name) }
    function apply_file_selection(state) { return FileTable.apply_file_selection(state) }
    function file_selection_after_click(state, key, modifiers, toggle_modifier) {
        return FileTable.file_selection_after_click(state, key, modifiers, toggle_modifier)
    }
    function select_file(record, modifiers) { return FileTable.select_file(record, modifiers) }
    function file_selection_after_key(state, key, modifiers, toggle_modifier, page, auto_repeat) {
        return FileTable.file_selection_after_key(state, key, modifiers, toggle_modifier, page, auto_repeat)
    }
    function request_file_sort(column) { return FileTable.request_file_sort(column) }
    function sorted_file_entries() { return FileTable.sorted_file_entries() }
    function file_sort_text(record, column) { return FileTable.file_sort_text(record, column) }
    function file_sort_number(record, column) { return FileTable.file_sort_number(record, column) }
    function compare_file_sort_entries(first, second, column, ascending) {
        return FileTable.compare_file_sort_entries(first, second, column, ascending)
    }
    function selected_commit_is_working_tree() { return FileActions.selected_commit_is_working_tree() }
    function numeric_line_count(value) { return FileActions.numeric_line_count(value) }
    function compare_file(record, mode) { return FileActions.compare_file(record, mode) }
    function copy_file_full_path(record) { return FileActions.copy_file_full_path(record) }
    function show_file(record) { return FileActions.show_file(record) }
    function open_file_in_explorer(record) { return FileActions.open_file_in_explorer(record) }

    onFile_selection_orderChanged: FileTable.apply_file_selection(FileSelection.reconcile(file_selection, file_selection_order))

    Component.onCompleted: schedule_assigned_manager_sync()

    onGit_log_managerChanged: {
        Branches.read_branch_table()
        early_list_pending = false
        early_branch = ""
        dismiss_context_menus()
        FileTable.clear_file_selection()
        session_resume_offers = ({})
        session_resume_queries = ({})
        synchronized_git_log_manager = null
        selected_branch = ""
        branch_sync_pending = false
        commit_query_pending = false
        local_operation_errors = ({})
        diff_request_file = null
        diff_error_file = null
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
    onFile_selectionChanged: DiffTabs.release_diff_error_of_left_file()
    onSelected_commit_oidChanged: {
        FileTable.clear_file_selection()
        SessionResume.request_session_resume_offer(selected_commit_oid)
        Qt.callLater(function() { commit_table.commit_list.forceLayout() })
    }
    onPresentation_availableChanged: {
        if (!presentation_available)
            dismiss_context_menus()
        DiffTabs.sync_diff_panel_availability()
    }

    Branch_row_positions {
        id: branch_positions
    }

    Timer {
        id: assigned_manager_sync_timer
        objectName: "git_log_manager_sync_timer"
        interval: 0
        repeat: false
        onTriggered: panel.synchronize_assigned_manager(panel.git_log_manager)
    }

    Timer {
        id: commit_navigation_timer
        objectName: "git_log_commit_navigation_timer"
        interval: 0
        repeat: false
        onTriggered: CommitList.advance_commit_navigation()
    }

    Connections {
        target: panel.git_log_manager
        ignoreUnknownSignals: true

        function onBranches_changed() {
            Branches.read_branch_table()
            if (panel.synchronized_git_log_manager === panel.git_log_manager)
                Branches.sync_branches()
            else
                panel.schedule_assigned_manager_sync()
        }
        function onHead_branch_changed() {
            Branches.request_early_list()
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
            DiffTabs.open_diff_result(result)
        }
        function onFile_manager_failed(result) {
            FileActions.report_reveal_failure(result)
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
            SessionResume.store_session_resume_offer(query.oid,
                                             Object.assign({}, SessionResume.session_resume_offer(query.oid), result))
            if (commit_context_menu && commit_context_menu.visible)
                commit_context_menu.update_width()
            if (query.refresh_requested === true)
                SessionResume.request_session_resume_offer(query.oid)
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
            SessionResume.request_session_resume_offer(oid)
        }
        function onRemembered_sessions_changed() {
            SessionResume.refresh_session_resume_offers()
        }
        function onTerminal_conversation_owners_changed() {
            SessionResume.refresh_session_resume_offers()
        }
        function onSession_launchers_changed() {
            SessionResume.refresh_session_resume_offers()
        }
    }

    // Diff tabs: one tab per repository, commit, file and comparison mode, placed right after the viewer's tab.
    // The tabs are the panel's own: it creates, reloads and closes them.

    function open_diff_result(result) { return DiffTabs.open_diff_result(result) }
    function same_diff_panel(tab, result) { return DiffTabs.same_diff_panel(tab, result) }
    function existing_diff_panel(result) { return DiffTabs.existing_diff_panel(result) }
    function forget_diff_panel(tab) { return DiffTabs.forget_diff_panel(tab) }
    function close_diff_panel(tab) { return DiffTabs.close_diff_panel(tab) }
    function close_all_diff_panels() { return DiffTabs.close_all_diff_panels() }
    function sync_diff_panel_availability() { return DiffTabs.sync_diff_panel_availability() }
    function comparison_context_actions(result) { return DiffTabs.comparison_context_actions(result) }

    // End of the diff tabs.

    // Drags are measured in the panel's coordinates: the grip moves with the column it resizes.
    // Paths and statuses come from the repository: they are shown as plain text, never as markup.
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

                        ViewerQueryRow {
                            id: query_row
                            viewer: panel
                        }

                        ViewerBranchPruneStrip {
                            id: branch_prune_strip
                            viewer: panel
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

                        ViewerCommitTable {
                            id: commit_table
                            viewer: panel
                        }
                    }
                }

                ViewerFilePane {
                    id: file_pane
                    viewer: panel
                }
            }
        }
    }
    Component {
        id: commit_context_menu_component

        QVX_ContextMenu {
            id: commit_menu
            objectName: "git_log_commit_context_menu"
            readonly property var resume_offer: {
                panel.session_resume_offers
                return SessionResume.session_resume_offer(panel.text_of(panel.context_commit.oid))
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
            Instantiator {
                model: commit_menu.resume_offer.has_trailer === true ? 1 : 0
                delegate: Action {
                    objectName: "git_log_resume_session_action"
                    text: "Resume Session"
                    enabled: commit_menu.resume_offer.available === true
                    onTriggered: SessionResume.resume_commit_session(panel.text_of(panel.context_commit.oid))
                }
                onObjectAdded: function(index, action) {
                    commit_menu.insertAction(1, action)
                    commit_menu.update_width()
                }
                onObjectRemoved: function(index, action) {
                    commit_menu.removeAction(action)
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
                    commit_menu.addAction(action)
                    commit_menu.update_width()
                }
                onObjectRemoved: function(index, action) {
                    commit_menu.removeAction(action)
                }
            }
        }
    }

    Component {
        id: file_context_menu_component

        QVX_ContextMenu {
            objectName: "git_log_file_context_menu"
            onAboutToShow: update_width()

            Action {
                text: "Compare with Base"
                onTriggered: FileActions.compare_file(panel.context_file_entry, "base")
            }
            Action {
                objectName: "git_log_compare_with_working_tree_action"
                text: "Compare with Working Tree"
                enabled: !FileActions.selected_commit_is_working_tree()
                onTriggered: FileActions.compare_file(panel.context_file_entry, "working_tree")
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
                onTriggered: FileActions.show_file(panel.context_file_entry)
            }
            Action {
                objectName: "git_log_copy_full_path_action"
                text: "Copy Full Path"
                onTriggered: FileActions.copy_file_full_path(panel.context_file_entry)
            }
            Action {
                objectName: "git_log_open_in_explorer_action"
                text: FileTable.reveal_file_action_text(Qt.platform.os)
                onTriggered: FileActions.open_file_in_explorer(panel.context_file_entry)
            }
        }
    }

    Component {
        id: commit_message_context_menu_component

        QVX_ContextMenu {
            objectName: "git_log_commit_message_context_menu"
            onAboutToShow: update_width()

            Action {
                objectName: "git_log_copy_commit_message_action"
                text: "Copy"
                enabled: !!panel.context_message_text_edit
                         && panel.text_of(panel.context_message_text_edit.selectedText) !== ""
                onTriggered: SessionResume.copy_commit_message()
            }
        }
    }

    // Called by the parts of the viewer in files of their own.
    function bounded_width(value, minimum, maximum) { return CommitList.bounded_width(value, minimum, maximum) }
    function branch_can_prune(entry) { return Branches.branch_can_prune(entry) }
    function clear_file_selection() { return FileTable.clear_file_selection() }
    function close_branch_prune_strip() { return Branches.close_branch_prune_strip() }
    function commit_row_background(is_merge_commit, selected, hovered) {
        return CommitList.commit_row_background(is_merge_commit, selected, hovered)
    }
    function file_added_width(total) { return FileTable.file_added_width(total) }
    function file_entry_at_files_position(x, y) { return FileActions.file_entry_at_files_position(x, y) }
    function file_path_width(total) { return FileTable.file_path_width(total) }
    function file_selection_key(record) { return FileTable.file_selection_key(record) }
    function file_status_width(total) { return FileTable.file_status_width(total) }
    function handle_file_selection_key(event) { return FileTable.handle_file_selection_key(event) }
    function open_commit_message_context_menu(text_edit, x, y) {
        return SessionResume.open_commit_message_context_menu(text_edit, x, y)
    }
    function open_file_context_menu(record, x, y) { return FileActions.open_file_context_menu(record, x, y) }
    function selected_branch_entry() { return Branches.selected_branch_entry() }
    function selected_revision_status_text() { return FileActions.selected_revision_status_text() }
    function update_branch_prune_scopes() { return Branches.update_branch_prune_scopes() }
}
