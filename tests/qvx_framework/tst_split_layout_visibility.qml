import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"

Item {
    id: root
    width: 800
    height: 600

    Split_layout_test_case {
        id: test
        name: "split_layout_visibility"
        host: root

        // Logical visibility: direct panels follow their presentability and are hidden; children that own
        // their visibility report it and are only left out.
        function test_direct_panel_presentability() {
            const node = make_node()
            const first = add_child(node, panel_component, 1)
            const panel = add_child(node, panel_component, 1)
            compare(node.child_records[1].sources_direct_panel_presentability, true)
            compare(node.child_records[1].owns_logical_visibility, false)
            panel.layout_available = false
            compare(node.child_logical_visible(panel), false)
            compare(panel.visible, false)
            near(panel.width, 0, "left out")
            near(first.width, 400, "the other panel takes the width")
            compare(node.logical_child_indices(), [0])
            compare(splitter_state(node.splitters[0]), { visible: false, left: -1, right: -1 })

            panel.layout_available = true
            compare(panel.visible, true)
            near(panel.width, 200, "back in")
            panel.layout_visible = false
            compare(node.child_logical_visible(panel), false)
            first.layout_visible = false
            compare(node.logical_visible, false)
            compare(node.visible, false)
        }

        function test_a_panel_added_unpresentable_starts_hidden() {
            const node = make_node()
            const panel = createTemporaryObject(panel_component, node, { layout_available: false })
            node.add(panel, 1, false, true)
            compare(node.child_logical_visible(panel), false)
            compare(panel.visible, false)
            compare(node.logical_visible, false)
        }

        function test_a_tab_stack_reporting_false_is_left_out_not_hidden() {
            const node = make_node()
            node.layout_root = createTemporaryObject(root_component, test)
            const panel = add_child(node, panel_component, 1)
            const stack = add_child(node, stack_component, 1)
            compare(node.child_records[1].owns_logical_visibility, true)
            stack.logical_visible = false
            compare(node.child_logical_visible(stack), false)
            compare(stack.visible, true)
            near(stack.width, 0, "left out")
            near(panel.width, 400, "the panel takes the width")
            // A stack keeps its own clipping; other children clip unless the drop overlay samples the scene.
            compare(stack.clip, false)
            compare(panel.clip, true)
            node.layout_root.drop_overlay.reveal_scene_sampling_active = true
            compare(panel.clip, false)
        }

        // The real stack reports through the node's own members, so the two meet without a layout tree.
        function test_a_real_tab_stack_without_available_tabs_is_left_out() {
            const node = make_node()
            const panel = add_child(node, panel_component, 1)
            const stack = createTemporaryObject(real_stack_component, node)
            const tab = createTemporaryObject(panel_component, root, { title: "tab" })
            stack.add(tab)
            node.add(stack, 1, false, stack.logical_visible)
            compare(node.child_logical_visible(stack), true)
            near(stack.width, 200, "shared")
            tab.layout_available = false
            compare(stack.logical_visible, false)
            compare(node.child_logical_visible(stack), false)
            near(stack.width, 0, "left out")
            near(panel.width, 400, "the panel takes the width")
            tab.layout_available = true
            compare(node.child_logical_visible(stack), true)
            near(panel.width, 200, "shared again")
        }

        function test_a_stack_added_with_a_given_visibility_starts_from_it() {
            const node = make_node()
            const stack = createTemporaryObject(stack_component, node, { logical_visible: true })
            node.add(stack, 1, false, false)
            compare(node.child_logical_visible(stack), false)
            compare(node.logical_visible, false)
            const panel = add_child(node, panel_component, 1)
            compare(node.logical_child_indices(), [1])
            compare(stack.visible, true)
            near(panel.width, 400, "the panel takes the width")
        }

        function test_a_nested_node_reports_up() {
            const outer = make_node({ objectName: "outer" })
            const panel = add_child(outer, panel_component, 1)
            const inner = createTemporaryObject(node_component, outer, { objectName: "inner", horizontal: false })
            outer.add(inner, 1, false, inner.logical_visible)
            const inner_panel = add_child(inner, panel_component, 1)
            compare(outer.child_logical_visible(inner), true)
            near(inner.width, 200, "inner node width")
            near(inner_panel.width, 200, "the inner pass follows")

            inner_panel.layout_available = false
            compare(inner.logical_visible, false)
            compare(inner.visible, false)
            compare(outer.child_logical_visible(inner), false)
            near(panel.width, 400, "the outer panel takes the width")
            inner_panel.layout_available = true
            compare(outer.child_logical_visible(inner), true)
            near(panel.width, 200, "shared again")
        }

        function test_visibility_of_an_unmanaged_child_is_refused() {
            const node = make_node()
            const stranger = createTemporaryObject(plain_component, root)
            expect_error(() => node.set_child_logical_visible(stranger, false),
                         "QVX_ML_SplitLayout: cannot set logical visibility for an unmanaged child.")
            compare(node.child_logical_visible(stranger), false)
            compare(logged().length, 1)
        }

        function test_an_unchanged_visibility_only_reapplies_the_presentation() {
            const node = make_node()
            const child = add_child(node, plain_component, 1)
            const records = node.child_records
            child.visible = false
            compare(node.set_child_logical_visible(child, 1), false)
            compare(child.visible, true)
            verify(node.child_records === records)
        }

        function test_a_guarded_node_refuses_outside_mutations_data() {
            return [
                { tag: "add", call: (node, item) => node.add(item, 1) },
                { tag: "remove", call: (node, item) => node.remove(item) },
                { tag: "reorder_items", call: (node, item) => node.reorder_items([item]) }
            ]
        }

        function test_a_guarded_node_refuses_outside_mutations(row) {
            const node = make_node({ objectName: "leaf", requires_layout_mutation_guard: true })
            node.layout_root = createTemporaryObject(root_component, test)
            const item = createTemporaryObject(plain_component, node)
            const text = "QVX_ML_SplitLayout: external " + row.tag + " is not allowed for middle-layout leaf leaf;"
                    + " use layout_root shared placement helpers."
            expect_error(() => row.call(node, item), text)
            compare(logged(), [text])
            compare(item.objectName, "")
            compare(node.child_records, [])
            compare(node.splitters, [])

            node.layout_root.layout_mutation_depth = 1
            node.add(item, 1)
            same_items(node.children_items, [item], "children")
            node.reorder_items([item])
            node.remove(item)
            same_items(node.children_items, [], "children")
        }

        function test_a_guarded_node_hands_declared_children_to_its_root_once_it_can() {
            const node = createTemporaryObject(declared_guarded, root)
            const declared = Array.prototype.find.call(node.children, child => child.objectName === "declared")
            same_items(node.children_items, [], "children")
            const layout_root = createTemporaryObject(root_component, test)
            node.layout_root = layout_root
            tryVerify(() => layout_root.wrapped.length === 1, 5000, "the declared child was not handed over")
            verify(layout_root.wrapped[0].leaf === node)
            verify(layout_root.wrapped[0].child === declared)
            compare(layout_root.wrapped[0].factor, 1)
            same_items(node.children_items, [], "children")
            verify(node.children_old.indexOf(declared) >= 0)
        }

        // The sizing delegate: its list replaces the factors, undefined keeps them, anything else is refused.
        function test_a_delegate_list_sets_the_factors_of_visible_children() {
            const filled = make_filled_node(3)
            const node = filled.node
            node.set_child_logical_visible(filled.children[1], false)
            node.factors = [1, 7, 1]
            const delegate = createTemporaryObject(delegate_component, test, { answer: [1, 9, 3] })
            node.sizing_delegate = delegate
            node.adjust_children_size()
            const call = delegate.calls[delegate.calls.length - 1]
            compare(call.admitted, [0, 2])
            compare(call.factor_values, [1, 7, 1])
            compare(node.factors, [1, 7, 3])
            compare(node.delegate_target_factors, [1, 9, 3])
            near(filled.children[0].width, 100, "first width")
            near(filled.children[2].width, 300, "third width")

            delegate.answer = [0, 1, -2]
            node.adjust_children_size()
            compare(node.factors, [1, 7, 1])
            compare(node.delegate_target_factors, [1, 1, 1])
        }

        function test_an_undefined_answer_keeps_factors_and_targets() {
            const filled = make_filled_node(2)
            const node = filled.node
            node.factors = [1, 3]
            node.delegate_target_factors = [5, 5]
            const delegate = createTemporaryObject(delegate_component, test)
            node.sizing_delegate = delegate
            node.adjust_children_size()
            compare(delegate.calls.length, 1)
            compare(node.factors, [1, 3])
            compare(node.delegate_target_factors, [5, 5])
            near(filled.children[1].width, 300, "laid out by the stored factors")
        }

        function test_an_invalid_answer_is_logged_and_raised_data() {
            return [
                { tag: "null", answer: null },
                { tag: "one entry short", answer: [1] },
                { tag: "one entry long", answer: [1, 1, 1] },
                { tag: "not a list", answer: 2 }
            ]
        }

        function test_an_invalid_answer_is_logged_and_raised(row) {
            const filled = make_filled_node(2)
            const node = filled.node
            node.factors = [1, 3]
            node.adjust_children_size()
            const records = node.child_records
            const widths = filled.children.map(child => child.width)
            node.sizing_delegate = createTemporaryObject(delegate_component, test, { answer: row.answer })
            const text = "QVX_ML_SplitLayout: sizing delegate returned an invalid factor count."
            expect_error(() => node.adjust_children_size(), text)
            compare(logged(), [text])
            verify(node.child_records === records, "records changed")
            compare(node.delegate_target_factors, [])
            compare(filled.children.map(child => child.width), widths)
            compare(node.adjusting_children_size, false)
            compare(node.pending_relayout, false)
        }

        function test_a_visibility_that_never_settles_stops_after_32_passes() {
            const node = make_node({ objectName: "restless" })
            const panel = add_child(node, panel_component, 1)
            const other = add_child(node, panel_component, 1)
            const delegate = createTemporaryObject(delegate_component, test, { flipping_panel: panel })
            node.sizing_delegate = delegate
            expect_error(() => node.adjust_children_size(),
                         "QVX_ML_SplitLayout: visibility-dependent layout did not converge for restless.")
            compare(delegate.calls.length, 32)
            compare(node.adjusting_children_size, false)
            compare(node.pending_relayout, false)
            compare(logged(), [])

            delegate.flipping_panel = null
            delegate.calls = []
            node.adjust_children_size()
            compare(delegate.calls.length, 1)
            node.width = 600
            compare(delegate.calls.length, 2)
            near(other.width, 300, "laid out again")
        }

        function test_the_snapshot_describes_the_node() {
            const filled = make_filled_node(3, { horizontal: false })
            const node = filled.node
            node.set_child_logical_visible(filled.children[0], false)
            const snapshot = node.create_layout_pass_snapshot()
            same_items(snapshot.children_items, filled.children, "children")
            compare(snapshot.factor_values, node.factors)
            compare(snapshot.logical_indices, [1, 2])
            same_items(snapshot.splitters, node.splitters, "splitters")
            verify(snapshot.splitters !== node.splitters, "the splitter list is not copied")
            compare(snapshot.horizontal, false)
            compare(snapshot.available_width, 400)
            compare(snapshot.available_height, 200)
        }

        function test_splitters_get_the_node_settings() {
            const layout_root = createTemporaryObject(root_component, test)
            const node = make_node({ horizontal: false })
            node.layout_root = layout_root
            add_child(node, plain_component, 1)
            add_child(node, plain_component, 1)
            const splitter = node.splitters[0]
            compare(splitter.horizontal, false)
            verify(splitter.layout_root === layout_root)
            compare(splitter.host_window, node.host_window)
            compare(splitter.is_layout_internal, true)
            verify(node.host_window !== null)
            const other_root = createTemporaryObject(root_component, test)
            node.layout_root = other_root
            verify(splitter.layout_root === other_root)
            node.horizontal = true
            compare(splitter.horizontal, false)
        }
    }
}
