import QtQuick
import QVX_Framework 1.0
import QVX_Logger 1.0
import "layout_allocation.js" as LayoutAllocation
import "layout_tree_newcomers.js" as Newcomers
import "layout_tree_automatic_placement.js" as AutomaticPlacement
import "layout_tree_persistence.js" as Persistence
import "layout_tree_restore.js" as Restore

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

    onWidthChanged: schedule_newcomer_drain()
    onHeightChanged: schedule_newcomer_drain()
    onInitial_restore_doneChanged: schedule_newcomer_drain()
    onRestoring_layout_stateChanged: schedule_newcomer_drain()
    onLayout_drag_activeChanged: schedule_newcomer_drain()
    onLayout_mutation_depthChanged: schedule_newcomer_drain()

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
                    tree.cancel_automatic_request(request, "panel_destroyed")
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
        refresh_leaf_layouts()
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
                normalize()
                refresh_leaf_layouts()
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
                    save_layout_state()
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
                with_layout_mutation(() => place_newcomer_fallback(panel), false)
            } catch (error) {
                log_debug_info("QVX_ML_LayoutTree: fallback placement of panel " + panel.objectName
                               + " failed: " + error)
            }
        }
    }

    // ---- Normalization

    function normalize() {
        normalize_node(root_node)
        normalize_root()
    }

    function normalize_node(node) {
        for (const child of node.children_items.slice()) {
            if (is_split_node(child))
                normalize_node(child)
        }
        while (remove_first_empty_stack(node) || repair_child_arity(node) || splice_same_orientation_child(node)) {
        }
    }

    function remove_first_empty_stack(node) {
        const empty = node.children_items.find(child => is_tab_stack(child) && child.children_items.length === 0)
        if (empty === undefined)
            return false
        remove_empty_stack_impl(empty)
        return true
    }

    function repair_child_arity(node) {
        const child = node.children_items.find(item => is_split_node(item) && item.children_items.length < 2)
        if (child === undefined)
            return false
        if (child.children_items.length === 0) {
            node.remove(child)
            child.destroy()
            return true
        }
        const only = child.children_items[0]
        const record = clone_sizing_record(sizing_record_for_child(child))
        const order = node.children_items.map(item => item === child ? only : item)
        child.remove(only)
        node.remove(child)
        only.parent = node
        only.slot_sizing = record
        add_layout_child(node, only, 1, false)
        node.reorder_items(order)
        node.adjust_children_size()
        child.destroy()
        return true
    }

    function splice_same_orientation_child(node) {
        const child = node.children_items.find(item => is_split_node(item) && item.horizontal === node.horizontal)
        if (child === undefined)
            return false
        const grand = child.children_items.slice()
        const basis = collect_splice_basis(node, child, grand)
        const order = []
        for (const item of node.children_items) {
            if (item === child)
                order.push(...grand)
            else
                order.push(item)
        }
        node.remove(child)
        for (const item of grand) {
            child.remove(item)
            item.parent = node
            add_layout_child(node, item, 1, false)
        }
        node.reorder_items(order)
        rebase_expanding_weights(order, basis)
        node.adjust_children_size()
        child.destroy()
        return true
    }

    // Extents along the node's axis, measured before anything moves, so the splice keeps the pixels.
    function collect_splice_basis(node, child, grand) {
        const basis = new Map()
        const measure = item => {
            const extent = Number(node.horizontal ? item.width : item.height)
            basis.set(item, isFinite(extent) && extent > 0 ? extent : 0)
        }
        for (const item of node.children_items) {
            if (item !== child)
                measure(item)
        }
        for (const item of grand)
            measure(item)
        return basis
    }

    function rebase_expanding_weights(items, basis) {
        for (const item of items) {
            const extent = basis.get(item) || 0
            if (sizing_record_for_child(item).policy === "expanding" && extent > 0)
                ensure_sizing_record(item).weight = extent
        }
    }

    function normalize_root() {
        const children = root_node.children_items
        if (children.length !== 1 || !is_split_node(children[0]))
            return
        const only = children[0]
        const adopted = only.children_items.slice()
        root_node.remove(only)
        for (const item of adopted)
            only.remove(item)
        root_node.horizontal = only.horizontal
        for (const item of adopted) {
            item.parent = root_node
            add_layout_child(root_node, item, 1, false)
        }
        root_node.adjust_children_size()
        only.destroy()
    }

    function refresh_leaf_layouts() {
        const leaves = []
        const visit = node => {
            if (is_pure_stack_node(node))
                leaves.push(node)
            for (const child of node.children_items) {
                if (is_split_node(child))
                    visit(child)
            }
        }
        if (root_node !== null)
            visit(root_node)
        leaf_layouts = leaves
        prune_stack_sid_tags()
    }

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
            remove_empty_stack_impl(holder)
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
        save_layout_state()
        return true
    }

    function remove_stack_sid_tag(stack) {
        const tags = persistence_state.stack_sid_tags
        const had_entry = tags.some(entry => entry.stack === stack)
        const kept = tags.filter(entry => entry.stack && entry.stack !== stack)
        if (!had_entry)
            return false
        persistence_state.stack_sid_tags = kept
        save_layout_state()
        return true
    }

    function prune_stack_sid_tags() {
        const tags = persistence_state.stack_sid_tags
        const kept = tags.filter(entry => entry.stack && parent_node_for_child(entry.stack) !== null)
        if (kept.length === tags.length)
            return
        persistence_state.stack_sid_tags = kept
        save_layout_state()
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

    function structure_dump_text() {
        ensure_root_node()
        const lines = []
        dump_node(root_node, null, 0, lines)
        return lines.join("\n")
    }

    function dump_indent(depth) {
        return "  ".repeat(depth)
    }

    function dump_name(item) {
        return item && item.objectName ? item.objectName : "<anonymous>"
    }

    function dump_node(node, parent_node, depth, lines) {
        const children = node.children_items
        let line = dump_indent(depth) + "node " + node.objectName + " " + (node.horizontal ? "h" : "v")
            + " factors=[" + node.factors.map(f => Number(f).toFixed(3)).join(", ") + "]"
        if (parent_node !== null && parent_node.horizontal === node.horizontal)
            line += "  !! T2 violation: same orientation as parent"
        if (node !== root_node && children.length < 2)
            line += "  !! T3 violation: " + children.length + " children"
        lines.push(line)
        if (children.some(child => is_tab_stack(child)) && children.some(child => is_split_node(child)))
            lines.push(dump_indent(depth + 1) + "** hybrid node: stacks and nodes as siblings")
        for (const child of children) {
            if (is_tab_stack(child))
                lines.push(dump_stack_line(child, depth + 1))
            else if (is_split_node(child))
                dump_node(child, node, depth + 1, lines)
            else
                lines.push(dump_indent(depth + 1) + "!! INVALID child " + dump_name(child)
                           + ": neither a tab stack nor a tree node")
        }
    }

    function dump_stack_line(stack, depth) {
        const sid = sid_for_stack(stack)
        const panels = stack.children_items
        let line = dump_indent(depth) + "stack " + stack.stack_id + (sid !== "" ? " sid=" + sid : "")
            + " [" + panels.map(panel => dump_name(panel)).join(", ") + "]" + " selected=" + stack.selected_tab_index
        if (panels.length === 0)
            line += "  !! T4 violation: empty stack"
        return line
    }

    // ---- Sizing records

    function default_sizing_record() {
        return { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 }
    }

    function make_expanding_record(weight) {
        return { policy: "expanding", preferred_size: 0, actual: 0, weight: weight > 0 ? weight : 1 }
    }

    function make_preferred_record(preferred_size) {
        return { policy: "preferred", preferred_size: preferred_size, actual: 0, weight: 1 }
    }

    function clone_sizing_record(record) {
        return {
            policy: record.policy,
            preferred_size: record.preferred_size,
            actual: record.actual,
            weight: record.weight
        }
    }

    function sizing_record_for_child(child) {
        return child && child.slot_sizing ? child.slot_sizing : default_sizing_record()
    }

    function ensure_sizing_record(child) {
        if (!child.slot_sizing)
            child.slot_sizing = default_sizing_record()
        return child.slot_sizing
    }

    function positive_weight(record) {
        return record.weight > 0 ? record.weight : 1
    }

    function single_panel_preferred_hint(child) {
        if (!is_tab_stack(child) || child.children_items.length !== 1)
            return 0
        const panel = child.children_items[0]
        const hint = panel.layout_preferred_size !== undefined ? Number(panel.layout_preferred_size) : 0
        return isFinite(hint) && hint > 0 ? hint : 0
    }

    function mean_sibling_weight(owner) {
        const weights = owner.children_items.map(child => sizing_record_for_child(child))
            .filter(record => record.policy === "expanding").map(record => positive_weight(record))
        if (weights.length === 0)
            return 1
        return weights.reduce((total, weight) => total + weight, 0) / weights.length
    }

    function finalize_fresh_slot_record(child, expanding_weight) {
        const hint = single_panel_preferred_hint(child)
        child.slot_sizing = hint > 0 ? make_preferred_record(hint) : make_expanding_record(expanding_weight)
    }

    function node_axis_extent(node, child) {
        const extent = Number(node.horizontal ? child.width : child.height)
        return isFinite(extent) && extent > 0 ? extent : 0
    }

    function recursive_floor(item, axis_horizontal) {
        if (!is_split_node(item))
            return min_child_extent
        const visible = item.logical_child_indices()
        if (visible.length === 0)
            return min_child_extent
        const floors = visible.map(index => recursive_floor(item.children_items[index], axis_horizontal))
        if (item.horizontal === axis_horizontal)
            return floors.reduce((total, floor) => total + floor, 0)
        return Math.max(...floors)
    }

    function assign_node_factors(node, admitted_indices, pass_snapshot) {
        const children = pass_snapshot.children_items
        const values = pass_snapshot.factor_values
        if (children.length === 0)
            return []
        const available = node.horizontal ? node.width : node.height
        const admitted = admitted_indices === undefined ? node.logical_child_indices() : admitted_indices.slice()
        if (!(available > 0) || admitted.length === 0)
            return values.slice()
        const policies = []
        const desires = []
        const floors = []
        const weights = []
        for (const index of admitted) {
            const child = children[index]
            const record = sizing_record_for_child(child)
            const floor = recursive_floor(child, node.horizontal)
            policies.push(record.policy)
            floors.push(floor)
            weights.push(positive_weight(record))
            desires.push(Math.max(record.actual > 0 ? record.actual : record.preferred_size, floor))
        }
        const extents = distribute_extents(policies, desires, floors, weights, available)
        const sum = extents.reduce((total, extent) => total + extent, 0)
        const result = values.slice()
        admitted.forEach((index, i) => result[index] = sum > 0 ? extents[i] / sum : 1 / admitted.length)
        return result
    }

    function distribute_extents(policies, desires, floors, weights, available) {
        return LayoutAllocation.distribute_extents(policies, desires, floors, weights, available)
    }

    function water_fill_extents(basis, floors, total) {
        return LayoutAllocation.water_fill_extents(basis, floors, total)
    }

    function save_layout_after_user_change() {
        if (layout_mutation_depth > 0) {
            persistence_state.mutation_save_pending = true
            return
        }
        seed_sizing_records_from_factor_drag()
        save_layout_state()
    }

    function seed_sizing_records_from_factor_drag() {
        ensure_root_node()
        seed_node_records_from_factor_drag(root_node)
    }

    function seed_node_records_from_factor_drag(node) {
        const target = node.delegate_target_factors
        const current = node.factors
        if (target && target.length === current.length) {
            const differing = []
            for (let i = 0; i < current.length; ++i) {
                if (Math.abs(current[i] - target[i]) > 0.0001)
                    differing.push(i)
            }
            if (differing.length === 2) {
                seed_dragged_pair(node, differing[0], differing[1])
                node.delegate_target_factors = current.slice()
            }
        }
        for (const child of node.children_items) {
            if (is_split_node(child))
                seed_node_records_from_factor_drag(child)
        }
    }

    function seed_dragged_pair(node, a, b) {
        const children = node.children_items
        const ra = ensure_sizing_record(children[a])
        const rb = ensure_sizing_record(children[b])
        const fa = node.factors[a]
        const fb = node.factors[b]
        if (ra.policy === "expanding" && rb.policy === "expanding") {
            const total = positive_weight(ra) + positive_weight(rb)
            const fs = fa + fb
            if (fs > 0) {
                ra.weight = total * fa / fs
                rb.weight = total * fb / fs
            }
            return
        }
        const extent = node.horizontal ? node.width : node.height
        if (ra.policy === "preferred")
            ra.actual = fa * extent
        if (rb.policy === "preferred")
            rb.actual = fb * extent
        for (const index of node.logical_child_indices()) {
            const record = ensure_sizing_record(children[index])
            if (record.policy === "expanding" && node.factors[index] > 0)
                record.weight = node.factors[index]
        }
    }

    function set_node_slot_weights(node, weights) {
        const children = node.children_items
        let changed = false
        for (let i = 0; i < children.length && i < weights.length; ++i) {
            const value = Number(weights[i])
            const weight = isFinite(value) && value > 0 ? value : 1
            const record = ensure_sizing_record(children[i])
            if (record.policy === "expanding" && record.preferred_size === 0 && record.actual === 0
                    && record.weight === weight)
                continue
            record.policy = "expanding"
            record.preferred_size = 0
            record.actual = 0
            record.weight = weight
            changed = true
        }
        if (changed) {
            node.adjust_children_size()
            save_layout_state()
        }
        return changed
    }

    // ---- Structural operations

    function parse_child_position(node, moving, insertion) {
        const others = node.children_items.filter(item => item !== moving)
        const mode_of = value => value.mode !== undefined ? value.mode : value.position
        if (!insertion)
            return others.length
        if (typeof insertion === "string")
            return insertion === "front" || insertion === "prepend" ? 0 : others.length
        if (typeof insertion !== "object")
            return others.length
        const mode = mode_of(insertion)
        if (mode === "front" || mode === "prepend")
            return 0
        if (mode === "back" || mode === "append")
            return others.length
        let reference = insertion.stack
        if (reference === undefined && insertion.target_panel !== undefined)
            reference = stack_for_panel(insertion.target_panel)
        const index = others.indexOf(reference)
        if (index < 0)
            return others.length
        if (mode === "before" || mode === "before_stack")
            return index
        if (mode === "after" || mode === "after_stack")
            return index + 1
        return others.length
    }

    function parse_panel_position(stack, panel, insertion) {
        const others = stack.children_items.filter(item => item !== panel)
        if (insertion === null || insertion === undefined)
            return others.length
        const mode = insertion.mode !== undefined ? insertion.mode : insertion.position
        const index = others.indexOf(insertion.target_panel)
        if (index < 0 || (mode !== "before" && mode !== "after"))
            return others.length
        return mode === "before" ? index : index + 1
    }

    function same_order(left, right) {
        return left.length === right.length && left.every((item, i) => item === right[i])
    }

    function reorder_panel_in_stack(stack, panel, insertion) {
        const order = stack.children_items.filter(item => item !== panel)
        order.splice(parse_panel_position(stack, panel, insertion), 0, panel)
        if (same_order(order, stack.children_items))
            return false
        stack.reorder_items(order)
        return true
    }

    function reorder_stack_in_leaf(leaf, stack, insertion) {
        const order = leaf.children_items.filter(item => item !== stack)
        order.splice(parse_child_position(leaf, stack, insertion), 0, stack)
        if (same_order(order, leaf.children_items))
            return false
        leaf.reorder_items(order)
        leaf.adjust_children_size()
        return true
    }

    function ensure_panel_object_name(panel) {
        if (panel.objectName)
            return
        panel.objectName = "layout_tree_panel_" + generated_panel_counter
        ++generated_panel_counter
    }

    function set_root_orientation(orientation) {
        const horizontal_axis = orientation_is_horizontal(orientation)
        return with_layout_mutation(() => {
            if (root_node.horizontal === horizontal_axis)
                return false
            set_node_orientation(root_node, horizontal_axis)
            return true
        })
    }

    function require_interior_node(node, operation_name) {
        if (!is_split_node(node))
            fail("QVX_ML_LayoutTree: " + operation_name + " requires an interior node.")
    }

    function add_node(parent_node, orientation, factor) {
        let node = null
        with_layout_mutation(() => {
            require_interior_node(parent_node, "add_node")
            node = create_generated_node(parent_node, orientation_is_horizontal(orientation))
            add_layout_child(parent_node, node, factor, false)
            return true
        })
        return node
    }

    function add_stack(parent_node, stack_id, factor) {
        let stack = null
        with_layout_mutation(() => {
            require_interior_node(parent_node, "add_stack")
            stack = create_stack(stack_id)
            stack.parent = parent_node
            add_layout_child(parent_node, stack, factor, false)
            return true
        })
        return stack
    }

    function add_panel_to_stack(panel, stack) {
        return with_layout_mutation(() => {
            if (!panel || !is_tab_stack(stack))
                fail("QVX_ML_LayoutTree: add_panel_to_stack received an invalid panel or stack.")
            ensure_panel_object_name(panel)
            register_panel(panel)
            stack.add(panel, false)
            return true
        })
    }

    function tab_panel_into_stack(panel, target_stack, insertion, select_panel) {
        return with_layout_mutation(() => keeping_panel_placed(panel, () => {
            if (!panel || !is_tab_stack(target_stack) || !is_in_tree(target_stack))
                return false
            const select = select_panel === undefined ? true : !!select_panel
            if (target_stack.children_items.indexOf(panel) >= 0) {
                const changed = reorder_panel_in_stack(target_stack, panel, insertion)
                if (changed && select)
                    select_panel_in_stack(panel)
                return changed
            }
            remove_panel_from_owner(panel)
            target_stack.add(panel, false)
            reorder_panel_in_stack(target_stack, panel, insertion || { mode: "append" })
            if (select)
                select_panel_in_stack(panel)
            return true
        }))
    }

    function move_panel_to_region(panel, destination, insertion) {
        return with_layout_mutation(() => keeping_panel_placed(panel, () => {
            if (!panel || !is_split_node(destination) || !is_pure_stack_node(destination) || !is_in_tree(destination))
                fail("QVX_ML_LayoutTree: move_panel_to_region requires a panel and a pure stack node.")
            ensure_panel_object_name(panel)
            const stack = stack_for_panel(panel)
            if (stack !== null && stack.children_items.length === 1 && parent_node_for_child(stack) === destination) {
                const changed = reorder_stack_in_leaf(destination, stack, insertion)
                select_panel_in_stack(panel)
                return changed
            }
            remove_panel_from_owner(panel)
            return insert_new_stack_with_panel(destination, insertion, panel)
        }))
    }

    function insert_new_stack_with_panel(owner, insertion, panel) {
        const weight = mean_sibling_weight(owner)
        const stack = create_stack(deterministic_stack_id_for_panel(owner, panel))
        stack.parent = owner
        add_layout_child(owner, stack, 1, false)
        reorder_stack_in_leaf(owner, stack, insertion)
        stack.add(panel, false)
        finalize_fresh_slot_record(stack, weight)
        owner.adjust_children_size()
        select_panel_in_stack(panel)
        return true
    }

    function split_insert(target, edge, panel) {
        return with_layout_mutation(() => keeping_panel_placed(panel, () => {
            assert_known_edge(edge, "split_insert")
            const owner = target ? parent_node_for_child(target) : null
            if (!panel || owner === null)
                fail("QVX_ML_LayoutTree: split_insert requires a panel and a managed target.")
            ensure_panel_object_name(panel)
            const leading = edge_is_leading(edge)
            if (edge_is_horizontal(edge) === owner.horizontal) {
                remove_panel_from_owner(panel)
                return insert_new_stack_with_panel(owner, { mode: leading ? "before_stack" : "after_stack", stack: target },
                                                   panel)
            }
            return cell_split_impl(owner, target, leading, panel)
        }))
    }

    function cell_split_impl(owner, target, before, panel) {
        const index = owner.children_items.indexOf(target)
        const order = owner.children_items.slice()
        const record = clone_sizing_record(sizing_record_for_child(target))
        remove_panel_from_owner(panel)
        const cell = create_generated_node(owner, !owner.horizontal)
        cell.slot_sizing = record
        add_layout_child(owner, cell, 1, false)
        owner.remove(target)
        target.parent = cell
        target.slot_sizing = default_sizing_record()
        add_layout_child(cell, target, 1, false)
        const stack = create_stack(deterministic_stack_id_for_panel(cell, panel))
        stack.parent = cell
        stack.slot_sizing = default_sizing_record()
        add_layout_child(cell, stack, 1, false)
        if (before) {
            cell.reorder_items([stack, target])
            cell.adjust_children_size()
        }
        order[index] = cell
        owner.reorder_items(order)
        owner.adjust_children_size()
        stack.add(panel, false)
        finalize_fresh_slot_record(stack, 1)
        cell.adjust_children_size()
        select_panel_in_stack(panel)
        return true
    }

    function root_insert(edge, panel) {
        return with_layout_mutation(() => keeping_panel_placed(panel, () => {
            assert_known_edge(edge, "root_insert")
            if (!panel)
                fail("QVX_ML_LayoutTree: root_insert requires a panel.")
            ensure_panel_object_name(panel)
            const position = edge_is_leading(edge) ? "front" : "back"
            const axis = edge_is_horizontal(edge)
            const children = root_node.children_items
            if (children.length === 0 || (children.length === 1 && is_tab_stack(children[0]))) {
                if (root_node.horizontal !== axis)
                    set_node_orientation(root_node, axis)
                remove_panel_from_owner(panel)
                return insert_new_stack_with_panel(root_node, position, panel)
            }
            if (root_node.horizontal === axis) {
                remove_panel_from_owner(panel)
                return insert_new_stack_with_panel(root_node, position, panel)
            }
            remove_panel_from_owner(panel)
            const wrapper = create_generated_node(root_node, root_node.horizontal)
            wrapper.slot_sizing = default_sizing_record()
            const old_children = root_node.children_items.slice()
            for (const child of old_children)
                root_node.remove(child)
            root_node.horizontal = axis
            for (const child of old_children) {
                child.parent = wrapper
                add_layout_child(wrapper, child, 1, false)
            }
            wrapper.adjust_children_size()
            add_layout_child(root_node, wrapper, 1, false)
            return insert_new_stack_with_panel(root_node, position, panel)
        }))
    }

    function remove_panel_from_owner(panel) {
        const stack = stack_for_panel(panel)
        if (stack !== null) {
            stack.remove(panel, true)
            return true
        }
        if (panel && panel.parent) {
            panel.parent = null
            return true
        }
        return false
    }

    function select_panel_in_stack(panel) {
        const stack = stack_for_panel(panel)
        if (stack === null)
            return false
        const index = stack.children_items.indexOf(panel)
        if (index === stack.selected_tab_index)
            return false
        stack.selected_tab_index = index
        return true
    }

    function remove_empty_stack(stack) {
        return with_layout_mutation(() => remove_empty_stack_impl(stack))
    }

    function remove_empty_stack_impl(stack) {
        if (!is_tab_stack(stack) || stack.children_items.length > 0)
            return false
        remove_stack_sid_tag(stack)
        const owner = parent_node_for_child(stack)
        if (owner !== null)
            owner.remove(stack)
        stack.destroy()
        return true
    }

    function clear_tree_to_empty_root() {
        ensure_root_node()
        const stacks = []
        const nodes = []
        collect_stacks_and_nodes(root_node, stacks, nodes)
        for (const stack of stacks) {
            for (const panel of stack.children_items.slice())
                stack.remove(panel, true)
        }
        for (const child of root_node.children_items.slice())
            root_node.remove(child)
        for (const stack of stacks)
            stack.destroy()
        for (const node of nodes)
            node.destroy()
        persistence_state.stack_sid_tags = []
    }

    function begin_panel_drag(panel, position) {
        if (!tree_drop_overlay.begin_drag(panel, position))
            return false
        layout_drag_active = true
        return true
    }

    function update_panel_drag(position) {
        if (layout_drag_active)
            tree_drop_overlay.update_drag(position)
    }

    // The overlay's drag ends even when the commit throws, so no reveal is left hanging.
    function commit_panel_drag(position) {
        if (!layout_drag_active)
            return false
        try {
            return tree_drop_overlay.commit_drag_at(position)
        } finally {
            if (tree_drop_overlay.active)
                tree_drop_overlay.cancel_drag()
            finish_panel_drag()
        }
    }

    function cancel_panel_drag() {
        if (!layout_drag_active)
            return
        tree_drop_overlay.cancel_drag()
        finish_panel_drag()
    }

    function finish_panel_drag() {
        layout_drag_active = false
    }

    function notify_panel_manual_placement(panel) {
        const stack = stack_for_panel(panel)
        if (stack !== null)
            panel_manually_placed(panel, stack)
    }

    function wrap_declarative_leaf_child(leaf, child, factor) {
        log_debug_info("QVX_ML_LayoutTree: declarative leaf children are not supported; ignored "
                       + (child && child.objectName ? child.objectName : "<anonymous>") + ".")
        return false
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

    function register_panel(panel) {
        if (!panel)
            return false
        ensure_panel_object_name(panel)
        const available = collect_available_panels()
        if (!available.some(entry => entry.panel === panel))
            check_available_panel_name(available, panel)
        if (persistence_state.panel_catalog.indexOf(panel) >= 0)
            return false
        persistence_state.panel_catalog = persistence_state.panel_catalog.concat([panel])
        return true
    }

    function unregister_panel(panel) {
        Newcomers.unregister_panel(tree, persistence_state, panel)
    }

    function prune_panel_catalog() {
        unregister_panel(null)
    }

    function check_available_panel_name(available, panel) {
        const name = panel.objectName
        if (typeof name !== "string" || name === "")
            throw new Error("QVX_ML_LayoutTree: every live panel requires a persistence objectName.")
        if (available.some(entry => entry.name === name && entry.panel !== panel))
            throw new Error("QVX_ML_LayoutTree: duplicate live panel objectName \"" + name + "\".")
        available.push({ name: name, panel: panel })
    }

    function collect_available_panels() {
        ensure_root_node()
        prune_panel_catalog()
        const available = []
        const stacks = []
        collect_stacks_and_nodes(root_node, stacks, [])
        for (const stack of stacks) {
            for (const panel of stack.children_items) {
                if (!available.some(entry => entry.panel === panel))
                    check_available_panel_name(available, panel)
            }
        }
        for (const panel of persistence_state.panel_catalog) {
            if (!available.some(entry => entry.panel === panel))
                check_available_panel_name(available, panel)
        }
        return available
    }

    function largest_stack_by_area() {
        return Newcomers.largest_stack_by_area(tree)
    }

    function largest_visible_stack() {
        return Newcomers.largest_visible_stack(tree)
    }

    function largest_visible_boundary_stack(edge) {
        return Newcomers.largest_visible_boundary_stack(tree, edge)
    }

    function resolve_newcomer_placement_target(target) {
        return Newcomers.resolve_target(tree, target)
    }

    function stack_for_item(item) {
        return Newcomers.stack_for_item(tree, item)
    }

    // ---- Newcomer requests and their queue

    function request_newcomer(panel, placement) {
        return Newcomers.request_newcomer(tree, persistence_state, panel, placement)
    }

    function newcomer_is_queued(panel) {
        return Newcomers.newcomer_is_queued(persistence_state, panel)
    }

    function automatic_placement_ready() {
        return Newcomers.automatic_placement_ready(tree)
    }

    function schedule_newcomer_drain() {
        Newcomers.schedule_newcomer_drain(tree, persistence_state)
    }

    function run_scheduled_newcomer_drain() {
        newcomer_drain_scheduled = false
        if (!destroying_layout && automatic_placement_ready())
            drain_newcomer_queue()
    }

    // ---- Automatic placement

    function request_automatic_newcomer(panel, placement) {
        return AutomaticPlacement.request_automatic_newcomer(tree, persistence_state, panel, placement)
    }

    function create_newcomer_watch(panel, request) {
        return newcomer_watch_component.createObject(tree, { panel: panel, request: request })
    }

    function cancel_newcomer(panel) {
        return AutomaticPlacement.cancel_newcomer(tree, persistence_state, panel)
    }

    function cancel_automatic_request(request, reason) {
        AutomaticPlacement.cancel_automatic_request(tree, persistence_state, request, reason)
    }

    function finish_automatic_request(request, status, target_stack, reason) {
        AutomaticPlacement.finish_automatic_request(tree, request, status, target_stack, reason)
    }

    function insert_automatic_newcomer(request) {
        return AutomaticPlacement.insert_automatic_newcomer(tree, persistence_state, request)
    }

    function placement_profile(panel) {
        return AutomaticPlacement.placement_profile(tree, panel)
    }

    function placement_snapshot(item, parent_x, parent_y, include_profiles) {
        return AutomaticPlacement.placement_snapshot(tree, item, parent_x, parent_y, include_profiles)
    }

    function commit_automatic_placement(request, proposal) {
        AutomaticPlacement.commit_automatic_placement(tree, request, proposal)
    }

    function drain_newcomer_queue() {
        return Newcomers.drain_newcomer_queue(tree, persistence_state)
    }

    function remove_fulfilled_newcomers(used_panel_names) {
        Newcomers.remove_fulfilled_newcomers(tree, persistence_state, used_panel_names)
    }

    function place_newcomer_fallback(panel) {
        const tagged = newcomer_fallback_sid !== "" ? stack_by_sid(newcomer_fallback_sid) : null
        if (tagged !== null)
            return tab_panel_into_stack(panel, tagged, { mode: "append" })
        const largest = largest_stack_by_area()
        if (largest !== null)
            return tab_panel_into_stack(panel, largest, { mode: "append" })
        return insert_new_stack_with_panel(root_node, "back", panel)
    }

    // ---- Saving and the first build

    function save_layout_state() {
        save_layout_state_if_changed(undefined)
    }

    function save_layout_state_if_changed(accepted_state) {
        if (layout_mutation_depth > 0) {
            persistence_state.mutation_save_pending = true
            return
        }
        if (save_suppressed || restoring_layout_state || !initial_restore_done)
            return
        if (!persistence_provider || typeof persistence_provider.conf_set !== "function")
            return
        const state = serialize_layout_state()
        if (accepted_state !== undefined && layout_states_equal(accepted_state, state))
            return
        persistence_provider.conf_set(layout_tree_state_key, state)
    }

    function serialize_layout_state() {
        ensure_root_node()
        return { version: layout_tree_state_version, root: serialize_split(root_node) }
    }

    function serialize_split(node) {
        return {
            kind: "split",
            o: node.horizontal ? "h" : "v",
            children: node.children_items.map(child => ({
                sizing: serialize_sizing(sizing_record_for_child(child)),
                node: is_tab_stack(child) ? serialize_stack(child) : serialize_split(child)
            }))
        }
    }

    function serialize_sizing(record) {
        const sizing = { policy: record.policy, weight: record.weight }
        if (record.preferred_size > 0)
            sizing.preferred_size = record.preferred_size
        if (record.actual > 0)
            sizing.actual = record.actual
        return sizing
    }

    function serialize_stack(stack) {
        const visibility = {}
        for (const panel of stack.children_items) {
            const visible = typeof stack.panel_logical_visible === "function" ? stack.panel_logical_visible(panel) : true
            Object.defineProperty(visibility, panel.objectName,
                                  { value: visible, enumerable: true, writable: true, configurable: true })
        }
        const state = {
            kind: "stack",
            id: stack.stack_id,
            items: stack.children_items.map(panel => panel.objectName),
            selected: stack.selected_tab_index,
            visibility: visibility
        }
        const sid = sid_for_stack(stack)
        if (sid !== "")
            state.sid = sid
        return state
    }

    function layout_states_equal(left, right) {
        if (left === right)
            return true
        if (left === null || right === null || typeof left !== "object" || typeof right !== "object")
            return false
        if (Array.isArray(left) !== Array.isArray(right))
            return false
        if (Array.isArray(left))
            return left.length === right.length && left.every((value, i) => layout_states_equal(value, right[i]))
        const keys = Object.keys(left)
        if (keys.length !== Object.keys(right).length)
            return false
        return keys.every(key => Object.prototype.hasOwnProperty.call(right, key)
                          && layout_states_equal(left[key], right[key]))
    }

    function save_layout_state_if_persisted_state_changed() {
        Restore.save_layout_state_if_persisted_state_changed(tree)
    }

    function tree_state_exists() {
        return Restore.tree_state_exists(tree)
    }

    function accepted_envelope(raw) {
        return Persistence.accepted_envelope(raw, layout_tree_state_version)
    }

    function refuse_layout_state(raw) {
        Restore.refuse_layout_state(tree, raw)
    }

    function restore_initial_layout(default_builder) {
        return Restore.restore_initial_layout(tree, default_builder)
    }

    function load_layout_state() {
        return Restore.load_layout_state(tree)
    }

    function apply_stored_state(envelope) {
        return Restore.apply_stored_state(tree, persistence_state, envelope)
    }

    function build_initial_default(default_builder, save_default) {
        const previous = save_suppressed
        save_suppressed = true
        try {
            default_builder()
            initial_restore_done = true
            remove_fulfilled_newcomers()
            drain_newcomer_queue()
        } catch (error) {
            initial_restore_done = false
            throw error
        } finally {
            save_suppressed = previous
        }
        if (save_default)
            save_layout_state()
    }
}
