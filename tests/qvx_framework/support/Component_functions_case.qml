import QtQuick
import QtTest
import QVX_Framework 1.0
import "layout_tree_checks.js" as TreeChecks

// The case of the component function tables: the layout tree fixture their tables run on and the runner of a
// table. Objects that need a parent are made in host, so that the tree's stacks are placement targets.
TestCase {
    property Item host: null
    readonly property QtObject provider: Json_provider_stand_in {}

    readonly property Component panel_component: Component {
        QVX_Middle_Panel {
            property int close_requests: 0
            onTab_close_requested: ++close_requests
        }
    }
    readonly property Component tree_component: Component {
        QVX_ML_LayoutTree {
            property int manual_placements: 0
            width: 1000
            height: 600
            persistence_provider: provider
            onPanel_manually_placed: ++manual_placements
        }
    }

    when: windowShown

    function make_panel(name, extra) {
        return createTemporaryObject(panel_component, host, Object.assign({ objectName: name }, extra || {}))
    }

    // A tree with panels a, b and c in its main stack; c closes on request. The other panels wait outside the
    // tree.
    function layout_fixture() {
        provider.reset()
        const tree = createTemporaryObject(tree_component, host)
        const panels = {}
        for (const name of ["a", "b", "c", "d", "e", "g", "h", "k", "m", "n", "p"])
            panels[name] = make_panel(name, name === "c" ? { tab_closeable: true } : {})
        tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [panels.a, panels.b, panels.c]))
        const main = tree.stack_by_id("main")
        tryVerify(() => main.tab_local_rect(panels.c) !== null, 5000, "the tabs are laid out")
        return Object.assign({ tree: tree, main: main, overlay: tree.drop_overlay, completions: [] }, panels)
    }

    // data: { make: the fixture, target: the component in it, rows: its table }. A row: [function name, its
    // arguments, a check of its result], or [function name, null, the check, a call of its own] where the
    // function needs a transaction or a prepared state around it. Every function a row names must be the
    // component's own; the rows run in order.
    function run_named_functions(data) {
        failOnWarning(/TypeError|ReferenceError/)
        const f = data.make()
        const target = data.target(f)
        const rows = data.rows()
        const missing = [...new Set(rows.map(row => row[0]))].filter(name => typeof target[name] !== "function")
        compare(missing, [], "functions the component lacks")
        for (const [name, args, check, own_call] of rows) {
            const result = own_call ? own_call(f) : target[name](...args(f))
            if (check)
                check(result, f)
        }
    }
}
