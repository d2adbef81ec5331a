import QtQuick
import QVX_Framework 1.0
import "drop_reveal_style.js" as DropRevealStyle
import "drop_reveal_geometry.js" as RevealGeometry
import "drop_overlay_diagnostics.js" as Diagnostics
import "drop_target_equivalence.js" as DropTargetEquivalence
import "drop_reveal_scene.js" as RevealScene
import "drop_overlay_zones.js" as OverlayZones
import "drop_overlay_inspection.js" as OverlayInspection
import "drop_preview_transforms.js" as PreviewTransforms
import "drop_overlay_models.js" as OverlayModels
import "drop_overlay_drag.js" as OverlayDrag

// The tab drag-and-drop layer of the layout tree: reveals every drop slot while a tab is dragged, turns
// the zone under the pointer into a drop target and commits it through the tree's operations.
Item {
    id: overlay
    z: 10000
    opacity: reveal_progress
    visible: reveal_scene_sampling_active

    property bool active: false
    property Item source_panel: null
    property Item source_focus_item: null
    property QtObject layout_root: parent && parent.leaf_layouts !== undefined ? parent : null
    property point drag_position: Qt.point(-10000, -10000)
    property real reveal_progress: 0
    readonly property bool reveal_scene_sampling_active: (active || debug_reveal_hold_enabled || reveal_progress > 0)
                                                         && source_panel !== null && layout_root !== null
    property string hot_zone_id: ""
    property string hot_region_leaf_id: ""
    readonly property real drop_preview_gap_thickness: DropRevealStyle.gap_thickness
    readonly property real reveal_target_visual_clearance: DropRevealStyle.visual_clearance
    readonly property real reveal_target_edge_reserve_thickness: drop_preview_gap_thickness + reveal_target_visual_clearance
    readonly property real layout_border_line_width: QVX_Globals.logical_line_width
    readonly property real tab_insertion_caret_width: 3
    property bool is_layout_internal: true
    property var commit_transition_entries: []
    property real commit_transition_start_progress: 0
    readonly property bool commit_transition_active: commit_transition_entries.length > 0
    readonly property real commit_transition_fraction: commit_transition_start_progress > 0
                                                       ? reveal_scene_clamped_progress(reveal_progress / commit_transition_start_progress) : 0
    property var transformed_stack_ids: []
    property var transformed_stack_items: []
    property var drag_geometry_sample: null
    property var drag_geometry_snapshot: null
    property int drag_geometry_generation: 0
    property string last_drag_geometry_structure_key: ""
    property var reveal_target_cache: null
    property int last_commit_shared_operation_count: 0

    property bool debug_reveal_hold_enabled: false
    property Item debug_reveal_hold_source_panel: null
    property bool debug_layout_quad_overlay_enabled: false
    property int debug_claim_depth: 0
    readonly property bool debug_claim_depth_active: debug_claim_depth > 0 && reveal_scene_sampling_active
    property int debug_claim_max_depth: 0
    property int debug_model_replacement_count: 0

    onActiveChanged: update_zones()
    onDrag_positionChanged: update_zones()
    onWidthChanged: update_zones()
    onHeightChanged: update_zones()
    onDebug_claim_depthChanged: update_zones()
    onDebug_reveal_hold_enabledChanged: update_zones()
    onSource_panelChanged: {
        reveal_target_cache = null
        update_zones()
    }
    onReveal_progressChanged: update_zones(reveal_progress_animation.running && !debug_layout_quad_overlay_enabled
                                           && !debug_claim_depth_active)

    ListModel { id: panel_zone_sample_model }
    ListModel { id: region_zone_sample_model }
    ListModel { id: border_line_sample_model }
    ListModel { id: layout_quad_sample_model }
    ListModel { id: debug_claim_zone_sample_model }

    DropRevealAnimation {
        id: reveal_progress_animation
        target: overlay
        property: "reveal_progress"
        onFinished: overlay.finish_reveal_animation()
    }

    MouseArea {
        z: 1000
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.ClosedHandCursor
        enabled: overlay.active
    }

    Repeater {
        id: layout_quad_debug_repeater
        model: layout_quad_sample_model
        delegate: Rectangle {
            x: display_x
            y: display_y
            width: display_width
            height: display_height
            z: 3
            antialiasing: true
            color: "transparent"
            border.width: Math.max(1, QVX_Globals.logical_line_width)
            border.color: outline_color
            opacity: 0.82
            visible: overlay.debug_layout_quad_overlay_enabled && overlay.active && display_width > 0 && display_height > 0
        }
    }

    Rectangle {
        id: debug_claim_backdrop
        anchors.fill: parent
        z: 1
        color: "#06351d"
        opacity: 0.88
        visible: overlay.debug_claim_depth_active
    }

    Repeater {
        id: debug_claim_repeater
        model: debug_claim_zone_sample_model
        delegate: Rectangle {
            x: reserve_x
            y: reserve_y
            width: reserve_width
            height: reserve_height
            z: 6 + debug_depth
            visible: overlay.debug_claim_depth_active && reserve_width > 0 && reserve_height > 0
            color: overlay.debug_claim_reserve_color(debug_depth)
            border.width: QVX_Globals.logical_line_width
            border.color: Qt.rgba(0.82, 0.92, 1, 0.34)
            Rectangle {
                x: display_x - reserve_x
                y: display_y - reserve_y
                width: display_width
                height: display_height
                color: overlay.debug_claim_display_color(debug_depth)
                border.width: Math.max(1, QVX_Globals.logical_line_width)
                border.color: Qt.rgba(0.94, 0.98, 1, 0.78)
            }
        }
    }

    Repeater {
        id: panel_zone_repeater
        model: panel_zone_sample_model
        delegate: Rectangle {
            readonly property bool hovered: overlay.hot_zone_id === zone_id
            readonly property bool caret: zone_name === "tab"
            x: display_x
            y: display_y
            width: display_width
            height: display_height
            z: hovered ? 12 : 10
            radius: caret ? 1 : 4
            color: caret ? QVX_Globals.tab_insertion_caret : overlay.zone_fill_color(hovered)
            border.width: caret ? 0 : DropRevealStyle.border_width(QVX_Globals, hovered)
            border.color: overlay.zone_border_color(hovered)
            visible: hovered && !overlay.debug_claim_depth_active
        }
    }

    Repeater {
        id: region_zone_repeater
        model: region_zone_sample_model
        delegate: Rectangle {
            readonly property bool hovered: overlay.hot_zone_id === zone_id
            x: display_x
            y: display_y
            width: display_width
            height: display_height
            z: 5
            radius: DropRevealStyle.region_radius
            color: DropRevealStyle.region_fill_color(QVX_Globals, hovered)
            border.width: DropRevealStyle.border_width(QVX_Globals, hovered)
            border.color: overlay.zone_border_color(hovered)
            visible: !overlay.debug_claim_depth_active
        }
    }

    function reveal_scene_clamped_progress(value) {
        return RevealGeometry.clamp01(value)
    }

    function translucent(color, alpha) {
        const c = DropRevealStyle.as_color(color)
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    function zone_fill_color(hot) {
        return hot ? translucent(QVX_Globals.tab_text_selected, 0.28) : translucent(QVX_Globals.panel_border, 0.18)
    }

    function zone_border_color(hot) {
        return DropRevealStyle.border_color(QVX_Globals, hot)
    }

    // ---- tree access ----

    function tree_has(name) {
        return !!layout_root && typeof layout_root[name] === "function"
    }

    function is_tab_stack(item) {
        return !!item && tree_has("is_tab_stack") && layout_root.is_tab_stack(item)
    }

    function stack_for(panel) {
        return panel && tree_has("stack_for_panel") ? layout_root.stack_for_panel(panel) : null
    }

    function leaf_for_stack(stack) {
        return stack && tree_has("leaf_layout_for_stack") ? layout_root.leaf_layout_for_stack(stack) : null
    }

    function is_fixed_region_leaf(node) {
        return !!node && tree_has("is_fixed_leaf_layout") && layout_root.is_fixed_leaf_layout(node)
    }

    function fixed_leaf_layouts_from_provider() {
        return layout_root && layout_root.leaf_layouts ? layout_root.leaf_layouts.slice() : []
    }

    function current_source_stack() {
        return layout_root && source_panel ? stack_for(source_panel) : null
    }

    function can_drag_panel(panel) {
        return !!layout_root && !!panel && !("unmovable" in panel) && tree_has("stack_for_panel")
                && layout_root.stack_for_panel(panel) !== null
    }

    function debug_item_id(item) {
        if (!item)
            return ""
        if (item.stack_id !== undefined && item.stack_id !== null && item.stack_id !== "")
            return String(item.stack_id)
        if (item.objectName !== undefined && item.objectName !== null && item.objectName !== "")
            return String(item.objectName)
        return ""
    }

    // ---- rectangles ----

    function mapped_rect(item, rect) {
        return item ? mapped_rect_to_item(item, overlay, rect) : null
    }

    function mapped_rect_to_item(item, target, rect) {
        if (!item || !target || !rect)
            return null
        const corners = [item.mapToItem(target, rect.x, rect.y),
                         item.mapToItem(target, rect.x + rect.width, rect.y),
                         item.mapToItem(target, rect.x, rect.y + rect.height),
                         item.mapToItem(target, rect.x + rect.width, rect.y + rect.height)]
        const xs = corners.map(p => p.x)
        const ys = corners.map(p => p.y)
        const left = Math.min(...xs)
        const top = Math.min(...ys)
        return RevealGeometry.make_rect(left, top, Math.max(...xs) - left, Math.max(...ys) - top)
    }

    function reveal_scene_item_rect(item) {
        if (!item || !isFinite(item.width) || !isFinite(item.height))
            return RevealGeometry.empty_rect()
        const rect = mapped_rect(item, RevealGeometry.make_rect(0, 0, Math.max(0, item.width), Math.max(0, item.height)))
        return RevealGeometry.rect_is_valid(rect) ? rect : RevealGeometry.empty_rect()
    }

    function stack_base_rect(stack) {
        if (!stack || !stack.parent || !(stack.width > 0) || !(stack.height > 0))
            return null
        return mapped_rect(stack.parent, RevealGeometry.make_rect(stack.x, stack.y, stack.width, stack.height))
    }

    // ---- scene sample ----

    function build_reveal_scene_sample(transition_override, render_frame_only, retained_targets) {
        return RevealScene.build_reveal_scene_sample(transition_override, render_frame_only, retained_targets)
    }
    function current_reveal_scene_sample(transition_override, render_frame_only) {
        return RevealScene.current_reveal_scene_sample(transition_override, render_frame_only)
    }
    function current_reveal_frame_sample(point, reason, transition_override, render_frame_only) {
        return RevealScene.current_reveal_frame_sample(point, reason, transition_override, render_frame_only)
    }
    function reveal_scene_build_region_zones(sample) { return RevealScene.reveal_scene_build_region_zones(sample) }
    function reveal_scene_build_panel_zones(sample) { return OverlayZones.reveal_scene_build_panel_zones(sample) }
    function reveal_scene_build_stack_entries(sample) { return RevealScene.reveal_scene_build_stack_entries(sample) }
    function reveal_scene_stack_entry_for_item(sample, stack) {
        return RevealScene.reveal_scene_stack_entry_for_item(sample, stack)
    }
    function reveal_scene_aspect_visual(stack, cell_rect) {
        return RevealScene.reveal_scene_aspect_visual(stack, cell_rect)
    }

    property int reveal_target_forecast_count: 0

    function reveal_scene_retained_targets() { return RevealScene.reveal_scene_retained_targets() }
    function reveal_scene_target_retained(sample, id) { return RevealScene.reveal_scene_target_retained(sample, id) }

    // ---- hit testing ----

    function hit_test(point) { return OverlayZones.hit_test(point) }

    // ---- zone refresh and models ----

    function stack_child_ids(child) {
        return child && child.children_items ? child.children_items.map(item => debug_item_id(item)).join("+") : ""
    }

    function fixed_leaf_structure_key(leaf) {
        const parts = [debug_item_id(leaf), leaf.visible ? "visible" : "hidden", leaf.horizontal ? "horizontal" : "vertical"]
        for (const child of leaf.children_items || [])
            parts.push(debug_item_id(child), child.visible ? "visible" : "hidden", stack_child_ids(child))
        return parts.join("|")
    }

    function current_drag_geometry_structure_key() {
        if (!reveal_scene_sampling_active)
            return "inactive:idle"
        const parts = [active ? "active" : "debug_hold", debug_item_id(source_panel), "reveal", width, height]
        for (const leaf of fixed_leaf_layouts_from_provider())
            parts.push(fixed_leaf_structure_key(leaf))
        return parts.join("::")
    }

    function request_geometry_rebuild(reason) {
        drag_geometry_generation += 1
        drag_geometry_snapshot = RevealScene.current_reveal_frame_sample(drag_position, reason)
    }

    function update_zones(render_frame_only) {
        const key = current_drag_geometry_structure_key()
        if (!reveal_scene_sampling_active) {
            hot_zone_id = ""
            hot_region_leaf_id = ""
            if (key !== last_drag_geometry_structure_key) {
                last_drag_geometry_structure_key = key
                debug_model_replacement_count += 1
                request_geometry_rebuild("inactive")
            }
            update_drag_geometry_sample(drag_position)
            return
        }
        const tracking = active || (!debug_reveal_hold_enabled && reveal_progress > 0)
        const point = tracking ? drag_position : Qt.point(-10000, -10000)
        if (key !== last_drag_geometry_structure_key) {
            last_drag_geometry_structure_key = key
            debug_model_replacement_count += 1
            request_geometry_rebuild("reveal")
        }
        update_drag_geometry_sample(point, render_frame_only)
        if (tracking) {
            OverlayZones.refresh_hot_state(point)
        } else {
            hot_zone_id = ""
            hot_region_leaf_id = ""
        }
    }

    function update_drag_geometry_sample(point, render_frame_only) {
        drag_geometry_sample = RevealScene.current_reveal_frame_sample(point, "frame", undefined, render_frame_only)
        if (commit_transition_active)
            PreviewTransforms.apply_commit_transition_stack_transforms()
        else
            PreviewTransforms.apply_reveal_scene_stack_transforms(drag_geometry_sample)
        sync_render_sample_models(drag_geometry_sample, render_frame_only)
    }

    function sync_sample_model(model, entries, row_builder) {
        return OverlayModels.sync_sample_model(model, entries, row_builder)
    }
    function sample_model_panel_row(zone) { return OverlayModels.sample_model_panel_row(zone) }
    function sample_model_region_row(zone) { return OverlayModels.sample_model_region_row(zone) }
    function sync_render_sample_models(sample, render_frame_only) {
        return OverlayModels.sync_render_sample_models(sample, render_frame_only)
    }
    function sync_debug_sample_models(sample) { return OverlayModels.sync_debug_sample_models(sample) }
    function sample_model_passthrough_row(row) { return OverlayModels.sample_model_passthrough_row(row) }
    function sample_model_border_rows(sample) { return OverlayModels.sample_model_border_rows(sample) }
    function sample_model_border_row(sample, line) { return OverlayModels.sample_model_border_row(sample, line) }
    function sample_model_layout_quad_row(quad) { return OverlayModels.sample_model_layout_quad_row(quad) }

    // ---- diagnostics ----

    function set_debug_reveal_hold(enabled, panel) { return OverlayInspection.set_debug_reveal_hold(enabled, panel) }
    function validate_drag_geometry_snapshot(snapshot, epsilon) {
        return OverlayInspection.validate_drag_geometry_snapshot(snapshot, epsilon)
    }
    function reveal_scene_sample_for_debug(transition_override) {
        return OverlayInspection.reveal_scene_sample_for_debug(transition_override)
    }
    function refresh_debug_reveal_hold() { return OverlayInspection.refresh_debug_reveal_hold() }
    function geometry_snapshot_for_debug() { return OverlayInspection.geometry_snapshot_for_debug() }
    function debug_panel_render_model() { return OverlayInspection.debug_panel_render_model() }
    function debug_region_render_model() { return OverlayInspection.debug_region_render_model() }
    function debug_border_render_model() { return OverlayInspection.debug_border_render_model() }
    function debug_layout_quad_render_model() { return OverlayInspection.debug_layout_quad_render_model() }
    function debug_rounded_number(value) { return Diagnostics.debug_rounded_number(value) }
    function debug_rounded_rect(rect) { return Diagnostics.debug_rounded_rect(rect) }
    function debug_panel_zone_entry(zone) { return OverlayInspection.debug_panel_zone_entry(zone) }
    function debug_region_zone_id(zone) { return OverlayInspection.debug_region_zone_id(zone) }
    function debug_region_zone_entry(zone) { return OverlayInspection.debug_region_zone_entry(zone) }
    function debug_border_line_entry(line, index) { return OverlayInspection.debug_border_line_entry(line, index) }
    function debug_layout_quad_edge_entry(edge) { return Diagnostics.debug_layout_quad_edge_entry(edge) }
    function debug_layout_quad_edges(edges) { return Diagnostics.debug_layout_quad_edges(edges) }
    function debug_layout_quad_entry(quad) { return OverlayInspection.debug_layout_quad_entry(quad) }
    function debug_stack_entry(entry) { return OverlayInspection.debug_stack_entry(entry) }
    function debug_claim_zone_entries(sample) { return Diagnostics.claim_zone_entries(sample) }
    function validation_failure(code, fields) { return Diagnostics.validation_failure(code, fields) }
    function layout_quad_id_for_layout(node_sample, quad_kind, parent_quad_id) {
        return Diagnostics.layout_quad_id_for_layout(node_sample, quad_kind, parent_quad_id)
    }
    function layout_quad_edges_from_rect(rect) { return Diagnostics.layout_quad_edges_from_rect(rect) }
    function reveal_scene_collect_layout_quads(sample, node_sample, parent_quad_id, quads) {
        return Diagnostics.collect_layout_quads(sample, node_sample, parent_quad_id, quads)
    }
    function reveal_scene_layout_quad_record(sample, node_sample, parent_quad_id, sample_order) {
        return Diagnostics.layout_quad_record(sample, node_sample, parent_quad_id, sample_order)
    }
    function reveal_scene_build_layout_quads(sample) { return Diagnostics.build_layout_quads(sample) }
    function reveal_scene_boundary_border_spec(gap) {
        return Diagnostics.boundary_border_spec(gap, layout_border_line_width)
    }
    function reveal_scene_build_borders(sample) { return Diagnostics.build_borders(sample, layout_border_line_width) }
    function reveal_scene_validate_sample(sample) { return RevealScene.reveal_scene_validate_sample(sample) }
    function reveal_scene_arrays_match(first, second) { return Diagnostics.arrays_match(first, second) }
    function reveal_scene_validation_placeholder_indices(sample, leaf) {
        return RevealScene.reveal_scene_validation_placeholder_indices(sample, leaf)
    }
    function reveal_scene_expected_participant_kinds(stack_count, slot_count) {
        return Diagnostics.expected_participant_kinds(stack_count, slot_count)
    }
    function separator_rect_from_layout_quad_edge(quad, edge) {
        return Diagnostics.separator_rect_from_layout_quad_edge(quad, edge, layout_border_line_width)
    }
    function debug_claim_depth_for_layout_id(sample, layout_id) {
        return Diagnostics.claim_depth_for_layout_id(sample, layout_id)
    }
    function debug_claim_zone_depth(sample, zone) { return Diagnostics.claim_zone_depth(sample, zone, debug_item_id) }
    function debug_claim_zone_rows(sample) {
        return Diagnostics.claim_zone_rows(sample, debug_claim_depth, debug_item_id)
    }
    function debug_claim_zone_row(zone, depth) { return Diagnostics.claim_zone_row(zone, depth) }
    function debug_claim_max_depth_for_sample(sample) { return Diagnostics.claim_max_depth(sample, debug_item_id) }
    function debug_claim_display_color(depth) { return Diagnostics.debug_claim_colors(depth).display }
    function debug_claim_reserve_color(depth) { return Diagnostics.debug_claim_colors(depth).reserve }
    function validation_rect(rect) { return Diagnostics.validation_rect(rect) }
    function validation_rect_is_valid(rect) { return RevealGeometry.rect_is_valid(rect) }
    function validation_rect_intersection(first, second) {
        return Diagnostics.validation_rect_intersection(first, second)
    }
    function validation_stack_entry_for_id(snapshot, stack_id) {
        return Diagnostics.validation_stack_entry_for_id(snapshot, stack_id)
    }
    function validation_panel_snapshot_rect(snapshot, zone) {
        return Diagnostics.validation_panel_snapshot_rect(snapshot, zone)
    }
    function validation_zone_rect(zone, snapshot) { return Diagnostics.validation_zone_rect(zone, snapshot) }
    function validation_collapsed_reserve_rect(zone) { return Diagnostics.validation_collapsed_reserve_rect(zone) }
    function validation_collapsed_reserve_bands(snapshot) {
        return Diagnostics.validation_collapsed_reserve_bands(snapshot)
    }
    function validation_panel_expected_insertion(zone) { return Diagnostics.validation_panel_expected_insertion(zone) }
    function validation_visible_stack_children(stack) { return Diagnostics.validation_visible_stack_children(stack) }
    function validate_collapsed_region_overlap(snapshot) {
        return OverlayInspection.validation_check_failures(Diagnostics.validate_collapsed_region_overlap, snapshot)
    }
    function validate_collapsed_reserve_exclusions(snapshot) {
        return OverlayInspection.validation_check_failures(Diagnostics.validate_collapsed_reserve_exclusions, snapshot)
    }
    function validate_all_hidden_stacks(snapshot) {
        return OverlayInspection.validation_check_failures(Diagnostics.validate_all_hidden_stacks, snapshot)
    }
    function validate_hit_priority(snapshot) {
        return OverlayInspection.validation_check_failures(Diagnostics.validate_hit_priority, snapshot)
    }
    function validate_target_consistency(snapshot, epsilon) {
        const failures = []
        Diagnostics.validate_target_consistency(snapshot, epsilon === undefined ? 0.001 : epsilon, failures)
        return failures
    }

    // ---- drag lifecycle ----

    function panel_focus_item_for(stack, panel) { return OverlayDrag.panel_focus_item_for(stack, panel) }
    function begin_drag(panel, position) { return OverlayDrag.begin_drag(panel, position) }
    function update_drag(position) { return OverlayDrag.update_drag(position) }
    function commit_drag_at(position) { return OverlayDrag.commit_drag_at(position) }
    function cancel_drag() { return OverlayDrag.cancel_drag() }
    function clear_drop_preview_state() { return OverlayDrag.clear_drop_preview_state() }
    function commit_drop_target(target) { return OverlayDrag.commit_drop_target(target) }
    function finish_drag_end_transition(reason, apply_final_state, target) {
        return OverlayDrag.finish_drag_end_transition(reason, apply_final_state, target)
    }
    function animate_reveal_to(progress) { return OverlayDrag.animate_reveal_to(progress) }
    function finish_reveal_animation() { return OverlayDrag.finish_reveal_animation() }
}
