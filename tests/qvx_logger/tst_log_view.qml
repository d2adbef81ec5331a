import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Logger 1.0
import Sorvane_Test 1.0

Item {
    id: root
    width: 500
    height: 300

    // The model contract of the log view on a plain list model.
    Component {
        id: fake_model_component
        ListModel {
            function set_selected(row, selected) {
                if (row < 0 || row >= count)
                    return false
                setProperty(row, "is_selected", selected)
                return true
            }
            function replace_selection_range(first, last) {
                if (count === 0)
                    return
                const low = Math.max(0, Math.min(first, last))
                const high = Math.min(count - 1, Math.max(first, last))
                for (let row = 0; row < count; ++row) {
                    const inside = row >= low && row <= high
                    if (get(row).is_selected !== inside)
                        setProperty(row, "is_selected", inside)
                }
            }
            function select_all() { replace_selection_range(0, count - 1) }
            function clear_selection() { replace_selection_range(-2, -1) }
            function selected_log_text() {
                const lines = []
                for (let row = 0; row < count; ++row) {
                    if (get(row).is_selected)
                        lines.push(get(row).meta_text + get(row).message_text)
                }
                return lines.join("\n")
            }
            function add_rows(n, message_prefix) {
                for (let i = 0; i < n; ++i) {
                    append({meta_text: "2026-Dec-15 04:11:42: INFO:     ",
                            message_text: message_prefix + " " + count, log_level: 4, is_selected: false})
                }
            }
        }
    }

    Component {
        id: view_component
        LoggerLogListView {
            width: root.width
            height: root.height
            font_size: 12
            link_hover_color: "#ff00ff00"
            link_flash_color: "#ffff0000"
        }
    }

    Component {
        id: fixture_component
        Log_model_fixture {}
    }

    FontMetrics {
        id: metrics
        font.family: "monospace"
        font.pixelSize: 12
    }

    TestCase {
        id: test
        name: "LoggerLogListView"
        when: windowShown

        function make_view(rows, message_prefix) {
            const model = createTemporaryObject(fake_model_component, test)
            model.add_rows(rows, message_prefix === undefined ? "row" : message_prefix)
            const view = createTemporaryObject(view_component, root, {log_model: model})
            view.log_flickable.forceActiveFocus()
            return view
        }

        function make_real_view(messages) {
            const fixture = createTemporaryObject(fixture_component, test)
            fixture.append_messages(messages, 4)
            const view = createTemporaryObject(view_component, root, {log_model: fixture.proxy})
            view.log_flickable.forceActiveFocus()
            return {view: view, fixture: fixture, proxy: fixture.proxy}
        }

        function last_row_in_view(view) {
            const list = view.log_flickable
            const last = list.itemAtIndex(list.count - 1)
            return last !== null && last.y + last.height <= list.contentY + list.height + 2
                    && last.y + last.height > list.contentY
        }

        function row_point(view, row) {
            const list = view.log_flickable
            list.positionViewAtIndex(row, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(row)
            verify(item !== null, "row " + row + " has no delegate")
            return item.mapToItem(view, 40, item.height / 2)
        }

        function selected_rows(model) {
            const rows = []
            for (let row = 0; row < model.rowCount(); ++row) {
                if (model.get(row).is_selected === true)
                    rows.push(row)
            }
            return rows
        }

        function range(first, last) {
            const rows = []
            for (let row = first; row <= last; ++row)
                rows.push(row)
            return rows
        }

        // Follow mode

        function test_appended_rows_keep_the_last_row_in_view() {
            const view = make_view(0)
            for (let batch = 0; batch < 10; ++batch) {
                view.log_model.add_rows(20, "row")
                view.schedule_follow_scroll()
            }
            compare(view.log_flickable.count, 200)
            tryVerify(function() { return last_row_in_view(view) }, 5000)
            verify(view.auto_scroll)

            // The last rows grow after layout: following still ends at the new bottom.
            for (let row = 195; row < 200; ++row)
                view.log_model.setProperty(row, "message_text", "grown\nsecond\nthird\nfourth")
            tryVerify(function() {
                const last = view.log_flickable.itemAtIndex(199)
                return last !== null && last.height > 3 * metrics.lineSpacing && last_row_in_view(view)
            }, 5000)
            verify(view.auto_scroll)
        }

        function test_wheel_up_stops_and_return_to_bottom_resumes_data() {
            return [
                {tag: "back to 1 px short", down: 119, resumes: true},
                {tag: "back to 2 px short", down: 118, resumes: true},
                {tag: "back to 3 px short", down: 117, resumes: false},
            ]
        }

        function test_wheel_up_stops_and_return_to_bottom_resumes(data) {
            const view = make_view(200)
            const list = view.log_flickable
            tryVerify(function() { return last_row_in_view(view) }, 5000)
            const bottom = list.contentY
            mouseWheel(view, 100, 100, 0, 120)
            verify(!view.auto_scroll, "one wheel step up stops following at once")
            tryCompare(list, "contentY", bottom - 120)
            mouseWheel(view, 100, 100, 0, -data.down)
            tryCompare(list, "contentY", bottom - 120 + data.down)
            tryCompare(list, "user_scroll_active", false)
            compare(view.auto_scroll, data.resumes)
        }

        function test_end_resumes_following_from_anywhere() {
            const view = make_view(200)
            tryVerify(function() { return last_row_in_view(view) }, 5000)
            keyClick(Qt.Key_Home)
            verify(!view.auto_scroll)
            tryCompare(view.log_flickable, "contentY", view.log_flickable.originY)
            keyClick(Qt.Key_End)
            verify(view.auto_scroll)
            tryVerify(function() { return last_row_in_view(view) }, 5000)
            view.log_model.add_rows(5, "more")
            view.schedule_follow_scroll()
            tryVerify(function() { return last_row_in_view(view) && view.log_flickable.itemAtIndex(204) !== null }, 5000)
        }

        function test_navigation_keys_on_short_content_keep_following_data() {
            return [
                {tag: "Up", key: Qt.Key_Up},
                {tag: "Down", key: Qt.Key_Down},
                {tag: "Page Up", key: Qt.Key_PageUp},
                {tag: "Page Down", key: Qt.Key_PageDown},
                {tag: "Home", key: Qt.Key_Home},
            ]
        }

        function test_navigation_keys_on_short_content_keep_following(data) {
            const view = make_view(3)
            const list = view.log_flickable
            tryVerify(function() { return list.itemAtIndex(2) !== null })
            const before = list.contentY
            keyClick(data.key)
            verify(view.auto_scroll)
            compare(list.contentY, before)
            verify(view.handle_navigation_key(data.key), "the key is consumed")
        }

        function test_page_down_moves_view_height_minus_one_line() {
            const view = make_view(200)
            const list = view.log_flickable
            tryVerify(function() { return last_row_in_view(view) }, 5000)
            keyClick(Qt.Key_Home)
            tryCompare(list, "contentY", list.originY)
            keyClick(Qt.Key_PageDown)
            compare(list.contentY - list.originY, list.height - Math.max(1, metrics.lineSpacing))
            verify(!view.auto_scroll)
        }

        // Selection

        function test_shift_click_selects_from_the_clicked_row() {
            const view = make_view(20)
            const third = row_point(view, 3)
            mouseClick(view, third.x, third.y)
            compare(selected_rows(view.log_model), [3])
            const seventh = row_point(view, 7)
            mouseClick(view, seventh.x, seventh.y, Qt.LeftButton, Qt.ShiftModifier)
            compare(selected_rows(view.log_model), range(3, 7))
        }

        function test_ctrl_drag_paints_and_restores_on_the_way_back() {
            const view = make_view(20)
            view.log_model.set_selected(3, true)
            view.log_model.set_selected(5, true)
            const start = row_point(view, 2)
            mousePress(view, start.x, start.y, Qt.LeftButton, Qt.ControlModifier)
            compare(selected_rows(view.log_model), [2, 3, 5])
            const far = row_point(view, 6)
            mouseMove(view, far.x, far.y, -1, Qt.LeftButton)
            compare(selected_rows(view.log_model), range(2, 6))
            const back = row_point(view, 3)
            mouseMove(view, back.x, back.y, -1, Qt.LeftButton)
            compare(selected_rows(view.log_model), [2, 3, 5])
            mouseRelease(view, back.x, back.y, Qt.LeftButton, Qt.ControlModifier)
            verify(!view.drag_selecting)
            compare(view.ctrl_drag, null)
        }

        function test_shift_arrows_extend_an_existing_selection_data() {
            return [
                {tag: "Shift+Up", key: Qt.Key_Up, anchor: 8, rows: [4, 5, 6, 7, 8]},
                {tag: "Shift+Down", key: Qt.Key_Down, anchor: 5, rows: [5, 6, 7, 8, 9]},
            ]
        }

        function test_shift_arrows_extend_an_existing_selection(data) {
            const view = make_view(10)
            view.log_model.replace_selection_range(5, 8)
            compare(view.selection_cursor, -1)
            keyClick(data.key, Qt.ShiftModifier)
            compare(view.selection_anchor, data.anchor)
            compare(selected_rows(view.log_model), data.rows)
        }

        function test_removed_rows_shift_the_kept_indices() {
            const view = make_view(30)
            view.selection_anchor = 15
            view.selection_cursor = 20
            view.last_clicked_index = 5
            view.log_model.remove(0, 10)
            compare(view.selection_anchor, 5)
            compare(view.selection_cursor, 10)
            compare(view.last_clicked_index, -1)
        }

        function test_removed_anchor_stops_a_drag_selection() {
            const view = make_view(30)
            const start = row_point(view, 2)
            mousePress(view, start.x, start.y)
            verify(view.drag_selecting)
            view.log_model.remove(0, 5)
            compare(view.selection_anchor, -1)
            verify(!view.drag_selecting)
            mouseRelease(view, start.x, start.y)
        }

        function test_copy_gives_full_lines_without_a_final_line_feed() {
            const real = make_real_view(["first", "second", "third"])
            const spy = createTemporaryObject(signal_spy_component, test, {target: real.view, signalName: "copy_requested"})
            real.view.replace_selection_range(0, 1)
            keySequence(StandardKey.Copy)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0],
                    "2026-Dec-15 04:11:42: INFO:     first\n2026-Dec-15 04:11:42: INFO:     second")
        }

        function test_real_proxy_keeps_an_explicit_selection_across_a_filter_change() {
            const real = make_real_view(["alpha one", "beta two", "alpha three", "beta four"])
            const spy = createTemporaryObject(signal_spy_component, test, {target: real.view, signalName: "copy_requested"})
            const first = row_point(real.view, 0)
            mouseClick(real.view, first.x, first.y)
            const third = row_point(real.view, 3)
            mouseClick(real.view, third.x, third.y, Qt.LeftButton, Qt.ShiftModifier)
            compare(selected_rows(real.proxy), [0, 1, 2, 3])
            real.proxy.filter_text = "alpha"
            compare(real.proxy.rowCount(), 2)
            compare(selected_rows(real.proxy), [0, 1])
            compare(real.view.selection_anchor, -1, "a filter change resets the view's indices")
            real.view.copy_selected_rows()
            compare(spy.signalArguments[0][0],
                    "2026-Dec-15 04:11:42: INFO:     alpha one\n2026-Dec-15 04:11:42: INFO:     alpha three")
        }

        function test_real_proxy_drops_select_all_on_a_filter_change() {
            const real = make_real_view(["alpha one", "beta two", "alpha three"])
            keySequence(StandardKey.SelectAll)
            compare(selected_rows(real.proxy), [0, 1, 2])
            real.fixture.append_messages(["alpha late"], 4)
            compare(selected_rows(real.proxy), [0, 1, 2, 3], "rows appended after select all count as selected")
            real.proxy.filter_text = "alpha"
            compare(selected_rows(real.proxy), [])
        }

        function test_escape_clears_the_selection() {
            const view = make_view(10)
            const row = row_point(view, 4)
            mouseClick(view, row.x, row.y)
            compare(selected_rows(view.log_model), [4])
            keyClick(Qt.Key_Escape)
            compare(selected_rows(view.log_model), [])
            compare(view.last_clicked_index, -1)
        }

        // Links

        Component {
            id: signal_spy_component
            SignalSpy {}
        }

        function test_double_click_opens_the_link_and_blinks_twice() {
            const view = make_view(6, "see /tmp/logs/run.log in")
            const calls = []
            view.open_link_callback = function(index, link) {
                calls.push({index: index, link: link})
                return "opened"
            }
            const point = row_point(view, 4)
            const delegate = view.log_flickable.itemAtIndex(4)
            let peaks = 0
            let rising = true
            const watcher = function() {
                if (delegate.linkFlashOpacity >= 0.999 && rising) {
                    peaks += 1
                    rising = false
                } else if (delegate.linkFlashOpacity <= 0.001) {
                    rising = true
                }
            }
            delegate.linkFlashOpacityChanged.connect(watcher)
            mouseDoubleClickSequence(view, point.x, point.y)
            compare(calls.length, 1)
            compare(calls[0].index, 4)
            compare(calls[0].link.raw, "/tmp/logs/run.log")
            compare(calls[0].link.href, "file:///tmp/logs/run.log")
            compare(calls[0].link.type, "posixPath")
            tryVerify(function() { return peaks === 2 && delegate.linkFlashOpacity === 0 }, 3000)
            delegate.linkFlashOpacityChanged.disconnect(watcher)
        }

        function test_activation_without_a_usable_callback_does_nothing_data() {
            return [
                {tag: "no callback", callback: null, message: "see /tmp/logs/run.log"},
                {tag: "text callback", callback: "open", message: "see /tmp/logs/run.log"},
                {tag: "falsy answer", callback: function() { return false }, message: "see /tmp/logs/run.log"},
                {tag: "row without link", callback: function() { return true }, message: "plain words"},
            ]
        }

        function test_activation_without_a_usable_callback_does_nothing(data) {
            const view = make_view(3, data.message)
            view.open_link_callback = data.callback
            const point = row_point(view, 1)
            const delegate = view.log_flickable.itemAtIndex(1)
            mouseDoubleClickSequence(view, point.x, point.y)
            verify(!view.request_link_open_for_index(1))
            wait(0)
            compare(delegate.linkFlashOpacity, 0)
        }

        function test_double_click_on_the_scroll_bar_opens_nothing() {
            const view = make_view(200, "see /tmp/logs/run.log")
            let calls = 0
            view.open_link_callback = function() { calls += 1; return true }
            tryVerify(function() { return last_row_in_view(view) }, 5000)
            compare(view.log_flickable.ScrollBar.vertical.policy, ScrollBar.AlwaysOn)
            mouseDoubleClickSequence(view, view.width - 2, view.height / 2)
            compare(calls, 0)
            mouseDoubleClickSequence(view, 40, view.height / 2)
            compare(calls, 1)
        }

        function test_unwrapped_rows_scroll_sideways() {
            const view = make_view(5, "wide".repeat(100))
            view.line_wrapping = false
            tryVerify(function() { return view.log_flickable.contentWidth > view.width + 100 })
            keyClick(Qt.Key_Right)
            compare(view.log_flickable.contentX, 4 * view.font_size)
            mouseWheel(view, 100, 50, 0, -30, Qt.NoButton, Qt.ShiftModifier)
            compare(view.log_flickable.contentX, 4 * view.font_size + 30)
            keyClick(Qt.Key_Left)
            compare(view.log_flickable.contentX, 30)
            view.line_wrapping = true
            tryCompare(view.log_flickable, "contentWidth", view.width)
            compare(view.log_flickable.contentX, 0)
            verify(!view.apply_horizontal_scroll(-20))
        }

        function test_hover_tint_never_covers_a_selected_row() {
            const view = make_view(5, "see /tmp/logs/run.log")
            const point = row_point(view, 2)
            mouseMove(view, point.x - 1, point.y)
            mouseMove(view, point.x, point.y)
            tryCompare(view, "hover_link_index", 2)
            const fill = findChild(view.log_flickable.itemAtIndex(2), "log_row_hover_fill")
            compare(fill.color, view.link_hover_color)
            view.log_model.set_selected(2, true)
            compare(fill.color, Qt.color("transparent"))
            mousePress(view, point.x, point.y)
            compare(view.hover_link_index, -1)
            mouseRelease(view, point.x, point.y)
        }

        // A row can outlive its children, as a delegate being made or torn down does: its size then reads
        // none of them, whether the rows wrap or not.
        function test_a_row_without_its_children_reads_none_of_them_data() {
            return [{ tag: "wrapped", wrapping: true }, { tag: "unwrapped", wrapping: false }]
        }

        function test_a_row_without_its_children_reads_none_of_them(data) {
            failOnWarning(/TypeError|ReferenceError/)
            const made = make_real_view(["first", "second " + "x".repeat(200)])
            made.view.line_wrapping = data.wrapping
            const list = made.view.log_flickable
            const row = list.itemAtIndex(1)
            verify(row.natural_row_width > 0)
            quick_test_support.delete_object(findChild(row, "log_row_layout"))
            compare([row.natural_row_width, row.height], [0, 0])
            compare(row.width, list.width)
            made.view.line_wrapping = !data.wrapping
            list.forceLayout()
            compare(row.width, list.width)
        }
    }
}
