import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qml"
import "qrc:/qml/internal" as Internal
import "qrc:/qml/LayoutPanels.js" as LayoutPanels
import "qrc:/qml/qvx_terminal_overview/qvx_session_selection.js" as Selection

// The functions the viewer's components and script libraries offer to other code: each is a function of the
// component (or library) itself, not only of a script behind it, and each runs on the real component with the
// arguments its callers give. One table per component; its rows run in order on one fixture.
Item {
    id: stage
    width: 1200
    height: 700

    readonly property string working_tree_oid: "__sorvane_working_tree__"

    Component { id: manager_component; Fake_git_log_manager {} }
    Component { id: bare_panel_component; QVX_Middle_Panel {} }
    Component { id: diff_panel_component; GitLogDiffPanel { width: 600; height: 400 } }
    Component { id: app_component; GitLogViewerApp {} }
    Component { id: text_edit_component; TextEdit { text: "first line\nsecond line" } }
    QVX_DefaultSideColumnLayoutPolicy { id: side_policy }
    Component {
        id: tree_component
        QVX_ML_LayoutTree {
            width: stage.width
            height: stage.height
            newcomer_fallback_sid: "sorvane_git_viewer"
            persistence_provider: null
            manager: null
        }
    }
    Component {
        id: viewer_component
        GitLogViewerPanel {
            objectName: "sorvane_git_log_viewer"
            diff_identity_prefix: "sorvane_git_diff|viewer|fake-run"
        }
    }
    // The members the viewer requires of a session manager, each call recorded.
    Component {
        id: session_manager_component
        QtObject {
            property var offer_requests: []
            property var resumes: []
            signal commit_session_resume_offer_ready(string request_id, var result)
            signal session_creation_finished(string request_id, var result)
            function request_commit_session_resume_offer(repository_path, oid) {
                offer_requests = offer_requests.concat([[repository_path, oid]])
                return { request_id: "offer-" + offer_requests.length }
            }
            function resume_commit_session(repository_path, oid) {
                resumes = resumes.concat([[repository_path, oid]])
                return { submission_id: "resume-" + resumes.length }
            }
        }
    }
    // A token-usage service that answers each stop with the next request id.
    Component {
        id: token_service_component
        QtObject {
            property int requests: 0
            signal token_usage_admission_finished(string id, string operation, var result)
            function stop_token_usage_reconciliation(generation) {
                requests += 1
                return "stop-" + requests
            }
        }
    }

    TestCase {
        id: test
        name: "viewer_surface"
        when: windowShown

        property var saved_manager: null

        function init() {
            saved_manager = QVX_Globals.manager
        }

        function cleanup() {
            QVX_Globals.manager = saved_manager
        }

        function branch(name, extra) {
            return Object.assign({ name: name, label: name, revision: name, logical_name: name, current: false,
                                   snapshot_id: "snap-1", can_prune_local: false, can_prune_remote: false,
                                   local_exists: true, remote_name: "", remote_scopes: [] }, extra || {})
        }

        function commit(oid, extra) {
            return Object.assign({ oid: oid, parents: "p", author: "Ann", date_display: "16-Dec-26 10:00:00",
                                   subject: "subject " + oid }, extra || {})
        }

        function file(path, status, added, removed) {
            return { path: path, old_path: "", status: status, status_label: status, comparison_path: path,
                     lines_added: added, lines_removed: removed }
        }

        function diff_result(fields) {
            return Object.assign({ ok: true, repo_path: "/work/repo", commit_oid: "c1", relpath: "b.txt", mode: "base",
                                   is_working_tree: false, title: "b.txt @ c1",
                                   unified_diff: ["diff --git a/b.txt b/b.txt", "--- a/b.txt", "+++ b/b.txt",
                                                  "@@ -1 +1 @@", "-one", "+two", ""].join("\n") }, fields || {})
        }

        // The viewer alone in the application's tagged stack of a real layout tree, with a session manager; its
        // manager holds a prunable branch beside the checked-out one, two commits and three changed files.
        function viewer_fixture() {
            const manager = createTemporaryObject(manager_component, stage, {
                repo_path: "/work/repo",
                branches: [branch("topic", { can_prune_local: true }), branch("main", { current: true })],
                commits: [commit(working_tree_oid, { is_working_tree: true }), commit("c1")],
                commit_files: [file("b.txt", "M", "12", "3"), file("a.txt", "A", "-", "0"), file("c.txt", "D", "2", "9")]
            })
            const tree = createTemporaryObject(tree_component, stage)
            const session_manager = createTemporaryObject(session_manager_component, stage)
            const panel = createTemporaryObject(viewer_component, stage, { git_log_manager: manager, middle_layout: tree,
                                                                           session_manager: session_manager })
            tree.restore_initial_layout(function() {
                return tree.with_layout_mutation(function() {
                    tree.clear_tree_to_empty_root()
                    tree.set_root_orientation("h")
                    const stack = tree.add_stack(tree.root_node, "sorvane_git_viewer_stack", 1)
                    tree.tag_stack_sid(stack, "sorvane_git_viewer")
                    tree.add_panel_to_stack(panel, stack)
                    return true
                })
            })
            tryCompare(panel, "synchronized_git_log_manager", manager)
            const text_edit = createTemporaryObject(text_edit_component, stage)
            text_edit.select(0, 5)
            return { manager: manager, tree: tree, panel: panel, session_manager: session_manager,
                     stack: tree.stack_by_id("sorvane_git_viewer_stack"), text_edit: text_edit,
                     strip: findChild(panel, "git_log_branch_prune_strip"),
                     files_list: findChild(panel, "git_log_files_list") }
        }

        function last_call(f, name) {
            const calls = f.manager.calls.filter(call => call.name === name)
            return calls.length > 0 ? calls[calls.length - 1].args : null
        }

        function viewer_rows() {
            const keys_of = f => Object.keys(f.panel.file_selection.keys)
            const modified = file("b.txt", "M", "12", "3")
            return [
                // Frame and errors
                ["schedule_assigned_manager_sync", null,
                 (r, f) => tryCompare(f.panel, "synchronized_git_log_manager", f.manager), f => {
                    f.panel.synchronized_git_log_manager = null
                    return f.panel.schedule_assigned_manager_sync()
                }],
                ["synchronize_assigned_manager", null, (r, f) => compare(f.panel.synchronized_git_log_manager, f.manager),
                 f => {
                    f.panel.synchronized_git_log_manager = null
                    return f.panel.synchronize_assigned_manager(f.manager)
                }],
                ["set_local_operation_error", f => ["commits", "C"], (r, f) => compare(f.panel.last_error, "C")],
                ["set_local_operation_error", f => ["details", "D"], (r, f) => compare(f.panel.last_error, "D")],
                ["clear_local_operation_error", f => ["details"], (r, f) => compare(f.panel.last_error, "C")],
                ["accept_manager_success", f => ["commits"], (r, f) => compare(f.panel.last_error, "")],
                ["refresh_displayed_error", null, (r, f) => compare(f.panel.last_error, "E"), f => {
                    f.panel.local_operation_errors = { explorer: { text: "E", sequence: 1 } }
                    compare(f.panel.last_error, "")
                    return f.panel.refresh_displayed_error()
                }],
                ["refresh_displayed_error", null, (r, f) => compare(f.panel.last_error, ""), f => {
                    f.panel.local_operation_errors = {}
                    return f.panel.refresh_displayed_error()
                }],
                // Branches and the prune strip
                ["current_branch_index", f => [], (r, f) => compare(r, 1)],
                ["branch_index", f => ["topic"], (r, f) => compare(r, 0)],
                ["branch_index", f => ["nowhere"], (r, f) => compare(r, -1)],
                ["sync_branches", f => [], (r, f) => compare(f.panel.selected_branch, "main")],
                ["selected_branch_entry", f => [], (r, f) => compare(r.name, "main")],
                ["branch_can_prune", f => [f.manager.branches[0]], (r, f) => compare(r, true)],
                ["branch_can_prune", f => [f.manager.branches[1]], (r, f) => compare(r, false)],
                ["open_branch_prune_strip", f => [f.manager.branches[0]], (r, f) => {
                    compare(f.strip.branch_entry.name, "topic")
                    verify(f.strip.visible)
                }],
                ["selected_remote_scope", f => [], (r, f) => compare(r, null)],
                ["update_branch_prune_scopes", f => [], (r, f) => {
                    compare(f.strip.scope_combo.model.map(option => option.value), ["local"])
                    compare(f.strip.scope_combo.currentIndex, 0)
                }],
                ["confirm_branch_prune", f => [], (r, f) => {
                    compare(last_call(f, "prune_branch"), ["topic", "", "local", "snap-1"])
                    compare(f.panel.branch_status, "Pruning branch\u2026")
                    compare(f.strip.branch_entry, null)
                }],
                ["close_branch_prune_strip", null, (r, f) => verify(!f.strip.visible), f => {
                    f.panel.open_branch_prune_strip(f.manager.branches[0])
                    verify(f.strip.visible)
                    return f.panel.close_branch_prune_strip()
                }],
                // The commit list and navigation
                ["refresh_commits", f => [], (r, f) => compare(last_call(f, "request_commits").slice(0, 4),
                                                               ["main", "2026-11-16", "", ""])],
                ["select_commit", f => [f.manager.commits[1]], (r, f) => {
                    compare(f.panel.selected_commit_oid, "c1")
                    compare(last_call(f, "request_commit_details"), ["c1"])
                }],
                ["commit_navigation_current", f => [null], (r, f) => compare(r, true)],
                ["commit_navigation_current", f => [{ oid: "c1" }], (r, f) => compare(r, false)],
                ["show_pending_branch", null, (r, f) => {
                    compare(f.panel.selected_branch, "topic")
                    compare(last_call(f, "request_commits").slice(0, 4), ["topic", "", "", ""])
                }, f => {
                    f.panel.pending_branch = "topic"
                    return f.panel.show_pending_branch()
                }],
                ["advance_commit_navigation", null, (r, f) => {
                    compare(f.panel.loading_commit_oid, "c1")
                    compare(last_call(f, "request_commits"), ["topic", "", "", "c1", "c1", false])
                }, f => {
                    f.panel.commit_navigation_request = { oid: "c1", branch: "", include_history: false }
                    return f.panel.advance_commit_navigation()
                }],
                ["commit_navigation_current", null, (r, f) => compare(r, false), f => {
                    f.panel.commit_navigation_request = { oid: "c1", is_current: () => false }
                    return f.panel.commit_navigation_current(f.panel.commit_navigation_request)
                }],
                ["advance_commit_navigation", f => [], (r, f) => {
                    compare(f.panel.commit_navigation_request, null)
                    compare(f.panel.pending_commit_oid, "")
                }],
                ["bounded_width", f => [5, 10, 20], (r, f) => compare(r, 10)],
                ["table_content_width", f => [600, 3], (r, f) => compare(r, 560)],
                ["commit_message_width", f => [600], (r, f) => compare(r, 348)],
                ["commit_author_width", f => [600], (r, f) => compare(r, 120)],
                ["commit_row_background", f => [true, true, false],
                 (r, f) => verify(Qt.colorEqual(r, f.panel.merge_row_selected_background))],
                ["commit_row_background", f => [false, false, true],
                 (r, f) => verify(Qt.colorEqual(r, f.panel.row_hover_background))],
                // Commit details and the commit menus
                ["select_commit", f => [f.manager.commits[1]], (r, f) => compare(f.panel.selected_commit_oid, ""),
                 null],
                ["open_commit_context_menu", f => [f.manager.commits[1], f.panel, 10, 10], (r, f) => {
                    compare(f.panel.context_commit.oid, "c1")
                    verify(f.panel.commit_context_menu.visible)
                }],
                ["open_commit_context_menu", f => [f.manager.commits[1], f.panel, 10, 10],
                 (r, f) => verify(!f.panel.commit_context_menu.visible)],
                ["open_commit_context_menu", f => [f.manager.commits[1], f.panel, 10, 10],
                 (r, f) => verify(f.panel.commit_context_menu.visible)],
                ["dismiss_context_menus", f => [], (r, f) => {
                    verify(!f.panel.commit_context_menu.visible)
                    compare(f.panel.context_commit, {})
                }],
                ["open_commit_message_context_menu", f => [f.text_edit, 2, 2], (r, f) => {
                    compare(f.panel.context_message_text_edit, f.text_edit)
                    verify(f.panel.commit_message_context_menu.visible)
                }],
                ["copy_commit_message", null, (r, f) => compare(QVX_Globals.utils.clipboard_text, "first"), f => {
                    QVX_Globals.utils.set_clipboard_text("")
                    return f.panel.copy_commit_message()
                }],
                // The changed-file table
                ["select_commit", f => [f.manager.commits[1]], (r, f) => compare(f.panel.selected_commit_oid, "c1")],
                ["file_selection_key", f => [modified], (r, f) => compare(r, "file|b.txt")],
                ["select_file", f => [modified, Qt.NoModifier], (r, f) => compare(keys_of(f), ["file|b.txt"])],
                ["apply_file_selection", f => [{ keys: { "file|a.txt": true }, anchor_key: "file|a.txt",
                                                 endpoint_key: "file|a.txt" }],
                 (r, f) => {
                    compare(keys_of(f), ["file|a.txt"])
                    compare(f.files_list.currentIndex, 0)
                }],
                ["handle_file_selection_key", null, (r, f) => {
                    verify(r.accepted)
                    compare(keys_of(f), ["file|b.txt"])
                }, f => {
                    const event = { key: Qt.Key_Down, modifiers: Qt.NoModifier, isAutoRepeat: false, accepted: false,
                                    matches: key => false }
                    f.panel.handle_file_selection_key(event)
                    return event
                }],
                ["clear_file_selection", f => [], (r, f) => compare(keys_of(f), [])],
                ["file_path_width", f => [1000], (r, f) => compare(r, 620)],
                ["file_status_width", f => [1000], (r, f) => compare(r, 128)],
                ["file_added_width", f => [1000], (r, f) => compare(r, 84)],
                ["file_sort_text", f => [{ path: "x", status: "M", status_label: "Modified" }, "status"],
                 (r, f) => compare(r, "Modified")],
                ["file_sort_number", f => [{ lines_added: " 12abc" }, "added"], (r, f) => compare(r, 12)],
                ["file_sort_number", f => [{ lines_removed: "-" }, "removed"], (r, f) => compare(r, null)],
                ["compare_file_sort_entries", f => [{ path: "a.txt" }, { path: "B.txt" }, "path"],
                 (r, f) => compare(r, -1)],
                ["compare_file_sort_entries", f => [{ path: "a.txt" }, { path: "B.txt" }, "path", false],
                 (r, f) => compare(r, 1)],
                ["request_file_sort", f => ["added"], (r, f) => {
                    compare([f.panel.file_sort_column, f.panel.file_sort_ascending], ["added", false])
                }],
                ["sorted_file_entries", f => [], (r, f) => compare(r.map(record => record.path),
                                                                   ["b.txt", "c.txt", "a.txt"])],
                ["selected_commit_is_working_tree", f => [], (r, f) => compare(r, false)],
                ["numeric_line_count", f => ["-"], (r, f) => compare(r, 0)],
                ["numeric_line_count", f => ["7"], (r, f) => compare(r, 7)],
                ["selected_revision_status_text", f => [], (r, f) => compare(r, "lines: 14(+) 12(-)  |  files: "
                                                                             + "1 modified, 1 added, 1 deleted, "
                                                                             + "0 replaced, 0 untracked")],
                ["compare_file", f => [modified, "base"],
                 (r, f) => compare(last_call(f, "request_file_diff"), ["c1", "b.txt", "base", ""])],
                ["copy_file_full_path", f => [modified],
                 (r, f) => compare(QVX_Globals.utils.clipboard_text, "/work/repo/b.txt")],
                ["show_file", null, (r, f) => compare(r, ["/work/repo/b.txt"]), f => {
                    const paths = []
                    const record_path = path => paths.push(path)
                    f.panel.open_file_requested.connect(record_path)
                    f.panel.show_file(modified)
                    f.panel.open_file_requested.disconnect(record_path)
                    return paths
                }],
                ["open_file_in_explorer", f => [modified], (r, f) => compare(last_call(f, "open_file_in_explorer"),
                                                                             ["b.txt"])],
                ["file_entry_at_files_position", f => [10, f.panel.row_height / 2], (r, f) => compare(r.path, "b.txt")],
                ["file_entry_at_files_position", f => [10, 10000], (r, f) => compare(r, null)],
                ["open_file_context_menu", f => [modified, 5, 5], (r, f) => {
                    compare(f.panel.context_file_entry.path, "b.txt")
                    verify(f.panel.file_context_menu.visible)
                    f.panel.dismiss_context_menus()
                }],
                // Diff tabs
                ["open_diff_result", f => [diff_result()], (r, f) => {
                    compare(f.panel.diff_views.length, 1)
                    f.tab = f.panel.diff_views[0]
                    compare(f.stack.children_items, [f.panel, f.tab])
                }],
                ["same_diff_panel", f => [f.tab, diff_result()], (r, f) => compare(r, true)],
                ["same_diff_panel", f => [f.tab, diff_result({ mode: "working_tree" })], (r, f) => compare(r, false)],
                ["existing_diff_panel", f => [diff_result()], (r, f) => compare(r, f.tab)],
                ["existing_diff_panel", f => [diff_result({ relpath: "a.txt" })], (r, f) => compare(r, null)],
                ["sync_diff_panel_availability", f => [], (r, f) => verify(f.tab.layout_available)],
                ["comparison_context_actions", f => [diff_result({ is_working_tree: true })], (r, f) => {
                    compare(r.map(action => [action.text, action.enabled, action.visible]),
                            [["Show File", false, true], ["Copy Full Path", true, true], ["Copy SHA", true, false]])
                }],
                ["forget_diff_panel", f => [f.tab], (r, f) => compare(f.panel.diff_views, [])],
                ["close_diff_panel", f => [f.tab], (r, f) => compare(f.stack.children_items, [f.panel])],
                ["close_all_diff_panels", null, (r, f) => {
                    compare(f.panel.diff_views, [])
                    compare(f.stack.children_items, [f.panel])
                }, f => {
                    f.panel.open_diff_result(diff_result({ relpath: "a.txt" }))
                    compare(f.panel.diff_views.length, 1)
                    return f.panel.close_all_diff_panels()
                }],
                // Session-resume offers
                ["session_resume_offer", f => ["c1"], (r, f) => {
                    compare([r.has_trailer, r.available, r.detail], [false, false, "Checking session availability..."])
                }],
                ["request_session_resume_offer", f => [working_tree_oid],
                 (r, f) => verify(f.session_manager.offer_requests.every(request => request[1] !== working_tree_oid))],
                ["request_session_resume_offer", f => ["c2"], (r, f) => {
                    compare(f.session_manager.offer_requests[f.session_manager.offer_requests.length - 1],
                            ["/work/repo", "c2"])
                    f.requests = f.session_manager.offer_requests.length
                }],
                ["refresh_session_resume_offers", f => [], (r, f) => {
                    compare(f.session_manager.offer_requests.length, f.requests)
                    const queried = Object.keys(f.panel.session_resume_queries)
                        .map(id => f.panel.session_resume_queries[id]).find(query => query.oid === "c1")
                    compare(queried.refresh_requested, true)
                }],
                ["resume_commit_session", null, (r, f) => {
                    compare(f.session_manager.resumes, [["/work/repo", "c2"]])
                    compare(f.panel.session_resume_offer("c2").detail, "Resume is already in progress.")
                }, f => {
                    const id = Object.keys(f.panel.session_resume_queries)
                        .find(key => f.panel.session_resume_queries[key].oid === "c2")
                    f.session_manager.commit_session_resume_offer_ready(id, { available: true, detail: "Ready" })
                    compare(f.panel.session_resume_offer("c2").available, true)
                    return f.panel.resume_commit_session("c2")
                }]
            ]
        }

        function app_fixture() {
            const manager = createTemporaryObject(manager_component, stage, { repo_path: "/work/repo" })
            QVX_Globals.manager = manager
            const app = createTemporaryObject(app_component, stage, { side_column_layout_policy: side_policy })
            return { app: app, tree: findChild(app.contentItem, "sorvane_layout_tree"),
                     viewer: findChild(app.contentItem, "sorvane_git_log_viewer") }
        }

        function app_rows() {
            return [
                ["build_default_layout", f => [], (r, f) => {
                    compare(r, true)
                    compare(f.tree.root_node.children_items.length, 1)
                    const stack = f.tree.root_node.children_items[0]
                    compare([stack.stack_id, f.tree.sid_for_stack(stack)],
                            ["sorvane_git_viewer_stack", "sorvane_git_viewer"])
                    compare(stack.children_items, [f.viewer])
                }]
            ]
        }

        function diff_panel_fixture() {
            return { panel: createTemporaryObject(diff_panel_component, stage) }
        }

        function diff_panel_rows() {
            return [
                ["load_unified_diff", f => [diff_result().unified_diff], (r, f) => {
                    compare(r, true)
                    compare(f.panel.load_error, "")
                }],
                ["load_unified_diff", f => ["not a diff"], (r, f) => {
                    compare(r, false)
                    verify(f.panel.load_error !== "")
                }]
            ]
        }

        function token_usage_fixture() {
            Internal.TokenUsageSettings.set_automatic_updates(true)
            Internal.TokenUsageSettings.update_interval_minutes = 30
            return { settings: Internal.TokenUsageSettings,
                     service: createTemporaryObject(token_service_component, stage) }
        }

        function token_usage_rows() {
            return [
                ["effective_update_interval_minutes", f => [], (r, f) => compare(r, 30)],
                ["set_automatic_updates", f => [false], (r, f) => compare(f.settings.automatic_updates, false)],
                ["set_automatic_updates", f => [true], (r, f) => compare(f.settings.automatic_updates, true)],
                ["stop_reconciliation", f => [f.service, 3], (r, f) => {
                    compare(r, "stop-1")
                    f.service.token_usage_admission_finished("stop-1", "stop_token_usage_reconciliation", { ok: true })
                    compare(f.settings.automatic_updates, false)
                    f.settings.set_automatic_updates(true)
                }]
            ]
        }

        function layout_panels_fixture() {
            const tree = createTemporaryObject(tree_component, stage)
            const panels = ["a", "b"].map(name => createTemporaryObject(bare_panel_component, stage,
                                                                         { objectName: name }))
            tree.restore_initial_layout(function() {
                return tree.with_layout_mutation(function() {
                    tree.clear_tree_to_empty_root()
                    const stack = tree.add_stack(tree.root_node, "main", 1)
                    tree.add_panel_to_stack(panels[0], stack)
                    tree.add_panel_to_stack(panels[1], stack)
                    return true
                })
            })
            return { tree: tree, a: panels[0], b: panels[1], stack: tree.stack_by_id("main") }
        }

        function layout_panels_rows() {
            const envelope = { root: { kind: "split", children: [{ node: { kind: "stack", items: ["a", "", "b", "a"] } }] } }
            return [
                ["reveal", f => [f.tree, f.a], (r, f) => {
                    compare(r, true)
                    compare(f.stack.selected_panel, f.a)
                }],
                ["remove", f => [f.tree, f.b], (r, f) => compare(f.tree.stack_for_panel(f.b), null)],
                ["reveal", f => [f.tree, f.b], (r, f) => compare(r, false)],
                ["accepted_persisted_envelope", f => [f.tree], (r, f) => compare(r, null)],
                ["stack_panel_names", f => [envelope], (r, f) => compare(r, ["a", "b"])],
                ["collect_stack_panel_names", null, (r, f) => compare(r, ["a", "b"]), f => {
                    const names = []
                    LayoutPanels.collect_stack_panel_names(envelope.root, names, Object.create(null))
                    return names
                }],
                ["is_state_array", f => [[]], (r, f) => compare(r, true)],
                ["is_state_array", f => [{ length: 0 }], (r, f) => compare(r, false)]
            ]
        }

        function selection_rows() {
            const order = ["a", "b", "c", "d"]
            const group_of = key => key === "d" ? 2 : 1
            return [
                ["empty_state", f => [], (r, f) => {
                    compare(r, { keys: {}, anchor_key: "", endpoint_key: "" })
                    f.state = r
                }],
                ["select", f => [f.state, order, "b", false, false], (r, f) => {
                    compare(r, { keys: { b: true }, anchor_key: "b", endpoint_key: "b" })
                    f.state = r
                }],
                ["select", f => [f.state, order, "d", false, true, group_of], (r, f) => {
                    compare(r, { keys: { d: true }, anchor_key: "d", endpoint_key: "d" })
                }],
                ["move_endpoint", f => [f.state, order, 1, false, true], (r, f) => {
                    compare(r, { keys: { b: true, c: true }, anchor_key: "b", endpoint_key: "c" })
                    f.state = r
                }],
                ["clear_checkmarks", f => [f.state], (r, f) => compare(r, { keys: {}, anchor_key: "b", endpoint_key: "c" })],
                ["select_all", f => [order], (r, f) => {
                    compare(r, { keys: { a: true, b: true, c: true, d: true }, anchor_key: "a", endpoint_key: "d" })
                }],
                ["reconcile", f => [f.state, ["c", "d"]],
                 (r, f) => compare(r, { keys: { c: true }, anchor_key: "c", endpoint_key: "c" })],
                ["scope_of", f => [order, "d", group_of], (r, f) => compare(r, ["d"])],
                ["retained_keys", f => [{ keys: { a: true, d: true } }, "a", group_of], (r, f) => compare(r, { a: true })]
            ]
        }

        function test_named_functions_data() {
            return [
                { tag: "GitLogViewerPanel", make: viewer_fixture, target: f => f.panel, rows: viewer_rows },
                { tag: "GitLogViewerApp", make: app_fixture, target: f => f.app, rows: app_rows },
                { tag: "GitLogDiffPanel", make: diff_panel_fixture, target: f => f.panel, rows: diff_panel_rows },
                { tag: "TokenUsageSettings", make: token_usage_fixture, target: f => f.settings, rows: token_usage_rows },
                { tag: "LayoutPanels", make: layout_panels_fixture, target: f => LayoutPanels, rows: layout_panels_rows },
                { tag: "qvx_session_selection", make: () => ({}), target: f => Selection, rows: selection_rows }
            ]
        }

        // A row: [function name, its arguments, a check of its result], or [function name, null, the check, a call
        // of its own] where the function needs a prepared state around it.
        function test_named_functions(data) {
            failOnWarning(/TypeError|ReferenceError/)
            const f = data.make()
            const target = data.target(f)
            const rows = data.rows()
            const missing = [...new Set(rows.map(row => row[0]))].filter(name => typeof target[name] !== "function")
            compare(missing, [], "functions the component lacks")
            for (const [name, args, check, own_call] of rows) {
                const result = own_call ? own_call(f) : target[name](...args(f))
                if (check)
                    check(result, f)
            }
        }
    }
}
