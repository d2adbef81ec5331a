import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "../../qvx_framework/qml/QVX_Framework/layout/drop_target_equivalence.js" as DropTargetEquivalence

// Pruning of drops that would give the present layout or the same layout as another drop, on a live tree.
TestCase {
    id: test
    name: "drop_target_equivalence"
    width: 1000
    height: 600
    when: windowShown
    // A test case is hidden by default, and the layout's items would be hidden with it.
    visible: true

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

    property real saved_speed: 1

    function initTestCase() {
        saved_speed = QVX_Globals.animation_speed_factor
        QVX_Globals.animation_speed_factor = 0
    }

    function cleanupTestCase() {
        QVX_Globals.animation_speed_factor = saved_speed
    }

    function make_row(stacks) {
        // A layout saved by an earlier tree would be restored instead of the one built here.
        provider.reset()
        const tree = createTemporaryObject(tree_component, test)
        const panels = {}
        tree.restore_initial_layout(() => tree.with_layout_mutation(() => {
            tree.clear_tree_to_empty_root()
            tree.set_root_orientation("h")
            for (const entry of stacks) {
                const stack = tree.add_stack(tree.root_node, entry.id, 1)
                for (const name of entry.panels) {
                    panels[name] = createTemporaryObject(panel_component, test, { objectName: name, title: name })
                    tree.add_panel_to_stack(panels[name], stack)
                }
            }
            return true
        }))
        waitForRendering(tree)
        return { tree: tree, overlay: tree.drop_overlay, panels: panels }
    }

    function offered(sample) {
        return sample.root_edge_zones.concat(sample.cell_split_zones, sample.region_zones).map(zone => zone.id)
    }

    function test_single_panel_source_keeps_only_the_deeper_band() {
        const f = make_row([{ id: "A", panels: ["a"] }, { id: "B", panels: ["b"] }])
        verify(f.tree.begin_panel_drag(f.panels.b, Qt.point(-10000, -10000)))
        const ids = offered(f.overlay.drag_geometry_sample)
        verify(ids.indexOf("cell_split:A:top") >= 0, JSON.stringify(ids))
        verify(ids.indexOf("cell_split:A:bottom") >= 0, JSON.stringify(ids))
        verify(ids.indexOf("root_edge:top") < 0, JSON.stringify(ids))
        verify(ids.indexOf("root_edge:bottom") < 0, JSON.stringify(ids))
        f.tree.cancel_panel_drag()
    }

    function test_unpruned_sample_offers_every_candidate() {
        const f = make_row([{ id: "A", panels: ["a"] }, { id: "B", panels: ["b"] }])
        verify(f.tree.begin_panel_drag(f.panels.b, Qt.point(-10000, -10000)))
        const all = f.overlay.build_reveal_scene_sample(1, true, null)
        f.overlay.reveal_scene_build_region_zones(all)
        verify(offered(all).indexOf("root_edge:top") >= 0)
        f.tree.cancel_panel_drag()
        compare(f.overlay.reveal_scene_retained_targets(), null)
    }

    function test_forecasts_are_built_once_per_drag_while_the_layout_stays() {
        const f = make_row([{ id: "A", panels: ["a", "a2"] }, { id: "B", panels: ["b"] }])
        const before = f.overlay.reveal_target_forecast_count
        verify(f.tree.begin_panel_drag(f.panels.a2, Qt.point(-10000, -10000)))
        for (let x = 100; x < 900; x += 100)
            f.tree.update_panel_drag(Qt.point(x, 300))
        compare(f.overlay.reveal_target_forecast_count, before + 1)
        f.tree.cancel_panel_drag()
        verify(f.tree.begin_panel_drag(f.panels.a2, Qt.point(-10000, -10000)))
        compare(f.overlay.reveal_target_forecast_count, before + 2)
        f.tree.cancel_panel_drag()
    }

    function test_candidates_equal_to_the_present_layout_or_to_each_other() {
        const f = make_row([{ id: "A", panels: ["a"] }, { id: "B", panels: ["b"] }])
        verify(f.tree.begin_panel_drag(f.panels.b, Qt.point(-10000, -10000)))
        const snapshot = f.tree.placement_snapshot(f.tree.root_node, 0, 0, false)
        const incoming = { item: f.panels.b, profile: null, preferred_size: 0, presentable: true }
        const a = f.tree.stack_by_id("A")
        const retained = DropTargetEquivalence.retained_targets(snapshot, incoming, [
            // Puts b back to the right of A: the present layout.
            { id: "right_of_a", operation: "split_insert", target_item: a, edge: "right" },
            { id: "zz_left", operation: "split_insert", target_item: a, edge: "left" },
            { id: "aa_left", operation: "split_insert", target_item: a, edge: "left" }
        ], f.tree.min_child_extent)
        compare(Object.keys(retained).sort(), ["aa_left"])
        f.tree.cancel_panel_drag()
    }

    // Snapshot-like nodes: "s" a stack of presentable panels, "h"/"v" a split; sizing { policy, actual, weight }.
    function node(kind, sizing, content) {
        const slot_sizing = Object.assign({ policy: "expanding", preferred_size: 0, actual: 0, weight: 1 }, sizing)
        if (kind === "s")
            return { stack: true, slot_sizing: slot_sizing, children: [],
                     panels: content.map(name => ({ item: name, presentable: name !== "hidden" })) }
        return { stack: false, horizontal: kind === "h", slot_sizing: slot_sizing, panels: [], children: content }
    }

    function test_visible_outcomes_data() {
        const e = weight => ({ policy: "expanding", weight: weight })
        const fixed = actual => ({ policy: "fixed", actual: actual })
        return [
            { tag: "expanding weights are not seen",
              first: node("h", {}, [node("s", e(1), ["a"]), node("s", e(1), ["b"])]),
              second: node("h", {}, [node("s", e(3), ["a"]), node("s", e(1), ["b"])]), same: true },
            { tag: "a fixed size is seen",
              first: node("h", {}, [node("s", fixed(100), ["a"]), node("s", e(1), ["b"])]),
              second: node("h", {}, [node("s", fixed(120), ["a"]), node("s", e(1), ["b"])]), same: false },
            { tag: "a same-axis expanding group is flattened",
              first: node("h", {}, [node("h", e(1), [node("s", e(1), ["a"]), node("s", e(1), ["b"])]),
                                    node("s", e(1), ["c"])]),
              second: node("h", {}, [node("s", e(1), ["a"]), node("s", e(1), ["b"]), node("s", e(1), ["c"])]),
              same: true },
            { tag: "a cross-axis group stays",
              first: node("h", {}, [node("v", e(1), [node("s", e(1), ["a"]), node("s", e(1), ["b"])]),
                                    node("s", e(1), ["c"])]),
              second: node("h", {}, [node("s", e(1), ["a"]), node("s", e(1), ["b"]), node("s", e(1), ["c"])]),
              same: false },
            { tag: "a stack of hidden panels and a lone child vanish",
              first: node("h", {}, [node("v", e(1), [node("s", e(1), ["a"]), node("s", e(1), ["hidden"])]),
                                    node("s", e(1), ["c"])]),
              second: node("h", {}, [node("s", e(1), ["a"]), node("s", e(1), ["c"])]), same: true },
            { tag: "panel order is seen",
              first: node("s", {}, ["a", "b"]), second: node("s", {}, ["b", "a"]), same: false }
        ]
    }

    function test_visible_outcomes(data) {
        compare(DropTargetEquivalence.same_outcome(DropTargetEquivalence.visible_outcome(data.first),
                                                   DropTargetEquivalence.visible_outcome(data.second)), data.same)
    }
}
