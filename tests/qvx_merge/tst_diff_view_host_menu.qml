import QtQuick
import QtTest
import QVX.Merge 1.0

// The host's rows in the view's context menu: parsing, placing, running and clearing.
TestCase {
    id: test
    name: "DiffViewHostMenu"
    width: 800
    height: 600
    visible: true
    when: windowShown

    property var calls: []

    Component {
        id: viewComponent
        QVX_MergeDiffView {
            width: 800
            height: 600
        }
    }

    SignalSpy {
        id: triggered
        signalName: "host_context_action_triggered"
    }

    function makeView(actions) {
        const view = createTemporaryObject(viewComponent, test)
        verify(view)
        verify(view.load_texts("a\nb\n", true, "a\nc\n", true, "t.txt"))
        view.host_context_actions = actions
        triggered.clear()
        triggered.target = view
        calls = []
        tryVerify(function () { return findChild(view, "qvx_merge_host_context_menu") !== null })
        return view
    }

    function menu(view) {
        return findChild(view, "qvx_merge_host_context_menu")
    }

    function fourActions() {
        return [
            { text: "Open file", trigger: function () { test.calls.push("open") } },
            { separator: true },
            { text: "Blame", enabled: false, trigger: function () { test.calls.push("blame") } },
            { text: "Hidden", visible: false }
        ]
    }

    function test_the_host_opens_the_menu_inside_the_view_with_its_rows_and_no_find_row() {
        const view = makeView(fourActions())
        view.open_host_context_menu(10000, -5)
        const m = menu(view)
        verify(m.visible)
        compare(m.x, 800 - m.width)
        compare(m.y, 0)
        compare(m.find_pane, null)
        verify(findChild(m, "qvx_merge_host_context_action_0"))
        verify(findChild(m, "qvx_merge_host_context_separator_1"))
        const disabled = findChild(m, "qvx_merge_host_context_action_2")
        verify(disabled)
        compare(disabled.enabled, false)
        compare(findChild(m, "qvx_merge_host_context_action_3"), null)

        view.open_host_context_menu("left", undefined)
        compare(m.x, 0)
        compare(m.y, 0)
    }

    function test_choosing_a_row_runs_its_trigger_emits_its_index_and_hides_the_menu() {
        const view = makeView(fourActions())
        view.open_host_context_menu(10, 10)
        mouseClick(findChild(menu(view), "qvx_merge_host_context_action_0"))
        compare(calls, ["open"])
        compare(triggered.count, 1)
        compare(triggered.signalArguments[0][0], 0)
        verify(!menu(view).visible)

        view.handle_host_context_action(2)
        compare(calls, ["open"], "a disabled row's trigger is not called")
        compare(triggered.count, 2, "yet the host hears of it")
        view.handle_host_context_action(3)
        compare(triggered.count, 2, "an index no row has does nothing")
    }

    function test_a_throwing_trigger_still_emits_and_a_trigger_may_replace_the_list() {
        const view = makeView([])
        view.host_context_actions = [
            { text: "Throw", trigger: function () { throw new Error("host failure") } },
            { text: "Replace", trigger: function () { view.host_context_actions = [{ text: "New" }] } }
        ]
        view.open_host_context_menu(0, 0)
        view.handle_host_context_action(0)
        compare(triggered.count, 1)
        view.handle_host_context_action(1)
        compare(triggered.count, 2)
        compare(triggered.signalArguments[1][0], 1)
    }

    function test_rows_change_only_on_rebuild_or_opening_and_clearing_is_undone_by_opening() {
        const view = makeView(fourActions())
        view.open_host_context_menu(0, 0)
        const m = menu(view)
        view.host_context_actions = [{ text: "Other" }]
        verify(findChild(m, "qvx_merge_host_context_action_2"), "still the old rows while open")
        view.rebuild_host_context_menu()
        compare(findChild(m, "qvx_merge_host_context_action_2"), null)
        verify(findChild(m, "qvx_merge_host_context_action_0"))

        view.clear_host_context_menu()
        compare(m.host_actions.length, 0)
        compare(view.host_context_actions.length, 1, "the host's list stays")
        view.open_host_context_menu(0, 0)
        compare(m.host_actions.length, 1)
    }

    function test_merge_rows_follow_viewer_mode() {
        const view = makeView([])
        view.viewer_mode = false
        view.open_host_context_menu(0, 0)
        compare(menu(view).mergeActionsEnabled, true)
        view.viewer_mode = true
        view.open_host_context_menu(0, 0)
        compare(menu(view).mergeActionsEnabled, false)
    }

    function test_a_right_click_in_a_pane_opens_the_menu_where_it_was_released() {
        const view = makeView(fourActions())
        const pane = findChild(view, "qvx_merge_right_text")
        mouseClick(pane, 20, 10, Qt.RightButton)
        const m = menu(view)
        verify(m.visible)
        const at = pane.mapToItem(view, 20, 10)
        compare(m.x, at.x)
        compare(m.y, at.y)
        verify(findChild(m, "qvx_merge_host_context_action_0"))
        mouseClick(pane, 20, 10, Qt.LeftButton)
        verify(!m.visible, "a left press elsewhere closes it")
    }
}
