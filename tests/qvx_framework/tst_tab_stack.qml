import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts

Item {
    id: root
    width: 900
    height: 500

    // The layout tree as a stack sees it, recording what it is told.
    Component {
        id: fake_tree_component
        Item {
            property var calls: []
            property bool layout_internal_mutation_active: false
            property bool drag_start_allowed: true
            function record(name, argument) { calls = calls.concat([[name, argument]]) }
            function names() { return calls.map(call => call[0]) }
            function count(name) { return names().filter(n => n === name).length }
            function stack_selected_tab_changed(stack) { record("stack_selected_tab_changed", stack) }
            function stack_tab_activated(stack) { record("stack_tab_activated", stack) }
            function save_layout_after_user_change() { record("save_layout_after_user_change") }
            function remove_empty_stack(stack) { record("remove_empty_stack", stack) }
            function begin_panel_drag(panel, position) { record("begin_panel_drag", [panel, position]); return drag_start_allowed }
            function update_panel_drag(position) { record("update_panel_drag", position) }
            function commit_panel_drag(position) { record("commit_panel_drag", position) }
            function cancel_panel_drag() { record("cancel_panel_drag") }
        }
    }

    Component {
        id: tree_with_add_menu_component
        Item {
            property var asked_for: []
            function stack_add_menu_actions_provider(stack) {
                asked_for = asked_for.concat([stack])
                return [{ text: "New document" }, { separator: true }, { text: "Open" }]
            }
        }
    }

    Component {
        id: stack_component
        LayoutParts.QVX_ML_TabStack { width: 600; height: 300 }
    }

    Component {
        id: panel_component
        QVX_Middle_Panel {
            property alias inner: inner_input
            TextInput { id: inner_input; objectName: "inner"; width: 50; height: 20; text: "x" }
        }
    }

    // Holds its logical visibility in the stack's record, and flips it from inside every pass once armed.
    Component {
        id: restless_panel_component
        Item {
            property var stack: null
            property bool armed: false
            property int flips: 0
            onVisibleChanged: {
                if (!armed)
                    return
                ++flips
                stack.set_panel_logical_visible(this, !stack.panel_logical_visible(this))
            }
        }
    }

    // A split node as a stack sees it when the stack's own visibility changes.
    Component {
        id: fake_split_component
        Item {
            property var children_items: []
            property var reports: []
            property int adjustments: 0
            function set_child_logical_visible(child, visible) { reports = reports.concat([visible]) }
            function adjust_children_size() { ++adjustments }
        }
    }

    Component { id: bare_panel_component; Item { property string title: "" } }
    Component { id: closeable_without_request_component; Item { property bool tab_closeable: true } }
    Component { id: unmovable_panel_component; QVX_Middle_Panel { property bool unmovable: true } }

    TestCase {
        id: test
        name: "tab_stack"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
        }

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = find(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function make_stack(names, extra, parent_item) {
            const stack = createTemporaryObject(stack_component, parent_item || root, extra || {})
            for (const name of names || [])
                stack.add(createTemporaryObject(panel_component, root, { objectName: name, title: name }))
            return stack
        }

        function many_names() {
            const result = []
            for (let i = 0; i < 10; ++i)
                result.push("document_" + i + ".txt")
            return result
        }

        function panel(stack, index) {
            return stack.children_items[index]
        }

        function names(stack) {
            return stack.children_items.map(item => item.objectName)
        }

        // The tab row lays itself out before the next frame; geometry checks and clicks need it now.
        function strip(stack) {
            find(stack, "tab_row").forceLayout()
            return find(stack, "tab_strip")
        }
        function tab(stack, index) {
            find(stack, "tab_row").forceLayout()
            return find(stack, "qvx_ml_tab_headers").itemAt(index)
        }

        function test_misuse_is_refused_with_the_exact_text_data() {
            return [
                { tag: "null panel", call: stack => stack.add(null), message: "QVX_ML_TabStack: cannot add a null panel." },
                { tag: "unmanaged panel", call: (stack, outsider) => stack.remove(outsider),
                  message: "QVX_ML_TabStack: attempted to remove an unmanaged panel outsider." },
                { tag: "reorder length", call: stack => stack.reorder_items([panel(stack, 0)]),
                  message: "QVX_ML_TabStack: reorder_items length mismatch." },
                { tag: "reorder duplicate", call: stack => stack.reorder_items([panel(stack, 0), panel(stack, 0), panel(stack, 1)]),
                  message: "QVX_ML_TabStack: reorder_items received an unknown panel." },
                { tag: "reorder unknown", call: (stack, outsider) => stack.reorder_items([panel(stack, 0), outsider, panel(stack, 1)]),
                  message: "QVX_ML_TabStack: reorder_items received an unknown panel." },
                { tag: "close index", call: stack => stack.request_tab_close(3, null),
                  message: "QVX_ML_TabStack: close requested for invalid tab index 3." },
                { tag: "visibility of an outsider", call: (stack, outsider) => stack.set_panel_logical_visible(outsider, false),
                  message: "QVX_ML_TabStack: panel outsider is not managed by this stack." },
            ]
        }

        function test_misuse_is_refused_with_the_exact_text(data) {
            const stack = make_stack(["p0", "p1", "p2"])
            stack.activate_tab(1)
            const outsider = createTemporaryObject(bare_panel_component, root, { objectName: "outsider" })
            let message = ""
            try {
                data.call(stack, outsider)
            } catch (error) {
                message = error.message
            }
            compare(message, data.message)
            compare(names(stack), ["p0", "p1", "p2"])
            compare(stack.selected_tab_index, 1)
        }

        function test_selection_table_data() {
            return [
                { tag: "added in front keeps the selection", start: 2, step: "front", selected: 3, panel: "p2" },
                { tag: "added at the end keeps the selection", start: 2, step: "end", selected: 2, panel: "p2" },
                { tag: "removing the selected last selects the new last", start: 3, step: "remove 3", selected: 2, panel: "p2" },
                { tag: "removing the selected middle selects its successor", start: 1, step: "remove 1", selected: 1, panel: "p2" },
                { tag: "removing another keeps the selection", start: 2, step: "remove 0", selected: 1, panel: "p2" },
                { tag: "reordering keeps the selection", start: 0, step: "reverse", selected: 3, panel: "p0" },
            ]
        }

        function test_selection_table(data) {
            const stack = make_stack(["p0", "p1", "p2", "p3"])
            verify(stack.activate_tab(data.start))
            if (data.step === "front" || data.step === "end")
                stack.add(createTemporaryObject(panel_component, root, { objectName: "new" }), data.step === "front")
            else if (data.step === "reverse")
                stack.reorder_items(stack.children_items.slice().reverse())
            else
                stack.remove(panel(stack, Number(data.step.split(" ")[1])))
            compare(stack.selected_tab_index, data.selected)
            compare(stack.selected_panel.objectName, data.panel)
            // The tabs follow the panels' order.
            for (let i = 0; i < stack.tab_count; ++i)
                compare(tab(stack, i).tab_item, panel(stack, i))
            compare(stack.presented_panel.objectName, data.panel)
            verify(stack.presented_panel.visible)
            for (const item of stack.children_items) {
                compare(item.visible, item === stack.presented_panel)
                compare(item.width, 600)
                compare(item.height, 300)
            }
        }

        function test_a_released_panel_is_parentless_and_visible() {
            const stack = make_stack(["p0", "p1"])
            const released = panel(stack, 1)
            verify(!released.visible)
            stack.remove(released)
            compare(released.parent, null)
            verify(released.visible)
            const kept = panel(stack, 0)
            stack.remove(kept, false)
            verify(kept.parent !== null)
        }

        function test_a_hidden_selected_panel_presents_the_next_right_else_left() {
            const stack = make_stack(["p0", "p1", "p2"])
            stack.activate_tab(1)
            panel(stack, 1).layout_visible = false
            compare(stack.selected_tab_index, 1)
            compare(stack.presented_tab_index, 2)
            panel(stack, 2).layout_available = false
            compare(stack.presented_tab_index, 0)
            compare(stack.visible_tab_count, 1)
            panel(stack, 1).layout_visible = true
            compare(stack.presented_tab_index, 1)
            panel(stack, 0).layout_visible = false
            panel(stack, 1).layout_visible = false
            compare(stack.presented_tab_index, -1)
            verify(!stack.logical_visible)
            verify(!stack.visible)
        }

        function test_the_stack_reports_its_visibility_to_its_split() {
            const split = createTemporaryObject(fake_split_component, root)
            const stack = make_stack(["p0"], {}, split)
            split.children_items = [stack]
            panel(stack, 0).layout_visible = false
            compare(split.reports, [false])
            panel(stack, 0).layout_visible = true
            compare(split.reports, [false, true])
            // A parent that does not list the stack only relays out.
            split.children_items = []
            const adjustments = split.adjustments
            panel(stack, 0).layout_visible = false
            compare(split.reports, [false, true])
            compare(split.adjustments, adjustments + 1)
        }

        function test_visibility_held_in_the_record() {
            const tree = createTemporaryObject(fake_tree_component, root)
            const stack = make_stack([], { layout_root: tree })
            const bare = createTemporaryObject(bare_panel_component, root, { objectName: "bare" })
            stack.add(bare)
            verify(stack.panel_logical_visible(bare))
            stack.set_panel_logical_visible(bare, false)
            verify(!stack.panel_logical_visible(bare))
            compare(stack.presented_tab_index, -1)
            compare(tree.count("save_layout_after_user_change"), 1)
            stack.set_panel_logical_visible(bare, false)
            compare(tree.count("save_layout_after_user_change"), 1)
        }

        function test_a_self_toggling_panel_throws_after_32_passes() {
            const stack = make_stack(["steady"])
            const restless = createTemporaryObject(restless_panel_component, root, { objectName: "restless", stack: stack })
            stack.add(restless, true)
            stack.activate_tab(0)
            stack.objectName = "stack_under_test"
            restless.armed = true
            let message = ""
            try {
                stack.set_panel_logical_visible(restless, false)
            } catch (error) {
                message = error.message
            }
            compare(message, "QVX_ML_TabStack: visibility-dependent layout did not converge for stack_under_test.")
            compare(restless.flips, 32)
            verify(!stack.adjusting_layout)
            verify(!stack.relayout_requested)
            restless.armed = false
            stack.set_panel_logical_visible(restless, true)
            compare(stack.presented_tab_index, 0)
        }

        function test_the_last_panel_leaving_asks_the_tree_a_turn_later() {
            const tree = createTemporaryObject(fake_tree_component, root)
            const stack = make_stack(["p0"], { layout_root: tree })
            stack.remove(panel(stack, 0))
            compare(tree.count("remove_empty_stack"), 0)
            compare(stack.selected_tab_index, 0)
            compare(stack.presented_tab_index, -1)
            tryVerify(() => tree.count("remove_empty_stack") === 1, 5000)
            compare(tree.calls.filter(call => call[0] === "remove_empty_stack")[0][1], stack)
        }

        function test_the_last_panel_leaving_inside_a_transaction_asks_nothing() {
            const tree = createTemporaryObject(fake_tree_component, root)
            const stack = make_stack(["p0"], { layout_root: tree })
            tree.layout_internal_mutation_active = true
            stack.remove(panel(stack, 0))
            tree.layout_internal_mutation_active = false
            let turned = false
            Qt.callLater(function() { turned = true })
            tryVerify(() => turned, 5000)
            compare(tree.count("remove_empty_stack"), 0)
        }

        function test_tab_titles_data() {
            return [
                { tag: "title as it is, spaces kept", title: " notes.txt ", name: "n", expected: " notes.txt " },
                { tag: "blank title takes the object name", title: "   ", name: "history", expected: "history" },
                { tag: "blank title and no name", title: "", name: "", expected: "Panel 3" },
            ]
        }

        function test_tab_titles(data) {
            const stack = make_stack(["p0", "p1"])
            const bare = createTemporaryObject(bare_panel_component, root, { objectName: data.name, title: data.title })
            stack.add(bare)
            compare(stack.panel_title(bare, 2), data.expected)
            compare(tab(stack, 2).tab_title, data.expected)
            compare(find(tab(stack, 2), "tab_label").text, "  " + data.expected)
        }

        function test_focus_memory_survives_a_tab_switch() {
            const tree = createTemporaryObject(fake_tree_component, root)
            const stack = make_stack(["p0", "p1"], { layout_root: tree })
            const first = panel(stack, 0)
            first.inner.forceActiveFocus()
            verify(first.inner.activeFocus)
            verify(tree.count("stack_tab_activated") >= 1)
            verify(stack.activate_tab(1))
            verify(!first.inner.activeFocus)
            compare(stack.remembered_panel_focus_item(first), first.inner)
            verify(stack.activate_tab(0))
            verify(first.inner.activeFocus)
        }

        function test_close_requests_reach_only_closeable_panels() {
            const stack = make_stack(["p0", "p1"])
            const closes = []
            panel(stack, 0).tab_close_requested.connect(() => closes.push("p0"))
            compare(stack.request_tab_close(0, null), false)
            panel(stack, 0).tab_closeable = true
            compare(stack.request_tab_close(0, null), true)
            compare(closes, ["p0"])
            const bare = createTemporaryObject(closeable_without_request_component, root, { objectName: "bare" })
            stack.add(bare)
            compare(stack.panel_closeable(bare), false)
            compare(stack.request_tab_close(2, null), false)
        }

        function test_declared_children_and_internal_children() {
            const stack = Qt.createQmlObject(`
                import QtQuick
                import QVX_Framework 1.0
                import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts
                LayoutParts.QVX_ML_TabStack {
                    width: 300; height: 200
                    stack_children: [
                        QVX_Middle_Panel { objectName: "first" },
                        Item { objectName: "machinery"; property bool is_layout_internal: true },
                        QVX_Middle_Panel { objectName: "second" }
                    ]
                }`, root)
            compare(names(stack), ["first", "second"])
            compare(stack.presented_tab_index, 0)
            compare(stack.tab_count, 2)
            // The first panels appear at full width without animation.
            compare(tab(stack, 0).width_progress, 1)
            stack.destroy()
        }

        function test_a_panel_moved_to_another_stack_leaves_the_first() {
            const first = make_stack(["p0", "p1"])
            const second = make_stack(["q0"])
            const moved = panel(first, 1)
            second.add(moved)
            compare(names(first), ["p0"])
            compare(names(second), ["q0", "p1"])
            verify(moved.parent !== null)
        }

        function test_strip_overflow_at_the_edge() {
            const stack = make_stack(["alpha", "beta", "gamma", "delta"])
            const tabs = strip(stack)
            const row_width = find(stack, "tab_row").implicitWidth
            verify(row_width > 100)
            stack.width = row_width
            verify(!tabs.has_overflow)
            compare(tabs.max_tab_scroll_offset, 0)
            stack.width = row_width - 0.5
            verify(!tabs.has_overflow)
            stack.width = row_width - 0.6
            verify(tabs.has_overflow)
            fuzzyCompare(tabs.max_tab_scroll_offset, 0.6 + 2 * tabs.scroll_button_reservation, 1e-9)
        }

        function test_scroll_buttons_and_faded_edges() {
            const stack = make_stack(many_names())
            stack.width = 200
            const tabs = strip(stack)
            const viewport = find(stack, "tab_scroll_viewport")
            const left = find(stack, "tab_scroll_left_button")
            const right = find(stack, "tab_scroll_right_button")
            verify(tabs.has_overflow)
            const s = tabs.scroll_button_reservation
            const m = tabs.max_tab_scroll_offset
            verify(s > 1)
            tabs.set_tab_scroll_target(0)
            verify(!left.available)
            verify(!left.visible)
            compare(viewport.left_button_reservation, 0)
            compare(viewport.left_edge_alpha, 1)
            verify(right.available)
            tabs.set_tab_scroll_target(s - 0.5)
            verify(!left.available)
            tabs.set_tab_scroll_target(s - 0.4)
            verify(left.available)
            tabs.set_tab_scroll_target(s / 2)
            fuzzyCompare(viewport.left_edge_alpha, 0.5, 1e-9)
            tabs.set_tab_scroll_target(s)
            compare(viewport.left_edge_alpha, 0)
            compare(viewport.left_button_reservation, s)
            tabs.set_tab_scroll_target(m + 100)
            compare(tabs.tab_scroll_offset, m)
            verify(!right.available)
            compare(viewport.right_edge_alpha, 1)

            // A click scrolls one viewport, clamped to the end.
            tabs.set_tab_scroll_target(0)
            const step = Math.max(tabs.scroll_button_size, viewport.width)
            tryVerify(() => right.enabled, 5000)
            mouseClick(right, right.width / 2, right.height / 2)
            compare(tabs.tab_scroll_offset, Math.min(m, step))
            for (let i = 0; i < 20 && right.enabled; ++i)
                mouseClick(right, right.width / 2, right.height / 2)
            compare(tabs.tab_scroll_offset, m)
        }

        function test_presenting_the_last_tab_scrolls_to_the_end() {
            const stack = make_stack(many_names())
            stack.width = 200
            const tabs = strip(stack)
            verify(stack.activate_tab(9))
            tryCompare(tabs, "tab_scroll_offset", tabs.max_tab_scroll_offset, 5000)
            verify(stack.activate_tab(0))
            tryCompare(tabs, "tab_scroll_offset", 0, 5000)
            const rect = stack.tab_local_rect(panel(stack, 0))
            compare(rect.x, 0)
            compare(rect.width, tab(stack, 0).width)
            verify(stack.tab_local_rect(panel(stack, 9)) === null)

            // Half of the first tab scrolled out of the strip: only its visible right half counts.
            const first_width = tab(stack, 0).width
            tabs.set_tab_scroll_target(first_width / 2)
            const viewport = find(stack, "tab_scroll_viewport")
            const half = stack.tab_local_rect(panel(stack, 0))
            fuzzyCompare(half.x, viewport.x, 1e-9)
            fuzzyCompare(half.width, first_width / 2, 1e-9)
            compare(half.y, 0)
        }

        function press_and_move(stack, index, dx, dy) {
            const delegate = tab(stack, index)
            mousePress(delegate, 10, 5)
            mouseMove(delegate, 10 + dx, 5 + dy, -1, Qt.LeftButton)
            return delegate
        }

        function test_real_mouse_drag_threshold_data() {
            return [
                { tag: "5 px on x starts nothing", dx: 5, dy: 0, drag: false },
                { tag: "5 px on y starts nothing", dx: 0, dy: 5, drag: false },
                { tag: "6 px on x starts a drag", dx: 6, dy: 0, drag: true },
                { tag: "6 px on y starts a drag", dx: 0, dy: 6, drag: true },
                { tag: "an unmovable panel never drags", dx: 30, dy: 0, drag: false, unmovable: true },
            ]
        }

        function test_real_mouse_drag_threshold(data) {
            const tree = createTemporaryObject(fake_tree_component, root, { width: 900, height: 500 })
            const stack = make_stack(["p0"], { layout_root: tree }, tree)
            stack.add(createTemporaryObject(data.unmovable ? unmovable_panel_component : panel_component, root,
                                            { objectName: "p1", title: "p1" }))
            const delegate = press_and_move(stack, 1, data.dx, data.dy)
            compare(tree.count("begin_panel_drag"), data.drag ? 1 : 0)
            if (data.drag) {
                const begin = tree.calls.filter(call => call[0] === "begin_panel_drag")[0][1]
                compare(begin[0], panel(stack, 1))
                // Synthetic events land on whole window pixels.
                const expected = delegate.mapToItem(tree, 10 + data.dx, 5 + data.dy)
                fuzzyCompare(begin[1].x, expected.x, 1)
                fuzzyCompare(begin[1].y, expected.y, 1)
                mouseMove(delegate, 40, 8, -1, Qt.LeftButton)
                compare(tree.count("update_panel_drag"), 1)
            }
            mouseRelease(delegate, 40, 8)
            compare(tree.count("commit_panel_drag"), data.drag ? 1 : 0)
            // A release without a drag activates the tab.
            compare(stack.selected_tab_index, data.drag ? 0 : 1)
        }

        function test_a_refused_drag_start_is_tried_again() {
            const tree = createTemporaryObject(fake_tree_component, root, { width: 900, height: 500, drag_start_allowed: false })
            const stack = make_stack(["p0", "p1"], { layout_root: tree }, tree)
            const delegate = press_and_move(stack, 1, 8, 0)
            compare(tree.count("begin_panel_drag"), 1)
            tree.drag_start_allowed = true
            mouseMove(delegate, 20, 5, -1, Qt.LeftButton)
            compare(tree.count("begin_panel_drag"), 2)
            mouseRelease(delegate, 20, 5)
            compare(tree.count("commit_panel_drag"), 1)
        }

        function test_title_blink_requests_data() {
            return [
                { tag: "no loops", target: 1, loops: 0, interval: 150, accepted: false },
                { tag: "fractional interval", target: 1, loops: 2, interval: 1.5, accepted: false },
                { tag: "not presented", target: 0, loops: 2, interval: 150, accepted: false },
                { tag: "presented", target: 1, loops: 2, interval: 150, accepted: true },
            ]
        }

        function test_a_title_blink_reaches_the_presented_tab() {
            const stack = make_stack(["p0", "p1"])
            stack.activate_tab(1)
            QVX_Globals.animation_speed_factor = 1
            verify(stack.request_tab_title_blink(panel(stack, 1), 50, 200))
            const label = find(tab(stack, 1), "tab_label")
            tryVerify(() => label.opacity < 1, 5000)
            compare(stack.pending_tab_title_blink, null)
            // Another tab presented: the blink stops and the title is whole again.
            stack.activate_tab(0)
            compare(label.opacity, 1)
        }

        function test_title_blink_requests(data) {
            const stack = make_stack(["p0", "p1"])
            stack.activate_tab(1)
            compare(stack.request_tab_title_blink(panel(stack, data.target), data.loops, data.interval), data.accepted)
            if (!data.accepted)
                compare(stack.pending_tab_title_blink, null)
            else
                tryCompare(stack, "pending_tab_title_blink", null, 5000)
        }

        // The tabs' menu is made by the first right click on a tab and opened again by the next ones.
        function test_a_right_click_on_a_tab_opens_the_tabs_menu() {
            const stack = make_stack(["p0", "p1"])
            const asked = []
            panel(stack, 1).tab_context_menu_actions_provider = function(context) {
                asked.push(context.panel)
                return [{ action_id: "close", text: "Close" }]
            }
            const button = find(tab(stack, 1), "tab_button")
            mouseClick(button, 5, 5, Qt.RightButton)
            const menu = stack.made_tab_context_menu()
            tryCompare(menu, "opened", true, 5000)
            compare(asked.length, 1)
            verify(asked[0] === panel(stack, 1))
            compare(menu.count, 1)
            compare(menu.itemAt(0).text, "Close")
            menu.close()
            tryCompare(menu, "visible", false, 5000)
            mouseClick(button, 5, 5, Qt.RightButton)
            verify(stack.made_tab_context_menu() === menu)
            tryCompare(menu, "opened", true, 5000)
            compare(asked.length, 2)
            menu.close()
        }

        function test_the_add_button_toggles_its_menu() {
            const plain = make_stack(["p0"])
            verify(!find(plain, "tab_add_button").visible)
            const tree = createTemporaryObject(tree_with_add_menu_component, root)
            const stack = make_stack(["p0", "p1"], { layout_root: tree })
            const tabs = strip(stack)
            const button = find(stack, "tab_add_button")
            verify(button.visible)
            compare(tabs.add_button_reservation, tabs.scroll_button_reservation)
            compare(button.x, find(stack, "tab_row").implicitWidth + 3)
            // The menu is made by the first click.
            compare(stack._add_menu, null)
            mouseClick(button, button.width / 2, button.height / 2)
            const menu = stack.made_add_menu()
            compare(menu.objectName, "tab_add_menu")
            tryCompare(menu, "opened", true, 5000)
            compare(tree.asked_for, [stack])
            compare(menu.created_actions.length, 3)
            mouseClick(button, button.width / 2, button.height / 2)
            tryCompare(menu, "visible", false, 5000)
            compare(menu.created_actions, [])
            compare(tree.asked_for.length, 1)
        }

        function test_a_tab_added_later_grows_in() {
            QVX_Globals.animation_speed_factor = 1
            const stack = make_stack(["p0"])
            compare(stack.tab_motion_duration, 100)
            stack.add(createTemporaryObject(panel_component, root, { objectName: "late", title: "late" }))
            const state = stack.tab_visual_state_for(panel(stack, 1))
            compare(state.width_progress, 0)
            compare(state.phase, "entering")
            tryCompare(state, "phase", "visible", 5000)
            compare(tab(stack, 1).width, find(tab(stack, 1), "tab_button").implicitWidth)
            panel(stack, 1).layout_visible = false
            compare(state.phase, "exiting")
            tryCompare(state, "phase", "hidden", 5000)
            verify(!tab(stack, 1).visible)
            compare(stack.tab_count, 2)
        }
    }
}
