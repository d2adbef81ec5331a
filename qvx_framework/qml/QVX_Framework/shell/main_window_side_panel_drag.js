// Side-panel drag and drop in the main window: a side panel's title drives the drag, the reveal previews it,
// and the drop rebuilds the target column through the parking item. Code behind QVX_MainWindow: it reads the
// window's properties and calls its functions by name.

function begin_side_panel_drag(panel, position, press_position) {
    return side_panel_drop_overlay.begin_drag(panel, position, press_position)
}

function update_side_panel_drag(position) {
    side_panel_drop_overlay.update_drag(position)
}

function commit_side_panel_drag(position) {
    return side_panel_drop_overlay.commit_drag(position)
}

function cancel_side_panel_drag() {
    side_panel_drop_overlay.cancel_drag()
}

function get_swap_item() {
    return swap_item
}

function side_panel_ordered_children(column, skip_panel) {
    return SidePanelDrop.ordered_children(column, skip_panel)
}

function side_panel_visible_children(column, skip_panel) {
    return SidePanelDrop.visible_children(column, skip_panel)
}

function side_panel_arrays_equal(left, right) {
    return SidePanelDrop.arrays_equal(left, right)
}

function side_panel_visible_proposed_order(column, panel, index) {
    return SidePanelDrop.visible_proposed_order(column, panel, index)
}

function side_panel_proposed_order(column, panel, index) {
    return SidePanelDrop.proposed_order(column, panel, index)
}

function side_panel_drop_changes(panel, column, index) {
    return SidePanelDrop.drop_changes(panel, column, index)
}

function side_panel_commit_drop_target(target) {
    const result = SidePanelDrop.commit_drop_target(target, swap_item)
    if (result.error !== "")
        Logger.debug_info("QVX_MainWindow: side-panel drop failed: " + result.error)
    return result.committed
}
