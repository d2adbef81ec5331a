import QtQuick
import QVX_Framework 1.0

// The seam between two neighbouring children of a split node: a drag rewrites the pair's split factors,
// keeping each child at least 10 pixels, and the tree saves the layout once the drag ends. While the drop
// overlay samples the scene for its reveal the seam takes no input and its line fades with the reveal.
QVX_Splitter {
    id: control

    property bool is_layout_internal: true
    property int left_item_index: -1
    property int right_item_index: -1
    property QtObject layout_root: null
    readonly property bool drop_preview_input_blocked: !!layout_root && !!layout_root.drop_overlay
                                                       && layout_root.drop_overlay.reveal_scene_sampling_active === true
    readonly property real drop_preview_reveal_progress: layout_root && layout_root.drop_overlay
                                                         ? Number(layout_root.drop_overlay.reveal_progress) || 0 : 0
    function extent_of(item) {
        return horizontal ? item.width : item.height
    }

    // A step that would leave either child below the minimum is refused whole, not shortened to the limit.
    function adjust_layout_items(difference) {
        const first_index = left_item_index
        const second_index = right_item_index
        const split = parent
        if (second_index < 0 || !split)
            return false
        const items = split.children_items || []
        const factors = split.factors || []
        const first = items[first_index]
        const second = items[second_index]
        if (!first || !second)
            return false
        if (typeof split.child_logical_visible === "function"
                && (!split.child_logical_visible(first) || !split.child_logical_visible(second)))
            return false
        const first_extent = extent_of(first)
        const second_extent = extent_of(second)
        const full_size = first_extent + second_extent
        const factor_sum = Number(factors[first_index]) + Number(factors[second_index])
        const minimum_extent = 10
        if (first_extent + difference < minimum_extent || second_extent - difference < minimum_extent)
            return false
        const first_factor = (first_extent + difference) / full_size * factor_sum
        if (typeof split.set_child_factors === "function")
            split.set_child_factors(first_index, first_factor, second_index, factor_sum - first_factor)
        // Immediate feedback; the split node's next relayout lays the same extents out again.
        if (horizontal) {
            first.width = first_extent + difference
            second.width = second_extent - difference
            second.x += difference
            x += difference
        } else {
            first.height = first_extent + difference
            second.height = second_extent - difference
            second.y += difference
            y += difference
        }
        return true
    }

    input_blocked: drop_preview_input_blocked
    reveal_progress: drop_preview_reveal_progress
    adjustment_handler: adjust_layout_items

    onDrag_finished: {
        if (layout_root && typeof layout_root.save_layout_after_user_change === "function")
            layout_root.save_layout_after_user_change()
    }
}
