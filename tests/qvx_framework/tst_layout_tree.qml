import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "support/seeded_random.js" as SeededRandom
import "support/layout_tree_checks.js" as TreeChecks

// The layout tree's transactions, normalization, sizing records and structural operations, on stand-ins of
// the split node and the tab stack.
TestCase {
    id: test
    name: "layout_tree"
    width: 1000
    height: 600
    when: windowShown

    Json_provider_stand_in { id: provider }

    Component { id: split_stand_in; Layout_tree_split_stand_in {} }
    Component { id: stack_stand_in; Layout_tree_stack_stand_in {} }
    // A factory that makes nothing, standing for a component whose objects cannot be created.
    QtObject {
        id: failing_factory
        readonly property int status: Component.Ready
        function createObject() { return null }
        function errorString() { return "nothing to create" }
    }
    Component { id: panel_component; QVX_Middle_Panel {} }
    Component {
        id: tree_component
        QVX_ML_LayoutTree {
            width: 1000
            height: 600
            split_component: split_stand_in
            tab_stack_component: stack_stand_in
            persistence_provider: provider
        }
    }

    function make_panel(name, extra) {
        return createTemporaryObject(panel_component, test, Object.assign({ objectName: name }, extra || {}))
    }

    function make_tree(names) {
        provider.reset()
        const tree = createTemporaryObject(tree_component, test)
        const panels = names.map(name => make_panel(name))
        tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, panels))
        provider.reset()
        quick_test_support.clear_logged_texts()
        return { tree: tree, panels: panels, main: tree.stack_by_id("main") }
    }

    function logged(text) {
        return quick_test_support.logged_texts().some(line => line.indexOf(text) >= 0)
    }

    function expect_error(operation, message) {
        try {
            operation()
        } catch (error) {
            compare(error.message, message)
            return
        }
        fail("no error; expected " + message)
    }

    function panel_named(tree, name) {
        const stacks = []
        tree.collect_stacks_and_nodes(tree.root_node, stacks, [])
        for (const stack of stacks) {
            const panel = stack.children_items.find(item => item.objectName === name)
            if (panel)
                return panel
        }
        return null
    }

    function check_structure(tree, live_panels, context) {
        const problems = TreeChecks.structure_problems(tree, live_panels)
        if (problems.length > 0)
            fail(context + ": " + problems.join("; ") + "\n" + tree.structure_dump_text())
    }

    // ---- Random operation sequences

    function test_random_operation_sequences_keep_the_structural_rules() {
        for (let seed = 1; seed <= 60; ++seed) {
            const fixture = make_tree(["a", "b", "c", "d"])
            const tree = fixture.tree
            const live = fixture.panels.slice()
            const random = SeededRandom.make(seed)
            const counters = { created: 0 }
            for (let step = 0; step < 40; ++step) {
                const failure = TreeChecks.random_step_failure(random, tree, live, counters, make_panel)
                if (failure !== "")
                    fail("seed " + seed + " step " + step + " " + failure)
            }
            tree.destroy()
        }
    }

    // ---- Structural operations as dumps

    function test_operations_as_dumps_data() {
        return [
            { tag: "root_insert on an empty root takes the edge's orientation", panels: [], steps: [
                ["root_insert", "top", "x"]],
              dump: ["node layout_tree_root v factors=[1.000]",
                     "  stack layout_tree_root_stack_x [x] selected=0"] },
            { tag: "root_insert beside one stack turns the root and goes in front", panels: ["a"], steps: [
                ["root_insert", "top", "x"]],
              dump: ["node layout_tree_root v factors=[0.500, 0.500]",
                     "  stack layout_tree_root_stack_x [x] selected=0",
                     "  stack main sid=main [a] selected=0"] },
            { tag: "root_insert across a root of two children wraps them", panels: ["a", "b"], steps: [
                ["split_insert", "@main", "right", "b"], ["root_insert", "bottom", "x"]],
              dump: ["node layout_tree_root v factors=[0.500, 0.500]",
                     "  ** hybrid node: stacks and nodes as siblings",
                     "  node tree_node_0 h factors=[0.500, 0.500]",
                     "    stack main sid=main [a] selected=0",
                     "    stack layout_tree_root_stack_b [b] selected=0",
                     "  stack layout_tree_root_stack_x [x] selected=0"] },
            { tag: "split_insert along the axis adds a sibling before the target", panels: ["a", "b"], steps: [
                ["split_insert", "@main", "left", "b"]],
              dump: ["node layout_tree_root h factors=[0.500, 0.500]",
                     "  stack layout_tree_root_stack_b [b] selected=0",
                     "  stack main sid=main [a] selected=0"] },
            { tag: "split_insert across the axis splits the target's cell", panels: ["a", "b", "c"], steps: [
                ["split_insert", "@main", "right", "b"], ["split_insert", "@main", "top", "c"]],
              dump: ["node layout_tree_root h factors=[0.500, 0.500]",
                     "  ** hybrid node: stacks and nodes as siblings",
                     "  node tree_node_0 v factors=[0.500, 0.500]",
                     "    stack tree_node_0_stack_c [c] selected=0",
                     "    stack main sid=main [a] selected=0",
                     "  stack layout_tree_root_stack_b [b] selected=0"] },
            { tag: "split_insert across a lone root stack ends in a turned root", panels: ["a", "b"], steps: [
                ["split_insert", "@main", "bottom", "b"]],
              dump: ["node layout_tree_root v factors=[0.500, 0.500]",
                     "  stack main sid=main [a] selected=0",
                     "  stack tree_node_0_stack_b [b] selected=0"] },
            { tag: "split_insert on its own single-panel stack leaves no empty stack", panels: ["a", "b"], steps: [
                ["split_insert", "@main", "right", "b"], ["split_insert", "@layout_tree_root_stack_b", "bottom", "b"]],
              dump: ["node layout_tree_root h factors=[0.500, 0.500]",
                     "  stack main sid=main [a] selected=0",
                     "  stack tree_node_0_stack_b [b] selected=0"] },
            { tag: "move_panel_to_region puts a tab into a new stack of the leaf", panels: ["a", "b"], steps: [
                ["move_panel_to_region", "@root", "front", "b"]],
              dump: ["node layout_tree_root h factors=[0.500, 0.500]",
                     "  stack layout_tree_root_stack_b [b] selected=0",
                     "  stack main sid=main [a] selected=0"] },
            { tag: "tab_panel_into_stack before a target selects the panel", panels: ["a", "b", "c"], steps: [
                ["split_insert", "@main", "right", "c"], ["tab_panel_into_stack", "@main", "before", "a", "c"]],
              dump: ["node layout_tree_root h factors=[1.000]",
                     "  stack main sid=main [c, a, b] selected=0"] }
        ]
    }

    function resolve_step_argument(tree, value) {
        if (value === "@root")
            return tree.root_node
        if (typeof value === "string" && value.startsWith("@"))
            return tree.stack_by_id(value.substring(1))
        return value
    }

    function run_step(tree, step) {
        const panel_of = name => panel_named(tree, name) || make_panel(name)
        const argument = value => resolve_step_argument(tree, value)
        switch (step[0]) {
        case "root_insert":
            return tree.root_insert(step[1], panel_of(step[2]))
        case "split_insert":
            return tree.split_insert(argument(step[1]), step[2], panel_of(step[3]))
        case "move_panel_to_region":
            return tree.move_panel_to_region(panel_of(step[3]), argument(step[1]), step[2])
        case "tab_panel_into_stack":
            return tree.tab_panel_into_stack(panel_of(step[4]), argument(step[1]),
                                             { mode: step[2], target_panel: panel_of(step[3]) })
        }
    }

    function test_operations_as_dumps(data) {
        const fixture = make_tree(data.panels)
        const tree = fixture.tree
        if (data.panels.length === 0)
            tree.with_layout_mutation(() => { tree.clear_tree_to_empty_root(); return true })
        for (const step of data.steps)
            verify(run_step(tree, step), JSON.stringify(step))
        compare(tree.structure_dump_text(), data.dump.join("\n"))
        check_structure(tree, [], data.tag)
    }

    function test_calls_that_change_nothing_return_false_and_save_nothing() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        const [a, b] = fixture.panels
        tree.split_insert(fixture.main, "right", b)
        const leaf = tree.root_node
        const dump = tree.structure_dump_text()
        provider.reset()
        const calls = [
            ["same root orientation", () => tree.set_root_orientation("h")],
            ["last tab into its own stack", () => tree.tab_panel_into_stack(a, fixture.main)],
            ["insertion naming the panel itself", () => tree.tab_panel_into_stack(a, fixture.main,
                                                                                { mode: "before", target_panel: a })],
            ["insertion naming a panel of another stack", () => tree.tab_panel_into_stack(a, fixture.main,
                                                                                         { mode: "before", target_panel: b })],
            ["selected panel selected again", () => tree.select_panel_in_stack(a)],
            ["lone panel moved to its own place", () => tree.move_panel_to_region(b, leaf, "back")],
            ["stack with panels kept", () => tree.remove_empty_stack(fixture.main)]
        ]
        for (const [name, call] of calls) {
            compare(call(), false, name)
            compare(tree.structure_dump_text(), dump, name)
        }
        compare(provider.write_count, 0)
    }

    function test_lone_panel_moved_within_its_leaf_only_moves_its_stack() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        const moved = tree.stack_for_panel(fixture.panels[1])
        provider.reset()
        verify(tree.move_panel_to_region(fixture.panels[1], tree.root_node, "front"))
        compare(tree.root_node.children_items[0], moved)
        compare(provider.write_count, 1)
    }

    // ---- Transactions

    function test_nested_save_requests_reach_the_outermost_transaction_data() {
        return [
            { tag: "save_after not given", save_after: undefined, writes: 1 },
            { tag: "save_after true", save_after: true, writes: 1 },
            { tag: "save_after false", save_after: false, writes: 0 }
        ]
    }

    function test_nested_save_requests_reach_the_outermost_transaction(data) {
        const fixture = make_tree(["a"])
        const tree = fixture.tree
        const depths = []
        const result = tree.with_layout_mutation(() => {
            tree.with_layout_mutation(() => {
                depths.push(tree.layout_mutation_depth)
                tree.save_layout_state()
                return false
            })
            depths.push(tree.layout_mutation_depth)
            compare(provider.write_count, 0)
            return false
        }, data.save_after)
        compare(result, false)
        compare(depths, [2, 1])
        compare(tree.layout_mutation_depth, 0)
        compare(provider.write_count, data.writes)
    }

    function test_a_throw_restores_depth_normalizes_and_saves_nothing() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        provider.reset()
        expect_error(() => tree.with_layout_mutation(() => {
            tree.with_layout_mutation(() => tree.remove_panel_from_owner(fixture.panels[1]))
            tree.save_layout_state()
            throw new Error("operation broke")
        }), "operation broke")
        compare(tree.layout_mutation_depth, 0)
        compare(tree.structure_dump_text(), ["node layout_tree_root h factors=[1.000]",
                                             "  stack main sid=main [a] selected=0"].join("\n"))
        compare(provider.write_count, 0)
        verify(tree.root_insert("left", fixture.panels[1]))
        compare(provider.write_count, 1)
    }

    function test_a_failing_factory_factory_keeps_the_panel_placed() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        const [a, b, c] = fixture.panels
        tree.tab_stack_component = failing_factory
        const dump = tree.structure_dump_text()
        const message = "QVX_ML_LayoutTree: failed to create tab stack layout_tree_root_stack_b"
        expect_error(() => tree.root_insert("right", b), message)
        verify(logged(message))
        compare(tree.structure_dump_text(), dump)
        compare(provider.write_count, 0)

        expect_error(() => tree.split_insert(fixture.main, "top", c),
                     "QVX_ML_LayoutTree: failed to create tab stack tree_node_0_stack_c")
        compare(fixture.main.children_items, [a, b, c])
        compare(tree.leaf_layouts, [tree.root_node])
    }

    function test_a_panel_whose_stack_fell_goes_to_the_fallback() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        const b = fixture.panels[1]
        tree.root_insert("right", b)
        compare(tree.stack_for_panel(b).stack_id, "layout_tree_root_stack_b")
        tree.newcomer_fallback_sid = "main"
        tree.tab_stack_component = failing_factory
        provider.reset()
        // The new stack would take the id of the panel's own stack, which goes first as an empty stack.
        expect_error(() => tree.root_insert("left", b),
                     "QVX_ML_LayoutTree: failed to create tab stack layout_tree_root_stack_b")
        compare(tree.stack_for_panel(b), fixture.main)
        compare(fixture.main.children_items, fixture.panels)
        compare(tree.layout_mutation_depth, 0)
        compare(provider.write_count, 0)
    }

    function test_a_failing_split_node_factory_keeps_the_panel_placed() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        tree.split_component = failing_factory
        expect_error(() => tree.split_insert(fixture.main, "bottom", fixture.panels[1]),
                     "QVX_ML_LayoutTree: failed to create a split node: nothing to create")
        compare(fixture.main.children_items, fixture.panels)
        compare(fixture.main.selected_tab_index, 0)
    }

    // ---- Stack ids and tags

    function test_stack_ids_take_suffixes_and_reuse_empty_stacks() {
        const fixture = make_tree(["a"])
        const tree = fixture.tree
        for (const name of ["x.y", "x_y", "x-y"])
            tree.root_insert("right", make_panel(name))
        compare(tree.root_node.children_items.map(stack => stack.stack_id),
                ["main", "layout_tree_root_stack_x_y", "layout_tree_root_stack_x_y_2", "layout_tree_root_stack_x_y_3"])
        tree.with_layout_mutation(() => {
            tree.add_stack(tree.root_node, "spare", 1)
            compare(tree.unique_stack_id("spare"), "spare")
            verify(tree.stack_by_id("spare") === null)
            compare(tree.unique_stack_id("main"), "main_2")
            return false
        })
    }

    function test_stack_tags() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        const other = tree.stack_for_panel(fixture.panels[1])
        provider.reset()

        compare(tree.tag_stack_sid(other, "main"), false)
        verify(logged("QVX_ML_LayoutTree: sid \"main\" is already tagged on main; keeping the existing tag."))
        compare(tree.sid_for_stack(other), "")
        compare(provider.write_count, 0)

        compare(tree.tag_stack_sid(fixture.main, "main"), false)
        compare(tree.tag_stack_sid(other, "side"), true)
        compare(tree.stack_by_sid("side"), other)
        compare(tree.tag_stack_sid(other, ""), true)
        compare(tree.tag_stack_sid(other, ""), false)
        compare(tree.stack_by_sid("side"), null)
        compare(provider.write_count, 2)

        expect_error(() => tree.tag_stack_sid(fixture.panels[0], "x"),
                     "QVX_ML_LayoutTree: tag_stack_sid requires a managed stack.")
        expect_error(() => tree.tag_stack_sid(other, 7), "QVX_ML_LayoutTree: tag_stack_sid requires a string sid.")

        // A tag goes with its stack once normalization removes the emptied stack.
        tree.tag_stack_sid(other, "side")
        tree.tab_panel_into_stack(fixture.panels[1], fixture.main)
        compare(tree.stack_by_sid("side"), null)
        compare(tree.sid_for_stack(other), "")
    }

    // ---- Misuse

    function test_misuse_is_logged_and_thrown_data() {
        return [
            { tag: "orientation", call: tree => tree.set_root_orientation("x"),
              message: "QVX_ML_LayoutTree: unknown orientation \"x\" (expected \"h\" or \"v\")." },
            { tag: "add_node parent", call: (tree, f) => tree.add_node(f.main, "h", 1),
              message: "QVX_ML_LayoutTree: add_node requires an interior node." },
            { tag: "add_stack parent", call: (tree, f) => tree.add_stack(null, "s", 1),
              message: "QVX_ML_LayoutTree: add_stack requires an interior node." },
            { tag: "add_panel_to_stack", call: (tree, f) => tree.add_panel_to_stack(null, f.main),
              message: "QVX_ML_LayoutTree: add_panel_to_stack received an invalid panel or stack." },
            { tag: "move_panel_to_region", call: (tree, f) => tree.move_panel_to_region(f.panels[0], f.main, "back"),
              message: "QVX_ML_LayoutTree: move_panel_to_region requires a panel and a pure stack node." },
            { tag: "split edge", call: (tree, f) => tree.split_insert(f.main, "middle", f.panels[0]),
              message: "QVX_ML_LayoutTree: split_insert received unknown edge \"middle\" (expected left/right/top/bottom)." },
            { tag: "split target", call: (tree, f) => tree.split_insert(tree.root_node, "left", f.panels[0]),
              message: "QVX_ML_LayoutTree: split_insert requires a panel and a managed target." },
            { tag: "root edge", call: (tree, f) => tree.root_insert("up", f.panels[0]),
              message: "QVX_ML_LayoutTree: root_insert received unknown edge \"up\" (expected left/right/top/bottom)." },
            { tag: "root panel", call: tree => tree.root_insert("left", null),
              message: "QVX_ML_LayoutTree: root_insert requires a panel." }
        ]
    }

    function test_misuse_is_logged_and_thrown(data) {
        const fixture = make_tree(["a", "b"])
        const dump = fixture.tree.structure_dump_text()
        expect_error(() => data.call(fixture.tree, fixture), data.message)
        verify(logged(data.message))
        compare(fixture.tree.structure_dump_text(), dump)
        compare(fixture.tree.layout_mutation_depth, 0)
        compare(provider.write_count, 0)
    }

    function test_dump_reports_rule_violations_inside_a_transaction() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        let dump = ""
        tree.with_layout_mutation(() => {
            const node = tree.add_node(tree.root_node, "h", 1)
            tree.add_stack(node, "inner", 1)
            tree.add_stack(tree.root_node, "empty", 1)
            dump = tree.structure_dump_text()
            return false
        })
        // Empty children are logically hidden and keep the factors they were added with.
        compare(dump, ["node layout_tree_root h factors=[1.000, 1.000, 1.000]",
                       "  ** hybrid node: stacks and nodes as siblings",
                       "  stack main sid=main [a, b] selected=0",
                       "  node tree_node_0 h factors=[1.000]  !! T2 violation: same orientation as parent  !! T3 violation: 1 children",
                       "    stack inner [] selected=0  !! T4 violation: empty stack",
                       "  stack empty [] selected=0  !! T4 violation: empty stack"].join("\n"))
        compare(tree.structure_dump_text(), ["node layout_tree_root h factors=[1.000]",
                                             "  stack main sid=main [a, b] selected=0"].join("\n"))
    }

    // ---- Sizing records

    function test_a_lone_panel_preference_sets_its_slot_data() {
        return [
            { tag: "320", preferred: 320, record: { policy: "preferred", preferred_size: 320, actual: 0, weight: 1 } },
            { tag: "0", preferred: 0, record: { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 } },
            { tag: "-1", preferred: -1, record: { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 } },
            { tag: "NaN", preferred: NaN, record: { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 } }
        ]
    }

    function test_a_lone_panel_preference_sets_its_slot(data) {
        const fixture = make_tree(["a"])
        const tree = fixture.tree
        const panel = make_panel("p", { layout_preferred_size: data.preferred })
        tree.root_insert("right", panel)
        compare(tree.stack_for_panel(panel).slot_sizing, data.record)
        if (data.preferred > 0)
            fuzzyCompare(tree.stack_for_panel(panel).width, 320, 0.001)
    }

    function test_a_new_stack_takes_the_mean_weight_of_its_siblings() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        tree.set_node_slot_weights(tree.root_node, [1, 3])
        tree.root_insert("right", fixture.panels[2])
        compare(tree.stack_for_panel(fixture.panels[2]).slot_sizing.weight, 2)
    }

    function test_splitter_drags_become_records() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        const root = tree.root_node
        const [left, right] = root.children_items
        compare(root.delegate_target_factors, [0.5, 0.5])
        provider.reset()

        root.factors = [0.3, 0.7]
        tree.save_layout_after_user_change()
        fuzzyCompare(left.slot_sizing.weight, 0.6, 1e-9)
        fuzzyCompare(right.slot_sizing.weight, 1.4, 1e-9)
        compare(root.delegate_target_factors, [0.3, 0.7])
        compare(provider.write_count, 1)

        // A change of three factors, as after a resize, is no drag.
        tree.root_insert("right", fixture.panels[2])
        const weights = root.children_items.map(child => child.slot_sizing.weight)
        root.factors = [0.25, 0.25, 0.5]
        tree.save_layout_after_user_change()
        compare(root.children_items.map(child => child.slot_sizing.weight), weights)
    }

    function test_a_drag_beside_a_preferred_slot_stores_its_extent() {
        const fixture = make_tree(["a"])
        const tree = fixture.tree
        const panel = make_panel("p", { layout_preferred_size: 300 })
        tree.root_insert("left", panel)
        const root = tree.root_node
        fuzzyCompare(root.factors[0], 0.3, 1e-9)
        root.factors = [0.4, 0.6]
        tree.save_layout_after_user_change()
        const [preferred, expanding] = root.children_items
        fuzzyCompare(preferred.slot_sizing.actual, 400, 1e-9)
        compare(preferred.slot_sizing.policy, "preferred")
        fuzzyCompare(expanding.slot_sizing.weight, 0.6, 1e-9)
    }

    function test_a_drag_inside_a_transaction_only_defers_the_save() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        provider.reset()
        tree.with_layout_mutation(() => {
            tree.root_node.factors = [0.3, 0.7]
            tree.save_layout_after_user_change()
            compare(tree.sizing_record_for_child(tree.root_node.children_items[0]).weight, 1)
            return false
        })
        compare(provider.write_count, 1)
    }

    function test_factor_assignment() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        tree.split_insert(fixture.main, "right", fixture.panels[2])
        const root = tree.root_node
        const hidden = root.children_items[1]
        root.set_child_logical_visible(hidden, false)
        const snapshot = { children_items: root.children_items, factor_values: [0.2, 0.45, 0.35] }
        const factors = tree.assign_node_factors(root, undefined, snapshot)
        compare(factors[1], 0.45)
        fuzzyCompare(factors[0], 0.5, 1e-9)
        fuzzyCompare(factors[2], 0.5, 1e-9)

        tree.width = 0
        compare(tree.assign_node_factors(root, [0, 2], snapshot), [0.2, 0.45, 0.35])
        tree.width = 1000
        compare(tree.assign_node_factors(root, [], snapshot), [0.2, 0.45, 0.35])
        compare(tree.assign_node_factors(root, [0], { children_items: [], factor_values: [] }), [])
    }

    function test_recursive_floor() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        tree.split_insert(fixture.main, "bottom", fixture.panels[2])
        const cell = tree.root_node.children_items[0]
        compare(tree.recursive_floor(cell, false), 100)
        compare(tree.recursive_floor(cell, true), 50)
        compare(tree.recursive_floor(tree.root_node, true), 100)
        compare(tree.recursive_floor(tree.root_node, false), 100)
    }

    function test_splicing_a_same_orientation_child_keeps_the_pixels() {
        const fixture = make_tree(["a", "c", "d"])
        const tree = fixture.tree
        const [a, c, d] = fixture.panels
        tree.with_layout_mutation(() => {
            const node = tree.add_node(tree.root_node, "h", 1)
            tree.tab_panel_into_stack(c, tree.add_stack(node, "c", 1))
            tree.tab_panel_into_stack(d, tree.add_stack(node, "d", 1))
            tree.set_node_slot_weights(node, [1, 3])
            return true
        })
        compare(tree.root_node.children_items.map(stack => stack.stack_id), ["main", "c", "d"])
        compare(tree.root_node.children_items.map(stack => Math.round(stack.width)), [500, 125, 375])
    }

    function test_leaf_layouts_and_one_child_nodes() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "right", fixture.panels[1])
        tree.split_insert(fixture.main, "bottom", fixture.panels[2])
        const cell = tree.root_node.children_items[0]
        compare(tree.leaf_layouts, [cell])
        verify(tree.is_fixed_leaf_layout(cell))
        verify(!tree.is_fixed_leaf_layout(tree.root_node))
        cell.slot_sizing.weight = 3
        // The cell left with one stack gives way to it, and the stack takes the cell's record.
        tree.tab_panel_into_stack(fixture.panels[2], tree.stack_for_panel(fixture.panels[1]))
        compare(tree.root_node.children_items[0], fixture.main)
        compare(fixture.main.slot_sizing.weight, 3)
        compare(tree.leaf_layouts, [tree.root_node])
    }

    function test_clearing_leaves_the_panels_unparented() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        tree.split_insert(fixture.main, "bottom", fixture.panels[1])
        tree.with_layout_mutation(() => { tree.clear_tree_to_empty_root(); return true })
        compare(tree.root_node.children_items, [])
        compare(fixture.panels.map(panel => panel.parent), [null, null])
        compare(tree.stack_by_sid("main"), null)
        compare(tree.structure_dump_text(), "node layout_tree_root v factors=[]")
    }

    function test_declarative_leaf_children_are_refused() {
        const fixture = make_tree(["a"])
        compare(fixture.tree.wrap_declarative_leaf_child(fixture.tree.root_node, null, 1), false)
        verify(logged("QVX_ML_LayoutTree: declarative leaf children are not supported; ignored <anonymous>."))
    }

    function test_manual_placement_names_the_new_stack() {
        const fixture = make_tree(["a", "b"])
        const tree = fixture.tree
        const seen = []
        tree.panel_manually_placed.connect((panel, stack) => seen.push([panel, stack]))
        tree.root_insert("right", fixture.panels[1])
        tree.notify_panel_manual_placement(fixture.panels[1])
        tree.notify_panel_manual_placement(make_panel("loose"))
        compare(seen.length, 1)
        compare(seen[0][1], tree.stack_for_panel(fixture.panels[1]))
    }

    QtObject {
        id: manager_stand_in
        property string current_text_view_id: "v1"
    }

    function test_only_the_current_text_view_is_presented() {
        const fixture = make_tree(["a"])
        const tree = fixture.tree
        tree.manager = manager_stand_in
        compare(tree.request_text_document_view_presentation(""), false)
        compare(tree.request_text_document_view_presentation("v2"), false)
        compare(tree.request_text_document_view_presentation("v1"), true)
        tree.manager = null
        compare(tree.request_text_document_view_presentation("v1"), false)
    }
}
