import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "support/seeded_random.js" as SeededRandom
import "support/layout_tree_checks.js" as TreeChecks

// The layout tree on its real split nodes and tab stacks.
TestCase {
    id: test
    name: "layout_tree_live"
    width: 1000
    height: 600
    when: windowShown

    Json_provider_stand_in { id: provider }

    Component { id: panel_component; QVX_Middle_Panel {} }
    Component {
        id: tree_component
        QVX_ML_LayoutTree {
            width: 1000
            height: 600
            persistence_provider: provider
        }
    }

    function make_panel(name, extra) {
        return createTemporaryObject(panel_component, test, Object.assign({ objectName: name }, extra || {}))
    }

    function make_tree(names) {
        // Each tree starts from an empty store: a layout saved by the previous test would be restored.
        provider.reset()
        const tree = createTemporaryObject(tree_component, test)
        const panels = names.map(name => make_panel(name))
        tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, panels))
        provider.reset()
        return { tree: tree, panels: panels, main: tree.stack_by_id("main") }
    }

    function test_random_operation_sequences_keep_the_structural_rules() {
        // Stacks destroyed with a tab reveal pending must go quietly.
        failOnWarning(/TypeError/)
        for (let seed = 1; seed <= 10; ++seed) {
            const fixture = make_tree(["a", "b", "c", "d"])
            const random = SeededRandom.make(seed)
            const live = fixture.panels.slice()
            const counters = { created: 0 }
            for (let step = 0; step < 40; ++step) {
                const failure = TreeChecks.random_step_failure(random, fixture.tree, live, counters, make_panel)
                if (failure !== "")
                    fail("seed " + seed + " step " + step + " " + failure)
            }
            fixture.tree.destroy()
            wait(0)
        }
    }

    function test_a_root_insert_across_the_root_wraps_its_children() {
        const fixture = make_tree(["a", "b", "c"])
        const tree = fixture.tree
        verify(tree.split_insert(fixture.main, "right", fixture.panels[1]))
        verify(tree.root_insert("bottom", fixture.panels[2]))
        compare(tree.structure_dump_text(), ["node layout_tree_root v factors=[0.500, 0.500]",
                                             "  ** hybrid node: stacks and nodes as siblings",
                                             "  node tree_node_0 h factors=[0.500, 0.500]",
                                             "    stack main sid=main [a] selected=0",
                                             "    stack layout_tree_root_stack_b [b] selected=0",
                                             "  stack layout_tree_root_stack_c [c] selected=0"].join("\n"))
        compare(provider.write_count, 2)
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
            compare(tree.root_node.children_items.map(child => Math.round(child.width)), [500, 500])
            compare(node.children_items.map(child => Math.round(child.width)), [125, 375])
            return true
        })
        compare(tree.root_node.children_items.map(stack => stack.stack_id), ["main", "c", "d"])
        compare(tree.root_node.children_items.map(stack => Math.round(stack.width)), [500, 125, 375])
        compare(tree.root_node.children_items.map(stack => Math.round(stack.x)), [0, 500, 625])
    }

    function test_a_preferred_panel_gets_its_extent() {
        const fixture = make_tree(["a"])
        const tree = fixture.tree
        const panel = make_panel("p", { layout_preferred_size: 320 })
        tree.root_insert("right", panel)
        const stack = tree.stack_for_panel(panel)
        compare(stack.slot_sizing.policy, "preferred")
        compare(Math.round(stack.width), 320)
        compare(Math.round(fixture.main.width), 680)
    }
}
