import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"

// The drop reveal in motion on a real window: a tab dragged with the mouse, the commit transition that
// carries the stacks from their preview into the new layout, and a drag begun while the last one fades.
TestCase {
    id: test
    name: "drop_overlay_motion"
    width: 1000
    height: 600
    when: windowShown
    // A test case is hidden by default, and the layout's items would be hidden with it.
    visible: true

    Json_provider_stand_in { id: provider }

    Component { id: panel_component; QVX_Middle_Panel {} }
    Component {
        id: tree_component
        QVX_ML_LayoutTree {
            width: 1000
            height: 600
            persistence_provider: provider
        }
    }

    property real saved_speed: 1

    function initTestCase() {
        saved_speed = QVX_Globals.animation_speed_factor
        QVX_Globals.animation_speed_factor = 1
    }

    function cleanupTestCase() {
        QVX_Globals.animation_speed_factor = saved_speed
    }

    function make_row() {
        // A layout saved by an earlier tree would be restored instead of the one built here.
        provider.reset()
        const tree = createTemporaryObject(tree_component, test)
        const panels = {}
        tree.restore_initial_layout(() => tree.with_layout_mutation(() => {
            tree.clear_tree_to_empty_root()
            tree.set_root_orientation("h")
            const entries = [["main", ["a", "b"]], ["c", ["c"]], ["d", ["d"]]]
            for (const [id, names] of entries) {
                const stack = tree.add_stack(tree.root_node, id, 1)
                for (const name of names) {
                    panels[name] = createTemporaryObject(panel_component, test, { objectName: name, title: name })
                    tree.add_panel_to_stack(panels[name], stack)
                }
            }
            return true
        }))
        waitForRendering(tree)
        return { tree: tree, overlay: tree.drop_overlay, panels: panels }
    }

    function tab_centre(tree, stack_id, panel) {
        const stack = tree.stack_by_id(stack_id)
        tryVerify(() => !stack.tab_width_animation_running(), 5000, "tabs at their width")
        const rect = stack.tab_local_rect(panel)
        verify(rect !== null, "tab of " + panel.objectName)
        return stack.mapToItem(tree, rect.x + rect.width / 2, rect.y + rect.height / 2)
    }

    function drag_tab(tree, from, to) {
        mousePress(tree, from.x, from.y)
        for (let i = 1; i <= 8; ++i)
            mouseMove(tree, from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8, -1, Qt.LeftButton)
    }

    function stacks_at_rest(tree) {
        const stacks = []
        tree.collect_stacks_and_nodes(tree.root_node, stacks, [])
        return stacks.every(stack => stack.drop_preview_scale === 1 && stack.drop_preview_scale_x === 1
                            && stack.drop_preview_scale_y === 1 && stack.drop_preview_translate_x === 0
                            && stack.drop_preview_translate_y === 0 && !stack.drop_preview_source_highlighted)
    }

    function test_commit_transition_runs_and_ends_at_rest() {
        const f = make_row()
        const fractions = []
        const watch = () => {
            if (f.overlay.commit_transition_active)
                fractions.push(f.overlay.commit_transition_fraction)
        }
        f.overlay.reveal_progressChanged.connect(watch)
        drag_tab(f.tree, tab_centre(f.tree, "main", f.panels.b), Qt.point(661, 300))
        verify(f.tree.layout_drag_active)
        tryVerify(() => f.overlay.reveal_progress === 1, 5000, "revealed")
        compare(f.overlay.hot_zone_id, "region:placeholder:" + f.tree.root_node.objectName + ":2")
        mouseRelease(f.tree, 661, 300)
        tryVerify(() => f.overlay.source_panel === null, 5000, "settled")
        f.overlay.reveal_progressChanged.disconnect(watch)
        verify(fractions.some(value => value > 0 && value < 1), "a frame mid-way: " + JSON.stringify(fractions))
        compare(f.overlay.commit_transition_entries.length, 0)
        verify(stacks_at_rest(f.tree))
        compare(f.tree.stack_for_panel(f.panels.b).children_items.length, 1)
    }

    function test_drag_begun_while_fading_restarts_from_zero() {
        const f = make_row()
        drag_tab(f.tree, tab_centre(f.tree, "main", f.panels.b), Qt.point(150, 300))
        tryVerify(() => f.overlay.reveal_progress === 1, 5000, "revealed")
        const second = { started: false, was_fading: false, progress: [] }
        const record = () => second.progress.push(f.overlay.reveal_progress)
        const start_second = () => {
            second.was_fading = f.overlay.reveal_progress > 0 && f.overlay.source_panel === f.panels.b
            f.overlay.reveal_progressChanged.connect(record)
            second.started = f.tree.begin_panel_drag(f.panels.a, Qt.point(500, 300))
            f.overlay.reveal_progressChanged.disconnect(record)
        }
        // The second drag starts from the first frame of the fade.
        const on_fade = () => {
            if (f.overlay.reveal_progress > 0 && f.overlay.reveal_progress < 1 && !f.overlay.active) {
                f.overlay.reveal_progressChanged.disconnect(on_fade)
                Qt.callLater(start_second)
            }
        }
        f.overlay.reveal_progressChanged.connect(on_fade)
        mouseRelease(f.tree, 150, 300)
        tryVerify(() => second.started, 5000, "second drag")
        verify(second.was_fading)
        compare(second.progress[0], 0)
        compare(f.overlay.source_panel, f.panels.a)
        f.tree.cancel_panel_drag()
        tryVerify(() => f.overlay.source_panel === null, 5000, "settled")
        verify(stacks_at_rest(f.tree))
    }
}
