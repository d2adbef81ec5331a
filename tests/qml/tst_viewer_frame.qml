import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qml"
import "qrc:/qml/LayoutPanels.js" as LayoutPanels

Item {
    id: root
    width: 1200
    height: 700

    Component { id: manager_component; Fake_git_log_manager {} }
    Component { id: capture_component; Log_capture {} }
    Component { id: app_component; GitLogViewerApp {} }
    QVX_DefaultSideColumnLayoutPolicy { id: side_policy }
    Component { id: bare_panel_component; QVX_Middle_Panel {} }
    Component {
        id: panel_component
        GitLogViewerPanel {
            width: root.width
            height: root.height
        }
    }

    function branch(name, current) {
        return { name: name, label: name, revision: name, logical_name: name, current: current, snapshot_id: "s1",
                 can_prune_local: false, can_prune_remote: false, can_prune: false, local_exists: true,
                 remote_name: "", remote_scopes: [] }
    }

    // Makes the objects of every case; they go when the running test function ends.
    TestCase {
        id: factory
        name: "ViewerFactory"
    }

    function make_manager(properties) {
        return factory.createTemporaryObject(manager_component, root,
                                     Object.assign({ repo_path: "/work/repo",
                                                     branches: [branch("topic", false), branch("main", true)] },
                                                   properties || {}))
    }

    // A panel already synchronised with its manager.
    function make_panel(manager) {
        const panel = factory.createTemporaryObject(panel_component, root, { git_log_manager: manager })
        factory.tryCompare(panel, "synchronized_git_log_manager", manager)
        return panel
    }

    TestCase {
        name: "ViewerErrorLine"
        when: windowShown

        // Each step: ["local", key, text], ["clear", key], ["manager", text] or ["scope", text].
        function test_error_line_data() {
            return [
                { tag: "the manager's error wins", steps: [["local", "commits", "C"], ["manager", "M"]],
                  expected: "M" },
                { tag: "the local error returns when the manager clears",
                  steps: [["local", "commits", "C"], ["manager", "M"], ["manager", ""]], expected: "C" },
                { tag: "the newest local error shows", steps: [["local", "commits", "C"], ["local", "details", "D"]],
                  expected: "D" },
                { tag: "clearing the newest brings the older back",
                  steps: [["local", "commits", "C"], ["local", "details", "D"], ["clear", "details"]],
                  expected: "C" },
                { tag: "recording a key again makes it the newest",
                  steps: [["local", "commits", "C"], ["local", "details", "D"], ["local", "commits", "C2"]],
                  expected: "C2" },
                { tag: "both cleared shows the scope error",
                  steps: [["scope", "S"], ["local", "commits", "C"], ["local", "details", "D"],
                          ["clear", "details"], ["clear", "commits"]], expected: "S" },
                { tag: "a local error without text does not count",
                  steps: [["scope", "S"], ["local", "commits", ""]], expected: "S" }
            ]
        }

        function test_error_line(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            for (const step of data.steps) {
                if (step[0] === "local") {
                    panel.set_local_operation_error(step[1], step[2])
                } else if (step[0] === "clear") {
                    panel.clear_local_operation_error(step[1])
                } else if (step[0] === "manager") {
                    manager.error_text = step[1]
                    manager.error_text_changed()
                } else {
                    panel.scope_error = step[1]
                }
            }
            compare(panel.last_error, data.expected)
            const line = findChild(panel, "git_log_error_text")
            compare(line.text, data.expected)
            compare(line.visible, data.expected !== "")
        }

        function test_each_new_error_text_is_logged_once() {
            const capture = createTemporaryObject(capture_component, root)
            const manager = make_manager()
            const panel = make_panel(manager)
            manager.error_text = "git failed"
            manager.error_text_changed()
            manager.error_text_changed()
            panel.set_local_operation_error("commits", "git failed")
            compare(capture.count_of("[qml_app] Git log viewer: git failed"), 1)
            manager.error_text = ""
            manager.error_text_changed()
            compare(panel.last_error, "git failed")
            compare(capture.count_of("[qml_app] Git log viewer: git failed"), 1)
            panel.clear_local_operation_error("commits")
            compare(panel.last_error, "")
            manager.error_text = "git failed"
            manager.error_text_changed()
            compare(capture.count_of("[qml_app] Git log viewer: git failed"), 2)
            const entry = capture.entries.find(function(e) { return e.message === "[qml_app] Git log viewer: git failed" })
            compare(entry.level, 2)
        }

        function test_refused_commit_request_shows_its_reason_or_the_fallback_data() {
            return [
                { tag: "with its sentence", answer: { ok: false, error: "A commit request is already running.",
                                                      error_code: "busy" },
                  expected: "A commit request is already running." },
                { tag: "without one", answer: { ok: false }, expected: "Could not load commits." }
            ]
        }

        function test_refused_commit_request_shows_its_reason_or_the_fallback(data) {
            const manager = make_manager({ commits_requested: true })
            const panel = make_panel(manager)
            manager.answers = { request_commits: data.answer }
            panel.refresh_commits()
            compare(panel.last_error, data.expected)
            manager.commits_changed()
            compare(panel.last_error, "")
        }
    }

    TestCase {
        name: "ViewerManagerAssignment"
        when: windowShown

        function test_a_new_manager_resets_at_once_and_synchronises_once_a_turn_later() {
            const first = make_manager()
            const panel = make_panel(first)
            compare(panel.selected_branch, "main")
            compare(first.call_count("request_commits"), 1)
            panel.set_local_operation_error("commits", "C")

            const second = make_manager({ branches: [branch("release", true)] })
            panel.git_log_manager = second
            compare(panel.selected_branch, "")
            compare(panel.synchronized_git_log_manager, null)
            compare(Object.keys(panel.local_operation_errors).length, 0)
            second.branches_changed()
            second.branches_changed()
            second.branches_changed()
            compare(panel.synchronized_git_log_manager, null)
            compare(second.call_count("request_commits"), 0)

            tryCompare(panel, "synchronized_git_log_manager", second)
            compare(panel.selected_branch, "release")
            compare(second.call_count("request_commits"), 1)
            compare(second.calls[0].args.slice(0, 4), ["release", "2026-11-16", "", ""])
            compare(panel.last_error, "")
            wait(0)
            compare(second.call_count("request_commits"), 1)
            compare(first.call_count("request_commits"), 1)
        }

        function test_synchronisation_shows_the_new_manager_error() {
            const panel = make_panel(make_manager())
            const failing = make_manager({ error_text: "Not a git repository." })
            panel.git_log_manager = failing
            tryCompare(panel, "last_error", "Not a git repository.")
        }

        function test_title_and_tab_tip_data() {
            return [
                { tag: "git at the root", jj: false, directory: "", title: "Git Log", tip: "/work/repo" },
                { tag: "git in a directory", jj: false, directory: "docs", title: "docs Git Log",
                  tip: "/work/repo/docs" },
                { tag: "jujutsu at the root", jj: true, directory: "", title: "History", tip: "/work/repo" }
            ]
        }

        function test_title_and_tab_tip(data) {
            const manager = make_manager({ jj_repository: data.jj, relative_directory: data.directory })
            const panel = make_panel(manager)
            compare(panel.title, data.title)
            compare(panel.tab_tip, data.tip)
            compare(panel.tab_tip_paths, [data.tip])
            compare(panel.tab_closeable, false)
            panel.git_log_manager = null
            compare(panel.tab_tip, "")
            compare(panel.title, "Git Log")
        }
    }
    TestCase {
        name: "ViewerRootWindow"
        when: windowShown

        property var saved_manager: null

        function init() {
            saved_manager = QVX_Globals.manager
        }

        function cleanup() {
            QVX_Globals.manager = saved_manager
        }

        function test_first_run_builds_and_saves_the_default_layout() {
            const manager = make_manager()
            QVX_Globals.manager = manager
            const app = createTemporaryObject(app_component, root, { side_column_layout_policy: side_policy })
            verify(app)
            const tree = findChild(app.contentItem, "sorvane_layout_tree")
            verify(tree.initial_restore_done)
            compare(tree.parent.objectName, "middle_layout_slot")
            verify(tree.root_node.horizontal)
            compare(tree.root_node.children_items.length, 1)
            const stack = tree.root_node.children_items[0]
            compare(stack.stack_id, "sorvane_git_viewer_stack")
            compare(tree.sid_for_stack(stack), "sorvane_git_viewer")
            compare(stack.children_items.map(panel => panel.objectName), ["sorvane_git_log_viewer"])
            const saves = manager.calls.filter(call => call.name === "conf_set" && call.args[0] === "layout_tree_state")
            compare(saves.length, 1)
            compare(saves[0].args[1].root.children[0].node.sid, "sorvane_git_viewer")
            const viewer = stack.children_items[0]
            compare(viewer.git_log_manager, manager)
            compare(viewer.middle_layout, tree)
            compare(viewer.diff_identity_prefix, "sorvane_git_diff|viewer|fake-run")
            compare(app.minimumWidth, 980)
            compare(app.minimumHeight, 640)
        }

        function test_without_a_manager_the_prefix_stands_alone() {
            QVX_Globals.manager = null
            const app = createTemporaryObject(app_component, root, { side_column_layout_policy: side_policy })
            const tree = findChild(app.contentItem, "sorvane_layout_tree")
            compare(tree.root_node.children_items[0].children_items[0].diff_identity_prefix, "sorvane_git_diff|viewer|")
        }
    }

    TestCase {
        name: "ViewerEscape"
        when: windowShown

        property var saved_manager: null

        function init() {
            saved_manager = QVX_Globals.manager
        }

        function cleanup() {
            QVX_Globals.manager = saved_manager
        }

        // A list the mouse opened in full screen over the open prune strip; `list` names its combo, empty for none.
        function test_escape_closes_a_list_then_the_strip_then_full_screen_data() {
            return [
                { tag: "the strip alone", list: "" },
                { tag: "the strip's scope list", list: "git_log_branch_prune_scope_combo" },
                { tag: "the branch list", list: "git_log_branch_combo" }
            ]
        }

        function test_escape_closes_a_list_then_the_strip_then_full_screen(data) {
            const topic = Object.assign(branch("topic", false), { can_prune_local: true })
            const manager = make_manager({ branches: [topic, branch("main", true)] })
            QVX_Globals.manager = manager
            const app = createTemporaryObject(app_component, root, { side_column_layout_policy: side_policy })
            const tree = findChild(app.contentItem, "sorvane_layout_tree")
            const viewer = tree.root_node.children_items[0].children_items[0]
            tryCompare(viewer, "synchronized_git_log_manager", manager)
            app.show()
            app.requestActivate()
            tryCompare(app, "active", true)
            waitForRendering(app.contentItem)
            const branches = findChild(viewer, "git_log_branch_combo")
            branches.currentIndex = 0
            branches.activated(0)
            const strip = findChild(viewer, "git_log_branch_prune_strip")
            const prune = findChild(viewer, "git_log_branch_prune_button")
            // The button shows for the picked branch and is laid out in a later frame.
            tryVerify(() => prune.visible && prune.width > 0)
            waitForRendering(app.contentItem)
            mouseClick(prune)
            tryCompare(strip, "activeFocus", true)
            app.toggle_full_screen()
            tryCompare(app, "visibility", Window.FullScreen)
            waitForRendering(app.contentItem)
            if (data.list !== "") {
                const combo = findChild(viewer, data.list)
                mouseClick(combo)
                tryCompare(combo.popup, "opened", true)
                keyClick(Qt.Key_Escape)
                tryCompare(combo.popup, "visible", false)
                verify(strip.visible, "the strip stays while a list closes")
                compare(app.visibility, Window.FullScreen)
            }
            keyClick(Qt.Key_Escape)
            tryCompare(strip, "visible", false)
            compare(app.visibility, Window.FullScreen)
            keyClick(Qt.Key_Escape)
            tryCompare(app, "visibility", Window.Windowed)
        }
    }

    TestCase {
        name: "LayoutPanels"
        when: windowShown

        function test_reveal_of_a_panel_in_no_stack_changes_nothing() {
            const panel = createTemporaryObject(bare_panel_component, root, { layout_visible: false,
                                                                               layout_available: false })
            const layout = { stack_for_panel: function(item) { return null },
                             select_panel_in_stack: function(item) { fail("nothing to select") } }
            compare(LayoutPanels.reveal(layout, panel), false)
            compare(panel.layout_visible, false)
            compare(panel.layout_available, false)
            compare(LayoutPanels.reveal(null, panel), false)
        }

        function test_reveal_of_a_stacked_panel_shows_and_selects_it() {
            const panel = createTemporaryObject(bare_panel_component, root, { layout_visible: false,
                                                                               layout_available: false })
            let selected = null
            const layout = { stack_for_panel: function(item) { return {} },
                             select_panel_in_stack: function(item) { selected = item; return true } }
            compare(LayoutPanels.reveal(layout, panel), true)
            verify(panel.layout_visible)
            verify(panel.layout_available)
            compare(selected, panel)
        }

        function test_stack_panel_names_lists_each_name_once_in_first_seen_order() {
            const envelope = { version: 1, root: { kind: "split", children: [
                { node: { kind: "stack", items: ["viewer", "", "diff|1", "viewer"] } },
                { node: { kind: "split", children: [{ node: { kind: "stack", items: ["diff|2", "diff|1"] } },
                                                     null, { node: { kind: "stack", items: "not a list" } }] } }
            ] } }
            compare(LayoutPanels.stack_panel_names(envelope), ["viewer", "diff|1", "diff|2"])
            compare(LayoutPanels.stack_panel_names(null), [])
        }
    }
}
