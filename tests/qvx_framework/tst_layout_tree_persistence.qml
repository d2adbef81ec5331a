import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "support/seeded_random.js" as SeededRandom
import "support/layout_tree_checks.js" as TreeChecks

// The layout tree's stored state, its newcomer queue and the fallback placement, on stand-ins of the split node
// and the tab stack, with a provider that passes values through JSON as the real one does.
// A test case is never visible: the trees stand on a visible item, so that their stacks are placement targets.
Item {
    id: stage
    width: 1000
    height: 600

    TestCase {
        id: test
        name: "layout_tree_persistence"
        width: 1000
        height: 600
        when: windowShown

        Json_provider_stand_in { id: provider }

        Component { id: split_stand_in; Layout_tree_split_stand_in {} }
        Component { id: stack_stand_in; Layout_tree_stack_stand_in {} }
        Component { id: panel_component; QVX_Middle_Panel {} }
        Component { id: plain_item; Item {} }
        // A factory that makes nothing, standing for a component whose objects cannot be created.
        QtObject {
            id: failing_factory
            readonly property int status: Component.Ready
            function createObject() { return null }
            function errorString() { return "nothing to create" }
        }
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

        readonly property string state_key: "layout_tree_state"
        readonly property string refused_key: "layout_tree_state_refused"

        function init() {
            provider.reset()
            quick_test_support.clear_logged_texts()
        }

        function make_panel(name) {
            return createTemporaryObject(panel_component, test, { objectName: name })
        }

        function make_tree() {
            return createTemporaryObject(tree_component, stage)
        }

        function logged(text) {
            return quick_test_support.logged_texts().some(line => line.indexOf(text) >= 0)
        }

        function queue_of(tree) {
            for (let i = 0; i < tree.resources.length; ++i) {
                if (tree.resources[i].objectName === "persistence_state")
                    return tree.resources[i].newcomer_queue
            }
            return []
        }

        function store(state) {
            provider.conf_set(state_key, state)
            provider.writes = []
            provider.write_count = 0
        }

        // A fresh tree with new panels of the given names registered, restored from what the provider holds.
        function restore_fresh(names, builder_names) {
            const tree = make_tree()
            const panels = names.map(name => make_panel(name))
            for (const panel of panels)
                tree.register_panel(panel)
            const status = tree.restore_initial_layout(() => TreeChecks.build_default_layout(
                tree, panels.filter(panel => (builder_names || names).indexOf(panel.objectName) >= 0)))
            return { tree: tree, panels: panels, status: status }
        }

        function stack_state(id, items, extra) {
            const state = { kind: "stack", id: id, items: items, selected: 0, visibility: {} }
            for (const name of items)
                Object.defineProperty(state.visibility, name, { value: true, enumerable: true, writable: true,
                                                                configurable: true })
            for (const key of Object.keys(extra || {}))
                state[key] = extra[key]
            return state
        }

        function child(node, sizing) {
            return { sizing: sizing || { policy: "expanding", weight: 1 }, node: node }
        }

        function envelope(children, orientation) {
            return { version: 1, root: { kind: "split", o: orientation || "h", children: children } }
        }

        function nested_state(depth) {
            let node = stack_state("deep", ["a"])
            for (let level = depth; level >= 2; --level) {
                node = { kind: "split", o: level % 2 === 0 ? "v" : "h",
                         children: [child(node), child(stack_state("s" + level, ["b" + level]))] }
            }
            return envelope([child(node)])
        }

        // ---- Round trip

        function test_random_trees_survive_a_round_trip() {
            for (let seed = 1; seed <= 25; ++seed) {
                provider.reset()
                const tree = make_tree()
                const live = ["a", "b", "c", "d"].map(name => make_panel(name))
                tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, live))
                const random = SeededRandom.make(seed)
                const counters = { created: 0 }
                for (let step = 0; step < 25; ++step) {
                    const failure = TreeChecks.random_step_failure(random, tree, live, counters, make_panel)
                    if (failure !== "")
                        fail("seed " + seed + " step " + step + " " + failure)
                }
                const saved = tree.serialize_layout_state()
                const names = live.map(panel => panel.objectName)
                tree.destroy()
                store(saved)

                const fresh = restore_fresh(names)
                compare(fresh.status, "restored", "seed " + seed)
                verify(tree.layout_states_equal(fresh.tree.serialize_layout_state(), saved),
                       "seed " + seed + "\n" + JSON.stringify(fresh.tree.serialize_layout_state()) + "\n"
                       + JSON.stringify(saved))
                compare(provider.write_count, 0, "seed " + seed + ": the restore wrote")
                fresh.tree.save_layout_state()
                compare(provider.write_count, 1)
                verify(fresh.tree.layout_states_equal(provider.writes[0].value, saved), "seed " + seed)
                fresh.tree.destroy()
            }
        }

        // ---- Stored states

        function test_refused_states_data() {
            return [
                { tag: "version 2", raw: { version: 2, root: { kind: "split", o: "h", children: [] } }, version: "2" },
                { tag: "version as text", raw: { version: "1", root: { kind: "split", o: "h", children: [] } },
                  version: "1" },
                { tag: "not an object", raw: [1, 2], version: "unknown" },
                { tag: "a number", raw: 7, version: "unknown" },
                { tag: "no version", raw: { root: { kind: "split", o: "h", children: [] } }, version: "unknown" },
                { tag: "no root", raw: { version: 1 }, version: "1" },
                { tag: "a stack as root", raw: { version: 1, root: stack_state("s", ["a"]) }, version: "1" },
                { tag: "children not an array at the root",
                  raw: { version: 1, root: { kind: "split", o: "h", children: {} } }, version: "1" },
                { tag: "nested past the cap", raw: nested_state(257), version: "1" }
            ]
        }

        function test_refused_states(data) {
            store(data.raw)
            const fresh = restore_fresh(["a"])
            compare(fresh.status, "refused")
            verify(logged("QVX_ML_LayoutTree: refusing layout_tree_state (version " + data.version
                          + ", expected 1); stashing it and keeping the default tree."))
            compare(provider.writes.length, 1, "only the stash is written, not the default")
            compare(provider.writes[0].key, refused_key)
            compare(JSON.stringify(provider.writes[0].value), JSON.stringify(data.raw))
            compare(JSON.stringify(provider.conf_get(state_key)), JSON.stringify(data.raw))
            verify(fresh.tree.initial_restore_done)
            compare(fresh.tree.structure_dump_text(), "node layout_tree_root h factors=[1.000]\n"
                    + "  stack main sid=main [a] selected=0")
        }

        // Laying out a live tree that deep is beyond the stand-ins; the envelope test is what the cap is about.
        function test_a_state_at_the_nesting_cap_is_accepted() {
            const tree = make_tree()
            verify(tree.accepted_envelope(nested_state(256)) !== null)
            compare(tree.accepted_envelope(nested_state(257)), null)
        }

        function test_repaired_states_data() {
            const ab = [child(stack_state("x", ["a"])), child(stack_state("y", ["b"]))]
            return [
                { tag: "children not an array", state: envelope([child({ kind: "split", o: "v", children: 5 }),
                                                                 child(stack_state("x", ["a", "b"]))]),
                  dump: ["node layout_tree_root h factors=[1.000]", "  stack x [a, b] selected=0"] },
                { tag: "unknown keys", state: Object.assign(envelope([child(Object.assign(stack_state("x", ["a", "b"]),
                                                                              { colour: "red" }))]), { extra: 1 }),
                  dump: ["node layout_tree_root h factors=[1.000]", "  stack x [a, b] selected=0"] },
                { tag: "unknown and duplicate panels",
                  state: envelope([child(stack_state("x", ["a", "ghost"])), child(stack_state("y", ["a", "b"]))]),
                  dump: ["node layout_tree_root h factors=[0.500, 0.500]", "  stack x [a] selected=0",
                         "  stack y [b] selected=0"] },
                { tag: "selected out of range", state: envelope([child(stack_state("x", ["a", "b"], { selected: 5 }))]),
                  dump: ["node layout_tree_root h factors=[1.000]", "  stack x [a, b] selected=0"] },
                { tag: "a negative weight takes its siblings' mean",
                  state: envelope([child(stack_state("x", ["a"]), { policy: "expanding", weight: 2 }),
                                   child(stack_state("y", ["b"]), { policy: "expanding", weight: -1 }),
                                   child(stack_state("z", ["c"]), { policy: "expanding", weight: 4 })]),
                  weights: [2, 3, 4], names: ["a", "b", "c"] },
                { tag: "repeated ids take suffixes",
                  state: envelope([child(stack_state("a", ["a"])), child(stack_state("a", ["b"]))]),
                  dump: ["node layout_tree_root h factors=[0.500, 0.500]", "  stack a [a] selected=0",
                         "  stack a_2 [b] selected=0"] },
                { tag: "missing ids are numbered",
                  state: envelope([child(stack_state(undefined, ["a"])), child(stack_state("", ["b"]))]),
                  dump: ["node layout_tree_root h factors=[0.500, 0.500]", "  stack tree_stack_restore_0 [a] selected=0",
                         "  stack tree_stack_restore_1 [b] selected=0"] },
                { tag: "visibility names of object members are plain keys",
                  state: envelope([child(stack_state("x", ["a", "b"], {
                      visibility: JSON.parse("{\"a\": false, \"b\": true, \"__proto__\": true, \"constructor\": 1}") }))]),
                  dump: ["node layout_tree_root h factors=[1.000]", "  stack x [a, b] selected=0"], hidden: ["a"] },
                { tag: "panels named like object members", names: ["__proto__", "constructor"],
                  state: envelope([child(stack_state("x", ["__proto__", "constructor"], {
                      visibility: JSON.parse("{\"__proto__\": false}") }))]),
                  dump: ["node layout_tree_root h factors=[1.000]", "  stack x [__proto__, constructor] selected=0"],
                  hidden: ["__proto__"] }
            ]
        }

        function test_repaired_states(data) {
            store(data.state)
            const names = data.names || ["a", "b"]
            const fresh = restore_fresh(names, [])
            compare(fresh.status, "restored")
            const tree = fresh.tree
            if (data.dump)
                compare(tree.structure_dump_text(), data.dump.join("\n"))
            if (data.weights)
                compare(tree.root_node.children_items.map(item => item.slot_sizing.weight), data.weights)
            for (const name of data.hidden || []) {
                const panel = fresh.panels[names.indexOf(name)]
                verify(!tree.stack_for_panel(panel).panel_logical_visible(panel), name + " stays hidden")
            }
            compare(provider.write_count, 1, "a repaired state is written back")
            verify(tree.layout_states_equal(provider.writes[0].value, tree.serialize_layout_state()))
        }

        function test_a_repair_that_serializes_the_same_writes_nothing() {
            const state = envelope([child(stack_state("x", ["a", "b"]))])
            state.root.children[0].node.selected = 7
            store(state)
            const fresh = restore_fresh(["a", "b"], [])
            compare(fresh.status, "restored")
            compare(provider.write_count, 1)
            store(fresh.tree.serialize_layout_state())
            fresh.tree.destroy()
            const again = restore_fresh(["a", "b"], [])
            compare(again.status, "restored")
            compare(provider.write_count, 0)
        }

        function test_unnamed_live_panels_go_to_the_fallback_and_are_saved() {
            store(envelope([child(stack_state("x", ["a"], { sid: "main" }))]))
            const fresh = restore_fresh(["a", "b"], [])
            compare(fresh.tree.structure_dump_text(), "node layout_tree_root h factors=[1.000]\n"
                    + "  stack x sid=main [a, b] selected=1")
            compare(provider.write_count, 1)
        }

        function test_a_failed_rebuild_keeps_the_panels_waiting_and_can_be_retried() {
            store(envelope([child(stack_state("x", ["a"]))]))
            const tree = make_tree()
            const a = make_panel("a")
            const b = make_panel("b")
            tree.register_panel(a)
            tree.request_newcomer(b)
            tree.tab_stack_component = failing_factory
            try {
                tree.restore_initial_layout(() => {})
                fail("no error")
            } catch (error) {
                compare(error.message, "QVX_ML_LayoutTree: failed to create tab stack x")
            }
            verify(!tree.initial_restore_done)
            verify(!tree.restoring_layout_state)
            compare(queue_of(tree).map(request => request.panel.objectName), ["b", "a"])
            compare(provider.write_count, 0)
            tree.tab_stack_component = stack_stand_in
            compare(tree.restore_initial_layout(() => {}), "restored")
            compare(tree.structure_dump_text(), "node layout_tree_root h factors=[1.000]\n"
                    + "  stack x [a, b] selected=1")
        }

        function test_no_stored_state_builds_and_saves_the_default() {
            const fresh = restore_fresh(["a"])
            compare(fresh.status, "default")
            compare(provider.write_count, 1)
            compare(fresh.tree.restore_initial_layout(() => {}), "already_done")
        }

        // ---- The newcomer queue

        function test_requests_before_the_restore_wait_in_the_queue() {
            const tree = make_tree()
            const a = make_panel("a")
            const b = make_panel("b")
            compare(tree.request_newcomer(b).status, "queued")
            const again = tree.request_newcomer(b)
            compare(again.status, "queued")
            compare(queue_of(tree).length, 1, "no second entry")
            const described = tree.request_newcomer(b, { target: { kind: "largest_visible_stack" },
                                                         operation: { kind: "tab" } })
            compare(described.status, "rejected")
            compare(described.reason, "already_queued")
            compare(described.target_kind, "largest_visible_stack")
            compare(queue_of(tree).length, 1)
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a]))
            compare(queue_of(tree).length, 0)
            compare(tree.stack_for_panel(b), tree.stack_by_id("main"))
        }

        function test_a_drain_without_progress_stops_after_one_pass() {
            const tree = make_tree()
            const a = make_panel("a")
            const b = make_panel("b")
            const c = make_panel("c")
            const elsewhere = make_panel("elsewhere")
            const unresolved = panel => ({ target: { kind: "panel", panel: elsewhere }, operation: { kind: "tab" } })
            tree.request_newcomer(b, unresolved(b))
            tree.request_newcomer(c, unresolved(c))
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a]))
            compare(queue_of(tree).map(request => request.panel.objectName), ["b", "c"])
            compare(tree.stack_for_panel(b), null)
            compare(tree.drain_newcomer_queue(), false)
            compare(queue_of(tree).map(request => request.panel.objectName), ["b", "c"])
        }

        function test_fallback_placement_data() {
            return [
                { tag: "the tagged fallback stack", sid: "side", expected: "small" },
                { tag: "a missing tag falls to the largest stack", sid: "gone", expected: "main" },
                { tag: "equal areas keep the first in preorder", sid: "", equal: true, expected: "main" },
                { tag: "an empty tree gets a new root stack", sid: "", empty: true,
                  expected: "layout_tree_root_stack_n" }
            ]
        }

        function test_fallback_placement(data) {
            const tree = make_tree()
            const a = make_panel("a")
            const b = make_panel("b")
            tree.newcomer_fallback_sid = data.sid
            tree.restore_initial_layout(() => {
                if (data.empty)
                    return
                TreeChecks.build_default_layout(tree, [a])
                tree.with_layout_mutation(() => {
                    tree.split_insert(tree.stack_by_id("main"), "right", b)
                    const small = tree.stack_for_panel(b)
                    small.slot_sizing = { policy: "expanding", preferred_size: 0, actual: 0,
                                          weight: data.equal ? 1 : 0.25 }
                    small.objectName = "small"
                    small.stack_id = "small"
                    tree.tag_stack_sid(small, "side")
                    return true
                })
            })
            tree.root_node.adjust_children_size()
            const newcomer = make_panel("n")
            const result = tree.request_newcomer(newcomer)
            compare(result.status, "placed")
            compare(result.target_stack_id, data.expected)
            compare(tree.stack_for_panel(newcomer).stack_id, data.expected)
        }

        function test_a_failed_request_after_the_restore_unregisters_its_panel() {
            const tree = make_tree()
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [make_panel("a")]))
            const panel = make_panel("n")
            const result = tree.request_newcomer(panel, { target: { kind: "panel", panel: make_panel("loose") },
                                                          operation: { kind: "tab" } })
            compare(result.status, "unresolved")
            compare(result.reason, "target_unresolved")
            verify(!tree.collect_available_panels().some(entry => entry.panel === panel))
            compare(queue_of(tree).length, 0, "not retried")
        }

        function test_explicit_requests_data() {
            return [
                { tag: "fallback policy", placement: { target: { kind: "panel", panel: "loose" },
                                                       operation: { kind: "tab" }, unresolved: "fallback" },
                  status: "placed", stack: "main" },
                { tag: "create_root policy", placement: { target: { kind: "panel", panel: "loose" },
                                                          operation: { kind: "tab" }, unresolved: "create_root" },
                  status: "placed", stack: "layout_tree_root_stack_n" },
                { tag: "split at a panel's stack", placement: { target: { kind: "panel", panel: "a" },
                                                                operation: { kind: "split", edge: "left" } },
                  status: "placed", stack: "layout_tree_root_stack_n" },
                { tag: "tab after a panel of another stack appends", placement: {
                      target: { kind: "largest_visible_stack" },
                      operation: { kind: "tab", insertion: { mode: "before", target_panel: "loose" } } },
                  status: "placed", stack: "main", order: ["a", "b", "n"] },
                { tag: "tab before a panel", placement: {
                      target: { kind: "item", item: "a" },
                      operation: { kind: "tab", insertion: { position: "before", target_panel: "b" } } },
                  status: "placed", stack: "main", order: ["a", "n", "b"] },
                { tag: "the left boundary stack", placement: { target: { kind: "boundary_stack", edge: "left" },
                                                               operation: { kind: "tab" } },
                  status: "placed", stack: "main" },
                { tag: "an item too deep", placement: { target: { kind: "item", item: "deep" },
                                                        operation: { kind: "tab" } },
                  status: "unresolved", reason: "target_ancestry_too_deep" },
                { tag: "an item that is no visual item", placement: { target: { kind: "item", item: "text" },
                                                                      operation: { kind: "tab" } },
                  status: "unresolved", reason: "invalid_target_item" }
            ]
        }

        function test_explicit_requests(data) {
            const tree = make_tree()
            const panels = { a: make_panel("a"), b: make_panel("b"), loose: make_panel("loose"), text: "a text" }
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [panels.a, panels.b]))
            let deep = createTemporaryObject(plain_item, test)
            for (let level = 0; level < 300; ++level)
                deep = plain_item.createObject(deep)
            panels.deep = deep
            const resolve = value => typeof value === "string" && panels[value] !== undefined ? panels[value] : value
            const placement = JSON.parse(JSON.stringify(data.placement))
            for (const part of [placement.target, placement.operation.insertion || {}]) {
                for (const key of ["panel", "item", "target_panel"]) {
                    if (part[key] !== undefined)
                        part[key] = resolve(part[key])
                }
            }
            const newcomer = make_panel("n")
            const result = tree.request_newcomer(newcomer, placement)
            compare(result.status, data.status)
            compare(result.reason, data.reason || "")
            if (data.stack)
                compare(tree.stack_for_panel(newcomer).stack_id, data.stack)
            if (data.order)
                compare(tree.stack_for_panel(newcomer).children_items.map(panel => panel.objectName), data.order)
        }

        function test_descriptor_errors_data() {
            return [
                { tag: "empty descriptor", placement: {},
                  message: "QVX_ML_LayoutTree: newcomer placement requires target and operation descriptors." },
                { tag: "focus transfer", placement: { target: { kind: "largest_visible_stack" },
                                                      operation: { kind: "tab", focus: true } },
                  message: "QVX_ML_LayoutTree: newcomer placement focus transfer is not supported." },
                { tag: "unknown target", placement: { target: { kind: "window" }, operation: { kind: "tab" } },
                  message: "QVX_ML_LayoutTree: unknown newcomer placement target \"window\"." },
                { tag: "unknown operation", placement: { target: { kind: "largest_visible_stack" },
                                                         operation: { kind: "float" } },
                  message: "QVX_ML_LayoutTree: unknown newcomer placement operation \"float\"." },
                { tag: "unknown policy", placement: { target: { kind: "largest_visible_stack" },
                                                      operation: { kind: "tab" }, unresolved: "guess" },
                  message: "QVX_ML_LayoutTree: unknown newcomer unresolved policy \"guess\"." }
            ]
        }

        function test_descriptor_errors(data) {
            const tree = make_tree()
            const panel = make_panel("n")
            try {
                tree.request_newcomer(panel, data.placement)
                fail("no error")
            } catch (error) {
                compare(error.message, data.message)
            }
            compare(queue_of(tree).length, 0)
            verify(!tree.collect_available_panels().some(entry => entry.panel === panel))
        }

        function test_a_panel_already_in_the_tree_is_rejected() {
            const tree = make_tree()
            const a = make_panel("a")
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a]))
            const result = tree.request_newcomer(a)
            compare(result.status, "rejected")
            compare(result.reason, "already_managed")
            verify(logged("QVX_ML_LayoutTree: newcomer request for a panel already in the tree (a) discarded."))
            compare(tree.stack_for_panel(a).stack_id, "main")
        }
    }
}
