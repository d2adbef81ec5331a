import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0

Viewer_commits_fixture {
    id: root

    TestCase {
        name: "ViewerBranchSync"
        when: windowShown

        function test_sync_branches_data() {
            return [
                { tag: "no current row selects the first and requests it", first: [branch("a"), branch("b")],
                  pick: "", second: null, index: 0, selected: "a", requests: ["a"] },
                { tag: "an empty table selects nothing and requests nothing", first: [], pick: "", second: null,
                  index: -1, selected: "", requests: [] },
                { tag: "the same branch is kept without a request",
                  first: [branch("a"), branch("b", { current: true })], pick: "a",
                  second: [branch("b", { current: true }), branch("a")], index: 1, selected: "a", requests: ["b", "a"] },
                { tag: "a vanished branch gives way to the current one",
                  first: [branch("a"), branch("b", { current: true })], pick: "a",
                  second: [branch("b", { current: true })], index: 0, selected: "b", requests: ["b", "a", "b"] }
            ]
        }

        function test_sync_branches(data) {
            const manager = make_manager({ branches: data.first })
            const panel = make_panel(manager)
            if (data.pick !== "") {
                manager.commits_requested = true
                const combo = findChild(panel, "git_log_branch_combo")
                combo.currentIndex = panel.branch_index(data.pick)
                combo.activated(combo.currentIndex)
            }
            if (data.second !== null) {
                manager.branches = data.second
                manager.branches_changed()
            }
            compare(findChild(panel, "git_log_branch_combo").currentIndex, data.index)
            compare(panel.selected_branch, data.selected)
            compare(manager.calls.filter(c => c.name === "request_commits").map(c => c.args[0]), data.requests)
        }

        // Starts a scope whose branch table is still loading, names the checked-out branch when `early` is set,
        // then delivers the table (during the list's load or after it) and every list asked for.
        function start_scope(data, early) {
            const manager = make_manager({ branches: [], branches_loading: true })
            const panel = make_panel(manager)
            if (early)
                manager.head_branch = data.head
            const started = manager.call_count("request_commits")
            if (started > 0) {
                manager.commits_requested = true
                manager.commits_loading = true
                manager.commits_loading_changed()
                if (!data.during_load)
                    deliver_commits(manager, [commit("c1")])
            }
            manager.branches = data.table
            manager.branches_loading = false
            if (manager.commits_loading)
                deliver_commits(manager, [commit("c1")])
            tryCompare(panel, "branch_sync_pending", false)
            return { started: started, index: findChild(panel, "git_log_branch_combo").currentIndex,
                     selected: panel.selected_branch,
                     requests: manager.calls.filter(c => c.name === "request_commits").map(c => c.args[0]) }
        }

        // The list of the checked-out branch is asked for before the table comes; the table then ends as
        // it ends without that early list, asking again only for another branch.
        function test_early_list_data() {
            const current_main = [branch("topic"), branch("main", { current: true })]
            const detached = [branch("HEAD", { current: true }), branch("main")]
            return [
                { tag: "the table selects the early branch", head: "main", table: current_main,
                  during_load: false, requests: ["main"] },
                { tag: "the table selects it while its list loads", head: "main", table: current_main,
                  during_load: true, requests: ["main"] },
                { tag: "a row carrying the name as revision does not take the selection", head: "main",
                  table: [branch("x", { revision: "main" }), branch("main", { current: true })], during_load: false,
                  requests: ["main"] },
                { tag: "the table selects another branch", head: "main", table: detached, during_load: false,
                  requests: ["main", "HEAD"] },
                { tag: "the table selects another branch while the list loads", head: "main", table: detached,
                  during_load: true, requests: ["main", "HEAD"] }
            ]
        }

        function test_early_list(data) {
            const plain = start_scope(data, false)
            const early = start_scope(data, true)
            compare(early.started, 1)
            compare(early.requests, data.requests)
            compare(early.index, plain.index)
            compare(early.selected, plain.selected)
            compare(early.requests[early.requests.length - 1], plain.requests[plain.requests.length - 1])
        }

        function test_no_early_list_data() {
            return [
                { tag: "no name", head: "", properties: {}, navigation: null },
                { tag: "a list was asked for already", head: "main", properties: { commits_requested: true },
                  navigation: null },
                { tag: "a list is loading", head: "main", properties: { commits_loading: true }, navigation: null },
                { tag: "the table is there", head: "main",
                  properties: { branches: [branch("main", { current: true })], commits_requested: true },
                  navigation: null },
                { tag: "a commit is being navigated to", head: "main", properties: {},
                  navigation: { oid: "0123456789abcdef0123456789abcdef01234567" } },
                { tag: "a branch is being navigated to", head: "main", properties: {}, navigation: { branch: "topic" } }
            ]
        }

        function test_no_early_list(data) {
            const manager = make_manager(Object.assign({ branches: [], branches_loading: true }, data.properties))
            const panel = make_panel(manager, { commit_navigation_request: data.navigation })
            manager.clear_calls()
            manager.head_branch = data.head
            compare(manager.call_count("request_commits"), 0)
        }

        // A refused early request leaves no error and no trace: the table asks as it would have.
        function test_a_refused_early_list_is_left_to_the_table() {
            const manager = make_manager({ branches: [], branches_loading: true,
                                           answers: { request_commits: { ok: false, error: "busy" } } })
            const panel = make_panel(manager)
            manager.head_branch = "main"
            compare(manager.call_count("request_commits"), 1)
            compare(panel.last_error, "")
            verify(!panel.early_list_pending)
            manager.answers = ({})
            manager.branches = [branch("topic"), branch("main", { current: true })]
            compare(manager.calls.filter(c => c.name === "request_commits").map(c => c.args[0]), ["main", "main"])
        }

        // Positions are read once per table; each lookup answers as a walk of the rows in order would.
        function test_branch_positions_data() {
            return [
                { tag: "a revision or a name finds its row", rows: [branch("a"), branch("b", { revision: "refs/heads/b" })],
                  wanted: ["a", "refs/heads/b", "b", "c"], indices: [0, 1, 1, -1], current: 0 },
                { tag: "the first row that carries the text wins, as revision or as name",
                  rows: [branch("x", { revision: "y" }), branch("y"), branch("x")], wanted: ["y", "x"], indices: [0, 0],
                  current: 0 },
                { tag: "a missing revision reads as the empty text",
                  rows: [branch("a", { revision: undefined }), branch("b", { current: true })], wanted: ["", "b"],
                  indices: [0, 1], current: 1 },
                { tag: "the first of two current rows", rows: [branch("a"), branch("b", { current: true }),
                  branch("c", { current: true })], wanted: ["c"], indices: [2], current: 1 },
                { tag: "no rows", rows: [], wanted: ["", "a"], indices: [-1, -1], current: -1 }
            ]
        }

        function test_branch_positions(data) {
            const manager = make_manager({ branches: data.rows })
            const panel = make_panel(manager)
            compare(data.wanted.map(text => panel.branch_index(text)), data.indices)
            compare(panel.current_branch_index(), data.current)
        }

        function test_positions_follow_a_new_table_and_a_new_manager() {
            const manager = make_manager({ branches: [branch("a"), branch("b", { current: true })] })
            const panel = make_panel(manager)
            compare(panel.branch_index("b"), 1)
            manager.branches = [branch("b", { current: true }), branch("c")]
            compare(panel.branch_index("b"), 0)
            compare(panel.branch_index("a"), -1)
            const other = make_manager({ branches: [branch("d"), branch("e"), branch("a", { current: true })] })
            panel.git_log_manager = other
            compare(panel.branch_index("a"), 2)
            compare(panel.current_branch_index(), 2)
            tryCompare(panel, "synchronized_git_log_manager", other)
            compare(panel.selected_branch, "a")
        }

        function test_a_table_during_a_commit_load_is_applied_after_it() {
            const manager = make_manager({ branches: [branch("a"), branch("b", { current: true })] })
            const panel = make_panel(manager)
            compare(panel.selected_branch, "b")
            manager.commits_loading = true
            manager.commits_loading_changed()
            manager.branches = [branch("c", { current: true }), branch("a")]
            manager.branches_changed()
            compare(findChild(panel, "git_log_branch_combo").currentIndex, -1)
            verify(panel.branch_sync_pending)
            compare(panel.selected_branch, "b")
            compare(manager.call_count("request_commits"), 1)
            deliver_commits(manager, [])
            tryCompare(panel, "branch_sync_pending", false)
            compare(panel.selected_branch, "c")
            compare(manager.call_count("request_commits"), 2)
        }
    }

    TestCase {
        name: "ViewerPruneStrip"
        when: windowShown

        function test_strip_choices_data() {
            return [
                { tag: "only the second remote prunable",
                  entry: branch("topic", { remote_name: "origin", can_prune_remote: true, local_exists: false,
                                           remote_scopes: [{ remote_name: "origin", remote_state: "present", can_prune: false },
                                                           { remote_name: "backup", remote_state: "present", can_prune: true }] }),
                  remote_index: 1, remote_row: true, options: ["backup remote branch"], scope_index: 0 },
                { tag: "present on both sides needs an explicit choice",
                  entry: branch("topic", { remote_name: "origin", can_prune_local: true,
                                           remote_scopes: [{ remote_name: "origin", remote_state: "present", can_prune: false }] }),
                  remote_index: 0, remote_row: false, options: ["Local branch"], scope_index: -1 },
                { tag: "local only",
                  entry: branch("topic", { can_prune_local: true }),
                  remote_index: -1, remote_row: false, options: ["Local branch"], scope_index: 0 },
                { tag: "both prunable on the own remote",
                  entry: branch("topic", { remote_name: "origin", can_prune_local: true, can_prune_remote: true,
                                           remote_scopes: [{ remote_name: "origin", remote_state: "present", can_prune: true }] }),
                  remote_index: 0, remote_row: false,
                  options: ["Local branch", "origin remote branch", "Local and origin remote"], scope_index: -1 }
            ]
        }

        function test_strip_choices(data) {
            const manager = make_manager({ branches: [data.entry, branch("main", { current: true })] })
            const panel = make_panel(manager)
            panel.open_branch_prune_strip(data.entry)
            const strip = findChild(panel, "git_log_branch_prune_strip")
            verify(strip.visible)
            const remote = findChild(panel, "git_log_branch_prune_remote_combo")
            compare(remote.currentIndex, data.remote_index)
            compare(remote.parent.visible, data.remote_row)
            const scope = findChild(panel, "git_log_branch_prune_scope_combo")
            compare(scope.model.map(option => option.label), data.options)
            compare(scope.currentIndex, data.scope_index)
            compare(findChild(panel, "git_log_branch_prune_confirm_button").enabled, data.scope_index >= 0)
        }

        // The strip's contents are made when it opens and dropped when it closes; each opening starts afresh.
        function test_the_strip_holds_its_controls_only_while_open() {
            const entry = branch("topic", { remote_name: "origin", can_prune_local: true, can_prune_remote: true,
                                            remote_scopes: [{ remote_name: "origin", remote_state: "present", can_prune: true }] })
            const manager = make_manager({ branches: [entry, branch("main", { current: true })] })
            const panel = make_panel(manager)
            compare(findChild(panel, "git_log_branch_prune_confirm_button"), null)
            compare(panel.selected_remote_scope(), null)
            panel.open_branch_prune_strip(entry)
            const scope = findChild(panel, "git_log_branch_prune_scope_combo")
            scope.currentIndex = 2
            verify(findChild(panel, "git_log_branch_prune_confirm_button").enabled)
            keyClick(Qt.Key_Escape)
            verify(!findChild(panel, "git_log_branch_prune_strip").visible)
            compare(findChild(panel, "git_log_branch_prune_confirm_button"), null)
            panel.confirm_branch_prune()
            compare(manager.call_count("prune_branch"), 0)
            panel.open_branch_prune_strip(entry)
            compare(findChild(panel, "git_log_branch_prune_scope_combo").currentIndex, -1)
            verify(!findChild(panel, "git_log_branch_prune_confirm_button").enabled)
        }

        function test_no_prune_button_on_the_current_branch() {
            const manager = make_manager({ branches: [branch("main", { current: true, can_prune_local: true,
                                                                        can_prune_remote: true })] })
            const panel = make_panel(manager)
            compare(panel.selected_branch, "main")
            verify(!findChild(panel, "git_log_branch_prune_button").visible)
            panel.open_branch_prune_strip(manager.branches[0])
            verify(!findChild(panel, "git_log_branch_prune_strip").visible)
        }

        function test_confirm_sends_the_choice_and_a_refusal_keeps_the_strip_open() {
            const entry = branch("topic", { logical_name: "topic", remote_name: "origin", can_prune_remote: true,
                                            local_exists: false, snapshot_id: "snap-7",
                                            remote_scopes: [{ remote_name: "origin", remote_state: "present", can_prune: true }] })
            const manager = make_manager({ branches: [entry, branch("main", { current: true })] })
            const panel = make_panel(manager)
            manager.answers = { prune_branch: { ok: false, error: "The branch list changed. Refresh before pruning.",
                                                error_code: "stale_branch_snapshot" } }
            panel.open_branch_prune_strip(entry)
            panel.confirm_branch_prune()
            compare(manager.calls[manager.calls.length - 1].args, ["topic", "origin", "remote", "snap-7"])
            verify(findChild(panel, "git_log_branch_prune_strip").visible)
            compare(panel.last_error, "The branch list changed. Refresh before pruning.")

            manager.answers = {}
            panel.confirm_branch_prune()
            verify(!findChild(panel, "git_log_branch_prune_strip").visible)
            compare(panel.branch_status, "Pruning branch\u2026")
            compare(panel.last_error, "")
        }

        function test_prune_results_data() {
            return [
                { tag: "success", result: { ok: true, message: "Deleted 1 branch scope for \"topic\"." },
                  status: "Deleted 1 branch scope for \"topic\".", error: "" },
                { tag: "success without a message", result: { ok: true }, status: "Branch pruning completed.", error: "" },
                { tag: "failure shows the message first",
                  result: { ok: false, message: "Deleted 1 branch scope for \"topic\". origin remains: refused",
                            error: "short", error_code: "partial_failure" },
                  status: "", error: "Deleted 1 branch scope for \"topic\". origin remains: refused" },
                { tag: "failure without a message", result: { ok: false, error: "Push refused." },
                  status: "", error: "Push refused." },
                { tag: "failure without text", result: { ok: false }, status: "", error: "Branch pruning failed." }
            ]
        }

        function test_prune_results(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            manager.branch_prune_finished(data.result)
            compare(panel.branch_status, data.status)
            compare(panel.last_error, data.error)
        }
    }
}
