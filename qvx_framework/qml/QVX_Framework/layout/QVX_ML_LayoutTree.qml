import QtQuick
import QVX_Framework 1.0
import QVX_Logger 1.0
import "layout_allocation.js" as LayoutAllocation
import "layout_tree_newcomers.js" as Newcomers
import "layout_tree_automatic_placement.js" as AutomaticPlacement
import "layout_tree_persistence.js" as Persistence
import "layout_tree_restore.js" as Restore
import "layout_tree_normalization.js" as TreeNormalization
import "layout_tree_sizing.js" as TreeSizing
import "layout_tree_operations.js" as TreeOperations
import "layout_tree_placement_requests.js" as TreePlacementRequests
import "layout_tree_saving.js" as TreeSaving
import "layout_tree_dump.js" as TreeDump

// The middle area: split nodes whose leaves are tab stacks holding panels. Every structural change runs in a
// mutation transaction; the outermost one restores the structural rules and saves the layout.
Item {
    id: tree

    objectName: "layout_tree"

    property Item root_node: null
    property QtObject manager: typeof QVX_Globals !== "undefined" ? QVX_Globals.manager : null
    property QtObject utils: typeof QVX_Globals !== "undefined" ? QVX_Globals.utils : null
    property var default_layout_builder: null
    property var text_document_context_menu_actions_provider: null
    property string text_document_editor_keybindings: "default"
    property bool text_document_line_copy_clipboard_enabled: false
    property var stack_add_menu_actions_provider: null
    property Component text_document_diff_view_component: null
    property Component text_document_tab_adornment_component: null
    property var placement_profile_provider: null
    property var text_document_placement_provider: null
    readonly property var text_document_panel_by_view_id: tree_text_document_host.text_document_panel_by_view_id
    property var leaf_layouts: []
    readonly property real min_child_extent: 50
    readonly property real cell_split_min_extent: 2 * min_child_extent + 10
    readonly property var children_items: root_node ? [root_node] : []
    readonly property var factors: [1]
    readonly property bool horizontal: root_node ? root_node.horizontal : true
    property int layout_mutation_depth: 0
    readonly property bool layout_internal_mutation_active: layout_mutation_depth > 0
    property bool layout_drag_active: false
    property var split_component: null
    // Loaded from the stack's file on first use; a different factory may be set before that.
    property var tab_stack_component: null
    property int generated_node_counter: 0
    property int generated_panel_counter: 0
    readonly property string layout_tree_state_key: "layout_tree_state"
    readonly property string layout_tree_state_refused_key: "layout_tree_state_refused"
    readonly property int layout_tree_state_version: 1
    property QtObject persistence_provider: typeof QVX_Globals !== "undefined" ? QVX_Globals.manager : null
    property bool restoring_layout_state: false
    property bool save_suppressed: false
    property bool initial_restore_done: false
    property string newcomer_fallback_sid: ""
    property bool newcomer_drain_scheduled: false
    property bool draining_newcomers: false
    property bool destroying_layout: false

    signal panel_manually_placed(var panel, var stack)

    onDefault_layout_builderChanged: tree_text_document_host.restore_initial_layout_if_ready()

    readonly property alias drop_overlay: tree_drop_overlay

    Component.onCompleted: ensure_root_node()
    Component.onDestruction: {
        destroying_layout = true
        AutomaticPlacement.cancel_all_for_destruction(tree, persistence_state)
    }

    onWidthChanged: TreePlacementRequests.schedule_newcomer_drain()
    onHeightChanged: TreePlacementRequests.schedule_newcomer_drain()
    onInitial_restore_doneChanged: TreePlacementRequests.schedule_newcomer_drain()
    onRestoring_layout_stateChanged: TreePlacementRequests.schedule_newcomer_drain()
    onLayout_drag_activeChanged: TreePlacementRequests.schedule_newcomer_drain()
    onLayout_mutation_depthChanged: TreePlacementRequests.schedule_newcomer_drain()

    QVX_ML_DropOverlay {
        id: tree_drop_overlay
        objectName: "tree_drop_overlay"
        anchors.fill: parent
        layout_root: tree
    }

    QtObject {
        id: persistence_state
        objectName: "persistence_state"

        property bool mutation_save_pending: false
        property var newcomer_queue: []
        property var active_newcomer_requests: []
        property var panel_catalog: []
        property var stack_sid_tags: []
        // Live panels that a failed operation took out of their stack and could not put back.
        property var stranded_panels: []
    }

    QVX_ML_LayoutTreeTextDocumentHost {
        id: tree_text_document_host

        layout_root: tree
        manager: tree.manager
        utils: tree.utils
        text_document_editor_keybindings: tree.text_document_editor_keybindings
        text_document_line_copy_clipboard_enabled: tree.text_document_line_copy_clipboard_enabled
        text_document_context_menu_actions_provider: tree.text_document_context_menu_actions_provider
        text_document_diff_view_component: tree.text_document_diff_view_component
        text_document_tab_adornment_component: tree.text_document_tab_adornment_component
    }

    Component {
        id: newcomer_watch_component

        QtObject {
            property Item panel: null
            property var request: null

            onPanelChanged: {
                if (panel === null && request) {
                    request.panel = null
                    TreePlacementRequests.cancel_automatic_request(request, "panel_destroyed")
                }
            }
        }
    }

    function log_debug_info(message) {
        Logger.debug_info(message)
    }

    function log_warning(message) {
        Logger.warning(message)
    }

    function fail(message) {
        log_debug_info(message)
        throw new Error(message)
    }

    // ---- Node kinds

    function is_tab_stack(item) {
        return !!item && item.stack_id !== undefined && item.children_items !== undefined
            && typeof item.add === "function" && typeof item.remove === "function"
    }

    function is_split_node(item) {
        return !!item && !is_tab_stack(item) && item.children_items !== undefined && item.factors !== undefined
            && typeof item.add === "function"
    }

    function is_fixed_leaf_layout(layout) {
        return leaf_layouts.indexOf(layout) >= 0
    }

    // A stack or node that has left the tree may still be referenced by a caller; a panel put there would be
    // lost with it.
    function is_in_tree(item) {
        return item === root_node || parent_node_for_child(item) !== null
    }

    function is_pure_stack_node(node) {
        const children = node.children_items
        return children.length > 0 && children.every(child => is_tab_stack(child))
    }

    function orientation_is_horizontal(orientation) {
        if (orientation !== "h" && orientation !== "v")
            fail("QVX_ML_LayoutTree: unknown orientation \"" + orientation + "\" (expected \"h\" or \"v\").")
        return orientation === "h"
    }

    function assert_known_edge(edge, operation_name) {
        if (edge !== "left" && edge !== "right" && edge !== "top" && edge !== "bottom")
            fail("QVX_ML_LayoutTree: " + operation_name + " received unknown edge \"" + edge
                 + "\" (expected left/right/top/bottom).")
    }

    function edge_is_leading(edge) {
        return edge === "left" || edge === "top"
    }

    function edge_is_horizontal(edge) {
        return edge === "left" || edge === "right"
    }

    // ---- Creating nodes

    function create_split_node(parent_item, horizontal_axis) {
        if (split_component === null)
            split_component = Qt.createComponent("QVX_ML_SplitLayout.qml")
        if (split_component.status !== Component.Ready)
            fail("QVX_ML_LayoutTree: failed to load QVX_ML_SplitLayout.qml: " + split_component.errorString())
        const node = split_component.createObject(tree, {
            horizontal: horizontal_axis,
            layout_root: tree,
            sizing_delegate: tree
        })
        if (node === null)
            fail("QVX_ML_LayoutTree: failed to create a split node: " + split_component.errorString())
        node.parent = parent_item
        return node
    }

    function create_generated_node(parent_item, horizontal_axis) {
        const node = create_split_node(parent_item, horizontal_axis)
        node.objectName = "tree_node_" + generated_node_counter
        ++generated_node_counter
        return node
    }

    function create_stack(stack_id) {
        if (tab_stack_component === null)
            tab_stack_component = Qt.createComponent("QVX_ML_TabStack.qml")
        const stack = tab_stack_component.status === Component.Ready
            ? tab_stack_component.createObject(null, { objectName: stack_id, stack_id: stack_id, layout_root: tree })
            : null
        if (stack === null || stack === undefined)
            fail("QVX_ML_LayoutTree: failed to create tab stack " + stack_id)
        return stack
    }

    function ensure_root_node() {
        if (root_node !== null)
            return
        const node = create_split_node(tree, true)
        node.objectName = "layout_tree_root"
        node.anchors.fill = tree
        root_node = node
        TreeNormalization.refresh_leaf_layouts()
    }

    function add_layout_child(parent_node, child, factor, to_front) {
        const visible = child.logical_visible !== undefined ? child.logical_visible : true
        parent_node.add(child, factor, to_front, visible)
    }

    function set_node_orientation(node, horizontal_axis) {
        const children = node.children_items.slice()
        for (const child of children)
            node.remove(child)
        node.horizontal = horizontal_axis
        for (const child of children) {
            child.parent = node
            add_layout_child(node, child, 1, false)
        }
        node.adjust_children_size()
    }

    // ---- Mutation transactions

    function with_layout_mutation(operation, save_after) {
        ensure_root_node()
        const outermost = layout_mutation_depth === 0
        let completed = false
        let normalized = false
        let result = false
        let operation_error = null
        let normalization_error = null
        if (outermost)
            persistence_state.mutation_save_pending = false
        ++layout_mutation_depth
        try {
            result = !!operation()
            completed = true
        } catch (error) {
            operation_error = error
        }
        if (!outermost) {
            --layout_mutation_depth
        } else {
            try {
                TreeNormalization.normalize()
                TreeNormalization.refresh_leaf_layouts()
                normalized = true
            } catch (error) {
                normalization_error = error
                log_debug_info("QVX_ML_LayoutTree: normalization failed at the outermost transaction exit: " + error)
            }
            --layout_mutation_depth
            if (!(completed && normalized))
                persistence_state.mutation_save_pending = false
            if (operation_error === null && normalization_error === null) {
                const pending = persistence_state.mutation_save_pending
                persistence_state.mutation_save_pending = false
                if (completed && save_after !== false && (result || pending))
                    TreeSaving.save_layout_state()
            }
            place_stranded_panels()
        }
        if (normalization_error !== null)
            throw normalization_error
        if (operation_error !== null)
            throw operation_error
        return result
    }

    // Runs an operation that may take a panel out of its stack; when it throws after that, the panel goes
    // back where it was while that stack stands, else it waits for the fallback placement.
    function keeping_panel_placed(panel, operation) {
        const former_stack = panel ? stack_for_panel(panel) : null
        const former_index = former_stack ? former_stack.children_items.indexOf(panel) : -1
        try {
            return operation()
        } catch (error) {
            if (former_stack !== null && stack_for_panel(panel) === null)
                return_panel_to_former_stack(panel, former_stack, former_index)
            throw error
        }
    }

    function return_panel_to_former_stack(panel, stack, index) {
        try {
            if (is_tab_stack(stack) && parent_node_for_child(stack) !== null) {
                stack.add(panel, false)
                const order = stack.children_items.filter(item => item !== panel)
                order.splice(Math.min(index, order.length), 0, panel)
                stack.reorder_items(order)
                return
            }
        } catch (error) {
            log_debug_info("QVX_ML_LayoutTree: could not return panel " + panel.objectName
                           + " to its stack: " + error)
        }
        persistence_state.stranded_panels = persistence_state.stranded_panels.concat([panel])
    }

    function place_stranded_panels() {
        const stranded = persistence_state.stranded_panels
        if (stranded.length === 0)
            return
        persistence_state.stranded_panels = []
        for (const panel of stranded) {
            if (!panel || stack_for_panel(panel) !== null)
                continue
            try {
                with_layout_mutation(() => TreePlacementRequests.place_newcomer_fallback(panel), false)
            } catch (error) {
                log_debug_info("QVX_ML_LayoutTree: fallback placement of panel " + panel.objectName
                               + " failed: " + error)
            }
        }
    }

    // ---- Normalization

    function normalize() { return TreeNormalization.normalize() }

    // ---- Stack ids and tags

    function stack_id_seed(value) {
        return String(value).replace(/[^A-Za-z0-9_]/g, "_")
    }

    function deterministic_stack_id_for_panel(node, panel) {
        return unique_stack_id(node.objectName + "_stack_" + stack_id_seed(panel.objectName))
    }

    function stack_id_exists(stack_id) {
        ensure_root_node()
        return find_stack(root_node, stack => stack.stack_id === stack_id || stack.objectName === stack_id) !== null
    }

    function unique_stack_id(base) {
        const holder = stack_by_id(base)
        if (holder !== null && holder.children_items.length === 0)
            TreeOperations.remove_empty_stack_impl(holder)
        if (!stack_id_exists(base))
            return base
        for (let n = 2;; ++n) {
            const candidate = base + "_" + n
            if (!stack_id_exists(candidate))
                return candidate
        }
    }

    function sid_for_stack(stack) {
        const entry = persistence_state.stack_sid_tags.find(tag => tag.stack === stack)
        return entry ? entry.sid : ""
    }

    function stack_by_sid(sid) {
        for (const entry of persistence_state.stack_sid_tags) {
            if (entry.sid === sid && entry.stack && entry.stack.children_items.length > 0
                    && parent_node_for_child(entry.stack) !== null)
                return entry.stack
        }
        return null
    }

    function tag_stack_sid(stack, sid) {
        if (!is_tab_stack(stack) || parent_node_for_child(stack) === null)
            throw new Error("QVX_ML_LayoutTree: tag_stack_sid requires a managed stack.")
        if (typeof sid !== "string")
            throw new Error("QVX_ML_LayoutTree: tag_stack_sid requires a string sid.")
        const tags = persistence_state.stack_sid_tags
        if (sid_for_stack(stack) === sid)
            return false
        if (sid !== "") {
            const holder = stack_by_sid(sid)
            if (holder !== null && holder !== stack) {
                log_debug_info("QVX_ML_LayoutTree: sid \"" + sid + "\" is already tagged on " + holder.stack_id
                               + "; keeping the existing tag.")
                return false
            }
        }
        const kept = tags.filter(entry => entry.stack && entry.stack !== stack)
        if (sid !== "")
            kept.push({ stack: stack, sid: sid })
        persistence_state.stack_sid_tags = kept
        TreeSaving.save_layout_state()
        return true
    }

    function remove_stack_sid_tag(stack) {
        const tags = persistence_state.stack_sid_tags
        const had_entry = tags.some(entry => entry.stack === stack)
        const kept = tags.filter(entry => entry.stack && entry.stack !== stack)
        if (!had_entry)
            return false
        persistence_state.stack_sid_tags = kept
        TreeSaving.save_layout_state()
        return true
    }

    function prune_stack_sid_tags() {
        const tags = persistence_state.stack_sid_tags
        const kept = tags.filter(entry => entry.stack && parent_node_for_child(entry.stack) !== null)
        if (kept.length === tags.length)
            return
        persistence_state.stack_sid_tags = kept
        TreeSaving.save_layout_state()
    }

    // ---- Lookups

    function find_stack(node, matches) {
        for (const child of node.children_items) {
            if (is_tab_stack(child)) {
                if (matches(child))
                    return child
            } else if (is_split_node(child)) {
                const found = find_stack(child, matches)
                if (found !== null)
                    return found
            }
        }
        return null
    }

    function find_node(node, matches) {
        if (matches(node))
            return node
        for (const child of node.children_items) {
            if (is_split_node(child)) {
                const found = find_node(child, matches)
                if (found !== null)
                    return found
            }
        }
        return null
    }

    function stack_for_panel(panel) {
        ensure_root_node()
        return find_stack(root_node, stack => stack.children_items.indexOf(panel) >= 0)
    }

    function stack_by_id(stack_id) {
        ensure_root_node()
        return find_stack(root_node, stack => stack.stack_id === stack_id)
    }

    function parent_node_for_child(child) {
        ensure_root_node()
        return find_node(root_node, node => node.children_items.indexOf(child) >= 0)
    }

    function leaf_layout_for_stack(stack) {
        return parent_node_for_child(stack)
    }

    function collect_stacks_and_nodes(node, stacks, nodes) {
        for (const child of node.children_items) {
            if (is_tab_stack(child)) {
                stacks.push(child)
            } else if (is_split_node(child)) {
                nodes.push(child)
                collect_stacks_and_nodes(child, stacks, nodes)
            }
        }
    }

    // ---- Structure dump

    function structure_dump_text() { return TreeDump.structure_dump_text() }

    // ---- Sizing records

    function default_sizing_record() { return TreeSizing.default_sizing_record() }
    function clone_sizing_record(record) { return TreeSizing.clone_sizing_record(record) }
    function sizing_record_for_child(child) { return TreeSizing.sizing_record_for_child(child) }
    function recursive_floor(item, axis_horizontal) { return TreeSizing.recursive_floor(item, axis_horizontal) }
    function assign_node_factors(node, admitted_indices, pass_snapshot) {
        return TreeSizing.assign_node_factors(node, admitted_indices, pass_snapshot)
    }
    function distribute_extents(policies, desires, floors, weights, available) {
        return TreeSizing.distribute_extents(policies, desires, floors, weights, available)
    }
    function water_fill_extents(basis, floors, total) { return TreeSizing.water_fill_extents(basis, floors, total) }
    function save_layout_after_user_change() { return TreeSizing.save_layout_after_user_change() }
    function set_node_slot_weights(node, weights) { return TreeSizing.set_node_slot_weights(node, weights) }
    function seed_sizing_records_from_factor_drag() { return TreeSizing.seed_sizing_records_from_factor_drag() }
    function finalize_fresh_slot_record(child, expanding_weight) {
        return TreeSizing.finalize_fresh_slot_record(child, expanding_weight)
    }
    function mean_sibling_weight(owner) { return TreeSizing.mean_sibling_weight(owner) }
    function single_panel_preferred_hint(child) { return TreeSizing.single_panel_preferred_hint(child) }
    function node_axis_extent(node, child) { return TreeSizing.node_axis_extent(node, child) }

    // ---- Structural operations

    function set_root_orientation(orientation) { return TreeOperations.set_root_orientation(orientation) }
    function add_node(parent_node, orientation, factor) {
        return TreeOperations.add_node(parent_node, orientation, factor)
    }
    function add_stack(parent_node, stack_id, factor) { return TreeOperations.add_stack(parent_node, stack_id, factor) }
    function add_panel_to_stack(panel, stack) { return TreeOperations.add_panel_to_stack(panel, stack) }
    function tab_panel_into_stack(panel, target_stack, insertion, select_panel) {
        return TreeOperations.tab_panel_into_stack(panel, target_stack, insertion, select_panel)
    }
    function move_panel_to_region(panel, destination, insertion) {
        return TreeOperations.move_panel_to_region(panel, destination, insertion)
    }
    function insert_new_stack_with_panel(owner, insertion, panel) {
        return TreeOperations.insert_new_stack_with_panel(owner, insertion, panel)
    }
    function split_insert(target, edge, panel) { return TreeOperations.split_insert(target, edge, panel) }
    function root_insert(edge, panel) { return TreeOperations.root_insert(edge, panel) }
    function remove_panel_from_owner(panel) { return TreeOperations.remove_panel_from_owner(panel) }
    function select_panel_in_stack(panel) { return TreeOperations.select_panel_in_stack(panel) }
    function remove_empty_stack(stack) { return TreeOperations.remove_empty_stack(stack) }
    function clear_tree_to_empty_root() { return TreeOperations.clear_tree_to_empty_root() }
    function begin_panel_drag(panel, position) { return TreeOperations.begin_panel_drag(panel, position) }
    function update_panel_drag(position) { return TreeOperations.update_panel_drag(position) }
    function commit_panel_drag(position) { return TreeOperations.commit_panel_drag(position) }
    function cancel_panel_drag() { return TreeOperations.cancel_panel_drag() }
    function finish_panel_drag() { return TreeOperations.finish_panel_drag() }
    function notify_panel_manual_placement(panel) { return TreeOperations.notify_panel_manual_placement(panel) }
    function wrap_declarative_leaf_child(leaf, child, factor) {
        return TreeOperations.wrap_declarative_leaf_child(leaf, child, factor)
    }

    // ---- Text documents, through the host

    function stack_selected_tab_changed(stack) {
        tree_text_document_host.stack_selected_tab_changed(stack)
    }

    function stack_tab_activated(stack) {
        tree_text_document_host.stack_tab_activated(stack)
    }

    function select_text_document_view(view_id) {
        tree_text_document_host.select_text_document_view(view_id)
    }

    function place_text_document_panel(panel) {
        return tree_text_document_host.place_text_document_panel(panel)
    }

    function request_text_document_view_presentation(view_id) {
        if (!view_id || !manager || manager.current_text_view_id !== view_id)
            return false
        tree_text_document_host.presentation_requested(view_id)
        return true
    }

    // ---- Panel registration and fallback placement

    function register_panel(panel) { return TreePlacementRequests.register_panel(panel) }
    function unregister_panel(panel) { return TreePlacementRequests.unregister_panel(panel) }
    function prune_panel_catalog() { return TreePlacementRequests.prune_panel_catalog() }
    function collect_available_panels() { return TreePlacementRequests.collect_available_panels() }
    function largest_stack_by_area() { return TreePlacementRequests.largest_stack_by_area() }
    function largest_visible_stack() { return TreePlacementRequests.largest_visible_stack() }
    function largest_visible_boundary_stack(edge) { return TreePlacementRequests.largest_visible_boundary_stack(edge) }
    function stack_for_item(item) { return TreePlacementRequests.stack_for_item(item) }
    function resolve_newcomer_placement_target(target) {
        return TreePlacementRequests.resolve_newcomer_placement_target(target)
    }

    // ---- Newcomer requests and their queue

    function request_newcomer(panel, placement) { return TreePlacementRequests.request_newcomer(panel, placement) }
    function newcomer_is_queued(panel) { return TreePlacementRequests.newcomer_is_queued(panel) }
    function automatic_placement_ready() { return TreePlacementRequests.automatic_placement_ready() }
    function schedule_newcomer_drain() { return TreePlacementRequests.schedule_newcomer_drain() }
    function run_scheduled_newcomer_drain() { return TreePlacementRequests.run_scheduled_newcomer_drain() }

    // ---- Automatic placement

    function request_automatic_newcomer(panel, placement) {
        return TreePlacementRequests.request_automatic_newcomer(panel, placement)
    }
    function create_newcomer_watch(panel, request) {
        return TreePlacementRequests.create_newcomer_watch(panel, request)
    }
    function cancel_newcomer(panel) { return TreePlacementRequests.cancel_newcomer(panel) }
    function cancel_automatic_request(request, reason) {
        return TreePlacementRequests.cancel_automatic_request(request, reason)
    }
    function finish_automatic_request(request, status, target_stack, reason) {
        return TreePlacementRequests.finish_automatic_request(request, status, target_stack, reason)
    }
    function insert_automatic_newcomer(request) { return TreePlacementRequests.insert_automatic_newcomer(request) }
    function placement_profile(panel) { return TreePlacementRequests.placement_profile(panel) }
    function placement_snapshot(item, parent_x, parent_y, include_profiles) {
        return TreePlacementRequests.placement_snapshot(item, parent_x, parent_y, include_profiles)
    }
    function commit_automatic_placement(request, proposal) {
        return TreePlacementRequests.commit_automatic_placement(request, proposal)
    }
    function drain_newcomer_queue() { return TreePlacementRequests.drain_newcomer_queue() }
    function remove_fulfilled_newcomers(used_panel_names) {
        return TreePlacementRequests.remove_fulfilled_newcomers(used_panel_names)
    }
    function place_newcomer_fallback(panel) { return TreePlacementRequests.place_newcomer_fallback(panel) }

    // ---- Saving and the first build

    function save_layout_state() { return TreeSaving.save_layout_state() }
    function save_layout_state_if_changed(accepted_state) {
        return TreeSaving.save_layout_state_if_changed(accepted_state)
    }
    function serialize_layout_state() { return TreeSaving.serialize_layout_state() }
    function layout_states_equal(left, right) { return TreeSaving.layout_states_equal(left, right) }
    function save_layout_state_if_persisted_state_changed() {
        return TreeSaving.save_layout_state_if_persisted_state_changed()
    }
    function tree_state_exists() { return TreeSaving.tree_state_exists() }
    function accepted_envelope(raw) { return TreeSaving.accepted_envelope(raw) }
    function refuse_layout_state(raw) { return TreeSaving.refuse_layout_state(raw) }
    function restore_initial_layout(default_builder) { return TreeSaving.restore_initial_layout(default_builder) }
    function load_layout_state() { return TreeSaving.load_layout_state() }
    function apply_stored_state(envelope) { return TreeSaving.apply_stored_state(envelope) }
    function build_initial_default(default_builder, save_default) {
        return TreeSaving.build_initial_default(default_builder, save_default)
    }
}
