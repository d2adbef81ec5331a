import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qml"

Item {
    id: root
    width: 1200
    height: 700

    Component { id: manager_component; Fake_git_log_manager {} }
    Component {
        id: panel_component
        GitLogViewerPanel {
            width: root.width
            height: root.height
        }
    }
    // A session manager that answers offer requests with running ids and records every call.
    Component {
        id: session_manager_component
        QtObject {
            property var offer_requests: []
            property var resumes: []
            property var resume_answer: ({ submission_id: "sub-1" })
            signal commit_session_resume_offer_ready(string request_id, var result)
            signal session_creation_finished(string request_id, var result)
            signal remembered_sessions_changed()
            function request_commit_session_resume_offer(repository_path, oid) {
                offer_requests = offer_requests.concat([[repository_path, oid]])
                return { request_id: "offer-" + offer_requests.length }
            }
            function resume_commit_session(repository_path, oid) {
                resumes = resumes.concat([[repository_path, oid]])
                return resume_answer
            }
        }
    }

    TestCase {
        id: factory
        name: "ViewerCommitsFactory"
    }

    function branch(name, extra) {
        return Object.assign({ name: name, label: name, revision: name, logical_name: name, current: false,
                               snapshot_id: "snap-1", can_prune_local: false, can_prune_remote: false,
                               local_exists: true, remote_name: "", remote_scopes: [] }, extra || {})
    }

    function commit(oid, extra) {
        return Object.assign({ oid: oid, short_oid: oid.slice(0, 8), parents: "p", author: "Ann", email: "a@x",
                               date_display: "16-Dec-26 10:00:00", subject: "subject " + oid, refs: "", body: "" },
                             extra || {})
    }

    function make_manager(properties) {
        return factory.createTemporaryObject(manager_component, root,
                                             Object.assign({ repo_path: "/work/repo",
                                                             branches: [branch("topic"), branch("main", { current: true })] },
                                                           properties || {}))
    }

    function make_panel(manager, properties) {
        const panel = factory.createTemporaryObject(panel_component, root,
                                                    Object.assign({ git_log_manager: manager }, properties || {}))
        factory.tryCompare(panel, "synchronized_git_log_manager", manager)
        return panel
    }

    // The manager delivers a commit list the way the real one does: loading ends, then the list changes.
    function deliver_commits(manager, rows) {
        manager.commits_requested = true
        manager.commits_loading = false
        manager.commits_loading_changed()
        manager.commits = rows
        manager.commits_changed()
    }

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

    TestCase {
        name: "ViewerCommitList"
        when: windowShown

        function test_a_click_on_the_expanded_row_collapses_it() {
            const manager = make_manager()
            const panel = make_panel(manager)
            const row = commit("c1")
            panel.select_commit(row)
            compare(panel.selected_commit_oid, "c1")
            panel.select_commit(row)
            compare(panel.selected_commit_oid, "")
            compare(manager.call_count("request_commit_details"), 1)
            compare(manager.call_count("clear_commit_details"), 1)
        }

        function test_a_new_list_clears_the_selection() {
            const manager = make_manager()
            const panel = make_panel(manager)
            panel.select_commit(commit("c1"))
            manager.commits_changed()
            compare(panel.selected_commit_oid, "")
        }

        function test_merge_colours_data() {
            return [
                { tag: "two parents with stray blanks", parents: " a  b ", merge: true },
                { tag: "one parent", parents: "a", merge: false },
                { tag: "none", parents: "", merge: false }
            ]
        }

        function test_merge_colours(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1", { parents: data.parents })])
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(0) !== null)
            compare(list.itemAtIndex(0).merge_commit, data.merge)
        }

        function texts_below(item, found) {
            if (item.text !== undefined && item.textFormat !== undefined)
                found.push(item)
            for (let index = 0; index < item.children.length; ++index)
                texts_below(item.children[index], found)
            return found
        }

        function test_repository_text_reads_literally() {
            const manager = make_manager({ branches: [branch("<i>b</i>", { current: true })] })
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1", { subject: "<b>x</b>", author: "<img src=\"http://127.0.0.1:9/x\">" })])
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(0) !== null)
            panel.select_commit(manager.commits[0])
            const shown = texts_below(list.itemAtIndex(0), []).concat(texts_below(findChild(panel, "git_log_branch_combo"), []))
            const literal = ["<b>x</b>", "<img src=\"http://127.0.0.1:9/x\">", "* <b>x</b>", "<i>b</i>"]
            for (const text of literal) {
                const item = shown.find(candidate => candidate.text === text)
                verify(item, text)
                compare(item.textFormat, Text.PlainText, text)
            }
        }

        function test_typing_during_a_load_goes_into_the_next_request_data() {
            return [
                { tag: "From", field: "git_log_from_field", argument: 1 },
                { tag: "To", field: "git_log_to_field", argument: 2 },
                { tag: "filter", field: "git_log_filter_field", argument: 3 }
            ]
        }

        function test_typing_during_a_load_goes_into_the_next_request(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            const field = findChild(panel, data.field)
            field.text = "x"
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            manager.commits_loading = true
            manager.commits_loading_changed()
            keyClick(Qt.Key_End)
            for (const key of [Qt.Key_Space, Qt.Key_1, Qt.Key_2, Qt.Key_3])
                keyClick(key)
            compare(field.text, "x 123")
            deliver_commits(manager, [])
            findChild(panel, "git_log_refresh_button").released()
            const requests = manager.calls.filter(call => call.name === "request_commits")
            compare(requests[requests.length - 2].args[data.argument], "x")
            compare(requests[requests.length - 1].args[data.argument], "x 123")
        }

        function test_a_search_submitted_during_a_load_runs_when_it_ends_data() {
            return [
                { tag: "filter", field: "git_log_filter_field", argument: 3, typed: "fix", more: " bug" },
                { tag: "From", field: "git_log_from_field", argument: 1, typed: "2024-01", more: "-02" }
            ]
        }

        // The manager refuses a second request while one runs; the panel keeps the newest and sends the
        // fields as they read once the running load has ended.
        function test_a_search_submitted_during_a_load_runs_when_it_ends(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            const before = manager.call_count("request_commits")
            manager.commits_requested = true
            manager.commits_loading = true
            manager.commits_loading_changed()
            const field = findChild(panel, data.field)
            field.text = ""
            field.forceActiveFocus()
            for (const typed of [data.typed, data.more]) {
                field.insert(field.text.length, typed)
                keyClick(Qt.Key_Return)
            }
            compare(manager.call_count("request_commits"), before, "nothing is sent while the list loads")
            compare(panel.last_error, "", "a waiting search is no error")
            deliver_commits(manager, [commit("old")])
            tryVerify(() => manager.call_count("request_commits") > before, 5000, "the search runs after the load")
            wait(50)
            compare(manager.call_count("request_commits"), before + 1, "one request, for the newest search")
            const requests = manager.calls.filter(call => call.name === "request_commits")
            compare(requests[requests.length - 1].args[data.argument], data.typed + data.more)
            deliver_commits(manager, [commit("new")])
            wait(50)
            compare(manager.call_count("request_commits"), before + 1, "nothing waits any more")
        }

        function test_column_widths() {
            const panel = make_panel(make_manager())
            compare(panel.commit_message_width(600), 348)
            compare(panel.commit_author_width(600), 120)
            compare(panel.commit_message_width(300), 160)
            compare(panel.commit_author_width(300), 90)
            panel.commit_message_column_width = 1000
            compare(panel.commit_message_width(600), 380)
        }

        function test_message_grip_stops_at_both_bounds() {
            const panel = make_panel(make_manager())
            const list = findChild(panel, "git_log_commit_list")
            const grip = findChild(panel, "git_log_commit_message_grip")
            const upper = panel.table_content_width(list.width, 3) - 180
            verify(upper > 160)
            mousePress(grip, grip.width / 2, grip.height / 2)
            mouseMove(grip, grip.width / 2 + 5000, grip.height / 2)
            compare(panel.commit_message_column_width, upper)
            mouseRelease(grip, grip.width / 2 + 5000, grip.height / 2)
            mousePress(grip, grip.width / 2, grip.height / 2)
            mouseMove(grip, grip.width / 2 - 5000, grip.height / 2)
            compare(panel.commit_message_column_width, 160)
            mouseRelease(grip, grip.width / 2 - 5000, grip.height / 2)
        }

        function test_navigation_selects_the_delivered_commit() {
            const manager = make_manager({ commits_requested: true })
            const panel = make_panel(manager)
            manager.clear_calls()
            panel.commit_navigation_request = { oid: "c2", branch: "", include_history: false }
            tryCompare(panel, "loading_commit_oid", "c2")
            compare(manager.calls[0].args, ["main", "", "", "c2", "c2", false])
            manager.commits_loading = true
            manager.commits_loading_changed()
            deliver_commits(manager, [commit("c1"), commit("c2")])
            tryCompare(panel, "selected_commit_oid", "c2")
            verify(panel.commit_focus_active)
        }

        function test_a_withdrawn_navigation_selects_nothing() {
            const manager = make_manager({ commits_requested: true })
            const panel = make_panel(manager)
            let current = true
            panel.commit_navigation_request = { oid: "c2", branch: "", is_current: () => current }
            tryCompare(panel, "loading_commit_oid", "c2")
            current = false
            deliver_commits(manager, [commit("c2")])
            tryCompare(panel, "commit_navigation_request", null)
            compare(panel.selected_commit_oid, "")
            compare(panel.pending_commit_oid, "")
        }
    }

    TestCase {
        name: "ViewerCommitDetails"
        when: windowShown

        function details_of(panel, index) {
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(index) !== null)
            return findChild(list.itemAtIndex(index), "git_log_commit_details")
        }

        function test_header_follows_the_details_request() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1"), commit("c2")])
            panel.select_commit(manager.commits[0])
            manager.details_loading = true
            manager.details_loading_changed()
            const details = details_of(panel, 0)
            compare(details.commit_header, "Loading commit details...")
            compare(details.details_text, "")
            manager.commit_details = { ok: true, oid: "c2", full_message: "late", branch_revno: "9" }
            manager.commit_details_changed()
            compare(details.commit_header, "Loading commit details...")
            manager.details_loading = false
            manager.details_loading_changed()
            manager.commit_details = { ok: true, oid: "c1", full_message: "  Fix it\n\nBody  ", branch_revno: "42" }
            manager.commit_details_changed()
            compare(details.commit_header, "Commit: c1, Branch RevNo: 42")
            compare(details.details_text, "* Fix it\n\nBody")
            verify(details.height > 0)
        }

        // A row's details are made when it expands and dropped when it collapses; the rows around it never
        // make theirs.
        function test_only_the_expanded_row_makes_its_details() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1"), commit("c2")])
            const message_of = index => findChild(details_of(panel, index), "git_log_commit_message_text_edit")
            compare(message_of(0), null)
            compare(message_of(1), null)
            panel.select_commit(manager.commits[0])
            verify(message_of(0) !== null)
            compare(message_of(0).text, "* subject c1")
            compare(message_of(1), null)
            compare(details_of(panel, 1).height, 0)
            panel.select_commit(manager.commits[0])
            compare(panel.selected_commit_oid, "")
            compare(details_of(panel, 0).height, 0)
            tryVerify(() => message_of(0) === null)
        }

        // The expanded row, details included, is framed by a line in the separator colour on all four sides;
        // a collapsed row is not.
        function test_the_expanded_row_is_framed() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1"), commit("c2")])
            panel.select_commit(manager.commits[0])
            manager.commit_details = { ok: true, oid: "c1", full_message: "Fix it\n\nBody", branch_revno: "4" }
            manager.commit_details_changed()
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(1) !== null && details_of(panel, 0).height > 0)
            const expanded = list.itemAtIndex(0)
            const frame = findChild(expanded, "git_log_commit_frame")
            verify(frame.visible)
            tryVerify(() => expanded.height > panel.row_height)
            compare([frame.x, frame.y, frame.width, frame.height], [0, 0, expanded.width, expanded.height])
            compare(frame.border.width, panel.physical_pixel)
            verify(Qt.colorEqual(frame.border.color, QVX_Globals.separator_line))
            verify(Qt.colorEqual(frame.color, "transparent"))
            verify(frame.z > 0)
            verify(!findChild(list.itemAtIndex(1), "git_log_commit_frame").visible)
        }

        function test_failed_details_show_the_subject() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1")])
            panel.select_commit(manager.commits[0])
            const details = details_of(panel, 0)
            compare(details.commit_header, "Commit: c1")
            compare(details.details_text, "* subject c1")
        }

        function test_the_working_tree_row_has_no_details_and_no_sha_to_copy() {
            const manager = make_manager()
            const panel = make_panel(manager)
            const working_tree = commit("__sorvane_working_tree__", { is_working_tree: true, subject: "Working tree changes" })
            deliver_commits(manager, [working_tree])
            panel.select_commit(manager.commits[0])
            compare(details_of(panel, 0).height, 0)
            const list = findChild(panel, "git_log_commit_list")
            panel.open_commit_context_menu(manager.commits[0], list.itemAtIndex(0), 10, 10)
            const menu = findChild(panel, "git_log_commit_context_menu")
            tryCompare(menu, "opened", true)
            compare(menu.actionAt(0).text, "Copy SHA")
            verify(!menu.actionAt(0).enabled)
            compare(menu.count, 1)
            compare(manager.call_count("request_commit_remote_containment"), 0)
            menu.close()
        }
    }

    TestCase {
        name: "ViewerResumeOffers"
        when: windowShown

        function test_trailer_data() {
            return [
                { tag: "on the third line", message: "Subject\n\nSorvane-Session: 42", found: true },
                { tag: "lower case with a space before the colon", message: "Subject\nsorvane-session : 1", found: true },
                { tag: "not at a line start", message: "Subject\nsee Sorvane-Session: 1", found: false },
                { tag: "no colon", message: "Subject\nSorvane-Session 1", found: false }
            ]
        }

        function test_trailer(data) {
            const manager = make_manager({ commit_details: { ok: true, oid: "c1", full_message: data.message } })
            const panel = make_panel(manager)
            compare(panel.session_resume_offer("c1").has_trailer, data.found)
            compare(panel.session_resume_offer("c9").has_trailer, false)
        }

        function test_without_a_session_manager_nothing_is_asked() {
            const manager = make_manager({ commit_details: { ok: true, oid: "c1", full_message: "S\nSorvane-Session: 1" } })
            const panel = make_panel(manager)
            panel.request_session_resume_offer("c1")
            compare(Object.keys(panel.session_resume_offers).length, 0)
            const offer = panel.session_resume_offer("c1")
            compare(offer.available, false)
            compare(offer.detail, "Open this commit in Sorvane to resume its session.")
        }

        function test_two_asks_make_one_request_and_one_follow_up() {
            const manager = make_manager()
            const sessions = factory.createTemporaryObject(session_manager_component, root)
            const panel = make_panel(manager, { session_manager: sessions })
            panel.request_session_resume_offer("c1")
            panel.request_session_resume_offer("c1")
            compare(sessions.offer_requests, [["/work/repo", "c1"]])
            sessions.commit_session_resume_offer_ready("offer-1", { available: true, detail: "Ready." })
            compare(panel.session_resume_offer("c1").available, true)
            compare(sessions.offer_requests.length, 2)
            panel.request_session_resume_offer("__sorvane_working_tree__")
            compare(sessions.offer_requests.length, 2)
        }

        function test_an_answer_for_another_repository_is_dropped() {
            const manager = make_manager()
            const sessions = factory.createTemporaryObject(session_manager_component, root)
            const panel = make_panel(manager, { session_manager: sessions })
            panel.request_session_resume_offer("c1")
            manager.repo_path = "/work/other"
            manager.scope_changed()
            sessions.commit_session_resume_offer_ready("offer-1", { available: true })
            compare(panel.session_resume_offers["c1"], undefined)
            compare(Object.keys(panel.session_resume_queries).length, 0)
        }

        function test_a_submitted_resume_disables_the_offer_until_it_finishes() {
            const manager = make_manager()
            const sessions = factory.createTemporaryObject(session_manager_component, root)
            const panel = make_panel(manager, { session_manager: sessions })
            panel.request_session_resume_offer("c1")
            sessions.commit_session_resume_offer_ready("offer-1", { available: true })
            panel.resume_commit_session("c1")
            compare(sessions.resumes, [["/work/repo", "c1"]])
            compare(panel.session_resume_offer("c1").available, false)
            compare(panel.session_resume_offer("c1").detail, "Resume is already in progress.")
            sessions.session_creation_finished("sub-1", { ok: false, status: "already_open" })
            compare(panel.last_error, "")
            compare(sessions.offer_requests.length, 2)
        }
    }
}
