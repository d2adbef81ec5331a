import QtQuick

// A layout tree as far as a split node uses it: stack recognition, the hand-over of declared leaf children,
// the transaction depth and the drop overlay's sampling flag.
QtObject {
    property int layout_mutation_depth: 0
    readonly property bool layout_internal_mutation_active: layout_mutation_depth > 0
    property QtObject drop_overlay: QtObject { property bool reveal_scene_sampling_active: false }
    // Each hand-over as {leaf, child, factor}.
    property var wrapped: []

    function is_tab_stack(item) {
        return !!item && item.stack_id !== undefined && item.children_items !== undefined
                && typeof item.add === "function" && typeof item.remove === "function"
    }

    function wrap_declarative_leaf_child(leaf, child, factor) {
        wrapped = wrapped.concat([{ leaf: leaf, child: child, factor: factor }])
        return false
    }
}
