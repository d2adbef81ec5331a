import QtQuick

// A split node reduced to what the layout tree uses: ordered children with factors and logical visibility,
// the sizing delegate asked on every pass, children laid edge to edge along the axis.
Item {
    id: node

    property var unmovable: true
    property bool horizontal: true
    property var layout_root: null
    property var sizing_delegate: null
    property var slot_sizing: null
    property var delegate_target_factors: []
    property var child_records: []
    readonly property var children_items: child_records.map(record => record.item)
    property var factors: []
    // Records and factors change in two steps; passes wait until both agree.
    property bool updating: false
    readonly property bool logical_visible: child_records.some(record => record.visible)

    onWidthChanged: adjust_children_size()
    onHeightChanged: adjust_children_size()
    onLogical_visibleChanged: {
        if (parent && typeof parent.set_child_logical_visible === "function")
            parent.set_child_logical_visible(node, logical_visible)
    }

    function add(item, factor, to_front, initial_logical_visible) {
        const first_factor = child_records.length === 0 && !(factor > 0) ? 1 : factor
        const record = { item: item, visible: initial_logical_visible === undefined ? true : !!initial_logical_visible }
        updating = true
        item.parent = node
        child_records = to_front ? [record].concat(child_records) : child_records.concat([record])
        factors = to_front ? [first_factor].concat(factors) : factors.concat([first_factor])
        updating = false
        adjust_children_size()
    }

    function remove(item) {
        const index = children_items.indexOf(item)
        if (index < 0)
            return
        updating = true
        child_records = child_records.filter((record, i) => i !== index)
        factors = factors.filter((factor, i) => i !== index)
        item.parent = null
        updating = false
        adjust_children_size()
    }

    function reorder_items(ordered_items) {
        if (ordered_items.length !== child_records.length)
            throw new Error("QVX_ML_SplitLayout: reorder_items length mismatch.")
        const indices = ordered_items.map(item => children_items.indexOf(item))
        if (indices.some(index => index < 0))
            throw new Error("QVX_ML_SplitLayout: reorder_items received an unknown item.")
        const old_factors = factors
        updating = true
        child_records = indices.map(index => child_records[index])
        factors = indices.map(index => old_factors[index])
        updating = false
        adjust_children_size()
    }

    function logical_child_indices() {
        const indices = []
        child_records.forEach((record, i) => {
            if (record.visible)
                indices.push(i)
        })
        return indices
    }

    function child_logical_visible(item) {
        const record = child_records.find(entry => entry.item === item)
        return record ? record.visible : false
    }

    function set_child_logical_visible(item, visible) {
        if (children_items.indexOf(item) < 0)
            return
        child_records = child_records.map(record => record.item === item ? { item: item, visible: !!visible } : record)
        adjust_children_size()
    }

    function adjust_children_size() {
        if (updating)
            return
        const indices = logical_child_indices()
        if (sizing_delegate && typeof sizing_delegate.assign_node_factors === "function") {
            const result = sizing_delegate.assign_node_factors(node, indices, {
                children_items: children_items,
                factor_values: factors.slice(),
                logical_indices: indices,
                horizontal: horizontal,
                available_width: width,
                available_height: height
            })
            if (result !== undefined) {
                if (!Array.isArray(result) || result.length !== factors.length)
                    throw new Error("QVX_ML_SplitLayout: sizing delegate returned an invalid factor count.")
                factors = result.slice()
                delegate_target_factors = result.slice()
            }
        }
        place_children(indices)
    }

    function place_children(indices) {
        let sum = 0
        for (const i of indices)
            sum += factors[i]
        let offset = 0
        child_records.forEach((record, i) => {
            const item = record.item
            const extent = record.visible && sum > 0 ? factors[i] / sum * (horizontal ? width : height) : 0
            item.x = horizontal ? offset : 0
            item.y = horizontal ? 0 : offset
            item.width = horizontal ? extent : width
            item.height = horizontal ? height : extent
            offset += extent
        })
    }
}
