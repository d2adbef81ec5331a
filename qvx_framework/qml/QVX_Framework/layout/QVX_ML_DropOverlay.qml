import QtQuick
import QVX_Framework 1.0
import "drop_reveal_style.js" as DropRevealStyle
import "drop_reveal_geometry.js" as RevealGeometry
import "drop_overlay_diagnostics.js" as Diagnostics
import "drop_target_equivalence.js" as DropTargetEquivalence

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
            color: Diagnostics.debug_claim_colors(debug_depth).reserve
            border.width: QVX_Globals.logical_line_width
            border.color: Qt.rgba(0.82, 0.92, 1, 0.34)
            Rectangle {
                x: display_x - reserve_x
                y: display_y - reserve_y
                width: display_width
                height: display_height
                color: Diagnostics.debug_claim_colors(debug_depth).display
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

    function reveal_scene_transition_state(override) {
        let raw = reveal_progress
        let fraction = reveal_progress
        if (typeof override === "number") {
            raw = override
            fraction = override
        } else if (override && typeof override === "object") {
            if (override.raw_progress !== undefined)
                raw = override.raw_progress
            if (override.transition_fraction !== undefined)
                fraction = override.transition_fraction
            else if (override.progress !== undefined)
                fraction = override.progress
        }
        return RevealGeometry.transition_state(raw, fraction, drag_geometry_generation, drop_preview_gap_thickness)
    }

    function reveal_scene_tree_slot_metrics(sample) {
        return RevealGeometry.slot_metrics(sample ? sample.transition : null, drop_preview_gap_thickness,
                                           reveal_target_visual_clearance)
    }

    function reveal_scene_add_frame_metadata(sample, record) {
        record.sample_generation = sample.transition.generation
        record.sample_raw_progress = sample.transition.raw_progress
        record.sample_transition_fraction = sample.transition.transition_fraction
        record.geometry_source = "reveal_scene"
        return record
    }

    function invalid_drop_target(reason) {
        return { valid: false, kind: "invalid", operation: "", reason: reason || "" }
    }

    function empty_reveal_scene_sample(transition, retained) {
        return {
            kind: "reveal_scene", retained_targets: retained === undefined ? null : retained, debug_only: false,
            geometry_source: "reveal_scene", generation: transition.generation, transition: transition, root: null,
            leaf_ids: [], leaves: [], leaves_by_id: {}, layout_nodes_by_id: {}, layout_records: null,
            leaf_records: {}, stack_records: {}, participants_by_id: {}, placeholder_participant_ids: [],
            stack_participant_ids: [], stack_participants_by_stack_id: {}, participant_count: 0, hit_order: [],
            borders: [], border_lines: [], layout_quads: [], layout_quad_map: {}, panel_zones: [],
            region_zones: [], cell_split_zones: [], root_edge_zones: [], generic_borders: [], stack_entries: [],
            active_zone_id: "", active_target: invalid_drop_target("outside"),
            validation: { ok: false, fixed_leaf_count: 0, failures: [] }
        }
    }

    function reveal_scene_target_retained(sample, id) {
        return !sample.retained_targets || sample.retained_targets[id] === true
    }

    function build_reveal_scene_sample(transition_override, render_frame_only, retained_targets) {
        const sample = empty_reveal_scene_sample(reveal_scene_transition_state(transition_override), retained_targets)
        sample.layout_records = sample.layout_nodes_by_id
        if (layout_root) {
            const root = layout_root.root_node || layout_root
            sample.root = reveal_scene_build_node_sample(sample, root, reveal_scene_item_rect(layout_root), "", 0, 1)
            reveal_scene_append_missing_fixed_leaf_samples(sample)
        }
        if (!render_frame_only)
            reveal_scene_complete_full_sample(sample)
        reveal_scene_build_stack_entries(sample)
        return sample
    }

    function current_reveal_scene_sample(transition_override, render_frame_only) {
        return build_reveal_scene_sample(transition_override, render_frame_only, reveal_scene_retained_targets())
    }

    function current_reveal_frame_sample(point, reason, transition_override, render_frame_only) {
        if (!reveal_scene_sampling_active)
            return null
        const sample = current_reveal_scene_sample(transition_override, render_frame_only)
        const at = point ? { x: point.x, y: point.y } : { x: -10000, y: -10000 }
        sample.reason = reason || ""
        sample.active = active
        sample.debug_reveal_hold = debug_reveal_hold_enabled && !active
        sample.restoring = false
        sample.source_panel_id = debug_item_id(source_panel)
        sample.source_stack_id = debug_item_id(current_source_stack())
        sample.point = at
        sample.drag_position = { x: at.x, y: at.y }
        sample.overlay_size = { width: width, height: height }
        sample.sample_raw_progress = sample.transition.raw_progress
        sample.sample_transition_fraction = sample.transition.transition_fraction
        reveal_scene_build_region_zones(sample)
        reveal_scene_build_panel_zones(sample)
        const entry = sampled_active_entry_for_point(sample, at)
        sample.active_zone_id = entry ? entry.id : ""
        sample.active_target = entry && entry.target ? entry.target : invalid_drop_target("outside")
        return sample
    }

    function reveal_scene_is_split_node(item) {
        return !!item && item.children_items !== undefined && !is_tab_stack(item)
    }

    function reveal_scene_interior_children(node) {
        return node && node.children_items ? node.children_items.filter(child => !!child && child.visible) : []
    }

    function reveal_scene_leaf_stacks(leaf) {
        return reveal_scene_interior_children(leaf).filter(child => is_tab_stack(child))
    }

    function reveal_scene_single_panel_source_stack() {
        const stack = current_source_stack()
        return stack && stack.children_items && stack.children_items.length === 1
                && stack.children_items[0] === source_panel ? stack : null
    }

    function reveal_scene_source_stack_index_for_noop_pruning(node, children) {
        const stack = reveal_scene_single_panel_source_stack()
        if (!stack || leaf_for_stack(stack) !== node)
            return -1
        return children.indexOf(stack)
    }

    function reveal_scene_placeholder_index_changes_layout(k, src) {
        return src < 0 || (k !== src && k !== src + 1)
    }

    function reveal_scene_placeholder_participant_id(owner_id, k) {
        return "placeholder:" + owner_id + ":" + k
    }

    function reveal_scene_placeholder_position(k, n) {
        return k === 0 ? "front" : (k === n ? "back" : "between")
    }

    function reveal_scene_child_factor(node, child, visible_index) {
        const items = node && node.children_items ? node.children_items : []
        let j = items.indexOf(child)
        if (j < 0)
            j = visible_index
        const value = node && node.factors ? Number(node.factors[j]) : NaN
        return value > 0 ? value : 1
    }

    function reveal_scene_tree_primary_slot_indices(sample, node, children, src, with_boundaries) {
        const n = children.length
        if (!node || n === 0)
            return []
        const node_id = debug_item_id(node)
        const indices = []
        for (let k = with_boundaries ? 0 : 1; k <= (with_boundaries ? n : n - 1); ++k) {
            if (reveal_scene_placeholder_index_changes_layout(k, src)
                    && reveal_scene_target_retained(sample, "region:" + reveal_scene_placeholder_participant_id(node_id, k)))
                indices.push(k)
        }
        return indices
    }

    function reveal_scene_register_participant(sample, track, participant) {
        participant.order = sample.participant_count
        ++sample.participant_count
        sample.participants_by_id[participant.id] = participant
        sample.hit_order.push(participant.id)
        track.participants.push(participant)
        track.participant_ids.push(participant.id)
        track.participant_kinds.push(participant.kind)
        if (participant.kind === "placeholder") {
            ++track.placeholder_count
            sample.placeholder_participant_ids.push(participant.id)
        } else {
            ++track.stack_count
        }
    }

    function reveal_scene_tree_leaf_sample(sample, node, node_id, rect, children) {
        const leaf = is_fixed_region_leaf(node)
        const track = {
            kind: leaf ? "leaf" : "interior", layout_id: node_id, leaf_id: node_id,
            horizontal: !node || node.horizontal === true, rect: RevealGeometry.snapshot_rect(rect),
            allocation_rect: RevealGeometry.snapshot_rect(rect), visible: !!node && node.visible === true,
            stack_count: 0, placeholder_count: 0, expected_participant_count: 0, participant_ids: [],
            participant_kinds: [], participants: [], node: node, node_children: children, node_insert: true
        }
        sample.leaves.push(track)
        sample.leaves_by_id[node_id] = track
        if (leaf) {
            sample.leaf_ids.push(node_id)
            sample.leaf_records[node_id] = {
                kind: "leaf", leaf: node, leaf_id: node_id, sample_rect: RevealGeometry.snapshot_rect(rect),
                reserve_rect: RevealGeometry.snapshot_rect(rect), display_rect: RevealGeometry.snapshot_rect(rect),
                rect: RevealGeometry.snapshot_rect(rect)
            }
        }
        return track
    }

    function reveal_scene_aspect_visual(stack, cell_rect) {
        const base = stack_base_rect(stack)
        const none = {
            base_rect: RevealGeometry.snapshot_rect(base), visual_rect: RevealGeometry.empty_rect(),
            scale: 0, translate_x: 0, translate_y: 0
        }
        if (!stack || !(stack.width > 0) || !(stack.height > 0) || !RevealGeometry.positive_rect(cell_rect))
            return none
        const fit = DropRevealStyle.aspect_visual(stack, cell_rect)
        const base_ok = RevealGeometry.rect_is_valid(base)
        return {
            base_rect: RevealGeometry.snapshot_rect(base), visual_rect: RevealGeometry.snapshot_rect(fit.rect),
            scale: fit.scale,
            translate_x: base_ok ? fit.rect.x - (base.x + (base.width - fit.rect.width) / 2) : 0,
            translate_y: base_ok ? fit.rect.y - (base.y + (base.height - fit.rect.height) / 2) : 0
        }
    }

    function reveal_scene_add_stack_participant(sample, track, stack, leaf, content_rect, metrics) {
        const stack_id = debug_item_id(stack)
        const rect = RevealGeometry.claim_inset_rect(content_rect, metrics.clearance)
        const preview = reveal_scene_aspect_visual(stack, rect)
        const participant = {
            kind: "stack", id: "stack:" + stack_id, participant_id: "stack:" + stack_id, stack: stack, leaf: leaf,
            leaf_id: debug_item_id(leaf), stack_id: stack_id, rect: rect, hit_rect: RevealGeometry.snapshot_rect(rect),
            cell_rect: RevealGeometry.snapshot_rect(content_rect), reserve_rect: RevealGeometry.snapshot_rect(content_rect),
            base_rect: preview.base_rect, visual_rect: preview.visual_rect, scale: preview.scale,
            translate_x: preview.translate_x, translate_y: preview.translate_y,
            preview_visual_rect: RevealGeometry.snapshot_rect(preview.visual_rect), preview_scale: preview.scale,
            preview_translate_x: preview.translate_x, preview_translate_y: preview.translate_y
        }
        reveal_scene_register_participant(sample, track, participant)
        sample.stack_participant_ids.push(participant.id)
        sample.stack_participants_by_stack_id[stack_id] = participant
        sample.stack_records[stack_id] = {
            kind: "stack", id: participant.id, stack: stack, stack_id: stack_id, leaf: leaf,
            leaf_id: participant.leaf_id, rect: RevealGeometry.snapshot_rect(preview.visual_rect)
        }
    }

    function reveal_scene_add_placeholder_participant(sample, track, owner, k, n, previous, next, rect, visual,
                                                      node_insert) {
        const owner_id = debug_item_id(owner)
        const id = reveal_scene_placeholder_participant_id(owner_id, k)
        const participant = {
            kind: "placeholder", id: id, participant_id: id, leaf: owner, leaf_id: owner_id, placeholder_index: k,
            slot_position: reveal_scene_placeholder_position(k, n), previous_stack: previous, next_stack: next,
            previous_stack_id: debug_item_id(previous), next_stack_id: debug_item_id(next),
            rect: RevealGeometry.snapshot_rect(rect), hit_rect: RevealGeometry.snapshot_rect(rect),
            visual_rect: RevealGeometry.snapshot_rect(visual)
        }
        if (node_insert)
            participant.node_insert = true
        reveal_scene_register_participant(sample, track, participant)
    }

    function reveal_scene_finish_track(track, node_sample) {
        track.expected_participant_count = track.participants.length
        track.placeholder_count = track.participant_kinds.filter(kind => kind === "placeholder").length
        track.stack_count = track.participant_kinds.filter(kind => kind === "stack").length
        if (node_sample)
            node_sample.participant_ids = track.participant_ids.slice()
    }

    function reveal_scene_build_node_sample(sample, node, frame, parent_id, sibling_index, sibling_count) {
        const node_id = debug_item_id(node)
        const horizontal = !node || node.horizontal === true
        const node_sample = {
            kind: is_fixed_region_leaf(node) ? "leaf" : "split", layout_id: node_id, parent_layout_id: parent_id,
            horizontal: horizontal, rect: RevealGeometry.snapshot_rect(frame),
            sample_rect: RevealGeometry.snapshot_rect(frame), sibling_index: sibling_index,
            sibling_count: sibling_count, participant_ids: [], children: []
        }
        sample.layout_nodes_by_id[node_id] = node_sample
        const children = reveal_scene_interior_children(node)
        const n = children.length
        const src = reveal_scene_source_stack_index_for_noop_pruning(node, children)
        const slots = reveal_scene_tree_primary_slot_indices(sample, node, children, src, parent_id !== "")
        const track = reveal_scene_tree_leaf_sample(sample, node, node_id, frame, children)
        const metrics = reveal_scene_tree_slot_metrics(sample)
        const content = parent_id === "" ? reveal_scene_tree_root_frame_allocation(sample, node, frame, children, metrics)
                                         : RevealGeometry.snapshot_rect(frame)
        track.allocation_rect = RevealGeometry.snapshot_rect(content)
        const factors = children.map((child, i) => reveal_scene_child_factor(node, child, i))
        const allocation = RevealGeometry.primary_allocation(metrics, content, horizontal, factors, slots)
        for (let i = 0; i < n; ++i) {
            const child = children[i]
            const cell = allocation.cells[i]
            const secondary = reveal_scene_tree_child_secondary_allocation(sample, node, child, cell, metrics)
            if (is_tab_stack(child)) {
                reveal_scene_add_stack_participant(sample, track, child, node, secondary.content_rect, metrics)
            } else if (reveal_scene_is_split_node(child)) {
                node_sample.children.push(reveal_scene_build_node_sample(sample, child, secondary.content_rect,
                                                                         node_id, i, n))
            }
            reveal_scene_tree_emit_child_secondary_zones(sample, node, child, cell, secondary, metrics)
            if (i > 0)
                sample.generic_borders.push({
                    node_id: node_id, child_id: debug_item_id(child), horizontal: horizontal,
                    previous_cell: allocation.cells[i - 1], cell: cell, content_rect: content
                })
        }
        for (const k of slots) {
            const rect = allocation.slot_rects[k]
            if (!RevealGeometry.positive_rect(rect))
                continue
            reveal_scene_add_placeholder_participant(sample, track, node, k, n, k > 0 ? children[k - 1] : null,
                                                     k < n ? children[k] : null, rect,
                                                     RevealGeometry.sibling_slot_visual_rect(metrics, rect, horizontal, k, n),
                                                     true)
        }
        reveal_scene_finish_track(track, node_sample)
        return node_sample
    }

    function reveal_scene_tree_root_boundary_candidate_edges(sample, node, children, frame, metrics) {
        if (metrics.edge_reserve_thickness <= 0 || !RevealGeometry.positive_rect(frame))
            return []
        const source = reveal_scene_single_panel_source_stack()
        const horizontal = !node || node.horizontal === true
        return ["left", "right", "top", "bottom"].filter(edge => {
            if (!reveal_scene_target_retained(sample, "root_edge:" + edge))
                return false
            if (!source || children.length === 0 || RevealGeometry.edge_is_horizontal(edge) !== horizontal)
                return true
            const end_child = RevealGeometry.edge_is_leading(edge) ? children[0] : children[children.length - 1]
            return end_child !== source
        })
    }

    // Bands along the root's outer edges; returns the content rect that remains for the children.
    function reveal_scene_tree_root_frame_allocation(sample, node, frame, children, metrics) {
        const horizontal = !node || node.horizontal === true
        const candidates = reveal_scene_tree_root_boundary_candidate_edges(sample, node, children, frame, metrics)
        const edges = RevealGeometry.root_emitted_edges(frame, candidates, horizontal, metrics)
        const root_id = debug_item_id(node)
        for (const edge of edges) {
            const reserve = RevealGeometry.root_band_rect(frame, edge, edges, horizontal, metrics)
            const display = RevealGeometry.slot_display_rect(reserve, edge, metrics, null)
            if (!RevealGeometry.positive_rect(reserve) || !RevealGeometry.positive_rect(display))
                continue
            sample.root_edge_zones.push(reveal_scene_add_frame_metadata(sample, {
                id: "root_edge:" + edge, kind: "root_edge", leaf: node, leaf_id: root_id, edge: edge,
                collapsed: false, scene_placeholder: true, participant_id: "",
                source_layout_quad_id: "layout_quad:" + root_id, reserve_layout_quad_id: "layout_quad:" + root_id,
                base_rect: RevealGeometry.snapshot_rect(frame), reserve_rect: reserve, display_rect: display,
                hit_rect: RevealGeometry.snapshot_rect(reserve),
                target: { valid: true, kind: "root_edge", operation: "root_insert", source_panel: source_panel, edge: edge }
            }))
        }
        return RevealGeometry.content_rect_inside_edges(frame, edges, metrics.edge_reserve_thickness)
    }

    function reveal_scene_tree_child_secondary_allocation(sample, node, child, cell, metrics) {
        const horizontal = !node || node.horizontal === true
        const t = metrics.edge_reserve_thickness
        const cross = RevealGeometry.cell_split_cross_extent(cell, horizontal)
        const result = { content_rect: RevealGeometry.snapshot_rect(cell), bands: [] }
        const min_extent = layout_root ? layout_root.cell_split_min_extent : 0
        const duplicates_axis = reveal_scene_is_split_node(child) && child.horizontal === !horizontal
        if (!(cross > 2 * t) || cross < min_extent || child === reveal_scene_single_panel_source_stack()
                || duplicates_axis)
            return result
        const child_id = debug_item_id(child)
        for (const side of RevealGeometry.cell_split_sides(horizontal)) {
            if (!reveal_scene_target_retained(sample, "cell_split:" + child_id + ":" + side))
                continue
            result.content_rect = RevealGeometry.content_rect_inside_edges(result.content_rect, [side], t)
            result.bands.push({ edge: side, rect: RevealGeometry.edge_band_rect(cell, side, t) })
        }
        return result
    }

    function reveal_scene_tree_emit_child_secondary_zones(sample, node, child, cell, secondary, metrics) {
        const owner_id = debug_item_id(node)
        const child_id = debug_item_id(child)
        for (const band of secondary.bands) {
            const display = RevealGeometry.slot_display_rect(band.rect, band.edge, metrics, null)
            if (!RevealGeometry.positive_rect(band.rect) || !RevealGeometry.positive_rect(display))
                continue
            sample.cell_split_zones.push(reveal_scene_add_frame_metadata(sample, {
                id: "cell_split:" + child_id + ":" + band.edge, kind: "cell_split", leaf: node, leaf_id: owner_id,
                edge: band.edge, collapsed: false, scene_placeholder: true, participant_id: "",
                source_layout_quad_id: "layout_quad:" + owner_id, reserve_layout_quad_id: "layout_quad:" + owner_id,
                base_rect: RevealGeometry.snapshot_rect(cell), reserve_rect: RevealGeometry.snapshot_rect(band.rect),
                display_rect: display, hit_rect: RevealGeometry.snapshot_rect(band.rect),
                target: {
                    valid: true, kind: "cell_split", operation: "split_insert", source_panel: source_panel,
                    target_item: child, edge: band.edge
                }
            }))
        }
    }

    // Leaf layouts the walk did not reach (inside a hidden node) are laid out on their own.
    function reveal_scene_append_missing_fixed_leaf_samples(sample) {
        for (const leaf of fixed_leaf_layouts_from_provider()) {
            const leaf_id = debug_item_id(leaf)
            if (leaf_id === "" || sample.leaves_by_id[leaf_id] !== undefined)
                continue
            const rect = reveal_scene_item_rect(leaf)
            sample.layout_nodes_by_id[leaf_id] = {
                kind: "leaf", layout_id: leaf_id, parent_layout_id: "", horizontal: !leaf || leaf.horizontal === true,
                rect: RevealGeometry.snapshot_rect(rect), sample_rect: RevealGeometry.snapshot_rect(rect),
                sibling_index: -1, sibling_count: 0, participant_ids: [], children: []
            }
            reveal_scene_build_leaf_participants(sample, leaf, leaf_id, rect)
        }
    }

    function reveal_scene_build_leaf_participants(sample, leaf, leaf_id, rect) {
        const stacks = reveal_scene_leaf_stacks(leaf)
        const n = stacks.length
        const src = reveal_scene_source_stack_index_for_noop_pruning(leaf, stacks)
        const included = []
        for (let k = 0; k <= n; ++k) {
            if (reveal_scene_placeholder_index_changes_layout(k, src))
                included.push(k)
        }
        const track = reveal_scene_tree_leaf_sample(sample, leaf, leaf_id, rect, stacks)
        const metrics = reveal_scene_tree_slot_metrics(sample)
        const horizontal = leaf.horizontal === true
        if (n === 0) {
            if (included.indexOf(0) >= 0)
                reveal_scene_add_placeholder_participant(sample, track, leaf, 0, 0, null, null, rect, rect, false)
            reveal_scene_finish_track(track, sample.layout_nodes_by_id[leaf_id])
            return
        }
        const extent = RevealGeometry.rect_axis_extent(rect, horizontal)
        let slot_total = 0
        for (const k of included)
            slot_total += RevealGeometry.sibling_slot_reserve(metrics, k, n)
        const shrink = slot_total > extent && slot_total > 0 ? extent / slot_total : 1
        const factors = stacks.map(stack => reveal_scene_child_factor(leaf, stack, stacks.indexOf(stack)))
        const factor_sum = factors.reduce((sum, value) => sum + value, 0)
        const share = Math.max(0, extent - slot_total * shrink)
        let position = RevealGeometry.rect_axis_start(rect, horizontal)
        for (let k = 0; k <= n; ++k) {
            if (included.indexOf(k) >= 0) {
                const size = RevealGeometry.sibling_slot_reserve(metrics, k, n) * shrink
                const slot = RevealGeometry.rect_on_axis(rect, horizontal, position, size)
                reveal_scene_add_placeholder_participant(sample, track, leaf, k, n, k > 0 ? stacks[k - 1] : null,
                                                         k < n ? stacks[k] : null, slot,
                                                         RevealGeometry.sibling_slot_visual_rect(metrics, slot, horizontal, k, n),
                                                         false)
                position += size
            }
            if (k < n) {
                const size = factor_sum > 0 ? share * factors[k] / factor_sum : 0
                reveal_scene_add_stack_participant(sample, track, stacks[k], leaf,
                                                   RevealGeometry.rect_on_axis(rect, horizontal, position, size), metrics)
                position += size
            }
        }
        reveal_scene_finish_track(track, sample.layout_nodes_by_id[leaf_id])
    }

    function debug_insertion_id(insertion) {
        if (!insertion)
            return ""
        if (typeof insertion === "string")
            return insertion
        return (insertion.mode || insertion.position || "") + ":" + debug_item_id(insertion.stack) + ":"
                + debug_item_id(insertion.target_panel)
    }

    function reveal_scene_region_insertion(participant) {
        if (participant.slot_position === "front")
            return "front"
        if (participant.slot_position === "back")
            return "back"
        if (participant.next_stack)
            return { mode: "before_stack", stack: participant.next_stack }
        if (participant.previous_stack)
            return { mode: "after_stack", stack: participant.previous_stack }
        return "append"
    }

    function reveal_scene_node_insert_drop_target(participant) {
        if (!layout_root || !source_panel)
            return invalid_drop_target("inactive")
        const sibling = participant.next_stack || participant.previous_stack
        if (!sibling)
            return invalid_drop_target("missing sibling")
        const horizontal = !participant.leaf || participant.leaf.horizontal === true
        const edge = participant.next_stack ? (horizontal ? "left" : "top") : (horizontal ? "right" : "bottom")
        return {
            valid: true, kind: "node_insert", operation: "split_insert", source_panel: source_panel,
            target_item: sibling, edge: edge
        }
    }

    function region_drop_target(source, leaf, insertion) {
        if (!layout_root || !source || !is_fixed_region_leaf(leaf))
            return invalid_drop_target("invalid region")
        return {
            valid: true, kind: "region", operation: "move", source_panel: source, destination_leaf: leaf,
            insertion: insertion || "append"
        }
    }

    function reveal_scene_build_region_zones(sample) {
        sample.region_zones = []
        for (const id of sample.placeholder_participant_ids) {
            const participant = sample.participants_by_id[id]
            const track = sample.leaves_by_id[participant.leaf_id]
            const insertion = participant.node_insert ? null : reveal_scene_region_insertion(participant)
            sample.region_zones.push(reveal_scene_add_frame_metadata(sample, {
                id: "region:" + id, kind: "region", leaf: participant.leaf, leaf_id: participant.leaf_id,
                insertion: debug_insertion_id(insertion), insertion_target: insertion, collapsed: false,
                scene_placeholder: true, slot_kind: "scene_placeholder", slot_position: participant.slot_position,
                previous_stack_id: participant.previous_stack_id, next_stack_id: participant.next_stack_id,
                target: participant.node_insert ? reveal_scene_node_insert_drop_target(participant)
                                                : region_drop_target(source_panel, participant.leaf, insertion),
                participant_id: id, source_layout_quad_id: "layout_quad:" + participant.leaf_id,
                reserve_layout_quad_id: "layout_quad:" + participant.leaf_id,
                base_rect: RevealGeometry.snapshot_rect(track ? track.rect : null),
                reserve_rect: RevealGeometry.snapshot_rect(participant.rect),
                display_rect: RevealGeometry.snapshot_rect(participant.visual_rect),
                hit_rect: RevealGeometry.snapshot_rect(participant.hit_rect)
            }))
        }
    }

    function reveal_scene_stack_entry(sample, participant) {
        const has_preview = participant.preview_visual_rect !== undefined
        return reveal_scene_add_frame_metadata(sample, {
            id: participant.stack_id, stack_id: participant.stack_id, stack: participant.stack,
            base_rect: RevealGeometry.snapshot_rect(participant.base_rect),
            target_visual_rect: RevealGeometry.snapshot_rect(has_preview ? participant.preview_visual_rect
                                                                         : participant.visual_rect),
            target_scale: has_preview ? participant.preview_scale : participant.scale,
            target_translate_x: has_preview ? participant.preview_translate_x : participant.translate_x,
            target_translate_y: has_preview ? participant.preview_translate_y : participant.translate_y,
            min_scale: 0, left_inset: 0, right_inset: 0, top_inset: 0, bottom_inset: 0
        })
    }

    function reveal_scene_build_stack_entries(sample) {
        sample.stack_entries = sample.stack_participant_ids.map(id => reveal_scene_stack_entry(sample,
                                                                                              sample.participants_by_id[id]))
    }

    function reveal_scene_stack_entry_for_item(sample, stack) {
        if (!sample)
            return null
        return sample.stack_entries.find(entry => entry.stack === stack) || null
    }

    // Diagnostics of full samples; frame-only samples skip them.
    function reveal_scene_complete_full_sample(sample) {
        sample.validation = reveal_scene_validate_sample(sample)
        Diagnostics.build_layout_quads(sample)
        Diagnostics.build_borders(sample, layout_border_line_width)
    }

    function reveal_scene_validate_sample(sample) {
        const metrics = reveal_scene_tree_slot_metrics(sample)
        const root = layout_root ? layout_root.root_node : null
        const leaves = fixed_leaf_layouts_from_provider().map(leaf => {
            const stacks = reveal_scene_leaf_stacks(leaf)
            const src = reveal_scene_source_stack_index_for_noop_pruning(leaf, stacks)
            const slots = reveal_scene_tree_primary_slot_indices(sample, leaf, stacks, src, leaf !== root)
            return {
                leaf_id: debug_item_id(leaf), stack_count: stacks.length, expected_slots: slots,
                slot_reserves: slots.map(k => RevealGeometry.sibling_slot_reserve(metrics, k, stacks.length))
            }
        })
        return Diagnostics.validate_sample(sample, leaves)
    }

    property int reveal_target_forecast_count: 0

    function reveal_scene_append_target_state(node, values) {
        const sizing = node.slot_sizing || {}
        values.push(node.item, node.stack, node.horizontal, node.visible, node.rect ? node.rect.x : undefined,
                    node.rect ? node.rect.y : undefined, node.rect ? node.rect.width : undefined,
                    node.rect ? node.rect.height : undefined, sizing.policy, sizing.preferred_size, sizing.actual,
                    sizing.weight, (node.panels || []).length, (node.children || []).length)
        for (const panel of node.panels || [])
            values.push(panel.item, panel.presentable)
        if (!node.stack) {
            const factors = node.item && node.item.factors ? node.item.factors : []
            values.push(factors.length, ...factors)
        }
        for (const child of node.children || [])
            reveal_scene_append_target_state(child, values)
    }

    function reveal_scene_incoming_record() {
        const stack = current_source_stack()
        const preferred = Number(source_panel.layout_preferred_size)
        return {
            item: source_panel, profile: null, preferred_size: preferred > 0 ? preferred : 0,
            presentable: stack && typeof stack.panel_presentable === "function" ? stack.panel_presentable(source_panel) : true
        }
    }

    // The forecasts are costly, so they are cached per drag and recomputed only when the layout changes.
    function reveal_scene_retained_targets() {
        if (!source_panel || !layout_root || !layout_root.root_node || !tree_has("placement_snapshot"))
            return null
        const snapshot = layout_root.placement_snapshot(layout_root.root_node, 0, 0, false)
        const incoming = reveal_scene_incoming_record()
        const frame = reveal_scene_item_rect(layout_root)
        const values = [source_panel, incoming.preferred_size, layout_root.min_child_extent,
                        layout_root.cell_split_min_extent, drop_preview_gap_thickness, reveal_target_visual_clearance,
                        frame.x, frame.y, frame.width, frame.height]
        reveal_scene_append_target_state(snapshot, values)
        const cache = reveal_target_cache
        if (cache && cache.values.length === values.length && cache.values.every((value, i) => value === values[i]))
            return cache.retained
        const full = build_reveal_scene_sample(1, true, null)
        reveal_scene_build_region_zones(full)
        const candidates = full.root_edge_zones.concat(full.cell_split_zones, full.region_zones).filter(zone =>
            zone.target && zone.target.valid && (zone.target.operation === "root_insert"
                                                 || zone.target.operation === "split_insert")
            && RevealGeometry.positive_rect(zone.display_rect) && RevealGeometry.positive_rect(zone.reserve_rect))
            .map(zone => ({ id: zone.id, operation: zone.target.operation,
                            target_item: zone.target.target_item || null, edge: zone.target.edge }))
        const retained = DropTargetEquivalence.retained_targets(snapshot, incoming, candidates,
                                                                layout_root.min_child_extent)
        ++reveal_target_forecast_count
        reveal_target_cache = { values: values, retained: retained }
        return retained
    }

    // ---- tab carets and stack centres ----

    function tab_reorder_changes(stack, source, target_panel, after) {
        if (!stack || !target_panel || source === target_panel)
            return false
        const present = stack.children_items || []
        const others = present.filter(item => item !== source)
        const index = others.indexOf(target_panel)
        if (index < 0)
            return false
        others.splice(index + (after ? 1 : 0), 0, source)
        return others.length !== present.length || others.some((item, i) => item !== present[i])
    }

    function tab_append_changes_order(stack, source) {
        if (!stack)
            return false
        const present = stack.children_items || []
        if (present.length === 0 || present.indexOf(source) < 0)
            return true
        return present[present.length - 1] !== source
    }

    function make_tab_zone(stack, panel, side) {
        return {
            kind: "panel", zone: "tab", stack: stack, panel: panel, target_panel: panel,
            tab_local_rect: stack.tab_local_rect(panel), side: side,
            hit_start: side === "before" ? 0 : 0.5, hit_end: side === "before" ? 0.5 : 1
        }
    }

    function make_panel_zone(panel, stack) {
        return { kind: "panel", zone: "center", panel: panel, stack: stack }
    }

    function stack_has_area(stack) {
        return !!stack && stack.visible && stack.width > 0 && stack.height > 0
    }

    function collect_stack_panel_zones(zones, stack, source_stack) {
        for (const panel of stack.children_items || []) {
            if (panel === source_panel || typeof stack.tab_local_rect !== "function" || stack.tab_local_rect(panel) === null)
                continue
            if (tab_reorder_changes(stack, source_panel, panel, false))
                zones.push(make_tab_zone(stack, panel, "before"))
            if (tab_reorder_changes(stack, source_panel, panel, true))
                zones.push(make_tab_zone(stack, panel, "after"))
        }
        const presented = stack.presented_panel
        if (stack !== source_stack && tab_append_changes_order(stack, source_panel) && presented
                && presented.visible && presented.width > 0 && presented.height > 0)
            zones.push(make_panel_zone(presented, stack))
    }

    function collect_hybrid_stack_panel_zones(zones, node, source_stack) {
        if (!node || node.children_items === undefined || is_tab_stack(node))
            return
        const leaf = is_fixed_region_leaf(node)
        for (const child of node.children_items) {
            if (!is_tab_stack(child))
                collect_hybrid_stack_panel_zones(zones, child, source_stack)
            else if (!leaf && stack_has_area(child))
                collect_stack_panel_zones(zones, child, source_stack)
        }
    }

    function collect_panel_zones() {
        const zones = []
        if (!source_panel || !layout_root)
            return zones
        const source_stack = stack_for(source_panel)
        for (const leaf of fixed_leaf_layouts_from_provider()) {
            for (const child of leaf.children_items || []) {
                if (is_tab_stack(child) && stack_has_area(child) && is_fixed_region_leaf(leaf_for_stack(child)))
                    collect_stack_panel_zones(zones, child, source_stack)
            }
        }
        collect_hybrid_stack_panel_zones(zones, layout_root, source_stack)
        return zones
    }

    function stack_sample_rect_from_local_rect(stack, visual, rect) {
        if (!stack || !visual || !rect || !(stack.width > 0) || !(stack.height > 0))
            return null
        const sx = visual.width / stack.width
        const sy = visual.height / stack.height
        return RevealGeometry.make_rect(visual.x + rect.x * sx, visual.y + rect.y * sy, rect.width * sx, rect.height * sy)
    }

    function reveal_scene_stack_participant_for_stack(sample, stack) {
        return sample.stack_participants_by_stack_id[debug_item_id(stack)] || null
    }

    function reveal_scene_panel_tab_rect(sample, zone) {
        const participant = reveal_scene_stack_participant_for_stack(sample, zone.stack)
        if (!participant || !RevealGeometry.positive_rect(zone.tab_local_rect))
            return null
        const rect = stack_sample_rect_from_local_rect(zone.stack, participant.visual_rect, zone.tab_local_rect)
        return RevealGeometry.positive_rect(rect) ? rect : null
    }

    function local_zone_rect(item) {
        return item && item.width > 0 && item.height > 0 ? RevealGeometry.make_rect(0, 0, item.width, item.height) : null
    }

    function debug_panel_zone_id(zone) {
        return "panel:" + debug_item_id(zone.stack) + ":" + debug_item_id(zone.target_panel || zone.panel) + ":"
                + zone.zone + ":" + (zone.side || "body")
    }

    function panel_zone_drop_target(zone, leaf) {
        if (!layout_root || !source_panel || !zone || !zone.stack)
            return invalid_drop_target("missing stack")
        if (!leaf)
            return invalid_drop_target("target stack is outside the layout")
        let insertion = { mode: "append" }
        if (zone.zone === "tab")
            insertion = { mode: zone.side === "after" ? "after" : "before", target_panel: zone.target_panel }
        return {
            valid: true, kind: "panel", operation: "tab", source_panel: source_panel, target_stack: zone.stack,
            destination_leaf: leaf, insertion: insertion
        }
    }

    function reveal_scene_panel_zone_entry(sample, zone) {
        const participant = reveal_scene_stack_participant_for_stack(sample, zone.stack)
        // The participant already knows its leaf; asking the tree walks it again for every zone.
        const holder = participant ? participant.leaf : leaf_for_stack(zone.stack)
        const track = holder ? sample.leaves_by_id[debug_item_id(holder)] : null
        let hit = RevealGeometry.empty_rect()
        let display = RevealGeometry.empty_rect()
        if (zone.zone === "tab") {
            const tab = reveal_scene_panel_tab_rect(sample, zone)
            if (tab) {
                hit = RevealGeometry.make_rect(tab.x + tab.width * zone.hit_start, tab.y,
                                               tab.width * (zone.hit_end - zone.hit_start), tab.height)
                const edge_x = zone.side === "after" ? tab.x + tab.width : tab.x
                display = RevealGeometry.make_rect(edge_x - tab_insertion_caret_width / 2, tab.y,
                                                   tab_insertion_caret_width, tab.height)
            }
        } else if (participant) {
            const local = local_zone_rect(zone.panel)
            const in_stack = local ? mapped_rect_to_item(zone.panel, zone.stack, local) : null
            const rect = stack_sample_rect_from_local_rect(zone.stack, participant.visual_rect, in_stack)
            const bounded = rect && track ? RevealGeometry.bounded_sample_rect(rect, track.rect) : rect
            hit = RevealGeometry.snapshot_rect(bounded)
            display = RevealGeometry.snapshot_rect(bounded)
        }
        return reveal_scene_add_frame_metadata(sample, {
            id: debug_panel_zone_id(zone), kind: "panel", zone: zone.zone, side: zone.side || "body",
            stack: zone.stack, panel: zone.panel, target_panel: zone.target_panel || null,
            stack_id: debug_item_id(zone.stack), panel_id: debug_item_id(zone.panel),
            target_panel_id: debug_item_id(zone.target_panel), leaf_id: debug_item_id(holder),
            participant_id: participant ? participant.id : "",
            base_rect: RevealGeometry.snapshot_rect(track ? track.rect : null), target: panel_zone_drop_target(zone, holder),
            stack_sample_rect: RevealGeometry.snapshot_rect(participant ? participant.visual_rect : null),
            display_rect: display, hit_rect: hit
        })
    }

    function reveal_scene_build_panel_zones(sample) {
        sample.panel_zones = collect_panel_zones().map(zone => reveal_scene_panel_zone_entry(sample, zone))
    }

    // ---- hit testing ----

    function sampled_region_entry_for_point(sample, point) {
        for (let i = sample.region_zones.length - 1; i >= 0; --i) {
            if (RevealGeometry.rect_contains(sample.region_zones[i].hit_rect, point))
                return sample.region_zones[i]
        }
        return null
    }

    function sampled_zone_list_entry_for_point(zones, point) {
        return zones.find(zone => RevealGeometry.rect_contains(zone.hit_rect, point)) || null
    }

    function sampled_panel_entry_for_point(sample, point) {
        return sampled_zone_list_entry_for_point(sample.panel_zones, point)
    }

    function sampled_active_entry_for_point(sample, point) {
        return sampled_region_entry_for_point(sample, point) || sampled_panel_entry_for_point(sample, point)
                || sampled_zone_list_entry_for_point(sample.cell_split_zones, point)
                || sampled_zone_list_entry_for_point(sample.root_edge_zones, point)
    }

    function hit_test(point) {
        if (!active || !source_panel)
            return invalid_drop_target("inactive")
        const sample = current_reveal_frame_sample(point, "hit_test")
        drag_geometry_sample = sample
        refresh_hot_state(point)
        return sample && sample.active_target ? sample.active_target : invalid_drop_target("outside")
    }

    function refresh_hot_state(point) {
        if (!active || !source_panel) {
            hot_zone_id = ""
            hot_region_leaf_id = ""
            return
        }
        if (!drag_geometry_sample || drag_geometry_sample.generation !== drag_geometry_generation)
            drag_geometry_sample = current_reveal_frame_sample(point, "hot_state")
        const entry = drag_geometry_sample ? sampled_active_entry_for_point(drag_geometry_sample, point) : null
        hot_zone_id = entry ? entry.id : ""
        hot_region_leaf_id = entry ? entry.leaf_id || "" : ""
    }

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
        drag_geometry_snapshot = current_reveal_frame_sample(drag_position, reason)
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
            refresh_hot_state(point)
        } else {
            hot_zone_id = ""
            hot_region_leaf_id = ""
        }
    }

    function update_drag_geometry_sample(point, render_frame_only) {
        drag_geometry_sample = current_reveal_frame_sample(point, "frame", undefined, render_frame_only)
        if (commit_transition_active)
            apply_commit_transition_stack_transforms()
        else
            apply_reveal_scene_stack_transforms(drag_geometry_sample)
        sync_render_sample_models(drag_geometry_sample, render_frame_only)
    }

    function sync_sample_model(model, entries, row_builder) {
        if (model.count !== entries.length) {
            model.clear()
            for (const entry of entries)
                model.append(row_builder(entry))
            return
        }
        for (let i = 0; i < entries.length; ++i)
            model.set(i, row_builder(entries[i]))
    }

    function sample_model_panel_row(zone) {
        return {
            zone_id: zone.id, zone_kind: zone.kind, zone_name: zone.zone || "", participant_id: zone.participant_id || "",
            display_x: zone.display_rect.x, display_y: zone.display_rect.y, display_width: zone.display_rect.width,
            display_height: zone.display_rect.height, sample_generation: zone.sample_generation,
            sample_raw_progress: zone.sample_raw_progress, sample_transition_fraction: zone.sample_transition_fraction,
            collapsed: false
        }
    }

    function sample_model_region_row(zone) {
        const row = sample_model_panel_row(zone)
        row.zone_name = ""
        row.source_layout_quad_id = zone.source_layout_quad_id || ""
        row.reserve_layout_quad_id = zone.reserve_layout_quad_id || ""
        row.collapsed = !!zone.collapsed
        row.scene_placeholder = !!zone.scene_placeholder
        return row
    }

    function sync_render_sample_models(sample, render_frame_only) {
        const panel_zones = sample ? sample.panel_zones : []
        const region_zones = sample ? sample.region_zones.concat(sample.cell_split_zones, sample.root_edge_zones) : []
        sync_sample_model(panel_zone_sample_model, panel_zones, sample_model_panel_row)
        sync_sample_model(region_zone_sample_model, region_zones, sample_model_region_row)
        if (!render_frame_only)
            sync_debug_sample_models(sample)
    }

    function sync_debug_sample_models(sample) {
        const borders = sample ? sample.border_lines.map(line => sample_model_border_row(sample, line))
                                              .filter(row => row !== null) : []
        sync_sample_model(border_line_sample_model, borders, row => row)
        sync_sample_model(layout_quad_sample_model, sample ? sample.layout_quads : [], sample_model_layout_quad_row)
        const claims = sample && debug_claim_depth_active
                ? Diagnostics.claim_zone_rows(sample, debug_claim_depth, debug_item_id) : []
        sync_sample_model(debug_claim_zone_sample_model, claims, row => row)
        debug_claim_max_depth = sample ? Diagnostics.claim_max_depth(sample, debug_item_id) : 0
    }

    function sample_model_border_row(sample, line) {
        const rect = line.rect || Diagnostics.separator_rect_from_layout_quad_edge(
                    sample.layout_quad_map[line.source_layout_quad_id], line.edge, layout_border_line_width)
        if (!rect)
            return null
        return {
            line_id: line.id, source_layout_quad_id: line.source_layout_quad_id, edge: line.edge,
            span_policy: line.span_policy, adjacent_layout_quad_id: line.adjacent_layout_quad_id, rect_x: rect.x,
            rect_y: rect.y, rect_width: rect.width, rect_height: rect.height,
            sample_generation: line.sample_generation, sample_raw_progress: line.sample_raw_progress,
            sample_transition_fraction: line.sample_transition_fraction
        }
    }

    function sample_model_layout_quad_row(quad) {
        const r = quad.sample_rect
        return {
            layout_quad_id: quad.layout_quad_id, layout_id: quad.layout_id,
            parent_layout_quad_id: quad.parent_layout_quad_id, quad_kind: quad.quad_kind,
            horizontal: quad.horizontal, split_axis: quad.split_axis, parent_horizontal: quad.parent_horizontal,
            parent_split_axis: quad.parent_split_axis, sibling_index: quad.sibling_index,
            sibling_count: quad.sibling_count, child_order: quad.child_order, sample_order: quad.sample_order,
            display_x: r.x, display_y: r.y, display_width: r.width, display_height: r.height,
            edge_left: quad.edge_left, edge_right: quad.edge_right, edge_top: quad.edge_top,
            edge_bottom: quad.edge_bottom, sample_generation: quad.sample_generation,
            sample_raw_progress: quad.sample_raw_progress, sample_transition_fraction: quad.sample_transition_fraction,
            layout_visible: quad.visible, collapsed: quad.collapsed,
            outline_color: quad.quad_kind === "fixed_leaf" ? "#22c7d8" : "#dd4fc7"
        }
    }

    // ---- diagnostics ----

    function set_debug_reveal_hold(enabled, panel) {
        if (enabled) {
            if (!can_drag_panel(panel))
                return false
            debug_reveal_hold_source_panel = panel
            if (!active) {
                source_panel = panel
                drag_position = Qt.point(-10000, -10000)
            }
            debug_reveal_hold_enabled = true
            update_zones()
            animate_reveal_to(1)
            return true
        }
        debug_reveal_hold_enabled = false
        debug_reveal_hold_source_panel = null
        if (!active)
            animate_reveal_to(0)
        return true
    }

    function refresh_debug_reveal_hold() {
        if (!debug_reveal_hold_enabled || active)
            return
        source_panel = debug_reveal_hold_source_panel
        update_zones()
    }

    function validate_drag_geometry_snapshot(snapshot, epsilon) {
        return Diagnostics.validate_drag_geometry_snapshot(snapshot, epsilon, debug_item_id)
    }

    function reveal_scene_sample_for_debug(transition_override) {
        const sample = current_reveal_scene_sample(transition_override)
        sample.debug_only = true
        sample.debug_api = "reveal_scene_sample_for_debug"
        return sample
    }

    function debug_panel_zone_entry(zone) {
        return {
            id: zone.id, kind: "panel", zone: zone.zone, side: zone.side || "body", stack_id: zone.stack_id,
            panel_id: zone.panel_id, target_panel_id: zone.target_panel_id, hot: zone.id === hot_zone_id,
            draw_rect: Diagnostics.debug_rounded_rect(zone.display_rect),
            pointer_rect: Diagnostics.debug_rounded_rect(zone.hit_rect)
        }
    }

    function debug_region_zone_entry(zone) {
        return {
            id: zone.id, kind: "region", leaf_id: zone.leaf_id, insertion: zone.insertion || "",
            collapsed: !!zone.collapsed, slot_kind: zone.slot_kind, slot_position: zone.slot_position,
            previous_stack_id: zone.previous_stack_id || "", next_stack_id: zone.next_stack_id || "",
            source_layout_quad_id: zone.source_layout_quad_id, reserve_layout_quad_id: zone.reserve_layout_quad_id,
            hot: zone.id === hot_zone_id, draw_rect: Diagnostics.debug_rounded_rect(zone.display_rect),
            pointer_rect: Diagnostics.debug_rounded_rect(zone.hit_rect)
        }
    }

    function debug_border_line_entry(line) {
        if (["left", "right", "top", "bottom"].indexOf(line.edge) < 0 || line.span_policy !== "full_edge" || !line.rect)
            return null
        return {
            id: line.id || ("border:" + line.source_layout_quad_id + ":" + line.edge + ":" + line.span_policy + ":"
                            + line.adjacent_layout_quad_id),
            source_layout_quad_id: line.source_layout_quad_id, edge: line.edge, span_policy: line.span_policy,
            adjacent_layout_quad_id: line.adjacent_layout_quad_id, sample_generation: line.sample_generation || 0,
            sample_raw_progress: Diagnostics.debug_rounded_number(line.sample_raw_progress),
            sample_transition_fraction: Diagnostics.debug_rounded_number(line.sample_transition_fraction),
            rect: Diagnostics.debug_rounded_rect(line.rect)
        }
    }

    function debug_layout_quad_entry(quad) {
        const edges = {}
        for (const name of ["left", "right", "top", "bottom"]) {
            const edge = quad.edges ? quad.edges[name] : null
            edges[name] = edge ? {
                name: edge.name, axis: edge.axis, position: Diagnostics.debug_rounded_number(edge.position),
                start: Diagnostics.debug_rounded_number(edge.start), end: Diagnostics.debug_rounded_number(edge.end)
            } : { name: "", axis: "", position: 0, start: 0, end: 0 }
        }
        return {
            id: quad.layout_quad_id, layout_quad_id: quad.layout_quad_id, layout_id: quad.layout_id,
            quad_kind: quad.quad_kind, parent_layout_quad_id: quad.parent_layout_quad_id, horizontal: quad.horizontal,
            split_axis: quad.split_axis, parent_horizontal: quad.parent_horizontal,
            parent_split_axis: quad.parent_split_axis,
            sibling_index: quad.sibling_index === undefined ? -1 : quad.sibling_index,
            sibling_count: quad.sibling_count || 0,
            child_order: quad.child_order === undefined ? -1 : quad.child_order,
            sample_order: quad.sample_order === undefined ? -1 : quad.sample_order,
            sample_generation: quad.sample_generation || 0,
            sample_raw_progress: Diagnostics.debug_rounded_number(quad.sample_raw_progress),
            sample_transition_fraction: Diagnostics.debug_rounded_number(quad.sample_transition_fraction),
            visible: quad.visible, collapsed: quad.collapsed, visibility: quad.visibility,
            run_start: quad.run_start, run_end: quad.run_end,
            sample_rect: Diagnostics.debug_rounded_rect(quad.sample_rect), edges: edges,
            edge_left: Diagnostics.debug_rounded_number(quad.edge_left),
            edge_right: Diagnostics.debug_rounded_number(quad.edge_right),
            edge_top: Diagnostics.debug_rounded_number(quad.edge_top),
            edge_bottom: Diagnostics.debug_rounded_number(quad.edge_bottom)
        }
    }

    function debug_stack_entry(entry) {
        return {
            id: entry.stack_id, base_rect: Diagnostics.debug_rounded_rect(entry.base_rect),
            target_visual_rect: Diagnostics.debug_rounded_rect(entry.target_visual_rect)
        }
    }

    function geometry_snapshot_for_debug() {
        const sample = drag_geometry_sample
        const snapshot = drag_geometry_snapshot
        return {
            geometry_source: sample ? sample.geometry_source || "reveal_scene" : "none",
            current_frame_geometry_source: sample ? "reveal_scene" : "none",
            active: active, restoring: false, source_panel_id: debug_item_id(source_panel),
            panel_zones: sample ? sample.panel_zones.map(debug_panel_zone_entry) : [],
            region_zones: sample ? sample.region_zones.map(debug_region_zone_entry) : [],
            border_lines: sample ? sample.border_lines.map(debug_border_line_entry).filter(line => line !== null) : [],
            layout_quads: sample ? sample.layout_quads.map(debug_layout_quad_entry) : [],
            scaled_stacks: sample ? sample.stack_entries.map(debug_stack_entry) : [],
            snapshot_generation: drag_geometry_generation, hot_zone_id: hot_zone_id,
            hot_region_leaf_id: hot_region_leaf_id, sample_generation: sample ? sample.generation : 0,
            sample_counts: sample ? {
                panel_zones: sample.panel_zones.length, region_zones: sample.region_zones.length,
                border_lines: sample.border_lines.length, layout_quads: sample.layout_quads.length,
                stack_entries: sample.stack_entries.length
            } : null,
            snapshot_counts: snapshot ? {
                panel_zones: snapshot.panel_zones.length, region_zones: snapshot.region_zones.length,
                stack_entries: snapshot.stack_entries.length
            } : null
        }
    }

    function debug_panel_render_model() { return panel_zone_sample_model }
    function debug_region_render_model() { return region_zone_sample_model }
    function debug_border_render_model() { return border_line_sample_model }
    function debug_layout_quad_render_model() { return layout_quad_sample_model }

    // ---- preview transforms ----

    function set_stack_drop_preview_transform(stack, scale, tx, ty, sx, sy) {
        if (!stack || stack.drop_preview_scale === undefined || stack.drop_preview_translate_x === undefined
                || stack.drop_preview_translate_y === undefined)
            return
        const id = debug_item_id(stack)
        if (transformed_stack_items.indexOf(stack) < 0) {
            transformed_stack_ids = transformed_stack_ids.concat([id])
            transformed_stack_items = transformed_stack_items.concat([stack])
        }
        stack.drop_preview_scale = Math.max(0.0001, isFinite(scale) ? scale : 1)
        if (stack.drop_preview_scale_x !== undefined) {
            stack.drop_preview_scale_x = Math.max(0.0001, sx !== undefined && isFinite(sx) ? sx : 1)
            stack.drop_preview_scale_y = Math.max(0.0001, sy !== undefined && isFinite(sy) ? sy : 1)
        }
        stack.drop_preview_translate_x = isFinite(tx) ? tx : 0
        stack.drop_preview_translate_y = isFinite(ty) ? ty : 0
    }

    function reset_stack_drop_preview_transform(stack) {
        if (!stack || stack.drop_preview_scale === undefined || stack.drop_preview_translate_x === undefined
                || stack.drop_preview_translate_y === undefined)
            return
        stack.drop_preview_scale = 1
        if (stack.drop_preview_scale_x !== undefined) {
            stack.drop_preview_scale_x = 1
            stack.drop_preview_scale_y = 1
        }
        stack.drop_preview_translate_x = 0
        stack.drop_preview_translate_y = 0
        set_stack_source_highlighted(stack, false)
    }

    function set_stack_source_highlighted(stack, on) {
        if (stack && stack.drop_preview_source_highlighted !== undefined)
            stack.drop_preview_source_highlighted = !!on
    }

    function stack_is_currently_managed(stack) {
        return !!layout_root && !!stack && is_tab_stack(stack)
                && (stack.children_items === undefined || stack.children_items.length > 0) && !!leaf_for_stack(stack)
    }

    function replace_transformed_stacks(ids, items) {
        for (let i = 0; i < transformed_stack_items.length; ++i) {
            if (items.indexOf(transformed_stack_items[i]) < 0)
                reset_stack_drop_preview_transform(transformed_stack_items[i])
        }
        transformed_stack_ids = ids
        transformed_stack_items = items
    }

    function apply_reveal_scene_stack_transforms(sample) {
        const entries = sample ? sample.stack_entries : []
        const source_stack = sample && reveal_scene_sampling_active ? current_source_stack() : null
        const ids = []
        const items = []
        for (const entry of entries) {
            const id = entry.stack_id || debug_item_id(entry.stack)
            if (!entry.stack || id === "")
                continue
            set_stack_drop_preview_transform(entry.stack, entry.target_scale, entry.target_translate_x,
                                             entry.target_translate_y)
            set_stack_source_highlighted(entry.stack, entry.stack === source_stack)
            if (items.indexOf(entry.stack) < 0) {
                ids.push(id)
                items.push(entry.stack)
            }
        }
        const source_id = debug_item_id(source_stack)
        if (source_id !== "" && items.indexOf(source_stack) < 0 && stack_is_currently_managed(source_stack)) {
            set_stack_source_highlighted(source_stack, true)
            ids.push(source_id)
            items.push(source_stack)
        }
        replace_transformed_stacks(ids, items)
    }

    function reset_managed_stack_drop_preview_transforms() {
        for (const leaf of fixed_leaf_layouts_from_provider()) {
            for (const child of leaf.children_items || []) {
                if (is_tab_stack(child))
                    reset_stack_drop_preview_transform(child)
            }
        }
    }

    function reset_drop_preview_transforms() {
        apply_reveal_scene_stack_transforms(null)
        reset_managed_stack_drop_preview_transforms()
        transformed_stack_ids = []
        transformed_stack_items = []
    }

    function prepare_commit_transition(displayed, previous_source_stack) {
        if (!displayed || reveal_progress <= 0)
            return
        const fresh = current_reveal_scene_sample(0)
        const entries = []
        for (const entry of fresh.stack_entries) {
            const base = stack_base_rect(entry.stack)
            let old = reveal_scene_stack_entry_for_item(displayed, entry.stack)
            if (!old && entry.stack === current_source_stack())
                old = reveal_scene_stack_entry_for_item(displayed, previous_source_stack)
            const start = old ? old.target_visual_rect : base
            if (!RevealGeometry.positive_rect(start) || !RevealGeometry.positive_rect(base))
                continue
            entries.push({
                stack: entry.stack, stack_id: debug_item_id(entry.stack),
                start_scale_x: start.width / base.width, start_scale_y: start.height / base.height,
                start_translate_x: start.x - (base.x + (base.width - start.width) / 2),
                start_translate_y: start.y - (base.y + (base.height - start.height) / 2)
            })
        }
        commit_transition_start_progress = reveal_progress
        commit_transition_entries = entries
        apply_commit_transition_stack_transforms()
    }

    function apply_commit_transition_stack_transforms() {
        const f = commit_transition_fraction
        const source_stack = current_source_stack()
        const ids = []
        const items = []
        for (const entry of commit_transition_entries) {
            set_stack_drop_preview_transform(entry.stack, 1, entry.start_translate_x * f, entry.start_translate_y * f,
                                             1 + (entry.start_scale_x - 1) * f, 1 + (entry.start_scale_y - 1) * f)
            set_stack_source_highlighted(entry.stack, entry.stack === source_stack)
            ids.push(entry.stack_id)
            items.push(entry.stack)
        }
        replace_transformed_stacks(ids, items)
    }

    // ---- drag lifecycle ----

    function panel_focus_item_for(stack, panel) {
        if (!stack)
            return null
        const remembered = typeof stack.remembered_panel_focus_item === "function"
                ? stack.remembered_panel_focus_item(panel) : null
        if (remembered)
            return remembered
        return typeof stack.panel_focus_item === "function" ? stack.panel_focus_item(panel) : null
    }

    function begin_drag(panel, position) {
        if (!can_drag_panel(panel))
            return false
        clear_drop_preview_state()
        source_panel = panel
        source_focus_item = panel_focus_item_for(stack_for(panel), panel)
        drag_position = position
        last_commit_shared_operation_count = 0
        active = true
        update_zones()
        animate_reveal_to(1)
        return true
    }

    function update_drag(position) {
        if (!active)
            return
        drag_position = position
        update_zones()
    }

    function commit_drag_at(position) {
        if (!active)
            return false
        drag_position = position
        update_zones()
        const target = hit_test(position)
        return finish_drag_end_transition("commit", () => commit_drop_target(target), target)
    }

    function cancel_drag() {
        return finish_drag_end_transition("cancel", null, invalid_drop_target("cancelled"))
    }

    function clear_drop_preview_state() {
        reveal_target_cache = null
        reveal_progress_animation.stop()
        commit_transition_entries = []
        commit_transition_start_progress = 0
        reveal_progress = 0
        reset_drop_preview_transforms()
        if (!active && !debug_reveal_hold_enabled)
            source_panel = null
        hot_zone_id = ""
        hot_region_leaf_id = ""
        last_drag_geometry_structure_key = current_drag_geometry_structure_key()
        request_geometry_rebuild(reveal_scene_sampling_active ? "active" : "inactive")
        update_drag_geometry_sample(drag_position)
    }

    function commit_drop_target(target) {
        last_commit_shared_operation_count = 0
        if (!target || !target.valid || !layout_root)
            return false
        const panel = target.source_panel || source_panel
        if (!panel)
            return false
        const old_stack = stack_for(panel)
        last_commit_shared_operation_count = 1
        let changed = false
        switch (target.operation) {
        case "tab":
            changed = layout_root.tab_panel_into_stack(panel, target.target_stack, target.insertion)
            break
        case "move":
            changed = layout_root.move_panel_to_region(panel, target.destination_leaf, target.insertion)
            break
        case "split_insert":
            changed = layout_root.split_insert(target.target_item, target.edge, panel)
            break
        case "root_insert":
            changed = layout_root.root_insert(target.edge, panel)
            break
        }
        if (changed !== true)
            return false
        const new_stack = stack_for(panel)
        if (!(target.operation === "tab" && new_stack === old_stack) && tree_has("notify_panel_manual_placement"))
            layout_root.notify_panel_manual_placement(panel)
        if (new_stack && typeof new_stack.activate_presented_panel_focus === "function") {
            new_stack.remember_panel_focus_item(panel, source_focus_item)
            new_stack.activate_presented_panel_focus(Qt.MouseFocusReason)
        }
        return true
    }

    function finish_drag_end_transition(reason, apply_final_state, target) {
        update_drag_geometry_sample(drag_position)
        const displayed = drag_geometry_sample
        const previous_source_stack = current_source_stack()
        const applied = apply_final_state ? apply_final_state() : false
        if (applied)
            prepare_commit_transition(displayed, previous_source_stack)
        source_focus_item = null
        active = false
        if (debug_reveal_hold_enabled)
            source_panel = debug_reveal_hold_source_panel
        last_commit_shared_operation_count = 0
        drag_geometry_snapshot = null
        drag_geometry_generation += 1
        last_drag_geometry_structure_key = current_drag_geometry_structure_key()
        update_drag_geometry_sample(drag_position)
        animate_reveal_to(debug_reveal_hold_enabled ? 1 : 0)
        return applied
    }

    function animate_reveal_to(progress) {
        const t = reveal_scene_clamped_progress(progress)
        reveal_progress_animation.prepare(reveal_progress, t)
        if (reveal_progress_animation.duration <= 0) {
            reveal_progress = t
            finish_reveal_animation()
        } else {
            reveal_progress_animation.start()
        }
    }

    function finish_reveal_animation() {
        if (reveal_progress > 0.0001 || active || debug_reveal_hold_enabled) {
            update_zones()
            return
        }
        reveal_progress = 0
        commit_transition_entries = []
        commit_transition_start_progress = 0
        source_panel = null
        reset_drop_preview_transforms()
        update_zones()
    }
}
