import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text"

Item {
    id: root
    width: 300
    height: 240

    Component {
        id: scroll_bar_component
        EditorScrollBar {
            orientation: Qt.Vertical
            width: 12
            height: 200
        }
    }

    Component {
        id: preview_component
        TextDocumentSourcePreview {
            width: 120
            height: 200
        }
    }

    Component {
        id: spy_component
        SignalSpy {}
    }

    TestCase {
        id: test
        name: "EditorScrollBarAndSourcePreview"
        when: windowShown

        function test_handle_follows_the_editor_scroll_state_data() {
            return [
                {tag: "quarter page", max: 100, page: 25, value: 50, size: 0.2, position: 0.4},
                {tag: "at the end", max: 100, page: 25, value: 100, size: 0.2, position: 0.8},
                {tag: "everything fits", max: 0, page: 0, value: 0, size: 1, position: 0},
                {tag: "negative denominator", max: -10, page: 0, value: 3, size: 1, position: 0},
            ]
        }

        function test_handle_follows_the_editor_scroll_state(data) {
            const bar = createTemporaryObject(scroll_bar_component, root,
                                              {scroll_max: data.max, scroll_page: data.page, scroll_value: data.value})
            const spy = createTemporaryObject(spy_component, test, {target: bar, signalName: "position_requested"})
            fuzzyCompare(bar.size, data.size, 1e-9)
            fuzzyCompare(bar.position, data.position, 1e-9)
            compare(bar.policy, ScrollBar.AlwaysOn)
            bar.scroll_value = data.value + 1
            compare(spy.count, 0, "a change from outside asks for nothing")
        }

        function test_dragging_the_handle_requests_values_data() {
            return [
                {tag: "to the end", max: 100, page: 25, value: 50, drag_to: 400, last: 100},
                {tag: "to the start", max: 100, page: 25, value: 50, drag_to: -400, last: 0},
                {tag: "nothing to scroll", max: 0, page: 0, value: 0, drag_to: 400, last: undefined},
            ]
        }

        function test_dragging_the_handle_requests_values(data) {
            const bar = createTemporaryObject(scroll_bar_component, root,
                                              {scroll_max: data.max, scroll_page: data.page, scroll_value: data.value})
            const spy = createTemporaryObject(spy_component, test, {target: bar, signalName: "position_requested"})
            const handle_y = (bar.position + bar.size / 2) * bar.height
            mousePress(bar, bar.width / 2, handle_y)
            mouseMove(bar, bar.width / 2, handle_y + data.drag_to / 2, -1, Qt.LeftButton)
            mouseMove(bar, bar.width / 2, handle_y + data.drag_to, -1, Qt.LeftButton)
            mouseRelease(bar, bar.width / 2, handle_y + data.drag_to)
            if (data.last === undefined) {
                compare(spy.count, 0)
                return
            }
            verify(spy.count > 0)
            compare(spy.signalArguments[spy.count - 1][0], data.last)
            for (let i = 0; i < spy.count; ++i)
                verify(spy.signalArguments[i][0] !== data.value, "never requests the current value")
        }

        function test_dragging_to_the_current_position_requests_nothing() {
            const bar = createTemporaryObject(scroll_bar_component, root,
                                              {scroll_max: 100, scroll_page: 25, scroll_value: 50})
            const spy = createTemporaryObject(spy_component, test, {target: bar, signalName: "position_requested"})
            mousePress(bar, bar.width / 2, (0.4 + 0.1) * bar.height)
            verify(bar.pressed)
            bar.position = 0.4
            compare(spy.count, 0)
            bar.position = 0.8
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 100)
            mouseRelease(bar, bar.width / 2, (0.4 + 0.1) * bar.height)
        }

        function menu_of(preview) {
            const menu = findChild(preview, "text_scroller_view_menu")
            verify(menu !== null)
            return menu
        }

        function action_of(preview, name) {
            const menu = menu_of(preview)
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (entry.action && entry.action.objectName === name)
                    return entry.action
            }
            return null
        }

        function test_menu_checks_follow_the_owner_not_the_click_data() {
            return [
                {tag: "compact ignored", from_detailed: true, action: "text_scroller_compact_view_action", requested: false},
                {tag: "detailed ignored", from_detailed: false, action: "text_scroller_detailed_view_action", requested: true},
            ]
        }

        function test_menu_checks_follow_the_owner_not_the_click(data) {
            const preview = createTemporaryObject(preview_component, root,
                                                  {view_selection_enabled: true, detailed_view: data.from_detailed})
            const spy = createTemporaryObject(spy_component, test,
                                              {target: preview, signalName: "detailed_view_requested"})
            const compact = action_of(preview, "text_scroller_compact_view_action")
            const detailed = action_of(preview, "text_scroller_detailed_view_action")
            compare(compact.text, "Compact view")
            compare(detailed.text, "Detailed view")
            action_of(preview, data.action).trigger()
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.requested)
            compare(detailed.checked, data.from_detailed, "the owner ignored the request")
            compare(compact.checked, !data.from_detailed)
            preview.detailed_view = data.requested
            compare(detailed.checked, data.requested, "the owner applied the request")
            compare(compact.checked, !data.requested)
        }

        function test_right_click_toggles_the_menu_only_when_enabled() {
            const preview = createTemporaryObject(preview_component, root, {view_selection_enabled: false})
            const menu = menu_of(preview)
            mouseClick(preview, 20, 20, Qt.RightButton)
            wait(0)
            verify(!menu.visible)
            verify(!action_of(preview, "text_scroller_compact_view_action").enabled)

            preview.view_selection_enabled = true
            mouseClick(preview, 20, 20, Qt.RightButton)
            tryCompare(menu, "opened", true)
            // Below the menu, which opened at the first click.
            verify(menu.y + menu.height < 180)
            mouseClick(preview, 20, 180, Qt.RightButton)
            tryCompare(menu, "visible", false)
        }
    }
}
