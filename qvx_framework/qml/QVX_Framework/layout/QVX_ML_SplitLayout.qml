import QtQuick
import QVX_Logger 1.0
import "factor_repair.js" as FactorRepair

// One node of the middle layout tree: lays its managed children side by side along one axis, shares the
// extent by per-child factors among the logically visible ones and keeps a splitter between neighbours.
Item {
    id: control

    property var unmovable
    property bool horizontal: true
    property var sizing_delegate: null
    property var slot_sizing: null
    property var delegate_target_factors: []
    property QtObject layout_root: parent && parent.layout_root ? parent.layout_root : null
    property QtObject host_window: parent && parent.host_window ? parent.host_window : Window.window
    property bool requires_layout_mutation_guard: false
    readonly property bool drop_preview_child_clipping_suspended: layout_root && layout_root.drop_overlay
                                                                  ? !!layout_root.drop_overlay.reveal_scene_sampling_active
                                                                  : false
    property var child_records: []
    readonly property var children_items: child_items_from_records(child_records)
    property var factors: []
    property var splitters: []
    property bool logical_visible: false
    property int anon_child_counter: 0
    property bool adjusting_children_size: false
    property bool pending_relayout: false
    property bool publishing_factors: false
    property bool pruning_unmanaged_children: false
    property bool running_first_setup: false
    property int tab_count: 0
    property int titled_tab_count: 0
    property var children_old: []

    visible: logical_visible

    // Every misuse is written to the log first, then thrown with the same text.
    function report_misuse(text) {
        Logger.debug_info(text)
        throw new Error(text)
    }

    function declares(object, name) {
        return !!object && name in object
    }

    function list_insert(list, value, to_front) {
        if (to_front)
            list.unshift(value)
        else
            list.push(value)
    }

    function list_remove(list, index) {
        list.splice(index, 1)
    }

    function create_internal(file_name) {
        const component = Qt.createComponent(Qt.resolvedUrl(file_name))
        if (component.status !== Component.Ready)
            report_misuse("QVX_ML_SplitLayout: failed to load " + file_name + ": " + component.errorString())
        const instance = component.createObject(control)
        if (!instance)
            report_misuse("QVX_ML_SplitLayout: failed to create " + file_name + ": " + component.errorString())
        return instance
    }

    function ensure_object_name(item) {
        if (item.objectName)
            return
        item.objectName = control.objectName + "_anon_" + anon_child_counter
        anon_child_counter += 1
    }

    function create_splitter() {
        const splitter = create_internal("QVX_ML_Splitter.qml")
        splitter.horizontal = horizontal
        splitter.layout_root = layout_root
        splitter.host_window = host_window
        return splitter
    }

    function managed_child_uses_own_drop_preview_clip(item) {
        return !!layout_root && typeof layout_root.is_tab_stack === "function" && !!layout_root.is_tab_stack(item)
    }

    function bind_managed_child_clip(item) {
        if (managed_child_uses_own_drop_preview_clip(item))
            return
        item.clip = Qt.binding(function () { return !control.drop_preview_child_clipping_suspended })
    }

    function child_items_from_records(records) {
        return records.map(record => record.item)
    }

    function factor_values_from_records(records) {
        return records.map(record => record.factor)
    }

    function record_with_logical_visibility(record, visible) {
        return Object.assign({}, record, { logical_visible: !!visible })
    }

    function record_with_factor(record, factor) {
        return Object.assign({}, record, { factor: factor })
    }

    function child_sources_direct_panel_presentability(item) {
        return !!item && item.logical_visible === undefined && item.layout_visible !== undefined
                && item.layout_available !== undefined
    }

    function direct_panel_presentable(item) {
        return !!item && !!item.layout_visible && !!item.layout_available
    }

    function record_index_for_item(item) {
        if (!item)
            return -1
        return child_records.findIndex(record => record.item === item)
    }

    function create_child_record(item, factor, initial_logical_visible) {
        const owns = item.logical_visible !== undefined
        const sources = child_sources_direct_panel_presentability(item)
        let handler = null
        if (owns || sources) {
            handler = function () {
                if (!control || control.record_index_for_item(item) < 0)
                    return
                control.set_child_logical_visible(item, owns ? item.logical_visible
                                                             : control.direct_panel_presentable(item))
            }
            if (owns) {
                item.logical_visibleChanged.connect(handler)
            } else {
                item.layout_visibleChanged.connect(handler)
                item.layout_availableChanged.connect(handler)
            }
        }
        return {
            item: item,
            factor: factor,
            logical_visible: sources ? direct_panel_presentable(item) : !!initial_logical_visible,
            owns_logical_visibility: owns,
            sources_direct_panel_presentability: sources,
            logical_visibility_handler: handler
        }
    }

    function disconnect_child_record(record) {
        if (!record || !record.item || !record.logical_visibility_handler)
            return
        const item = record.item
        const handler = record.logical_visibility_handler
        if (record.owns_logical_visibility) {
            if (item.logical_visibleChanged && typeof item.logical_visibleChanged.disconnect === "function")
                item.logical_visibleChanged.disconnect(handler)
        } else if (record.sources_direct_panel_presentability) {
            if (item.layout_visibleChanged)
                item.layout_visibleChanged.disconnect(handler)
            if (item.layout_availableChanged)
                item.layout_availableChanged.disconnect(handler)
        }
    }

    function publish_factor_values() {
        publishing_factors = true
        try {
            factors = factor_values_from_records(child_records)
        } finally {
            publishing_factors = false
        }
    }

    // Copies the record list on the first change only; answers whether anything changed.
    function store_factor_values(indices, values) {
        let records = null
        for (let k = 0; k < indices.length; ++k) {
            const index = indices[k]
            const current = (records || child_records)[index]
            if (current.factor === values[k])
                continue
            if (!records)
                records = child_records.slice()
            records[index] = record_with_factor(current, values[k])
        }
        if (!records)
            return false
        child_records = records
        publish_factor_values()
        return true
    }

    function set_factor_values(values) {
        if (!values || values.length !== child_records.length)
            report_misuse("QVX_ML_SplitLayout: factor count does not match child count.")
        return store_factor_values(child_records.map((record, index) => index), values)
    }

    function set_factor_values_at_indices(indices, values) {
        if (!indices || !values || indices.length !== values.length)
            report_misuse("QVX_ML_SplitLayout: factor index/value count mismatch.")
        return store_factor_values(indices, values)
    }

    function set_child_factors(first_index, first_factor, second_index, second_factor) {
        set_factor_values_at_indices([first_index, second_index], [first_factor, second_factor])
    }

    function adopt_published_factor_values() {
        if (publishing_factors || !factors || factors.length !== child_records.length)
            return
        let records = null
        for (let i = 0; i < child_records.length; ++i) {
            if (child_records[i].factor === factors[i])
                continue
            if (!records)
                records = child_records.slice()
            records[i] = record_with_factor(child_records[i], factors[i])
        }
        if (records)
            child_records = records
    }

    function normalize_factors() {
        FactorRepair.repair_factors(control, true)
        const values = factor_values_from_records(child_records)
        const sum = values.reduce((total, value) => total + value, 0)
        if (!(sum > 0))
            return
        set_factor_values(values.map(value => value / sum))
    }

    function logical_child_indices() {
        const indices = []
        child_records.forEach((record, index) => {
            if (record.item && record.logical_visible)
                indices.push(index)
        })
        return indices
    }

    function child_logical_visible(item) {
        const index = record_index_for_item(item)
        return index >= 0 && child_records[index].logical_visible
    }

    function set_child_logical_visible(item, visible) {
        const index = record_index_for_item(item)
        if (index < 0)
            report_misuse("QVX_ML_SplitLayout: cannot set logical visibility for an unmanaged child.")
        const record = child_records[index]
        if (record.logical_visible === !!visible) {
            apply_plain_child_presentation(record)
            return false
        }
        const records = child_records.slice()
        records[index] = record_with_logical_visibility(record, visible)
        child_records = records
        apply_plain_child_presentation(records[index])
        refresh_logical_visibility()
        adjust_children_size()
        return true
    }

    // Tab stacks and nested nodes hide themselves; everything else is hidden by the node.
    function apply_plain_child_presentation(record) {
        if (record && record.item && !record.owns_logical_visibility)
            record.item.visible = record.logical_visible
    }

    function refresh_logical_visibility() {
        const visible = logical_child_indices().length > 0
        if (logical_visible !== visible)
            logical_visible = visible
    }

    function refresh_tab_counts() {
        tab_count = child_records.length
        recount_titled_tabs()
    }

    function recount_titled_tabs() {
        titled_tab_count = child_records.filter(record => record.item && record.item.title !== undefined).length
    }

    function assert_mutation_allowed(operation_name) {
        if (!requires_layout_mutation_guard)
            return
        if (layout_root && layout_root.layout_internal_mutation_active)
            return
        report_misuse("QVX_ML_SplitLayout: external " + operation_name + " is not allowed for middle-layout leaf "
                      + objectName + "; use layout_root shared placement helpers.")
    }

    function add(item, factor, to_front, initial_logical_visible) {
        assert_mutation_allowed("add")
        ensure_object_name(item)
        const was_empty = child_records.length === 0
        const splitter = was_empty ? null : create_splitter()
        bind_managed_child_clip(item)
        const effective_factor = was_empty && !(factor > 0) ? 1 : factor
        const visible = initial_logical_visible === undefined ? true : !!initial_logical_visible
        const record = create_child_record(item, effective_factor, visible)
        const records = child_records.slice()
        list_insert(records, record, to_front)
        child_records = records
        publish_factor_values()
        apply_plain_child_presentation(record)
        if (!was_empty) {
            list_insert(splitters, splitter, to_front)
            normalize_factors()
        }
        refresh_tab_counts()
        refresh_logical_visibility()
        adjust_children_size()
    }

    function neutralize_removed_splitter(splitter) {
        splitter.visible = false
        splitter.left_item_index = -1
        splitter.right_item_index = -1
        splitter.x = 0
        splitter.y = 0
        splitter.width = 0
        splitter.height = 0
    }

    function remove_managed_item_at(index, clear_parent) {
        const record = child_records[index]
        disconnect_child_record(record)
        const records = child_records.slice()
        list_remove(records, index)
        child_records = records
        publish_factor_values()
        if (splitters.length > 0) {
            const splitter_index = index > 0 ? index - 1 : 0
            if (splitter_index < splitters.length) {
                const splitter = splitters[splitter_index]
                neutralize_removed_splitter(splitter)
                splitter.destroy()
                list_remove(splitters, splitter_index)
            }
        }
        if (clear_parent && record.item)
            record.item.parent = null
        refresh_tab_counts()
        refresh_logical_visibility()
        adjust_children_size()
    }

    function remove(itemToRemove) {
        assert_mutation_allowed("remove")
        const index = itemToRemove ? children_items.indexOf(itemToRemove) : -1
        if (index < 0) {
            Logger.debug_info("QVX_ML_SplitLayout: Attempted to remove an item that does not exist "
                              + "in its children_items list.")
            return
        }
        remove_managed_item_at(index, true)
    }

    function prune_unmanaged_children() {
        if (pruning_unmanaged_children)
            return
        pruning_unmanaged_children = true
        try {
            const visual_children = Array.prototype.slice.call(control.children)
            for (let i = child_records.length - 1; i >= 0; --i) {
                const item = child_records[i].item
                if (!item || visual_children.indexOf(item) < 0)
                    remove_managed_item_at(i, false)
            }
        } finally {
            pruning_unmanaged_children = false
        }
    }

    function reorder_items(ordered_items) {
        assert_mutation_allowed("reorder_items")
        const ordered_count = ordered_items ? ordered_items.length : 0
        if (ordered_count !== child_records.length) {
            const error = new Error("QVX_ML_SplitLayout: reorder_items length mismatch.")
            Logger.debug_info(error.message + " layout=" + objectName
                              + " orientation=" + (horizontal ? "horizontal" : "vertical")
                              + " ordered_count=" + ordered_count + " managed_count=" + child_records.length
                              + " mutation_depth=" + (layout_root ? layout_root.layout_mutation_depth : "unavailable")
                              + " stack=" + error.stack)
            throw error
        }
        const current_items = children_items
        const used = []
        const records = []
        for (let k = 0; k < ordered_count; ++k) {
            const index = ordered_items[k] ? current_items.indexOf(ordered_items[k]) : -1
            if (index < 0 || used.indexOf(index) >= 0)
                report_misuse("QVX_ML_SplitLayout: reorder_items received an unknown item.")
            used.push(index)
            records.push(child_records[index])
        }
        child_records = records
        publish_factor_values()
        refresh_tab_counts()
        adjust_children_size()
    }

    function initial_logical_visibility_for_declarative_child(item) {
        if (item.logical_visible !== undefined)
            return !!item.logical_visible
        if (child_sources_direct_panel_presentability(item))
            return direct_panel_presentable(item)
        return true
    }

    function declared_children_wait_for_layout_root() {
        return requires_layout_mutation_guard
                && !(layout_root && typeof layout_root.wrap_declarative_leaf_child === "function")
    }

    // Adopts children declared inside the node; a guarded node hands them to its layout root instead.
    function first_setup() {
        if (running_first_setup)
            return
        if (declared_children_wait_for_layout_root()) {
            Qt.callLater(first_setup)
            return
        }
        running_first_setup = true
        try {
            const visual_children = Array.prototype.slice.call(control.children)
            for (const child of visual_children) {
                if (declares(child, "is_layout_internal") || children_old.indexOf(child) >= 0)
                    continue
                const factor = child_records.length > 0 ? 1 / child_records.length : 1
                if (requires_layout_mutation_guard)
                    layout_root.wrap_declarative_leaf_child(control, child, factor)
                else
                    add(child, factor, false, initial_logical_visibility_for_declarative_child(child))
            }
            children_old = visual_children
        } finally {
            running_first_setup = false
        }
    }

    function create_layout_pass_snapshot() {
        const records = child_records.slice()
        return {
            children_items: child_items_from_records(records),
            factor_values: factor_values_from_records(records),
            logical_indices: logical_child_indices(),
            splitters: splitters.slice(),
            horizontal: horizontal,
            available_width: width,
            available_height: height
        }
    }

    // A request made while a pass runs only asks the running pass for one more round.
    function adjust_children_size() {
        if (adjusting_children_size) {
            pending_relayout = true
            return
        }
        try {
            let rounds = 0
            do {
                if (rounds >= 32)
                    throw new Error("QVX_ML_SplitLayout: visibility-dependent layout did not converge for "
                                    + objectName + ".")
                pending_relayout = false
                adjusting_children_size = true
                try {
                    adjust_children_size_impl()
                } finally {
                    adjusting_children_size = false
                }
                ++rounds
            } while (pending_relayout)
        } finally {
            adjusting_children_size = false
            pending_relayout = false
        }
    }

    function adjust_children_size_impl() {
        prune_unmanaged_children()
        const snapshot = create_layout_pass_snapshot()
        const shown = snapshot.logical_indices
        let values = snapshot.factor_values.slice()
        let delegated
        if (sizing_delegate && typeof sizing_delegate.assign_node_factors === "function") {
            delegated = sizing_delegate.assign_node_factors(control, shown, snapshot)
            if (delegated !== undefined && (!delegated || delegated.length !== snapshot.factor_values.length))
                report_misuse("QVX_ML_SplitLayout: sizing delegate returned an invalid factor count.")
            if (delegated !== undefined)
                values = Array.prototype.slice.call(delegated)
        }
        values = FactorRepair.repair_factor_values_at_indices(values, shown).values
        set_factor_values_at_indices(shown, shown.map(index => values[index]))
        if (delegated !== undefined)
            delegate_target_factors = values.slice()

        snapshot.children_items.forEach((item, index) => {
            if (!item || shown.indexOf(index) >= 0)
                return
            if (snapshot.horizontal)
                item.width = 0
            else
                item.height = 0
        })

        const total = shown.reduce((sum, index) => sum + values[index], 0)
        if (total === 0) {
            snapshot.splitters.forEach(splitter => hide_splitter(splitter))
            return
        }
        place_visible_children(snapshot, shown, values, total)
        place_splitters(snapshot, shown)
    }

    function hide_splitter(splitter) {
        splitter.visible = false
        splitter.left_item_index = -1
        splitter.right_item_index = -1
    }

    // Extents stay fractional: floors and rounding are the sizing delegate's business.
    function place_visible_children(snapshot, shown, values, total) {
        let position = 0
        for (const index of shown) {
            const item = snapshot.children_items[index]
            const share = values[index] / total
            if (snapshot.horizontal) {
                item.width = share * snapshot.available_width
                item.height = snapshot.available_height
                item.x = position
                item.y = 0
                position += item.width
            } else {
                item.height = share * snapshot.available_height
                item.width = snapshot.available_width
                item.x = 0
                item.y = position
                position += item.height
            }
        }
    }

    // Splitters follow the visible order of this pass; 5 is half a splitter's thickness.
    function place_splitters(snapshot, shown) {
        let k = 0
        let previous = -1
        for (const index of shown) {
            if (previous >= 0) {
                const splitter = snapshot.splitters[k]
                const item = snapshot.children_items[index]
                splitter.left_item_index = previous
                splitter.right_item_index = index
                splitter.visible = true
                if (snapshot.horizontal) {
                    splitter.x = item.x - 5
                    splitter.y = 0
                    splitter.height = snapshot.available_height
                } else {
                    splitter.x = 0
                    splitter.y = item.y - 5
                    splitter.width = snapshot.available_width
                }
                ++k
            }
            previous = index
        }
        for (; k < snapshot.splitters.length; ++k)
            hide_splitter(snapshot.splitters[k])
    }

    onFactorsChanged: adopt_published_factor_values()
    onLogical_visibleChanged: {
        const parent_node = control.parent
        if (parent_node && typeof parent_node.set_child_logical_visible === "function" && parent_node.children_items
                && Array.prototype.indexOf.call(parent_node.children_items, control) >= 0)
            parent_node.set_child_logical_visible(control, logical_visible)
    }
    onLayout_rootChanged: splitters.forEach(splitter => splitter.layout_root = layout_root)
    onHost_windowChanged: splitters.forEach(splitter => splitter.host_window = host_window)
    onChildrenChanged: {
        prune_unmanaged_children()
        if (requires_layout_mutation_guard)
            first_setup()
    }
    onWidthChanged: adjust_children_size()
    onHeightChanged: adjust_children_size()
    onVisibleChanged: adjust_children_size()

    // The title tabs' menu, made the first time a tab asks for it.
    property QtObject _tab_context_menu: null

    function made_tab_context_menu() {
        if (!_tab_context_menu)
            _tab_context_menu = tab_context_menu_component.createObject(control)
        return _tab_context_menu
    }

    Component {
        id: tab_context_menu_component

        QVX_ML_TabContextMenu {}
    }

    // A title tab over the top-left corner of every managed child that declares a title.
    Item {
        id: tab_strip_container

        property bool is_layout_internal: true

        z: 1000
        anchors.fill: parent
        visible: control.titled_tab_count > 0

        Repeater {
            id: tab_strip_repeater

            model: control.tab_count

            Item {
                id: tab_delegate

                required property int index
                readonly property var tab_item: index >= 0 && index < control.children_items.length
                                                ? control.children_items[index] : null
                readonly property bool has_title: !!tab_item && tab_item.title !== undefined
                readonly property bool is_selected: has_title
                readonly property bool tab_closeable: has_title && tab_item.tab_closeable !== undefined
                                                      && !!tab_item.tab_closeable
                readonly property string tab_title: has_title ? tab_item.title : ""
                readonly property color tab_tint: tab_item && tab_item.tab_tint !== undefined ? tab_item.tab_tint
                                                                                              : "transparent"
                readonly property url tab_icon_source: tab_item && tab_item.tab_icon_source !== undefined
                                                       ? tab_item.tab_icon_source : ""

                function request_close(anchor_item) {
                    if (tab_closeable && typeof tab_item.request_tab_close === "function")
                        tab_item.request_tab_close(anchor_item)
                }

                x: tab_item ? tab_item.x : 0
                y: tab_item ? tab_item.y : 0
                visible: has_title
                width: visible ? tab_button.implicitWidth : 0
                height: visible ? tab_button.implicitHeight : 0

                QVX_ML_TabButton {
                    id: tab_button

                    z: 2
                    selected: tab_delegate.is_selected
                    closeable: tab_delegate.tab_closeable
                    title: tab_delegate.tab_title
                    tab_tint: tab_delegate.tab_tint
                    tab_icon_source: tab_delegate.tab_icon_source
                    onClose_requested: anchor_item => tab_delegate.request_close(anchor_item)
                    onContext_menu_requested: position => control.made_tab_context_menu().open_for_tab(
                                                              tab_delegate.tab_item, tab_button, position)
                }
            }
        }
    }

    // Children still waiting for the layout root stay unconsidered, so the retried hand-over reaches them.
    Component.onCompleted: {
        first_setup()
        adjust_children_size()
        if (!declared_children_wait_for_layout_root())
            children_old = Array.prototype.slice.call(control.children)
    }
    // A child that outlives the node must not call back into it.
    Component.onDestruction: child_records.forEach(record => disconnect_child_record(record))
}
