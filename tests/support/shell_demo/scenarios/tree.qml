import QtQuick
import QVX_Framework 1.0

// A layout tree filling the window. The panels named by --panels a,b,… are registered, and the default layout
// is a horizontal root with one stack "main", tagged "main", holding them in order. --ops act on the tree.
// With --profile DIR the layout is restored from DIR/ui_state.json and stored there at exit.
// --hold NAME keeps the drop reveal of dragging that panel on screen, after the ops, for --grab.
Item {
    id: root

    property bool built: false
    // Settled once every tab has finished growing in or out.
    property bool settled: built && all_tabs_settled() && hold_settled()
    readonly property var op_target: tree
    property var panels: ({})

    implicitWidth: 800
    implicitHeight: 500

    function panel_names() {
        const option = shell_demo.option("panels")
        return option === undefined || option === "" ? [] : option.split(",")
    }

    function panel_named(name) {
        if (!panels[name]) {
            const panel = panel_component.createObject(root, { objectName: name, title: name })
            const copy = Object.assign({}, panels)
            copy[name] = panel
            panels = copy
        }
        return panels[name]
    }

    function build_default_layout() {
        tree.with_layout_mutation(() => {
            tree.clear_tree_to_empty_root()
            tree.set_root_orientation("h")
            const stack = tree.add_stack(tree.root_node, "main", 1)
            tree.tag_stack_sid(stack, "main")
            for (const name of panel_names())
                tree.add_panel_to_stack(panel_named(name), stack)
            return true
        })
    }

    function resolve_reference(text) {
        if (text.startsWith("@panel:"))
            return panel_named(text.substring("@panel:".length))
        if (text.startsWith("@stack:")) {
            const stack = tree.stack_by_id(text.substring("@stack:".length))
            if (stack === null)
                throw new Error("tree scenario: no stack " + text)
            return stack
        }
        if (text === "@root")
            return tree.root_node
        throw new Error("tree scenario: unknown reference " + text)
    }

    function hold_name() {
        const option = shell_demo.option("hold")
        return option === undefined ? "" : option
    }

    // Again after the ops, which may have moved the held panel.
    function hold_reveal() {
        if (hold_name() !== "" && !tree.drop_overlay.set_debug_reveal_hold(true, panel_named(hold_name())))
            throw new Error("tree scenario: cannot hold the reveal of " + hold_name())
    }

    function hold_settled() {
        return hold_name() === "" || tree.drop_overlay.reveal_progress >= 1
    }

    function ops_applied() {
        hold_reveal()
    }

    function all_tabs_settled() {
        const stacks = []
        tree.collect_stacks_and_nodes(tree.root_node, stacks, [])
        return stacks.every(stack => stack.tab_animations_ready && !stack.tab_width_animation_running())
    }

    function report() {
        const stacks = []
        tree.collect_stacks_and_nodes(tree.root_node, stacks, [])
        return { stacks: stacks.map(stack => stack.stack_id), layout_mutation_depth: tree.layout_mutation_depth }
    }

    function dump() {
        return tree.structure_dump_text()
    }

    function finish() {
        if (tree.persistence_provider)
            tree.persistence_provider.save_properties()
    }

    Component {
        id: panel_component
        QVX_Middle_Panel {}
    }

    QVX_ML_LayoutTree {
        id: tree
        anchors.fill: parent
        persistence_provider: shell_demo.profile_provider()
    }

    // Ops run in one turn: without animations a drag's reveal is complete when its point is hit-tested.
    Component.onCompleted: {
        QVX_Globals.animation_speed_factor = 0
        for (const name of panel_names())
            tree.register_panel(panel_named(name))
        tree.restore_initial_layout(build_default_layout)
        hold_reveal()
        built = true
    }
}
