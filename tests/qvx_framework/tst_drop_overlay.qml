import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "support/seeded_random.js" as SeededRandom
import "support/layout_tree_checks.js" as TreeChecks

// The tab drop overlay of the layout tree on real split nodes and tab stacks: the geometry of the reveal
// scene, the tab carets and stack centres, and what a drop at each kind of zone does to the tree.
TestCase {
    id: test
    name: "drop_overlay"
    width: 1000
    height: 600
    when: windowShown
    // A test case is hidden by default, and the layout's items would be hidden with it.
    visible: true

    Json_provider_stand_in { id: provider }

    Component {
        id: panel_component
        QVX_Middle_Panel {
            property alias focus_target: inner_focus
            // The first focusable item is what the stack would pick on its own; the drop must not.
            Item { objectName: "first_focus"; activeFocusOnTab: true }
            Item { id: inner_focus; objectName: "inner_focus"; activeFocusOnTab: true }
        }
    }
    Component {
        id: tree_component
        QVX_ML_LayoutTree {
            width: 1000
            height: 600
            persistence_provider: provider
        }
    }
    Component { id: spy_component; SignalSpy {} }
    // Declaring the marker is enough, whatever its value.
    Component { id: unmovable_component; QVX_Middle_Panel { property bool unmovable: false } }

    property real saved_speed: 1

    function initTestCase() {
        saved_speed = QVX_Globals.animation_speed_factor
    }

    function init() {
        QVX_Globals.animation_speed_factor = 0
    }

    function cleanupTestCase() {
        QVX_Globals.animation_speed_factor = saved_speed
    }

    // stacks: [{ id, panels: [names] }] side by side under a horizontal root.
    function make_row(stacks, size) {
        // A layout saved by an earlier tree would be restored instead of the one built here.
        provider.reset()
        const tree = createTemporaryObject(tree_component, test, size || {})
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
        settle(tree)
        return { tree: tree, overlay: tree.drop_overlay, panels: panels }
    }

    function settle(tree) {
        waitForRendering(tree)
        tree.root_node.adjust_children_size()
    }

    // The layout as nested lists of panel names: "h[(a,b) (c) (d)]".
    function shape(node, tree) {
        if (tree.is_tab_stack(node))
            return "(" + node.children_items.map(panel => panel.objectName).join(",") + ")"
        return (node.horizontal ? "h[" : "v[") + node.children_items.map(child => shape(child, tree)).join(" ") + "]"
    }

    function tree_shape(tree) {
        return shape(tree.root_node, tree)
    }

    function centre(rect) {
        return Qt.point(rect.x + rect.width / 2, rect.y + rect.height / 2)
    }

    function compare_rect(actual, expected, context) {
        const keys = ["x", "y", "width", "height"]
        for (let i = 0; i < 4; ++i)
            fuzzyCompare(actual[keys[i]], expected[i], 0.01, context + " " + keys[i])
    }

    function zone_ids(sample) {
        return sample.region_zones.concat(sample.panel_zones, sample.cell_split_zones, sample.root_edge_zones)
                .map(zone => zone.id)
    }

    function zone_by_id(sample, id) {
        return sample.region_zones.concat(sample.panel_zones, sample.cell_split_zones, sample.root_edge_zones)
                .find(zone => zone.id === id) || null
    }

    function begin(fixture, name) {
        verify(fixture.tree.begin_panel_drag(fixture.panels[name], Qt.point(-10000, -10000)))
        compare(fixture.overlay.reveal_progress, 1)
        return fixture.overlay.drag_geometry_sample
    }

    function test_golden_scene_fully_revealed() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }, { id: "d", panels: ["d"] }])
        begin(f, "b")
        const sample = f.overlay.build_reveal_scene_sample(1, true, null)
        const root_id = f.tree.root_node.objectName
        const bands = {}
        for (const zone of sample.root_edge_zones)
            bands[zone.edge] = zone.hit_rect
        compare_rect(bands.left, [0, 0, 26, 600], "left band")
        compare_rect(bands.right, [974, 0, 26, 600], "right band")
        compare_rect(bands.top, [26, 0, 948, 26], "top band")
        compare_rect(bands.bottom, [26, 574, 948, 26], "bottom band")
        compare_rect(sample.leaves_by_id[root_id].allocation_rect, [26, 26, 948, 548], "content")
        const cell = (948 - 40) / 3
        const slots = sample.placeholder_participant_ids.map(id => sample.participants_by_id[id])
        compare(slots.map(slot => slot.placeholder_index), [1, 2])
        compare_rect(slots[0].rect, [26 + cell, 26, 20, 548], "slot 1")
        compare_rect(slots[1].rect, [26 + 2 * cell + 20, 26, 20, 548], "slot 2")
        compare_rect(slots[0].visual_rect, [26 + cell, 32, 20, 536], "slot 1 visual")
        compare(sample.cell_split_zones.map(zone => zone.id),
                ["cell_split:main:top", "cell_split:main:bottom", "cell_split:c:top", "cell_split:c:bottom",
                 "cell_split:d:top", "cell_split:d:bottom"])
        compare_rect(sample.cell_split_zones[0].hit_rect, [26, 26, cell, 26], "main top band")
        compare_rect(sample.cell_split_zones[1].hit_rect, [26, 548, cell, 26], "main bottom band")
        compare_rect(sample.cell_split_zones[0].display_rect, [32, 32, cell - 12, 20], "main top bar")
        const main = sample.stack_participants_by_stack_id["main"]
        compare_rect(main.cell_rect, [26, 52, cell, 496], "main content")
        compare_rect(main.rect, [32, 58, cell - 12, 484], "main preview cell")
        const stack = f.tree.stack_by_id("main")
        const scale = Math.min(1, (cell - 12) / stack.width, 484 / stack.height)
        fuzzyCompare(main.scale, scale, 0.0001, "scale")
        compare_rect(main.visual_rect, [32 + (cell - 12 - stack.width * scale) / 2, 58 + (484 - stack.height * scale) / 2,
                                        stack.width * scale, stack.height * scale], "main visual")
        const entry = f.overlay.reveal_scene_stack_entry_for_item(sample, stack)
        fuzzyCompare(entry.target_translate_x, main.visual_rect.x - (0 + (stack.width - main.visual_rect.width) / 2), 0.01,
                     "translate x")
        f.tree.cancel_panel_drag()
    }

    function test_golden_scene_follows_progress() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }, { id: "d", panels: ["d"] }])
        begin(f, "b")
        const sample = f.overlay.build_reveal_scene_sample(0.5, true, null)
        const left = sample.root_edge_zones.find(zone => zone.edge === "left")
        compare_rect(left.hit_rect, [0, 0, 13, 600], "left band at half")
        compare_rect(left.display_rect, [3, 3, 10, 594], "left bar at half")
        const slot = sample.participants_by_id[sample.placeholder_participant_ids[0]]
        compare(slot.rect.width, 10)
        compare(slot.visual_rect.y, 13 + 3)
        f.tree.cancel_panel_drag()
    }

    function test_no_cell_split_bands_on_a_short_cell() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }], { height: 160 })
        begin(f, "b")
        // 160 less two bands of 26 leaves 108, under the tree's minimum of 110 for a cell split.
        compare(f.overlay.build_reveal_scene_sample(1, true, null).cell_split_zones.length, 0)
        f.tree.cancel_panel_drag()
        const g = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }], { height: 170 })
        begin(g, "b")
        verify(g.overlay.build_reveal_scene_sample(1, true, null).cell_split_zones.length > 0)
        g.tree.cancel_panel_drag()
    }

    function test_single_panel_source_offers_no_slot_beside_itself_data() {
        return [
            { tag: "only panel of B", dragged: "b", b_panels: ["b"], slots: [], bands_on_b: false },
            { tag: "one of two panels of B", dragged: "b", b_panels: ["b", "b2"], slots: [1, 2], bands_on_b: true }
        ]
    }

    function test_single_panel_source_offers_no_slot_beside_itself(data) {
        const f = make_row([{ id: "A", panels: ["a"] }, { id: "B", panels: data.b_panels }, { id: "C", panels: ["c"] }])
        begin(f, data.dragged)
        const sample = f.overlay.build_reveal_scene_sample(1, true, null)
        compare(sample.placeholder_participant_ids.map(id => sample.participants_by_id[id].placeholder_index), data.slots)
        compare(sample.cell_split_zones.some(zone => zone.id.indexOf("cell_split:B:") === 0), data.bands_on_b)
        f.tree.cancel_panel_drag()
    }

    function test_root_edge_next_to_single_panel_source_is_not_offered() {
        const f = make_row([{ id: "A", panels: ["a"] }, { id: "B", panels: ["b"] }])
        begin(f, "a")
        const edges = f.overlay.build_reveal_scene_sample(1, true, null).root_edge_zones.map(zone => zone.edge)
        compare(edges, ["right", "top", "bottom"])
        f.tree.cancel_panel_drag()
    }

    function test_tab_carets_and_centres() {
        const f = make_row([{ id: "main", panels: ["A", "B", "C"] }, { id: "other", panels: ["x"] }])
        const sample = begin(f, "B")
        const panel_ids = sample.panel_zones.map(zone => zone.id)
        compare(panel_ids, ["panel:main:A:tab:before", "panel:main:C:tab:after", "panel:other:x:tab:before",
                            "panel:other:x:tab:after", "panel:other:x:center:body"])
        const caret = sample.panel_zones[0]
        compare(caret.display_rect.width, 3)
        verify(caret.hit_rect.width > 0)
        compare(caret.target.insertion.mode, "before")
        compare(sample.panel_zones[4].target.insertion.mode, "append")
        f.tree.cancel_panel_drag()
    }

    function test_hidden_tab_and_hidden_presented_panel_give_no_zone() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "other", panels: ["x"] }])
        f.panels.x.width = 0
        const sample = begin(f, "b")
        verify(!sample.panel_zones.some(zone => zone.id === "panel:other:x:center:body"))
        f.tree.cancel_panel_drag()
    }

    function test_commit_at_each_zone_kind_data() {
        return [
            { tag: "caret before", zone: "panel:main:a:tab:before", shape: "h[(b,a) (c) (d)]", manual: false },
            { tag: "caret after in another stack", zone: "panel:c:c:tab:after", shape: "h[(a) (c,b) (d)]", manual: true },
            { tag: "centre", zone: "panel:d:d:center:body", shape: "h[(a) (c) (d,b)]", manual: true },
            { tag: "node slot", zone: "region:placeholder:ROOT:2", shape: "h[(a) (c) (b) (d)]", manual: true },
            { tag: "cell split", zone: "cell_split:c:top", shape: "h[(a) v[(b) (c)] (d)]", manual: true },
            { tag: "root edge", zone: "root_edge:left", shape: "h[(b) (a) (c) (d)]", manual: true },
            { tag: "root edge across", zone: "root_edge:bottom", shape: "v[h[(a) (c) (d)] (b)]", manual: true }
        ]
    }

    function test_commit_at_each_zone_kind(data) {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }, { id: "d", panels: ["d"] }])
        const spy = createTemporaryObject(spy_component, test, { target: f.tree, signalName: "panel_manually_placed" })
        const sample = begin(f, "b")
        const zone = zone_by_id(sample, data.zone.replace("ROOT", f.tree.root_node.objectName))
        verify(zone !== null, "zone " + data.zone + " in " + JSON.stringify(zone_ids(sample)))
        const point = centre(zone.hit_rect)
        f.tree.update_panel_drag(point)
        compare(f.overlay.hot_zone_id, zone.id)
        verify(f.tree.commit_panel_drag(point))
        compare(tree_shape(f.tree), data.shape)
        compare(spy.count, data.manual ? 1 : 0)
        compare(f.tree.layout_drag_active, false)
        compare(f.overlay.active, false)
        const stack = f.tree.stack_for_panel(f.panels.b)
        compare(stack.presented_panel, f.panels.b)
    }

    function test_golden_drops_by_point_data() {
        return [
            { tag: "left band", point: Qt.point(13, 300), changed: true, shape: "h[(b) (a) (c) (d)]" },
            { tag: "slot before d", point: Qt.point(661, 300), changed: true, shape: "h[(a) (c) (b) (d)]" },
            { tag: "outside", point: Qt.point(-50, -50), changed: false, shape: "h[(a,b) (c) (d)]" }
        ]
    }

    function test_golden_drops_by_point(data) {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }, { id: "d", panels: ["d"] }])
        begin(f, "b")
        f.tree.update_panel_drag(data.point)
        compare(f.tree.commit_panel_drag(data.point), data.changed)
        compare(tree_shape(f.tree), data.shape)
        compare(f.overlay.reveal_progress, 0)
        compare(f.overlay.commit_transition_entries.length, 0)
    }

    function test_shared_edge_goes_to_the_region_slot() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }])
        const sample = begin(f, "b")
        const slot = sample.region_zones[0]
        const band = sample.cell_split_zones.find(zone => zone.id === "cell_split:c:top")
        // The slot's right edge is the band's left edge.
        const point = Qt.point(slot.hit_rect.x + slot.hit_rect.width, band.hit_rect.y + 1)
        verify(f.overlay.hit_test(point).kind === "node_insert")
        f.tree.cancel_panel_drag()
    }

    function test_focus_goes_to_the_remembered_item_with_mouse_reason() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }])
        const source = f.tree.stack_by_id("main")
        f.tree.select_panel_in_stack(f.panels.b)
        verify(source.remember_panel_focus_item(f.panels.b, f.panels.b.focus_target))
        const sample = begin(f, "b")
        const zone = sample.panel_zones.find(entry => entry.id === "panel:c:c:center:body")
        verify(f.tree.commit_panel_drag(centre(zone.hit_rect)))
        tryVerify(() => f.panels.b.focus_target.activeFocus, 5000)
    }

    function test_unmovable_panel_cannot_be_dragged() {
        const f = make_row([{ id: "main", panels: ["a"] }])
        const pinned = createTemporaryObject(unmovable_component, test, { objectName: "p" })
        f.tree.add_panel_to_stack(pinned, f.tree.stack_by_id("main"))
        verify(!f.tree.begin_panel_drag(pinned, Qt.point(10, 10)))
        compare(f.overlay.active, false)
        compare(f.tree.layout_drag_active, false)
    }

    function test_update_and_commit_without_drag_do_nothing() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }])
        f.overlay.update_drag(Qt.point(10, 10))
        compare(f.overlay.drag_position, Qt.point(-10000, -10000))
        verify(!f.overlay.commit_drag_at(Qt.point(10, 10)))
        verify(!f.tree.commit_panel_drag(Qt.point(10, 10)))
    }

    function test_clean_layouts_validate_without_failures_data() {
        return [
            { tag: "row, one of two panels dragged", stacks: [{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }],
              dragged: "b" },
            { tag: "row, single-panel source", stacks: [{ id: "A", panels: ["a"] }, { id: "B", panels: ["b"] },
                                                        { id: "C", panels: ["c", "c2"] }], dragged: "b" }
        ]
    }

    function test_clean_layouts_validate_without_failures(data) {
        const f = make_row(data.stacks)
        begin(f, data.dragged)
        // A nested node as well, so the walk crosses a split child.
        f.tree.update_panel_drag(Qt.point(-10000, -10000))
        const sample = f.overlay.current_reveal_frame_sample(Qt.point(-10000, -10000), "check")
        compare(sample.validation.failures, [])
        verify(sample.validation.ok)
        compare(f.overlay.validate_drag_geometry_snapshot(sample), [])
        compare(sample.layout_quads.length, 1)
        compare(sample.border_lines.length, data.stacks.length - 1)
        f.tree.cancel_panel_drag()
    }

    function test_nested_layout_validates_and_cell_splits_skip_split_children() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }])
        verify(f.tree.split_insert(f.tree.stack_by_id("c"), "bottom", f.panels.b))
        settle(f.tree)
        const sample = begin(f, "a")
        compare(f.overlay.validate_drag_geometry_snapshot(sample), [])
        compare(f.overlay.reveal_scene_sample_for_debug(1).validation.failures, [])
        const nested = f.tree.root_node.children_items.find(child => f.tree.is_split_node(child))
        verify(!sample.cell_split_zones.some(zone => zone.id.indexOf("cell_split:" + nested.objectName + ":") === 0))
        const quads = f.overlay.reveal_scene_sample_for_debug(1).layout_quads
        compare(quads.map(quad => quad.quad_kind), ["layout", "fixed_leaf"])
        f.tree.cancel_panel_drag()
    }

    function test_target_mismatch_is_reported() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }])
        const sample = begin(f, "b")
        const caret = sample.panel_zones[0]
        caret.target = Object.assign({}, caret.target, { insertion: { mode: "append" } })
        sample.stack_entries[0].target_visual_rect = { x: -5, y: 0, width: 10, height: 10 }
        const codes = f.overlay.validate_drag_geometry_snapshot(sample).map(failure => failure.code + ":" + (failure.kind || ""))
        compare(codes, ["target_consistency_mismatch:stack", "target_consistency_mismatch:panel"])
        f.tree.cancel_panel_drag()
    }

    function test_debug_reveal_hold() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }])
        const pinned = createTemporaryObject(unmovable_component, test, { objectName: "p" })
        f.tree.add_panel_to_stack(pinned, f.tree.stack_by_id("c"))
        verify(!f.overlay.set_debug_reveal_hold(true, pinned))
        compare(f.overlay.debug_reveal_hold_enabled, false)
        verify(f.overlay.set_debug_reveal_hold(true, f.panels.a))
        compare(f.overlay.reveal_progress, 1)
        compare(f.overlay.hot_zone_id, "")
        verify(f.overlay.geometry_snapshot_for_debug().region_zones.length > 0)
        verify(f.tree.begin_panel_drag(f.panels.c, Qt.point(-10000, -10000)))
        compare(f.overlay.source_panel, f.panels.c)
        f.tree.cancel_panel_drag()
        compare(f.overlay.source_panel, f.panels.a)
        compare(f.overlay.reveal_progress, 1)
        verify(f.overlay.set_debug_reveal_hold(false, null))
        compare(f.overlay.reveal_progress, 0)
        compare(f.overlay.source_panel, null)
    }

    function test_claim_view_paints_root_zones_at_depth_one() {
        const f = make_row([{ id: "main", panels: ["a", "b"] }, { id: "c", panels: ["c"] }])
        verify(f.tree.split_insert(f.tree.stack_by_id("c"), "bottom", f.panels.b))
        settle(f.tree)
        f.overlay.debug_claim_depth = 1
        begin(f, "a")
        // Claim rectangles sit at z 6 + depth; the ordinary zone delegates hide while the view is on.
        const painted = Array.prototype.filter.call(f.overlay.children, item => item.visible && item.z > 5 && item.z < 10)
        verify(painted.length > 0)
        compare(painted.filter(item => item.z !== 7).length, 0)
        compare(Array.prototype.filter.call(f.overlay.children, item => item.visible && item.z === 5).length, 0)
        compare(f.overlay.debug_claim_max_depth, 2)
        f.tree.cancel_panel_drag()
        f.overlay.debug_claim_depth = 0
    }

    // Region zones made by a diagnostic tool need not carry an id: the debug view names them by leaf, slot,
    // insertion and, when the zone knows them, its neighbour stacks.
    function test_region_zone_debug_entries_data() {
        const slot = { leaf_id: "root", slot_kind: "scene_placeholder", slot_position: "between", insertion: "front" }
        const base = "region:root:scene_placeholder:between:front"
        return [
            { tag: "own id", zone: s => Object.assign({ id: "region:placeholder:root:1" }, slot),
              id: "region:placeholder:root:1", neighbours: ["", ""], insertion: "front" },
            { tag: "no id, no neighbours", zone: s => slot, id: base, neighbours: ["", ""], insertion: "front" },
            { tag: "no id, no slot kind, insertion record",
              zone: s => ({ leaf_id: "root", slot_position: "front", insertion: { mode: "before_stack", stack: s.s2 } }),
              id: "region:root:slot:front:before_stack:s2:", neighbours: ["", ""], insertion: "before_stack:s2:" },
            { tag: "no id, previous neighbour", zone: s => Object.assign({ slot_previous_stack: s.s1 }, slot),
              id: base + ":s1:", neighbours: ["s1", ""], insertion: "front" },
            { tag: "no id, next neighbour", zone: s => Object.assign({ slot_next_stack: s.s2 }, slot),
              id: base + "::s2", neighbours: ["", "s2"], insertion: "front" },
            { tag: "no id, both neighbours",
              zone: s => Object.assign({ slot_previous_stack: s.s1, slot_next_stack: s.s2 }, slot),
              id: base + ":s1:s2", neighbours: ["s1", "s2"], insertion: "front" },
            // The neighbour ids of the entry come from the neighbour items, not from id fields of the zone.
            { tag: "neighbour ids without items",
              zone: s => Object.assign({ previous_stack_id: "s1", next_stack_id: "s2" }, slot), id: base,
              neighbours: ["", ""], insertion: "front" }
        ]
    }

    function test_region_zone_debug_entries(data) {
        const f = make_row([{ id: "s1", panels: ["a"] }, { id: "s2", panels: ["b"] }])
        const zone = data.zone({ s1: f.tree.stack_by_id("s1"), s2: f.tree.stack_by_id("s2") })
        f.overlay.hot_zone_id = data.id
        const entry = f.overlay.debug_region_zone_entry(zone)
        f.overlay.hot_zone_id = ""
        compare([entry.id, entry.hot, entry.insertion], [data.id, true, data.insertion])
        compare([entry.previous_stack_id, entry.next_stack_id], data.neighbours)
        compare(f.overlay.debug_region_zone_id(zone), data.id)
    }

    function test_border_line_debug_entries_data() {
        const rect = { x: 10.00049, y: 0, width: 1, height: 99.9996 }
        const line = (fields) => Object.assign({ source_layout_quad_id: "layout_quad:n", edge: "left",
                                                 span_policy: "full_edge", rect: rect }, fields)
        return [
            { tag: "no line", line: null, entry: null },
            { tag: "unknown edge", line: line({ edge: "middle" }), entry: null },
            { tag: "partial span", line: line({ span_policy: "partial" }), entry: null },
            { tag: "no rect", line: line({ rect: null }), entry: null },
            { tag: "own id", line: line({ id: "scene_border:n:c:left", edge: "right", adjacent_layout_quad_id: "",
                                          sample_generation: 4, sample_raw_progress: 0.12345 }),
              entry: { id: "scene_border:n:c:left", edge: "right", adjacent_layout_quad_id: "", sample_generation: 4,
                       sample_raw_progress: 0.123, sample_transition_fraction: 0 } },
            { tag: "built id, no adjacent quad", line: line({ edge: "top" }),
              entry: { id: "border:layout_quad:n:top:full_edge:", edge: "top", adjacent_layout_quad_id: undefined,
                       sample_generation: 0, sample_raw_progress: 0, sample_transition_fraction: 0 } },
            { tag: "built id, adjacent quad", line: line({ adjacent_layout_quad_id: "layout_quad:m",
                                                           sample_transition_fraction: NaN }),
              entry: { id: "border:layout_quad:n:left:full_edge:layout_quad:m", edge: "left",
                       adjacent_layout_quad_id: "layout_quad:m", sample_generation: 0, sample_raw_progress: 0,
                       sample_transition_fraction: 0 } }
        ]
    }

    function test_border_line_debug_entries(data) {
        const f = make_row([{ id: "main", panels: ["a"] }])
        const entry = f.overlay.debug_border_line_entry(data.line, 3)
        if (data.entry === null) {
            compare(entry, null)
            return
        }
        for (const key in data.entry)
            compare(entry[key], data.entry[key], key)
        compare([entry.source_layout_quad_id, entry.span_policy], ["layout_quad:n", "full_edge"])
        compare([entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height], [10, 0, 1, 100])
    }

    function test_layout_quad_debug_edges_data() {
        const none = { name: "", axis: "", position: 0, start: 0, end: 0 }
        const left = { name: "left", axis: "x", position: 1.23456, start: NaN, end: 7 }
        const left_entry = { name: "left", axis: "x", position: 1.235, start: 0, end: 7 }
        return [
            { tag: "missing edge", call: o => o.debug_layout_quad_edge_entry(null), expected: none },
            { tag: "edge rounded", call: o => o.debug_layout_quad_edge_entry(left), expected: left_entry },
            { tag: "no edges", call: o => o.debug_layout_quad_edges(null),
              expected: { left: none, right: none, top: none, bottom: none } },
            { tag: "one edge", call: o => o.debug_layout_quad_edges({ left: left }),
              expected: { left: left_entry, right: none, top: none, bottom: none } },
            { tag: "quad without edges or run", call: o => {
                const entry = o.debug_layout_quad_entry({ layout_quad_id: "layout_quad:n", edges: { left: left } })
                return [entry.edges, entry.run_start, entry.run_end, entry.sibling_index, entry.child_order,
                        entry.sample_order, entry.sibling_count, entry.sample_generation]
              }, expected: [{ left: left_entry, right: none, top: none, bottom: none }, -1, -1, -1, -1, -1, 0, 0] }
        ]
    }

    function test_layout_quad_debug_edges(data) {
        const f = make_row([{ id: "main", panels: ["a"] }])
        compare(data.call(f.overlay), data.expected)
    }

    // A panel zone without a hit rect lies on its tab in its stack's preview, or on the whole preview; failures
    // name zones without ids by their debug ids.
    function test_snapshot_checks_of_zones_without_ids_or_hit_rects() {
        const f = make_row([{ id: "s1", panels: ["a", "b"] }, { id: "s2", panels: ["c"] }])
        const s1 = f.tree.stack_by_id("s1")
        const visual = { x: 100, y: 50, width: s1.width / 2, height: s1.height / 2 }
        const tab_rect = { x: 100 + 10, y: 50, width: 20, height: 12 }
        const slot = { leaf_id: "root", slot_kind: "scene_placeholder", slot_position: "between",
                       insertion: "append", slot_next_stack: f.tree.stack_by_id("s2"),
                       hit_rect: { x: 105, y: 45, width: 10, height: 10 } }
        const collapsed = { leaf_id: "root", slot_kind: "collapsed_leaf", slot_position: "front", insertion: "front",
                            hit_rect: { x: 500, y: 0, width: 10, height: 10 }, reserve_rect: null,
                            target_visual_rect: { x: 500, y: 0, width: 0, height: 0 } }
        const overlapping = Object.assign({}, collapsed, { slot_position: "back", insertion: "back",
                                                           hit_rect: { x: 505, y: 5, width: 10, height: 10 } })
        const snapshot = {
            region_zones: [slot, collapsed, overlapping],
            panel_zones: [
                { zone: "tab", side: "after", stack: s1, stack_id: "s1", panel: f.panels.a, target_panel: f.panels.a,
                  tab_local_rect: { x: 20, y: 0, width: 40, height: 24 } },
                { zone: "center", stack: s1, stack_id: "s1", panel: f.panels.a }
            ],
            stack_entries: [{ id: "s1", stack_id: "s1", stack: s1, base_rect: visual, target_visual_rect: visual,
                              target_scale: 1, target_translate_x: 0, target_translate_y: 0 }]
        }
        const failures = f.overlay.validate_drag_geometry_snapshot(snapshot)
        const of = code => failures.filter(failure => failure.code === code)
        const slot_id = "region:root:scene_placeholder:between:append::s2"
        compare(of("collapsed_overlap").map(failure => [failure.first_id, failure.second_id]),
                [["region:root:collapsed_leaf:front:front", "region:root:collapsed_leaf:back:back"]])
        compare(of("hit_priority_conflict").map(failure => [failure.region_id, failure.panel_id]),
                [[slot_id, "panel:s1:a:tab:after"], [slot_id, "panel:s1:a:center:body"]])
        const panel_rects = of("hit_priority_conflict").map(failure => failure.panel_rect)
        compare_rect(panel_rects[0], [tab_rect.x, tab_rect.y, tab_rect.width, tab_rect.height], "tab")
        compare_rect(panel_rects[1], [visual.x, visual.y, visual.width, visual.height], "preview")
        compare(of("target_consistency_mismatch").map(failure => failure.id),
                ["panel:s1:a:tab:after", "panel:s1:a:center:body", slot_id,
                 "region:root:collapsed_leaf:front:front", "region:root:collapsed_leaf:back:back"])
    }

    // Drops at random zones and points: the structural rules hold after each, and a drop reports a change
    // exactly when the layout changed.
    function test_random_drops_keep_the_rules_and_report_changes() {
        for (let seed = 1; seed <= 8; ++seed) {
            const f = make_row([{ id: "s1", panels: ["a", "b"] }, { id: "s2", panels: ["c"] },
                                { id: "s3", panels: ["d", "e"] }])
            const live = Object.keys(f.panels).map(name => f.panels[name])
            const random = SeededRandom.make(seed)
            for (let step = 0; step < 10; ++step) {
                const panel = random.pick(live)
                verify(f.tree.begin_panel_drag(panel, Qt.point(-10000, -10000)), "seed " + seed + " step " + step)
                const sample = f.overlay.drag_geometry_sample
                const zones = sample.region_zones.concat(sample.panel_zones, sample.cell_split_zones,
                                                         sample.root_edge_zones)
                const point = random.next() < 0.7 && zones.length > 0 ? centre(random.pick(zones).hit_rect)
                                                                      : Qt.point(random.real(-20, 1020), random.real(-20, 620))
                const before = f.tree.structure_dump_text()
                const changed = f.tree.commit_panel_drag(point)
                const context = "seed " + seed + " step " + step + " " + panel.objectName + " at " + point
                compare(changed, f.tree.structure_dump_text() !== before, context)
                compare(TreeChecks.structure_problems(f.tree, live), [], context)
                settle(f.tree)
            }
        }
    }
}
