import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"

// The functions that the drop overlay of the layout tree offers to other code: each is a function of the
// overlay itself, not only of the scripts behind it, and each runs on the real overlay of a real tree with the
// arguments its callers give. Its table's rows run in order.
Item {
    id: stage
    width: 1000
    height: 600

    Component_functions_case {
        id: test
        name: "drop_overlay_functions"
        host: stage

        // Two collapsed slots that overlap each other, a slot across both and the panel zone beside it, and
        // the main stack's entry with the given target rect (its scaled base rect unless given).
        function check_snapshot(f, target) {
            const rect = (x, width) => ({ x: x, y: 0, width: width, height: 10 })
            const collapsed = (id, x) => ({ id: id, leaf_id: "l", slot_kind: "collapsed_leaf", hit_rect: rect(x, 10),
                                            reserve_rect: rect(x, 10) })
            return {
                region_zones: [collapsed("c1", 0), collapsed("c2", 5),
                               { id: "r", leaf_id: "m", slot_kind: "slot", hit_rect: rect(8, 10) }],
                panel_zones: [{ id: "p", stack_id: "main", stack: f.main, hit_rect: rect(12, 10) }],
                stack_entries: [{ id: "s", stack_id: "main", stack: f.main,
                                  base_rect: { x: 0, y: 0, width: 100, height: 50 }, target_scale: 1,
                                  target_translate_x: 0, target_translate_y: 0,
                                  target_visual_rect: target || { x: 0, y: 0, width: 100, height: 50 } }]
            }
        }

        function overlay_rows() {
            const outside = Qt.point(-10000, -10000)
            return [
                ["can_drag_panel", f => [f.a], (r, f) => compare(r, true)],
                ["set_debug_reveal_hold", f => [true, f.a], (r, f) => {
                    compare(r, true)
                    verify(f.overlay.reveal_scene_sampling_active)
                }],
                ["refresh_debug_reveal_hold", f => [], (r, f) => compare(f.overlay.source_panel, f.a)],
                ["build_reveal_scene_sample", f => [1, false, null], (r, f) => {
                    verify(r.layout_quads.length > 0)
                    f.sample = r
                }],
                ["current_reveal_scene_sample", f => [1, false], (r, f) => verify(r.layout_quads.length > 0)],
                ["current_reveal_frame_sample", f => [outside, "test", 1, false], (r, f) => verify(r !== null)],
                ["reveal_scene_build_region_zones", f => [f.sample],
                 (r, f) => verify(Array.isArray(f.sample.region_zones))],
                ["reveal_scene_build_panel_zones", f => [f.sample],
                 (r, f) => verify(Array.isArray(f.sample.panel_zones))],
                ["reveal_scene_build_stack_entries", f => [f.sample],
                 (r, f) => compare(f.sample.stack_entries.length, 1)],
                ["reveal_scene_stack_entry_for_item", f => [f.sample, f.main], (r, f) => compare(r.stack, f.main)],
                ["reveal_scene_aspect_visual", f => [f.main, { x: 0, y: 0, width: 100, height: 60 }], (r, f) => {
                    verify(r.visual_rect.width > 0 && r.visual_rect.width <= 100)
                    verify(r.visual_rect.height > 0 && r.visual_rect.height <= 60)
                }],
                ["reveal_scene_retained_targets", f => [], (r, f) => verify(r !== null)],
                ["reveal_scene_target_retained", f => [f.sample, "no such zone"],
                 (r, f) => compare(typeof r, "boolean")],
                ["geometry_snapshot_for_debug", f => [], (r, f) => compare(r.source_panel_id, "a")],
                ["reveal_scene_sample_for_debug", f => [1], (r, f) => {
                    compare(r.debug_api, "reveal_scene_sample_for_debug")
                    f.debug_sample = r
                }],
                ["validate_drag_geometry_snapshot", f => [f.debug_sample, 0.001], (r, f) => verify(Array.isArray(r))],
                ["validate_collapsed_region_overlap", f => [check_snapshot(f)], (r, f) => {
                    compare(r.map(failure => [failure.code, failure.first_id, failure.second_id]),
                            [["collapsed_overlap", "c1", "c2"]])
                    compare(r[0].overlap_rect, { x: 5, y: 0, width: 5, height: 10 })
                }],
                ["validate_collapsed_reserve_exclusions", f => [check_snapshot(f)], (r, f) => {
                    const region = "collapsed_reserve_region_overlap"
                    const stack = "collapsed_reserve_stack_target_overlap"
                    compare(r.map(failure => [failure.code, failure.collapsed_id]),
                            [[region, "c1"], [stack, "c1"], [region, "c2"], [stack, "c2"]])
                }],
                ["validate_all_hidden_stacks", f => [check_snapshot(f)], (r, f) => compare(r, [])],
                ["validate_hit_priority", f => [check_snapshot(f)], (r, f) => {
                    compare(r.map(failure => [failure.code, failure.region_id, failure.panel_id]),
                            [["hit_priority_conflict", "r", "p"]])
                }],
                ["validate_target_consistency", f => [check_snapshot(f)], (r, f) => compare(r, [])],
                ["validate_target_consistency", f => [check_snapshot(f, { x: 1, y: 0, width: 100, height: 50 }), 0.5],
                 (r, f) => compare(r.map(failure => [failure.code, failure.stack_id]),
                                   [["target_consistency_mismatch", "main"]])],
                ["validation_rect", f => [{ x: 1, y: 2, width: 3, height: 4 }],
                 (r, f) => compare(r, { x: 1, y: 2, width: 3, height: 4 })],
                ["validation_rect_is_valid", f => [{ x: 0, y: 0, width: 1, height: 1 }], (r, f) => compare(r, true)],
                ["validation_rect_is_valid", f => [{ x: NaN, y: 0, width: 1, height: 1 }], (r, f) => compare(r, false)],
                ["validation_rect_intersection", f => [{ x: 0, y: 0, width: 10, height: 10 },
                                                       { x: 5, y: 5, width: 10, height: 10 }],
                 (r, f) => compare(r, { x: 5, y: 5, width: 5, height: 5 })],
                ["validation_rect_intersection", f => [{ x: 0, y: 0, width: 10, height: 10 },
                                                       { x: 10, y: 0, width: 10, height: 10 }],
                 (r, f) => verify(!r)],
                ["validation_stack_entry_for_id", f => [check_snapshot(f), "main"], (r, f) => compare(r.id, "s")],
                ["validation_stack_entry_for_id", f => [check_snapshot(f), ""], (r, f) => compare(r, null)],
                ["validation_panel_snapshot_rect", f => [check_snapshot(f), { stack_id: "none" }],
                 (r, f) => compare(r, null)],
                ["validation_panel_expected_insertion", f => [{ zone: "tab", side: "before", target_panel_id: "b" }],
                 (r, f) => compare(r, "before::b")],
                ["validation_panel_expected_insertion", f => [{ zone: "tab", side: "after", target_panel_id: "b" }],
                 (r, f) => compare(r, "after::b")],
                ["validation_panel_expected_insertion", f => [{ zone: "center", side: "body", target_panel_id: "b" }],
                 (r, f) => compare(r, "append::")],
                ["validation_zone_rect", f => [{ base_rect: { x: 1, y: 1, width: 2, height: 2 } }],
                 (r, f) => compare(r, { x: 1, y: 1, width: 2, height: 2 })],
                ["validation_collapsed_reserve_rect", f => [{ slot_kind: "collapsed_leaf",
                                                             target_visual_rect: { x: 0, y: 0, width: 4, height: 9 } }],
                 (r, f) => compare(r, { x: 0, y: 0, width: 4, height: 9 })],
                ["validation_collapsed_reserve_bands", f => [check_snapshot(f)],
                 (r, f) => compare(r.map(band => band.zone.id), ["c1", "c2"])],
                ["validation_visible_stack_children", f => [f.main], (r, f) => compare(r, [f.a])],
                ["debug_panel_render_model", f => [], (r, f) => compare(typeof r.count, "number")],
                ["debug_region_render_model", f => [], (r, f) => compare(typeof r.count, "number")],
                ["debug_border_render_model", f => [], (r, f) => compare(typeof r.count, "number")],
                ["debug_layout_quad_render_model", f => [], (r, f) => verify(r.count > 0)],
                ["debug_rounded_number", f => [1.23456], (r, f) => compare(r, 1.235)],
                ["debug_rounded_rect", f => [{ x: 0.0004, y: 1, width: 2.5, height: NaN }], (r, f) => {
                    compare([r.x, r.y, r.width, r.height], [0, 1, 2.5, 0])
                }],
                ["debug_panel_zone_entry", f => [{ id: "panel:main:b:tab:before", zone: "tab", side: "before",
                                                   stack_id: "main", panel_id: "b", target_panel_id: "b",
                                                   display_rect: { x: 1, y: 2, width: 3, height: 4 },
                                                   hit_rect: { x: 1, y: 2, width: 30, height: 4 } }],
                 (r, f) => compare([r.kind, r.id, r.pointer_rect.width], ["panel", "panel:main:b:tab:before", 30])],
                ["debug_region_zone_entry", f => [{ id: "region:root:slot:0:front", leaf_id: "root", insertion: "front",
                                                    slot_kind: "slot", slot_position: 0,
                                                    display_rect: { x: 0, y: 0, width: 8, height: 100 },
                                                    hit_rect: { x: 0, y: 0, width: 20, height: 100 } }],
                 (r, f) => compare([r.kind, r.id, r.pointer_rect.width], ["region", "region:root:slot:0:front", 20])],
                ["debug_region_zone_id", f => [{ leaf_id: "root", slot_kind: "slot", slot_position: "front",
                                                 insertion: "front", slot_next_stack: f.main }],
                 (r, f) => compare(r, "region:root:slot:front:front::main")],
                ["debug_border_line_entry", f => [{ edge: "left", span_policy: "full_edge", source_layout_quad_id: "q",
                                                    adjacent_layout_quad_id: "",
                                                    rect: { x: 0, y: 0, width: 1, height: 9 } }, 0],
                 (r, f) => compare([r.id, r.rect.height], ["border:q:left:full_edge:", 9])],
                ["debug_layout_quad_edge_entry", f => [f.sample.layout_quads[0].edges.right],
                 (r, f) => compare([r.name, r.axis, r.position],
                                   ["right", "x", f.overlay.debug_rounded_number(f.sample.layout_quads[0].edge_right)])],
                ["debug_layout_quad_edges", f => [f.sample.layout_quads[0].edges],
                 (r, f) => compare(Object.keys(r).map(name => r[name].name), ["left", "right", "top", "bottom"])],
                ["debug_layout_quad_entry", f => [f.sample.layout_quads[0]], (r, f) => {
                    compare(r.layout_quad_id, f.sample.layout_quads[0].layout_quad_id)
                    compare(r.edges, f.overlay.debug_layout_quad_edges(f.sample.layout_quads[0].edges))
                }],
                ["debug_stack_entry", f => [f.sample.stack_entries[0]], (r, f) => compare(r.id, "main")],
                ["debug_claim_zone_entries", f => [f.sample], (r, f) => {
                    verify(r.length > 0)
                    compare(r.map(zone => zone.id), f.sample.cell_split_zones.concat(f.sample.root_edge_zones)
                                                      .map(zone => zone.id))
                }],
                ["debug_claim_zone_entries", f => [{ region_zones: [{ id: "slot", scene_placeholder: true },
                                                                    { id: "tab" }],
                                                    cell_split_zones: [{ id: "split" }],
                                                    root_edge_zones: [{ id: "edge" }] }],
                 (r, f) => compare(r.map(zone => zone.id), ["slot", "split", "edge"])],
                ["validation_failure", f => ["collapsed_overlap", { first_id: "x", second_id: "y" }], (r, f) => {
                    compare(Object.keys(r), ["code", "level", "first_id", "second_id"])
                    compare(r, { code: "collapsed_overlap", level: "debug", first_id: "x", second_id: "y" })
                }],
                ["layout_quad_id_for_layout", f => [f.sample.root, "layout", ""],
                 (r, f) => compare(r, "layout_quad:" + f.sample.root.layout_id)],
                ["layout_quad_id_for_layout", f => [{ layout_id: "", sibling_index: 2 }, "fixed_leaf", "layout_quad:n"],
                 (r, f) => compare(r, "layout_quad:fixed_leaf:layout_quad:n:2")],
                ["layout_quad_id_for_layout", f => [{ layout_id: "", sibling_index: 0 }, "layout", ""],
                 (r, f) => compare(r, "layout_quad:layout:root:0")],
                ["layout_quad_edges_from_rect", f => [{ x: 1, y: 2, width: 10, height: 20 }], (r, f) => {
                    compare(r.left, { name: "left", axis: "x", position: 1, start: 2, end: 22 })
                    compare(r.right, { name: "right", axis: "x", position: 11, start: 2, end: 22 })
                    compare(r.top, { name: "top", axis: "y", position: 2, start: 1, end: 11 })
                    compare(r.bottom, { name: "bottom", axis: "y", position: 22, start: 1, end: 11 })
                }],
                ["reveal_scene_build_layout_quads", f => [f.sample], (r, f) => {
                    compare(f.sample.layout_quads[0].layout_quad_id, "layout_quad:" + f.sample.root.layout_id)
                    compare(Object.keys(f.sample.layout_quad_map),
                            f.sample.layout_quads.map(quad => quad.layout_quad_id))
                }],
                ["reveal_scene_layout_quad_record", f => [f.sample, f.sample.root, "", 7], (r, f) => {
                    const rect = f.sample.root.sample_rect
                    compare([r.layout_quad_id, r.quad_kind, r.sample_order, r.parent_layout_quad_id],
                            ["layout_quad:" + f.sample.root.layout_id, f.sample.layout_quads[0].quad_kind, 7, ""])
                    compare([r.edge_right, r.edge_bottom], [rect.x + rect.width, rect.y + rect.height])
                }],
                ["reveal_scene_boundary_border_spec", f => [{ horizontal: true,
                                                             previous_cell: { x: 0, y: 0, width: 40, height: 90 },
                                                             cell: { x: 50, y: 0, width: 40, height: 90 },
                                                             content_rect: { x: 0, y: 5, width: 90, height: 80 } }],
                 (r, f) => {
                    const w = f.overlay.layout_border_line_width
                    compare(r.position, 45)
                    compare([r.rect.x, r.rect.y, r.rect.width, r.rect.height], [45 - w / 2, 5, w, 80])
                }],
                ["reveal_scene_collect_layout_quads", null, (r, f) => {
                    compare(r.map(quad => quad.layout_quad_id), f.sample.layout_quads.map(quad => quad.layout_quad_id))
                }, f => {
                    const quads = []
                    f.overlay.reveal_scene_collect_layout_quads(f.sample, f.sample.root, "", quads)
                    return quads
                }],
                ["reveal_scene_build_borders", f => [f.sample],
                 (r, f) => compare(f.sample.border_lines, f.sample.borders)],
                ["reveal_scene_validate_sample", f => [f.sample], (r, f) => {
                    compare(r.ok, true, JSON.stringify(r.failures))
                    compare(r.fixed_leaf_count, 1)
                }],
                ["reveal_scene_validation_placeholder_indices", f => [f.sample, f.tree.root_node],
                 (r, f) => compare(r, f.sample.leaves_by_id[f.sample.root.layout_id].participants
                                      .filter(participant => participant.kind === "placeholder")
                                      .map(participant => participant.slot_index))],
                ["reveal_scene_expected_participant_kinds", f => [2, 1],
                 (r, f) => compare(r, ["stack", "stack", "placeholder"])],
                ["reveal_scene_arrays_match", f => [[1, "a"], [1, "a"]], (r, f) => compare(r, true)],
                ["reveal_scene_arrays_match", f => [[1, "2"], [1, 2]], (r, f) => compare(r, false)],
                ["separator_rect_from_layout_quad_edge", f => [{ edges: f.overlay.layout_quad_edges_from_rect(
                                                                    { x: 0, y: 0, width: 100, height: 50 }) }, "right"],
                 (r, f) => {
                    const w = f.overlay.layout_border_line_width
                    compare([r.x, r.y, r.width, r.height], [100 - w / 2, 0, w, 50])
                }],
                ["separator_rect_from_layout_quad_edge", f => [{ edges: {} }, "top"], (r, f) => compare(r, null)],
                ["debug_claim_depth_for_layout_id", f => [f.sample, f.sample.root.layout_id], (r, f) => compare(r, 1)],
                ["debug_claim_depth_for_layout_id", f => [f.sample, "no such node"], (r, f) => compare(r, 0)],
                ["debug_claim_zone_depth", f => [f.sample, f.sample.root_edge_zones[0]], (r, f) => compare(r, 1)],
                ["debug_claim_max_depth_for_sample", f => [f.sample], (r, f) => compare(r, 1)],
                ["debug_claim_zone_row", f => [{ id: "z", kind: "region",
                                                reserve_rect: { x: 0, y: 0, width: 0, height: 0 },
                                                hit_rect: { x: 1, y: 2, width: 3, height: 4 },
                                                display_rect: { x: 1, y: 2, width: 0, height: 4 } }, 2],
                 (r, f) => compare(r, { zone_id: "z", zone_kind: "region", debug_depth: 2, reserve_x: 1, reserve_y: 2,
                                        reserve_width: 3, reserve_height: 4, display_x: 1, display_y: 2,
                                        display_width: 3, display_height: 4 })],
                ["debug_claim_zone_rows", null, (r, f) => {
                    compare(r.map(row => row.zone_id),
                            f.overlay.debug_claim_zone_entries(f.sample).map(zone => zone.id))
                    compare(r[0].debug_depth, 1)
                }, f => {
                    f.overlay.debug_claim_depth = 1
                    const rows = f.overlay.debug_claim_zone_rows(f.sample)
                    f.overlay.debug_claim_depth = 0
                    return rows
                }],
                ["debug_claim_display_color", f => [5],
                 (r, f) => verify(Qt.colorEqual(r, Qt.rgba(0.3, 0.66, 1, 0.62)))],
                ["debug_claim_reserve_color", f => [2],
                 (r, f) => verify(Qt.colorEqual(r, Qt.rgba(0.72, 0.43, 0.1, 0.28)))],
                ["sample_model_border_rows", f => [{
                    layout_quad_map: {
                        q: { edges: f.overlay.layout_quad_edges_from_rect({ x: 0, y: 0, width: 50, height: 30 }) }
                    },
                    border_lines: [{ id: "own", rect: { x: 1, y: 2, width: 3, height: 4 } },
                                   { id: "edge", source_layout_quad_id: "q", edge: "right" },
                                   { id: "none", source_layout_quad_id: "missing", edge: "right" }] }],
                 (r, f) => {
                    const w = f.overlay.layout_border_line_width
                    compare(r.map(row => [row.line_id, row.rect_x, row.rect_y, row.rect_width, row.rect_height]),
                            [["own", 1, 2, 3, 4], ["edge", 50 - w / 2, 0, w, 30]])
                }],
                ["sample_model_border_rows", f => [null], (r, f) => compare(r, [])],
                ["sample_model_passthrough_row", f => [f.sample], (r, f) => compare(r, f.sample)],
                ["set_debug_reveal_hold", f => [false, null], (r, f) => verify(!f.overlay.debug_reveal_hold_enabled)],
                ["begin_drag", f => [f.b, Qt.point(20, 20)], (r, f) => {
                    compare(r, true)
                    verify(f.overlay.active)
                }],
                ["update_drag", f => [Qt.point(30, 30)], (r, f) => compare(f.overlay.drag_position, Qt.point(30, 30))],
                ["hit_test", f => [outside], (r, f) => compare(r.valid, false)],
                ["commit_drag_at", f => [outside], (r, f) => {
                    compare(r, false)
                    verify(!f.overlay.active)
                    compare(f.main.children_items, [f.a, f.b, f.c])
                }],
                ["cancel_drag", f => [], (r, f) => verify(!f.overlay.active)]
            ]
        }

        function test_named_functions_data() {
            return [{ tag: "QVX_ML_DropOverlay", make: layout_fixture, target: f => f.overlay, rows: overlay_rows }]
        }

        function test_named_functions(data) {
            run_named_functions(data)
        }

        // The target of a panel zone must carry the zone's insertion in its string form: the check refuses a
        // target that tabs into the zone's stack at any other.
        function test_panel_zone_target_insertion_data() {
            const tab = side => ({ zone: "tab", side: side, target_panel_id: "b" })
            const centre = { zone: "center", side: "body", target_panel_id: "" }
            return [
                { tag: "before its tab", zone: tab("before"), insertion: f => ({ mode: "before", target_panel: f.b }),
                  refused: false },
                { tag: "after its tab", zone: tab("after"), insertion: f => ({ mode: "after", target_panel: f.b }),
                  refused: false },
                { tag: "appended at the centre", zone: centre, insertion: f => ({ mode: "append" }), refused: false },
                { tag: "the other side", zone: tab("after"), insertion: f => ({ mode: "before", target_panel: f.b }),
                  refused: true },
                { tag: "another tab", zone: tab("before"), insertion: f => ({ mode: "before", target_panel: f.a }),
                  refused: true },
                { tag: "appended beside a tab", zone: tab("before"), insertion: f => ({ mode: "append" }), refused: true },
                { tag: "appended at a panel", zone: centre, insertion: f => ({ mode: "append", target_panel: f.b }),
                  refused: true },
                { tag: "before a tab of a named stack", zone: tab("before"),
                  insertion: f => ({ mode: "before", stack: f.main, target_panel: f.b }), refused: true }
            ]
        }

        function test_panel_zone_target_insertion(data) {
            const f = layout_fixture()
            const zone = Object.assign({ id: "p", stack: f.main, stack_id: "main", panel_id: "b",
                                         hit_rect: { x: 0, y: 0, width: 10, height: 10 } }, data.zone)
            zone.target = { valid: true, kind: "panel", operation: "tab", source_panel: f.a, target_stack: f.main,
                            insertion: data.insertion(f) }
            const failures = f.overlay.validate_drag_geometry_snapshot({ region_zones: [], panel_zones: [zone],
                                                                          stack_entries: [] })
            compare(failures.map(failure => [failure.code, failure.kind, failure.id]),
                    data.refused ? [["target_consistency_mismatch", "panel", "p"]] : [])
            if (data.refused)
                compare(failures[0].expected.insertion, f.overlay.validation_panel_expected_insertion(zone))
        }
    }
}
