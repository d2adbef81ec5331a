import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "support/layout_tree_checks.js" as TreeChecks

// Automatic placement through a live tree on stand-ins: how every request ends, profiles, and a commit that
// refuses a forecast without changing the tree. A test case is never visible: the trees stand on a visible item,
// so that their stacks are placement targets.
Item {
    id: stage
    width: 1000
    height: 600

    TestCase {
        id: test
        name: "layout_tree_automatic_placement"
        width: 1000
        height: 600
        when: windowShown

        property var destroyed_stacks: []

        Json_provider_stand_in { id: provider }

        Component { id: split_stand_in; Layout_tree_split_stand_in {} }
        Component {
            id: stack_stand_in
            Layout_tree_stack_stand_in {
                Component.onDestruction: test.destroyed_stacks = test.destroyed_stacks.concat([objectName])
            }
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

        function init() {
            provider.reset()
            destroyed_stacks = []
            quick_test_support.clear_logged_texts()
        }

        function make_panel(name) {
            return createTemporaryObject(panel_component, test, { objectName: name })
        }

        function logged(text) {
            return quick_test_support.logged_texts().some(line => line.indexOf(text) >= 0)
        }

        function ready_tree(names) {
            const tree = tree_component.createObject(stage)
            const panels = names.map(name => make_panel(name))
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, panels))
            return { tree: tree, panels: panels }
        }

        // Records every call of a request's completion.
        function automatic(mode, calls, extra) {
            return Object.assign({ operation: { kind: "automatic", mode: mode },
                                   completed: result => calls.push(result) }, extra || {})
        }

        function test_every_ending_completes_once_data() {
            return [
                { tag: "placed", status: "placed", reason: "" },
                { tag: "a required panel that never comes", status: "failed", reason: "target_unresolved",
                  required: true },
                { tag: "a bookkeeping panel", status: "failed", reason: "placement_failed", bookkeeping: true,
                  log: "A bookkeeping panel cannot request automatic presentation." },
                { tag: "the panel destroyed while waiting", status: "cancelled", reason: "panel_destroyed",
                  before_restore: true, end: fixture => fixture.newcomer.destroy() },
                { tag: "the panel withdrawn", status: "cancelled", reason: "withdrawn", before_restore: true,
                  end: fixture => fixture.tree.unregister_panel(fixture.newcomer) },
                { tag: "the layout destroyed", status: "cancelled", reason: "layout_destroyed", before_restore: true,
                  end: fixture => fixture.tree.destroy() }
            ]
        }

        function test_every_ending_completes_once(data) {
            const tree = tree_component.createObject(stage)
            const a = make_panel("a")
            const newcomer = panel_component.createObject(test, { objectName: "n" })
            if (data.bookkeeping)
                tree.placement_profile_provider = panel => panel === newcomer ? null : {}
            const calls = []
            const start = () => tree.request_newcomer(newcomer, automatic("useful_split", calls,
                data.required ? { required_panel: make_panel("elsewhere") } : {}))
            if (data.end) {
                compare(start().status, "queued")
                data.end({ tree: tree, newcomer: newcomer })
            } else {
                tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a]))
                start()
            }
            tryVerify(() => calls.length > 0, 5000)
            compare(calls.length, 1)
            compare(calls[0].status, data.status)
            compare(calls[0].reason, data.reason)
            compare(calls[0].operation_kind, "automatic")
            if (data.log)
                verify(logged(data.log))
            if (data.reason !== "layout_destroyed") {
                verify(!tree.collect_available_panels().some(entry => entry.panel === newcomer && data.status !== "placed"),
                       "a panel the request registered is unregistered again")
                if (!tree.initial_restore_done)
                    tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a]))
                tree.destroy()
            }
            if (data.reason !== "panel_destroyed")
                newcomer.destroy()
            wait(0)
            compare(calls.length, 1, "no second completion")
        }

        function test_a_restored_panel_is_placed_where_it_stands() {
            const tree = tree_component.createObject(stage)
            const a = make_panel("a")
            const b = make_panel("b")
            b.layout_visible = false
            const calls = []
            compare(tree.request_newcomer(b, automatic("useful_split", calls)).status, "queued")
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a, b]))
            tryVerify(() => calls.length === 1, 5000)
            compare(calls[0].status, "placed")
            compare(calls[0].target_stack_id, "main")
            verify(b.layout_visible)
            compare(tree.stack_by_id("main").selected_tab_index, 1)
            tree.destroy()
        }

        function test_a_useful_split_places_the_panel_beside_the_others() {
            const fixture = ready_tree(["a"])
            const calls = []
            const newcomer = make_panel("n")
            fixture.tree.placement_profile_provider = panel => panel === newcomer
                ? { comfortable_width: 400, desired_width: 400, desired_height: 600 } : {}
            const result = fixture.tree.request_newcomer(newcomer, automatic("useful_split", calls))
            compare(result.status, "placed")
            compare(calls.length, 1)
            compare(fixture.tree.structure_dump_text(), "node layout_tree_root h factors=[0.400, 0.600]\n"
                    + "  stack layout_tree_root_stack_n [n] selected=0\n"
                    + "  stack main sid=main [a] selected=0")
            compare(provider.writes.length, 2, "the default and the placement are saved")
            fixture.tree.destroy()
        }

        function test_a_request_waiting_for_a_drag_is_drained_when_it_ends() {
            const fixture = ready_tree(["a"])
            const calls = []
            fixture.tree.layout_drag_active = true
            const result = fixture.tree.request_newcomer(make_panel("n"), automatic("join_only", calls))
            compare(result.status, "queued")
            wait(0)
            compare(calls.length, 0)
            fixture.tree.layout_drag_active = false
            tryVerify(() => calls.length === 1, 5000)
            compare(calls[0].status, "placed")
            compare(calls[0].target_stack_id, "main")
            fixture.tree.destroy()
        }

        function test_descriptor_errors_data() {
            return [
                { tag: "no completion", placement: { operation: { kind: "automatic" } },
                  message: "QVX_ML_LayoutTree: automatic placement requires completion." },
                { tag: "focus", placement: { operation: { kind: "automatic", focus: true }, completed: () => {} },
                  message: "QVX_ML_LayoutTree: newcomer placement focus transfer is not supported." },
                { tag: "an unknown mode", placement: { operation: { kind: "automatic", mode: "float" },
                                                       completed: () => {} },
                  message: "QVX_ML_LayoutTree: unknown automatic placement mode float" }
            ]
        }

        function test_descriptor_errors(data) {
            const fixture = ready_tree(["a"])
            try {
                fixture.tree.request_newcomer(make_panel("n"), data.placement)
                fail("no error")
            } catch (error) {
                compare(error.message, data.message)
            }
            verify(!fixture.tree.newcomer_is_queued(fixture.panels[0]))
            fixture.tree.destroy()
        }

        function test_profiles_data() {
            return [
                { tag: "a short chain is raised to the minimum extent", raw: { comfortable_width: 40 },
                  expected: { minimum_width: 50, comfortable_width: 50, desired_width: 50, minimum_height: 50 } },
                { tag: "later sizes follow earlier ones", raw: { minimum_height: 200, desired_height: 100 },
                  expected: { minimum_height: 200, comfortable_height: 200, desired_height: 200 } },
                { tag: "a negative size", raw: { desired_width: -1 },
                  error: "QVX_ML_LayoutTree: invalid placement dimension desired_width" },
                { tag: "an inverted aspect band", raw: { minimum_aspect: 2, maximum_aspect: 1 },
                  error: "QVX_ML_LayoutTree: invalid placement aspect band." },
                { tag: "defaults", raw: {}, expected: { kind: "panel", region: "any", minimum_aspect: 0 } }
            ]
        }

        function test_profiles(data) {
            const fixture = ready_tree(["a"])
            fixture.tree.placement_profile_provider = () => data.raw
            try {
                const profile = fixture.tree.placement_profile(fixture.panels[0])
                verify(!data.error, "no error")
                for (const key of Object.keys(data.expected))
                    compare(profile[key], data.expected[key], key)
            } catch (error) {
                compare(error.message, data.error)
            }
            fixture.tree.destroy()
        }

        // A stack whose last panel has just left waits for its removal; a refused forecast must leave it be.
        function test_a_forecast_dropping_a_panel_is_refused_without_change() {
            const fixture = ready_tree(["a", "b"])
            const tree = fixture.tree
            tree.split_insert(tree.stack_by_id("main"), "right", fixture.panels[1])
            const side = tree.stack_for_panel(fixture.panels[1])
            compare(side.stack_id, "layout_tree_root_stack_b")
            side.panels = []
            const dump = tree.structure_dump_text()
            const saves = provider.write_count
            const newcomer = make_panel("b")
            fixture.panels[1].objectName = "gone"
            tree.register_panel(newcomer)
            const snapshot = tree.placement_snapshot(tree.root_node, 0, 0, false)
            const fresh = { item: null, token: "new_stack", stack: true, horizontal: false, children: [],
                            panels: [{ item: newcomer, profile: null, presentable: true }], visible: true,
                            slot_sizing: { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 },
                            rect: { x: 0, y: 0, width: 10, height: 10 } }
            const forecast = Object.assign({}, snapshot, { children: [fresh] })
            try {
                tree.commit_automatic_placement({ panel: newcomer, placement: { select: true } },
                                                { forecast: forecast, destination: fresh })
                fail("no error")
            } catch (error) {
                compare(error.message, "QVX_ML_LayoutTree: placement would discard a panel.")
            }
            compare(tree.structure_dump_text(), dump)
            compare(provider.write_count, saves)
            tryVerify(() => destroyed_stacks.length === 1, 5000, "the prepared stack is destroyed")
            compare(tree.root_node.children_items.indexOf(side), 1, "the waiting stack stays")
            tree.destroy()
        }
    }
}
