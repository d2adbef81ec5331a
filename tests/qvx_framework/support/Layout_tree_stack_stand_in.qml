import QtQuick

// A tab stack reduced to what the layout tree uses: panels in tab order, the selected tab kept across adds
// and removals, logical visibility per panel.
Item {
    id: stack

    property var unmovable: true
    property var is_layout_internal: true
    property string stack_id: objectName
    property var layout_root: null
    property var slot_sizing: null
    property var panels: []
    readonly property var children_items: panels
    property int selected_tab_index: 0
    property var hidden_panels: []
    readonly property bool logical_visible: panels.some(panel => hidden_panels.indexOf(panel) < 0)

    onLogical_visibleChanged: {
        if (parent && typeof parent.set_child_logical_visible === "function")
            parent.set_child_logical_visible(stack, logical_visible)
    }

    function add(item, to_front) {
        if (!item)
            throw new Error("QVX_ML_TabStack: cannot add a null panel.")
        if (panels.indexOf(item) >= 0)
            return
        const selected = panels[selected_tab_index]
        item.parent = stack
        panels = to_front ? [item].concat(panels) : panels.concat([item])
        selected_tab_index = selected === undefined ? 0 : panels.indexOf(selected)
    }

    function remove(item, clear_parent) {
        const index = panels.indexOf(item)
        if (index < 0)
            throw new Error("QVX_ML_TabStack: attempted to remove an unmanaged panel " + item.objectName + ".")
        const selected = panels[selected_tab_index]
        panels = panels.filter(panel => panel !== item)
        if (clear_parent !== false)
            item.parent = null
        if (panels.length === 0)
            selected_tab_index = 0
        else if (selected === item)
            selected_tab_index = Math.min(index, panels.length - 1)
        else
            selected_tab_index = panels.indexOf(selected)
    }

    function reorder_items(ordered_items) {
        const selected = panels[selected_tab_index]
        panels = ordered_items.slice()
        selected_tab_index = Math.max(0, panels.indexOf(selected))
    }

    function panel_logical_visible(item) {
        return hidden_panels.indexOf(item) < 0
    }

    function set_panel_logical_visible(item, visible) {
        const others = hidden_panels.filter(panel => panel !== item)
        hidden_panels = visible ? others : others.concat([item])
    }
}
