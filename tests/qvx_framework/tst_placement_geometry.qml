import QtQuick
import QtTest
import QVX_Framework 1.0
import "support/seeded_random.js" as SeededRandom
import "qrc:/qvx_framework/qml/QVX_Framework/layout/placement_geometry.js" as Geometry

// The placement planner on plain snapshots: forecasts, the checks that protect stacks on screen, ranking ties
// and the completeness of every plan.
TestCase {
    id: test
    name: "placement_geometry"

    readonly property real minimum: 50

    // Panels are plain tokens here: the planner only compares them.
    function panel(name, profile, presentable) {
        return { item: name, profile: profile === undefined ? null : profile, presentable: presentable !== false }
    }

    function stack(panels, sizing) {
        return { item: { name: "stack " + panels.map(entry => entry.item).join("+") }, stack: true, horizontal: false,
                 children: [], panels: panels, visible: true, slot_sizing: sizing || Geometry.expanding_record(1),
                 rect: { x: 0, y: 0, width: 0, height: 0 } }
    }

    function split(horizontal, children, sizing) {
        return { item: { name: "split" }, stack: false, horizontal: horizontal, children: children, panels: [],
                 visible: true, slot_sizing: sizing || Geometry.expanding_record(1),
                 rect: { x: 0, y: 0, width: 0, height: 0 } }
    }

    // A snapshot laid out the way the live tree lays it out.
    function snapshot(root, width, height) {
        root.rect = { x: 0, y: 0, width: width, height: height }
        Geometry.allocate(root, minimum)
        return root
    }

    function incoming(name, profile) {
        return { item: name, profile: profile || {}, preferred_size: 0 }
    }

    function options(mode) {
        return { mode: mode, required_panel: null, first_presentation: false, min_child_extent: minimum }
    }

    function panels_of(forecast) {
        return Geometry.collect_nodes(forecast, []).filter(node => node.stack)
            .reduce((all, node) => all.concat(node.panels.map(entry => entry.item)), [])
    }

    // ---- Join only

    function test_join_only_data() {
        return [
            { tag: "a layout matching its records takes a tab", widths: null, kind: "tab" },
            { tag: "every tab forecast moving a visible stack gives nothing", widths: [300, 700], kind: null }
        ]
    }

    function test_join_only(data) {
        const root = snapshot(split(true, [stack([panel("a")]), stack([panel("b")])]), 1000, 600)
        if (data.widths) {
            root.children[0].rect.width = data.widths[0]
            root.children[1].rect.x = data.widths[0]
            root.children[1].rect.width = data.widths[1]
        }
        const plan = Geometry.choose(root, incoming("n"), options("join_only"))
        compare(plan === null ? null : plan.kind, data.kind)
    }

    function test_equal_candidates_keep_the_first() {
        const root = snapshot(split(true, [stack([panel("a")]), stack([panel("b")])]), 1000, 600)
        const plan = Geometry.choose(root, incoming("n"), options("join_only"))
        compare(plan.target, root.children[0].item)
        compare(plan.destination.panels.map(entry => entry.item), ["a", "n"])
    }

    function test_better_data() {
        return [
            { tag: "no current plan", candidate: [1, 2], current: null, better: true },
            { tag: "equal within the epsilon keeps the current", candidate: [1, 2.0000005], current: [1, 2],
              better: false },
            { tag: "the first differing entry decides", candidate: [0, 9], current: [1, 0], better: true },
            { tag: "a larger first entry loses", candidate: [1, 0], current: [0, 9], better: false }
        ]
    }

    function test_better(data) {
        compare(Geometry.better({ score: data.candidate }, data.current === null ? null : { score: data.current }),
                data.better)
    }

    // ---- Protection of the stacks on screen

    // A horizontal group of a neighbour, the donor and a second neighbour; the forecast gives the newcomer
    // its room and takes the given widths from the neighbours.
    function test_incumbent_effects_data() {
        return [
            { tag: "a neighbour giving 10 %", after: [270, 300], newcomer: 200, accepted: true },
            { tag: "a neighbour giving more than 10 %", after: [269, 300], newcomer: 200, accepted: false },
            { tag: "neighbours giving more than 20 % of the newcomer", after: [275, 275], newcomer: 200,
              accepted: false },
            { tag: "the same giving within 20 % of a wider newcomer", after: [275, 275], newcomer: 300,
              accepted: true },
            { tag: "a neighbour pushed below its minimum", after: [285, 300], newcomer: 200, accepted: false,
              profile: { minimum_width: 290 } },
            { tag: "a newcomer below its comfortable width", after: [300, 300], newcomer: 200, accepted: false,
              incoming_profile: { comfortable_width: 250 } }
        ]
    }

    function test_incumbent_effects(data) {
        const base = Geometry.clone_tree(snapshot(split(true, [
            stack([panel("left", data.profile || null)], Geometry.expanding_record(300)),
            stack([panel("donor")], Geometry.expanding_record(400)),
            stack([panel("right")], Geometry.expanding_record(300))]), 1000, 600))
        Geometry.refresh_visibility(base)
        const after = Geometry.clone_tree(base)
        const addition = Geometry.fresh_stack(after, incoming("n", data.incoming_profile), 1, 4)
        after.children.splice(2, 0, addition)
        const widths = [data.after[0], 1000 - data.after[0] - data.after[1] - data.newcomer, data.newcomer,
                        data.after[1]]
        let x = 0
        after.children.forEach((child, i) => {
            child.rect = { x: x, y: 0, width: widths[i], height: 600 }
            x += widths[i]
        })
        Geometry.refresh_visibility(after)
        const effects = Geometry.incumbent_effects(Geometry.collect_nodes(base, []), after, base.children[1], base,
                                                   true, addition)
        compare(effects !== null, data.accepted)
    }

    function test_a_useful_split_takes_room_from_the_donor_alone() {
        const root = snapshot(split(true, [stack([panel("a")]), stack([panel("b")], Geometry.expanding_record(3))]),
                              1000, 600)
        const plan = Geometry.choose(root, incoming("n", { comfortable_width: 200, comfortable_height: 600 }),
                                     options("useful_split"))
        compare(plan.kind, "split")
        compare(plan.donor, root.children[1].item)
        const widths = plan.forecast.children.map(child => Math.round(child.rect.width))
        compare(widths[0], 250, "the other stack keeps its width")
        compare(widths.reduce((total, width) => total + width, 0), 1000)
    }

    // ---- Every plan keeps every panel

    function random_tree(random, depth, counter, horizontal) {
        if (depth > 2 || random.integer(0, 2) === 0) {
            const panels = []
            for (let i = random.integer(1, 3); i > 0; --i)
                panels.push(panel("p" + counter.next++, random.pick([null, {}, { comfortable_width: 120,
                    comfortable_height: 90, region: random.pick(["any", "left", "bottom", "center"]) }]),
                    random.integer(0, 5) > 0))
            return stack(panels, random.pick([Geometry.expanding_record(random.pick([1, 2, 0.5])),
                                              { policy: "preferred", preferred_size: 180, actual: 0, weight: 1 }]))
        }
        const children = []
        for (let i = random.integer(2, 3); i > 0; --i)
            children.push(random_tree(random, depth + 1, counter, !horizontal))
        return split(horizontal, children)
    }

    function test_no_random_snapshot_yields_a_plan_losing_a_panel() {
        for (let seed = 1; seed <= 150; ++seed) {
            const random = SeededRandom.make(seed)
            const counter = { next: 0 }
            const horizontal = random.integer(0, 1) === 1
            const children = []
            for (let i = random.integer(0, 3); i > 0; --i)
                children.push(random_tree(random, 1, counter, !horizontal))
            const root = snapshot(split(horizontal, children), random.pick([400, 1000, 1600]), random.pick([300, 800]))
            const before = panels_of(root)
            const moving = before.length > 0 && random.integer(0, 3) === 0 ? random.pick(before) : "n"
            const run_options = options(random.pick(["join_only", "useful_split"]))
            run_options.first_presentation = moving !== "n"
            const plan = Geometry.choose(root, incoming(moving, { comfortable_width: random.pick([60, 200, 500]) }),
                                         run_options)
            if (plan === null)
                continue
            const after = panels_of(plan.forecast)
            const expected = moving === "n" ? before.concat(["n"]) : before
            compare(after.slice().sort(), expected.slice().sort(), "seed " + seed)
            for (const node of Geometry.collect_nodes(plan.forecast, [])) {
                verify(node.parent === undefined, "seed " + seed + ": a parent link was left")
                if (node.stack || node === plan.forecast)
                    continue
                verify(node.children.length >= 2, "seed " + seed + ": a split with one child")
            }
            verify(plan.destination.panels.some(entry => entry.item === moving), "seed " + seed)
        }
    }

    // ---- The same plans, however the planner is made faster

    function plan_summary(plan) {
        if (plan === null)
            return null
        const name = item => item === null ? null : typeof item === "string" ? item : item.name
        return {
            kind: plan.kind, target: name(plan.target), source: name(plan.source), donor: name(plan.donor),
            edge: plan.edge, adjusted: plan.adjusted_extent, score: plan.score,
            records: plan.records.map(record => [name(record.item), record.token, record.slot_sizing]),
            nodes: Geometry.collect_nodes(plan.forecast, []).map(node => [name(node.item), node.token, node.order,
                node.horizontal, node.visible, node.rect, node.panels.map(entry => entry.item)]),
            destination: plan.destination.order
        }
    }

    // A grid of 24 stacks in four columns, then 150 random layouts: every plan, score and forecast rectangle
    // as the planner gave them before it was made faster.
    function test_plans_are_unchanged() {
        const columns = []
        for (let column = 0; column < 4; ++column) {
            const rows = []
            for (let row = 0; row < 6; ++row)
                rows.push(stack([panel("g" + column + "_" + row, { comfortable_width: 150, comfortable_height: 90 })]))
            columns.push(split(false, rows))
        }
        const plans = []
        for (const mode of ["join_only", "useful_split"])
            plans.push(plan_summary(Geometry.choose(snapshot(split(true, columns), 2400, 1400),
                                                    incoming("n", { comfortable_width: 200 }), options(mode))))
        for (let seed = 1; seed <= 150; ++seed) {
            const random = SeededRandom.make(seed)
            const counter = { next: 0 }
            const horizontal = random.integer(0, 1) === 1
            const children = []
            for (let i = random.integer(0, 3); i > 0; --i)
                children.push(random_tree(random, 1, counter, !horizontal))
            const root = snapshot(split(horizontal, children), random.pick([400, 1000, 1600]), random.pick([300, 800]))
            const before = panels_of(root)
            const moving = before.length > 0 && random.integer(0, 3) === 0 ? random.pick(before) : "n"
            const run_options = options(random.pick(["join_only", "useful_split"]))
            run_options.first_presentation = moving !== "n"
            plans.push(plan_summary(Geometry.choose(root, incoming(moving, {
                comfortable_width: random.pick([60, 200, 500]), region: random.pick(["any", "right", "top"]) }),
                run_options)))
        }
        compare(Qt.md5(JSON.stringify(plans)), "cce05de6da9112209c313da88e4caa60")
    }

    // ---- Forecast operations

    function test_dissolving_a_same_orientation_child_keeps_the_pixels() {
        const root = snapshot(split(true, [stack([panel("a")]), split(true, [
            stack([panel("c")]), stack([panel("d")], Geometry.expanding_record(3))])]), 1000, 600)
        Geometry.normalize(root, minimum)
        compare(root.children.map(child => child.slot_sizing.weight), [500, 125, 375])
    }

    function test_cloning_numbers_nodes_in_preorder() {
        const root = snapshot(split(true, [stack([panel("a")]), split(false, [stack([panel("b")]),
                                                                             stack([panel("c")])])]), 1000, 600)
        const clone = Geometry.clone_tree(root)
        compare(Geometry.collect_nodes(clone, []).map(node => node.order), [0, 1, 2, 3, 4])
        compare(Geometry.collect_nodes(Geometry.clone_tree(clone), []).map(node => node.order), [0, 1, 2, 3, 4])
    }

    function test_a_split_across_the_parent_axis_shares_a_new_node() {
        const root = snapshot(split(true, [stack([panel("a")]), stack([panel("b")])]), 1000, 600)
        const base = Geometry.clone_tree(root)
        const result = Geometry.split_forecast(base, incoming("n"), base.children[1], "top", 3)
        compare(result.group.token, "new_parent")
        compare(result.group.horizontal, false)
        compare(result.group.children.map(child => child.token), ["new_stack", ""])
        compare(result.group.children.map(child => child.slot_sizing.weight), [1, 1])
    }

    function test_the_root_takes_the_edge_axis_when_it_is_trivial() {
        const root = snapshot(split(true, [stack([panel("a")])]), 1000, 600)
        const forecast = Geometry.root_forecast(Geometry.clone_tree(root), incoming("n"), "top", 2)
        compare(forecast.horizontal, false)
        compare(forecast.children.map(child => child.token), ["new_stack", ""])
    }
}
