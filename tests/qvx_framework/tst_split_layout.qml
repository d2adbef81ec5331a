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
        name: "split_layout"
        host: root

        // The pass with no sizing delegate: factors turn into extents along the axis; hidden children
        // collapse in place; splitters sit 5 before each visible boundary.
        function test_pass_without_delegate_data() {
            return [
                { tag: "1 : 3 over 400", factors: [1, 3], extents: [100, 300], positions: [0, 100],
                  splitters: [{ visible: true, left: 0, right: 1, at: 95 }] },
                { tag: "hidden middle child", factors: [1, 5, 3], hidden: [1], extents: [100, 0, 300],
                  positions: [0, "kept", 100],
                  splitters: [{ visible: true, left: 0, right: 2, at: 95 }, { visible: false, left: -1, right: -1 }] },
                { tag: "hidden first child", factors: [5, 1, 3], hidden: [0], extents: [0, 100, 300],
                  positions: ["kept", 0, 100],
                  splitters: [{ visible: true, left: 1, right: 2, at: 95 }, { visible: false, left: -1, right: -1 }] },
                { tag: "vertical by y", vertical: true, factors: [1, 3], extents: [50, 150], positions: [0, 50],
                  splitters: [{ visible: true, left: 0, right: 1, at: 45 }] },
                { tag: "no visible child", factors: [1, 1], hidden: [0, 1], extents: [0, 0], positions: ["kept", "kept"],
                  splitters: [{ visible: false, left: -1, right: -1 }] },
                { tag: "zero factor takes the mean", factors: [0, 2], extents: [200, 200], positions: [0, 200],
                  published: [2, 2], splitters: [{ visible: true, left: 0, right: 1, at: 195 }] },
                { tag: "negative and text factors", factors: [-1, 3, "x"], extents: [400 / 3, 400 / 3, 400 / 3],
                  positions: [0, 400 / 3, 800 / 3], published: [3, 3, 3],
                  splitters: [{ visible: true, left: 0, right: 1, at: 400 / 3 - 5 },
                              { visible: true, left: 1, right: 2, at: 800 / 3 - 5 }] },
                { tag: "a hidden invalid factor stays", factors: [1, 0, 1], hidden: [1], extents: [200, 0, 200],
                  positions: [0, "kept", 200], published: [1, 0, 1],
                  splitters: [{ visible: true, left: 0, right: 2, at: 195 }, { visible: false, left: -1, right: -1 }] }
            ]
        }

        function test_pass_without_delegate(row) {
            const filled = make_filled_node(row.factors.length, { horizontal: !row.vertical })
            const node = filled.node
            const along = row.vertical ? "height" : "width"
            const across = row.vertical ? "width" : "height"
            const axis = row.vertical ? "y" : "x"
            const node_across = row.vertical ? node.width : node.height
            node.factors = row.factors
            const before = filled.children.map(child => ({ position: child[axis], across: child[across] }))
            // From the last, so that each hidden child is hidden from the positions of the full layout.
            for (const index of (row.hidden || []).slice().reverse())
                verify(node.set_child_logical_visible(filled.children[index], false))
            node.adjust_children_size()

            filled.children.forEach((child, i) => {
                near(child[along], row.extents[i], "extent " + i)
                const hidden = (row.hidden || []).indexOf(i) >= 0
                compare(child.visible, !hidden, "visible " + i)
                near(child[across], hidden ? before[i].across : node_across, "cross extent " + i)
                near(child[axis], row.positions[i] === "kept" ? before[i].position : row.positions[i], "position " + i)
            })
            compare(node.splitters.length, row.factors.length - 1)
            row.splitters.forEach((expected, k) => {
                const splitter = node.splitters[k]
                compare(splitter_state(splitter), { visible: expected.visible, left: expected.left, right: expected.right },
                        "splitter " + k)
                if (!expected.visible)
                    return
                near(splitter[axis], expected.at, "splitter " + k + " position")
                near(row.vertical ? splitter.x : splitter.y, 0, "splitter " + k + " cross position")
                near(splitter[across], node_across, "splitter " + k + " length")
            })
            const published = row.published || row.factors
            compare(node.factors.length, published.length)
            published.forEach((value, i) => compare(node.factors[i], value, "factor " + i))
            compare(node.child_records.map(record => record.factor), node.factors)
            compare(node.logical_visible, (row.hidden || []).length < row.factors.length)
        }

        function test_resizing_scales_extents_and_keeps_factors() {
            const filled = make_filled_node(2)
            const node = filled.node
            node.factors = [1, 3]
            node.adjust_children_size()
            const factors = node.factors
            node.width = 800
            near(filled.children[0].width, 200, "first width")
            near(filled.children[1].width, 600, "second width")
            near(filled.children[1].x, 200, "second x")
            near(node.splitters[0].x, 195, "splitter x")
            node.height = 50
            near(filled.children[0].height, 50, "height follows")
            near(node.splitters[0].height, 50, "splitter length follows")
            verify(node.factors === factors, "factors were republished")
        }

        function test_adding_sets_factors_and_splitters_data() {
            return [
                { tag: "first child at factor 0", adds: [0], factors: [1] },
                { tag: "first child without a factor", adds: [undefined], factors: [1] },
                { tag: "first child at NaN", adds: [NaN], factors: [1] },
                { tag: "lone first child keeps a valid factor", adds: [3], factors: [3] },
                { tag: "second at 0 is repaired to the mean", adds: [1, 0], factors: [0.5, 0.5] },
                { tag: "second with a factor is normalised", adds: [1, 3], factors: [0.25, 0.75] },
                { tag: "third joins", adds: [1, 1, 2], factors: [1 / 6, 1 / 6, 2 / 3] }
            ]
        }

        function test_adding_sets_factors_and_splitters(row) {
            const node = make_node()
            const children = row.adds.map(factor => add_child(node, plain_component, factor))
            near_list(node.factors, row.factors, "factors")
            same_items(node.children_items, children, "children")
            compare(node.splitters.length, row.adds.length - 1)
            compare(node.tab_count, row.adds.length)
            compare(node.logical_visible, true)
            compare(node.visible, true)
        }

        function test_declared_children_are_adopted_with_equal_shares() {
            const node = createTemporaryObject(declared_three, root)
            compare(node.children_items.map(child => child.objectName), ["first", "second", "third"])
            near_list(node.factors, [1 / 3, 1 / 3, 1 / 3], "factors")
            compare(node.splitters.length, 2)
            near_list(node.children_items.map(child => child.width), [100, 100, 100], "widths")
        }

        function test_adding_to_the_front_moves_record_and_splitter() {
            const node = make_node()
            const a = add_child(node, plain_component, 1)
            const b = add_child(node, plain_component, 3)
            const old_splitter = node.splitters[0]
            const c = add_child(node, plain_component, 1, true)
            same_items(node.children_items, [c, a, b], "children")
            compare(node.splitters.length, 2)
            verify(node.splitters[1] === old_splitter, "the new splitter went to the front")
            // Factors stay with their children: a : b stays 1 : 3, c joined at 1 next to a sum of 1.
            near_list(node.factors, [0.5, 0.125, 0.375], "factors")
            near(c.x, 0, "front child x")
            near(a.x, 200, "first old child x")
        }

        function test_object_names_are_generated_for_anonymous_children() {
            const node = make_node({ objectName: "middle" })
            const anonymous = createTemporaryObject(plain_component, node)
            const named = createTemporaryObject(plain_component, node, { objectName: "kept" })
            node.add(anonymous, 1)
            node.add(named, 1)
            const second = add_child(node, plain_component, 1)
            compare(anonymous.objectName, "middle_anon_0")
            compare(named.objectName, "kept")
            compare(second.objectName, "middle_anon_1")
            compare(node.anon_child_counter, 2)
        }

        function test_removing_drops_the_splitter_before_the_child_data() {
            return [
                { tag: "child 0 drops splitter 0", count: 3, remove: 0, dropped: 0 },
                { tag: "child 1 drops splitter 0", count: 3, remove: 1, dropped: 0 },
                { tag: "child 2 drops splitter 1", count: 3, remove: 2, dropped: 1 }
            ]
        }

        function test_removing_drops_the_splitter_before_the_child(row) {
            const filled = make_filled_node(row.count)
            const node = filled.node
            const splitters = node.splitters.slice()
            const dropped = splitters[row.dropped]
            const removed = filled.children[row.remove]
            const remaining = node.factors.filter((factor, i) => i !== row.remove)
            node.remove(removed)
            same_items(node.children_items, filled.children.filter(child => child !== removed), "children")
            compare(removed.parent, null)
            same_items(node.splitters, splitters.filter(splitter => splitter !== dropped), "splitters")
            compare(splitter_state(dropped), { visible: false, left: -1, right: -1 })
            // The remaining factors are not renormalised; the pass shares the width among them.
            compare(node.factors, remaining)
            const sum = remaining.reduce((total, factor) => total + factor, 0)
            near_list(node.children_items.map(child => child.width), remaining.map(factor => 400 * factor / sum), "widths")
            compare(splitter_state(node.splitters[0]), { visible: true, left: 0, right: 1 })
            compare(node.tab_count, row.count - 1)
            tryVerify(() => Array.prototype.indexOf.call(node.children, dropped) < 0, 5000, "the splitter was not destroyed")
        }

        function test_removing_the_last_child_hides_the_node() {
            const node = make_node()
            const only = add_child(node, plain_component, 1)
            node.remove(only)
            same_items(node.children_items, [], "children")
            compare(node.factors, [])
            compare(node.splitters, [])
            compare(node.logical_visible, false)
            compare(node.visible, false)
        }

        function test_removing_an_unmanaged_item_only_logs() {
            const filled = make_filled_node(2)
            const records = filled.node.child_records
            const stranger = createTemporaryObject(plain_component, root)
            filled.node.remove(stranger)
            filled.node.remove(null)
            verify(filled.node.child_records === records)
            compare(stranger.parent, root)
            const text = "QVX_ML_SplitLayout: Attempted to remove an item that does not exist in its children_items list."
            compare(logged(), [text, text])
        }

        function test_a_child_leaving_the_visual_children_is_pruned_with_its_splitter() {
            const filled = make_filled_node(3)
            const node = filled.node
            const kept_splitters = [node.splitters[0]]
            filled.children[2].parent = root
            same_items(node.children_items, [filled.children[0], filled.children[1]], "children")
            same_items(node.splitters, kept_splitters, "splitters")
            compare(filled.children[2].parent, root)
            filled.children[0].destroy()
            tryCompare(node, "tab_count", 1)
            same_items(node.children_items, [filled.children[1]], "children")
            same_items(node.splitters, [], "splitters")
            near(filled.children[1].width, 400, "the survivor takes the width")
        }

        function test_reorder_moves_records_with_their_factors() {
            const filled = make_filled_node(3)
            const node = filled.node
            const a = filled.children[0], b = filled.children[1], c = filled.children[2]
            node.set_factor_values([1, 3, 4])
            const factors_changed = createTemporaryObject(signal_spy, test, { target: node, signalName: "factorsChanged" })
            node.reorder_items([c, a, b])
            same_items(node.children_items, [c, a, b], "children")
            compare(node.factors, [4, 1, 3])
            compare(factors_changed.count, 1)
            near(c.x, 0, "c first")
            near(a.x, 200, "a second")
            near(b.x, 250, "b third")
            compare(splitter_state(node.splitters[0]), { visible: true, left: 0, right: 1 })
            near(node.splitters[0].x, 195, "splitter after c")

            // The same order again still republishes and lays out.
            a.x = 7
            node.reorder_items([c, a, b])
            compare(factors_changed.count, 2)
            near(a.x, 200, "laid out again")
        }

        function test_reorder_refuses_bad_lists_data() {
            return [
                { tag: "too few", order: (a, b, c) => [a, b], text: "QVX_ML_SplitLayout: reorder_items length mismatch." },
                { tag: "too many", order: (a, b, c) => [a, b, c, a], text: "QVX_ML_SplitLayout: reorder_items length mismatch." },
                { tag: "unknown item", order: (a, b, c, stranger) => [a, stranger, c], text: "QVX_ML_SplitLayout: reorder_items received an unknown item." },
                { tag: "repeated item", order: (a, b, c) => [a, b, a], text: "QVX_ML_SplitLayout: reorder_items received an unknown item." },
                { tag: "null entry", order: (a, b, c) => [a, null, c], text: "QVX_ML_SplitLayout: reorder_items received an unknown item." }
            ]
        }

        function test_reorder_refuses_bad_lists(row) {
            const filled = make_filled_node(3, { objectName: "row_node" })
            const node = filled.node
            const stranger = createTemporaryObject(plain_component, root)
            const records = node.child_records
            const factors = node.factors
            const widths = filled.children.map(child => child.width)
            expect_error(() => node.reorder_items(row.order(filled.children[0], filled.children[1], filled.children[2], stranger)),
                         row.text)
            verify(node.child_records === records, "records changed")
            verify(node.factors === factors, "factors republished")
            compare(filled.children.map(child => child.width), widths)
            compare(logged().length, 1)
            verify(logged()[0].startsWith(row.text), logged()[0])
        }

        function test_reorder_length_mismatch_logs_its_details() {
            const filled = make_filled_node(2, { objectName: "detail_node", horizontal: false })
            filled.node.layout_root = createTemporaryObject(root_component, test, { layout_mutation_depth: 3 })
            expect_error(() => filled.node.reorder_items([filled.children[0]]), "QVX_ML_SplitLayout: reorder_items length mismatch.")
            const detail = logged()[0]
            verify(detail.startsWith("QVX_ML_SplitLayout: reorder_items length mismatch. layout=detail_node orientation=vertical"
                                     + " ordered_count=1 managed_count=2 mutation_depth=3 stack="), detail)

            quick_test_support.clear_logged_texts()
            const bare = make_filled_node(1)
            expect_error(() => bare.node.reorder_items([]), "QVX_ML_SplitLayout: reorder_items length mismatch.")
            verify(logged()[0].indexOf(" mutation_depth=unavailable stack=") > 0, logged()[0])
        }

        function test_factor_store() {
            const filled = make_filled_node(3)
            const node = filled.node
            const widths = filled.children.map(child => child.width)
            const factors_changed = createTemporaryObject(signal_spy, test, { target: node, signalName: "factorsChanged" })

            compare(node.set_factor_values(node.factors.slice()), false)
            compare(factors_changed.count, 0)
            compare(node.set_factor_values([1, 2, 3]), true)
            compare(node.factors, [1, 2, 3])
            compare(factors_changed.count, 1)
            compare(node.set_factor_values_at_indices([2, 0], [5, 1]), true)
            compare(node.factors, [1, 2, 5])
            node.set_child_factors(0, 4, 1, 6)
            compare(node.factors, [4, 6, 5])
            compare(node.child_records.map(record => record.factor), [4, 6, 5])
            // Factor writes never lay out: the next pass does.
            compare(filled.children.map(child => child.width), widths)
            node.adjust_children_size()
            near_list(filled.children.map(child => child.width), [400 * 4 / 15, 400 * 6 / 15, 400 * 5 / 15], "widths")

            const records = node.child_records
            expect_error(() => node.set_factor_values([1, 2]), "QVX_ML_SplitLayout: factor count does not match child count.")
            expect_error(() => node.set_factor_values_at_indices([0, 1], [1]), "QVX_ML_SplitLayout: factor index/value count mismatch.")
            verify(node.child_records === records)
            compare(logged(), ["QVX_ML_SplitLayout: factor count does not match child count.",
                                      "QVX_ML_SplitLayout: factor index/value count mismatch."])
        }

        function test_outside_factor_writes_are_adopted_without_a_pass() {
            const filled = make_filled_node(2)
            const node = filled.node
            const widths = filled.children.map(child => child.width)
            node.factors = [3, 1]
            compare(node.child_records.map(record => record.factor), [3, 1])
            compare(filled.children.map(child => child.width), widths)
            const records = node.child_records
            node.factors = [1, 1, 1]
            verify(node.child_records === records, "a write of the wrong count was adopted")
            node.adjust_children_size()
            near(filled.children[0].width, 300, "the adopted factors lay out at the next pass")
            near(filled.children[1].width, 100, "second width")
        }
    }
}
