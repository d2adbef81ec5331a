import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qml"

// The viewer's diff tabs on a real layout tree and the real diff item, fed by the fake manager's
// file_diff_ready.
Item {
    id: root
    width: 1200
    height: 700

    readonly property string commit_oid: "0123456789abcdef0123456789abcdef01234567"
    readonly property string working_tree_oid: "__sorvane_working_tree__"

    Component { id: manager_component; Fake_git_log_manager {} }
    Component { id: capture_component; Log_capture {} }
    Component { id: bare_panel_component; QVX_Middle_Panel {} }
    Component { id: diff_panel_component; GitLogDiffPanel {} }
    Component {
        id: tree_component
        QVX_ML_LayoutTree {
            width: root.width
            height: root.height
            newcomer_fallback_sid: "sorvane_git_viewer"
            // Each tree builds its own default: a layout saved by an earlier case would be restored.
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

    TestCase {
        id: factory
        name: "DiffTabsFactory"
    }

    function file_diff(path, first, second) {
        return ["diff --git a/" + path + " b/" + path,
                "index 1111111..2222222 100644",
                "--- a/" + path,
                "+++ b/" + path,
                "@@ -1,2 +1,2 @@",
                " " + first,
                "-" + second,
                "+" + second + " changed",
                ""].join("\n")
    }

    // A result as the manager sends it; `fields` overrides any member.
    function diff_result(fields) {
        const path = fields && fields.relpath !== undefined ? fields.relpath : "src/a.txt"
        const working_tree = !!fields && fields.mode === "working_tree"
        return Object.assign({ ok: true, repo_path: "/work/repo", commit_oid: root.commit_oid, relpath: path,
                               mode: "base", is_working_tree: false,
                               title: path + " @ 01234567" + (working_tree ? " vs working tree" : " vs base"),
                               unified_diff: file_diff(path, "one", "two") }, fields || {})
    }

    // The application's arrangement: a viewer alone in the tagged stack of a layout tree. With
    // `viewer_outside` the viewer stays out of the tree, whose one stack holds another panel.
    function make_viewer(viewer_outside) {
        const manager = factory.createTemporaryObject(manager_component, root, { repo_path: "/work/repo" })
        const tree = factory.createTemporaryObject(tree_component, root)
        const viewer = factory.createTemporaryObject(viewer_component, root, { git_log_manager: manager,
                                                                               middle_layout: tree })
        const other = factory.createTemporaryObject(bare_panel_component, root, { objectName: "other_panel" })
        tree.restore_initial_layout(function() {
            return tree.with_layout_mutation(function() {
                tree.clear_tree_to_empty_root()
                tree.set_root_orientation("h")
                const stack = tree.add_stack(tree.root_node, "sorvane_git_viewer_stack", 1)
                tree.tag_stack_sid(stack, "sorvane_git_viewer")
                tree.add_panel_to_stack(viewer_outside ? other : viewer, stack)
                return true
            })
        })
        factory.tryCompare(viewer, "synchronized_git_log_manager", manager)
        return { manager: manager, tree: tree, viewer: viewer,
                 stack: tree.stack_by_id("sorvane_git_viewer_stack") }
    }

    // The tab's button in the stack's strip, once it has grown to its full width.
    function tab_button_for(stack, tab) {
        const headers = factory.findChild(stack, "qvx_ml_tab_headers")
        for (let index = 0; index < headers.count; ++index) {
            const header = headers.itemAt(index)
            if (!header || header.tab_item !== tab)
                continue
            const button = factory.findChild(header, "tab_button")
            factory.tryVerify(function() { return header.width >= button.implicitWidth }, 5000)
            return button
        }
        return null
    }

    TestCase {
        name: "DiffTabsIdentity"
        when: windowShown

        function test_the_same_result_twice_keeps_one_tab_and_selects_it_again() {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result())
            compare(fixture.viewer.diff_views.length, 1)
            const tab = fixture.viewer.diff_views[0]
            compare(tab.objectName, "sorvane_git_diff|viewer|fake-run|1")
            compare(tab.title, "src/a.txt @ 01234567 vs base")
            compare(fixture.stack.children_items, [fixture.viewer, tab])
            compare(fixture.stack.selected_panel, tab)
            verify(tab.layout_available)
            verify(findChild(tab, "git_log_diff_view").loaded)

            fixture.tree.select_panel_in_stack(fixture.viewer)
            compare(fixture.stack.selected_panel, fixture.viewer)
            fixture.manager.file_diff_ready(diff_result())
            compare(fixture.viewer.diff_views, [tab])
            compare(fixture.stack.children_items, [fixture.viewer, tab])
            compare(fixture.stack.selected_panel, tab)
            compare(fixture.viewer.next_diff_view_index, 2)
        }

        // Each case opens `first`, then `second`: a different member of the identity makes a second tab.
        function test_each_part_of_the_identity_tells_tabs_apart_data() {
            return [
                { tag: "mode", second: { mode: "working_tree" } },
                { tag: "commit", second: { commit_oid: "fedcba9876543210fedcba9876543210fedcba98" } },
                { tag: "file", second: { relpath: "src/b.txt" } },
                { tag: "repository", second: { repo_path: "/work/other" } }
            ]
        }

        function test_each_part_of_the_identity_tells_tabs_apart(data) {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result())
            fixture.manager.file_diff_ready(diff_result(data.second))
            const tabs = fixture.viewer.diff_views
            compare(tabs.length, 2)
            compare(tabs.map(function(tab) { return tab.objectName }),
                    ["sorvane_git_diff|viewer|fake-run|1", "sorvane_git_diff|viewer|fake-run|2"])
            // Each new tab goes right after the viewer's.
            compare(fixture.stack.children_items, [fixture.viewer, tabs[1], tabs[0]])
            compare(fixture.stack.selected_panel, tabs[1])
            verify(fixture.viewer.same_diff_panel(tabs[1], diff_result(data.second)))
            verify(!fixture.viewer.same_diff_panel(tabs[0], diff_result(data.second)))
        }

        function test_a_closed_tab_asked_for_again_is_a_fresh_tab() {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result())
            const first = fixture.viewer.diff_views[0]
            const button = tab_button_for(fixture.stack, first)
            const close_button = findChild(button, "tab_close_button")
            verify(close_button.visible)
            mouseClick(close_button)
            compare(fixture.viewer.diff_views, [])
            compare(fixture.stack.children_items, [fixture.viewer])

            fixture.manager.file_diff_ready(diff_result())
            compare(fixture.viewer.diff_views.length, 1)
            compare(fixture.viewer.diff_views[0].objectName, "sorvane_git_diff|viewer|fake-run|2")
            compare(fixture.stack.selected_panel, fixture.viewer.diff_views[0])
        }

        function test_closing_all_tabs_takes_each_out_of_the_tree() {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result())
            fixture.manager.file_diff_ready(diff_result({ mode: "working_tree" }))
            fixture.viewer.close_all_diff_panels()
            compare(fixture.viewer.diff_views, [])
            compare(fixture.stack.children_items, [fixture.viewer])
        }
    }

    TestCase {
        name: "DiffTabsReload"
        when: windowShown

        function test_a_repeat_reloads_only_when_the_diff_text_changed() {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result({ mode: "working_tree" }))
            const tab = fixture.viewer.diff_views[0]
            const view = findChild(tab, "git_log_diff_view")
            compare(view.right_text, "one\ntwo changed")
            const reloads = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"loaded_changed\" }", root)
            reloads.target = view
            const before = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"unified_diff_changed\" }", root)
            before.target = view

            fixture.tree.select_panel_in_stack(fixture.viewer)
            fixture.manager.file_diff_ready(diff_result({ mode: "working_tree" }))
            compare(before.count, 0)
            compare(fixture.stack.selected_panel, tab)

            // The working tree changed meanwhile: the open tab shows git's new answer.
            fixture.tree.select_panel_in_stack(fixture.viewer)
            fixture.manager.file_diff_ready(diff_result({ mode: "working_tree",
                                                          unified_diff: file_diff("src/a.txt", "one", "three") }))
            compare(fixture.viewer.diff_views, [tab])
            compare(view.right_text, "one\nthree changed")
            compare(tab.loaded_unified_diff, file_diff("src/a.txt", "one", "three"))
            compare(fixture.stack.selected_panel, tab)
            compare(fixture.viewer.next_diff_view_index, 2)
        }

        function test_a_changed_repeat_the_view_rejects_closes_the_stale_tab() {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result())
            const tab = fixture.viewer.diff_views[0]
            fixture.manager.file_diff_ready(diff_result({
                unified_diff: file_diff("src/a.txt", "one", "two") + file_diff("src/b.txt", "one", "two") }))
            compare(fixture.viewer.last_error, "Only one file diff can be displayed.")
            compare(fixture.viewer.diff_views, [])
            compare(fixture.stack.children_items, [fixture.viewer])
        }
    }

    TestCase {
        name: "DiffTabsFailures"
        when: windowShown

        function test_a_rejected_diff_shows_the_views_message_and_leaves_no_tab() {
            const capture = createTemporaryObject(capture_component, root)
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result({
                unified_diff: file_diff("src/a.txt", "one", "two") + file_diff("src/b.txt", "one", "two") }))
            compare(fixture.viewer.last_error, "Only one file diff can be displayed.")
            compare(findChild(fixture.viewer, "git_log_error_text").text, "Only one file diff can be displayed.")
            compare(fixture.viewer.diff_views, [])
            compare(fixture.stack.children_items, [fixture.viewer])
            compare(fixture.viewer.next_diff_view_index, 2)
            compare(capture.count_of("[qml_app] Git log diff load failed: Only one file diff can be displayed."), 1)

            // The next good result clears the error and takes the next number.
            fixture.manager.file_diff_ready(diff_result())
            compare(fixture.viewer.last_error, "")
            compare(fixture.viewer.diff_views[0].objectName, "sorvane_git_diff|viewer|fake-run|2")
        }

        function test_results_that_make_no_tab_data() {
            return [
                { tag: "refused with a reason", result: { ok: false, error: "No text differences are available for this file." },
                  expected: "No text differences are available for this file." },
                { tag: "refused without one", result: { ok: false }, expected: "Could not load file comparison." },
                { tag: "ok not exactly true", result: { ok: "true" }, expected: "Could not load file comparison." },
                { tag: "no identity prefix", prefix: "", result: {}, expected: "File comparison identity is unavailable." },
                { tag: "tab component missing", url: "qrc:/qml/NoSuchDiffPanel.qml", result: {},
                  expected: "Could not load file comparison.", logged: "[qml_app] Failed to load GitLogDiffPanel.qml: " },
                { tag: "empty diff", result: { unified_diff: "" }, expected: "Unified diff is empty." }
            ]
        }

        function test_results_that_make_no_tab(data) {
            const capture = createTemporaryObject(capture_component, root)
            const fixture = make_viewer(false)
            if (data.prefix !== undefined)
                fixture.viewer.diff_identity_prefix = data.prefix
            if (data.url !== undefined)
                fixture.viewer.diff_panel_component_url = data.url
            const result = data.result.ok !== undefined ? data.result : diff_result(data.result)
            fixture.manager.file_diff_ready(result)
            compare(fixture.viewer.last_error, data.expected)
            compare(fixture.viewer.diff_views, [])
            compare(fixture.stack.children_items, [fixture.viewer])
            if (data.logged !== undefined)
                verify(capture.entries.some(function(entry) { return entry.message.startsWith(data.logged) }))
        }
    }

    TestCase {
        name: "DiffTabsPresentation"
        when: windowShown

        function test_a_tab_made_while_hidden_is_placed_unselected_and_shown_when_presentation_returns() {
            const fixture = make_viewer(false)
            fixture.viewer.layout_available = false
            fixture.manager.file_diff_ready(diff_result())
            const tab = fixture.viewer.diff_views[0]
            compare(fixture.stack.children_items, [fixture.viewer, tab])
            compare(tab.layout_available, false)
            verify(fixture.stack.selected_panel !== tab)
            fixture.viewer.layout_available = true
            compare(tab.layout_available, true)
            compare(fixture.stack.children_items, [fixture.viewer, tab])
        }

        function test_a_tab_made_while_the_viewer_is_in_no_stack_is_placed_when_presentation_returns() {
            const fixture = make_viewer(true)
            fixture.viewer.layout_available = false
            fixture.manager.file_diff_ready(diff_result())
            const tab = fixture.viewer.diff_views[0]
            verify(!fixture.tree.stack_for_panel(tab))
            compare(tab.layout_available, false)

            fixture.viewer.layout_available = true
            compare(fixture.tree.stack_for_panel(tab), fixture.stack)
            compare(tab.layout_available, true)
            compare(fixture.stack.children_items.length, 2)
        }

        function test_without_a_viewer_stack_a_shown_tab_goes_where_the_tree_puts_newcomers() {
            const fixture = make_viewer(true)
            fixture.manager.file_diff_ready(diff_result())
            const tab = fixture.viewer.diff_views[0]
            compare(fixture.tree.stack_for_panel(tab), fixture.stack)
            compare(fixture.stack.selected_panel, tab)
        }
    }

    TestCase {
        name: "DiffTabsLook"
        when: windowShown

        function test_the_tab_title_reads_literally() {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result({ relpath: "<b>x</b>.txt" }))
            const tab = fixture.viewer.diff_views[0]
            const label = findChild(tab_button_for(fixture.stack, tab), "tab_label")
            verify(label.text.indexOf("<b>x</b>.txt @ 01234567 vs base") >= 0)
            compare(label.textFormat, Text.PlainText)
            // Plain text measures the markup too: wider than the same title with the tags taken as markup.
            const styled = createTemporaryQmlObject("import QtQuick; Text { textFormat: Text.StyledText }", root)
            styled.font = label.font
            styled.text = label.text
            verify(label.contentWidth > styled.contentWidth)
        }

        function test_the_default_title_data() {
            return [
                { tag: "with a path", properties: { file_path: "src/a.txt" }, expected: "src/a.txt (compare)" },
                { tag: "without one", properties: {}, expected: "Compare" }
            ]
        }

        function test_the_default_title(data) {
            const tab = createTemporaryObject(diff_panel_component, root, data.properties)
            compare(tab.title, data.expected)
            verify(tab.tab_closeable)
        }

        function test_the_tab_menu_of_each_comparison_data() {
            return [
                { tag: "commit", result: { mode: "base" }, texts: ["Show File", "Copy Full Path", "Copy SHA"] },
                { tag: "working tree", result: { mode: "base", commit_oid: root.working_tree_oid, is_working_tree: true },
                  texts: ["Show File", "Copy Full Path"] }
            ]
        }

        function test_the_tab_menu_of_each_comparison(data) {
            const fixture = make_viewer(false)
            fixture.manager.file_diff_ready(diff_result(data.result))
            const tab = fixture.viewer.diff_views[0]
            // A later change does not reach the menu of an open tab.
            fixture.viewer.file_open_available = true
            const actions = tab.tab_context_menu_actions_provider({ panel: tab })
            compare(actions.filter(function(action) { return action.visible !== false })
                           .map(function(action) { return action.text }), data.texts)
            compare(actions[0].enabled, false)
            if (data.texts.indexOf("Copy SHA") < 0)
                return
            const copied = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"clipboard_text_changed\" }", root)
            copied.target = QVX_Globals.utils
            actions[2].trigger()
            compare(copied.count, 1)
            compare(copied.signalArguments[0][0], root.commit_oid)
        }
    }
}
