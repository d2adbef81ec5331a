import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout/placement_geometry.js" as Geometry

// Times the automatic placement choice of one newcomer over grids of 12, 24 and 48 stacks (columns of six),
// the best of six runs each. Run by hand:
//   build/bin/qvx_quick_test -input benchmarks/qml/placement_benchmark.qml
TestCase {
    name: "PlacementBenchmark"

    readonly property real minimum: 50

    function profile() {
        return { kind: "panel", region: "any", preferred_panels: [], preferred_kinds: [], minimum_width: 50,
                 minimum_height: 50, comfortable_width: 50, comfortable_height: 50, desired_width: 50,
                 desired_height: 50, minimum_aspect: 0, maximum_aspect: 0 }
    }

    function node(stack, horizontal, children, panels) {
        return { item: { name: stack ? "stack " + panels[0].item : "split" }, stack: stack, horizontal: horizontal,
                 children: children, panels: panels, visible: true, slot_sizing: Geometry.expanding_record(1),
                 rect: { x: 0, y: 0, width: 0, height: 0 } }
    }

    function grid(count) {
        const columns = []
        for (let column = 0; column < count / 6; ++column) {
            const rows = []
            for (let row = 0; row < 6; ++row)
                rows.push(node(true, false, [], [{ item: "p" + column + "_" + row, profile: profile(), presentable: true }]))
            columns.push(node(false, false, rows, []))
        }
        const root = node(false, true, columns, [])
        root.rect = { x: 0, y: 0, width: 3000, height: 2000 }
        Geometry.allocate(root, minimum)
        return root
    }

    function test_choice() {
        const incoming = { item: "newcomer", profile: profile(), preferred_size: 0 }
        const options = { mode: "useful_split", required_panel: null, first_presentation: false,
                          min_child_extent: minimum }
        for (const count of [12, 24, 48]) {
            const root = grid(count)
            let best = Infinity
            let plan = null
            for (let run = 0; run < 6; ++run) {
                const started = Date.now()
                plan = Geometry.choose(root, incoming, options)
                best = Math.min(best, Date.now() - started)
            }
            console.log(count + " stacks: " + best + " ms, " + plan.kind + " " + plan.edge + " of " + plan.target.name)
        }
    }
}
