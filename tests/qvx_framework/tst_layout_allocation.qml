import QtQuick
import QtTest
import "qrc:/qvx_framework/qml/QVX_Framework/layout/layout_allocation.js" as LayoutAllocation
import "support/seeded_random.js" as SeededRandom

TestCase {
    name: "layout_allocation"

    function close_arrays(actual, expected, message) {
        compare(actual.length, expected.length, message)
        for (let i = 0; i < expected.length; ++i)
            verify(Math.abs(actual[i] - expected[i]) < 0.0001, message + ": " + JSON.stringify(actual) + " vs " + JSON.stringify(expected))
    }

    function sum(values) {
        return values.reduce((a, b) => a + b, 0)
    }

    function test_water_fill_data() {
        return [
            { tag: "in-pass decrement", basis: [1, 1, 1, 1], floors: [100, 0, 0, 26], total: 200, expected: [100, 37, 37, 26] },
            { tag: "middle takes the rest", basis: [1, 1, 1], floors: [50, 0, 40], total: 120, expected: [50, 30, 40] },
            { tag: "no basis shares equally below floors", basis: [0, 0], floors: [60, 0], total: 100, expected: [50, 50] },
            { tag: "floors above the total come back", basis: [1, 1], floors: [80, 80], total: 100, expected: [80, 80] },
            { tag: "within the tolerance is not raised", basis: [1, 1], floors: [50.0000005, 0], total: 100, expected: [50, 50] },
            // Every entry raised to its floor in one pass with room left: the room is shared by basis.
            { tag: "leftover after every entry is floored", basis: [1, 1], floors: [60, 45], total: 110, expected: [62.5, 47.5] },
            { tag: "an entry without basis takes the rest", basis: [1, 0, 3], floors: [90, 0, 100], total: 200, expected: [90, 10, 100] },
            { tag: "leftover by basis", basis: [1, 3], floors: [90, 100], total: 210, expected: [95, 115] }
        ]
    }

    function test_water_fill(row) {
        close_arrays(LayoutAllocation.water_fill_extents(row.basis, row.floors, row.total), row.expected, row.tag)
    }

    function test_distribute_extents_data() {
        return [
            { tag: "no children", policies: [], desires: [], floors: [], weights: [], available: 100, expected: [] },
            { tag: "available equals the floors", policies: ["preferred", "preferred"], desires: [50, 100], floors: [50, 100], weights: [1, 1], available: 150, expected: [50, 100] },
            { tag: "floors branch shrinks in proportion", policies: ["expanding", "preferred"], desires: [50, 100], floors: [50, 100], weights: [1, 1], available: 90, expected: [30, 60] },
            { tag: "nothing at all", policies: ["expanding", "expanding"], desires: [0, 0], floors: [0, 0], weights: [1, 1], available: 0, expected: [0, 0] },
            { tag: "preferred only fill the extent", policies: ["preferred", "preferred"], desires: [100, 300], floors: [50, 50], weights: [1, 1], available: 600, expected: [150, 450] },
            { tag: "expanding share by weight", policies: ["expanding", "preferred", "expanding"], desires: [50, 200, 50], floors: [50, 50, 50], weights: [1, 1, 3], available: 600, expected: [100, 200, 300] },
            { tag: "expanding at their floors", policies: ["expanding", "preferred", "expanding"], desires: [50, 550, 50], floors: [50, 50, 50], weights: [1, 1, 3], available: 600, expected: [50, 500, 50] },
            { tag: "weight not above zero counts as one", policies: ["expanding", "expanding"], desires: [0, 0], floors: [0, 0], weights: [0, -2], available: 100, expected: [50, 50] },
            { tag: "expanding floored in one pass", policies: ["expanding", "expanding"], desires: [60, 45], floors: [60, 45], weights: [1, 1], available: 110, expected: [62.5, 47.5] }
        ]
    }

    function test_distribute_extents(row) {
        const extents = LayoutAllocation.distribute_extents(row.policies, row.desires, row.floors, row.weights, row.available)
        close_arrays(extents, row.expected, row.tag)
    }

    // Inputs as the layout tree builds them: desire at least the floor, room above the floor sum.
    function test_random_inputs_fill_the_extent_and_respect_every_floor() {
        const random = SeededRandom.make(20241216)
        for (let round = 0; round < 2000; ++round) {
            const n = random.integer(1, 6)
            const policies = [], desires = [], floors = [], weights = []
            for (let i = 0; i < n; ++i) {
                policies.push(random.pick(["expanding", "preferred", "expanding"]))
                const floor = random.pick([0, random.real(0, 200), 40, 100])
                floors.push(floor)
                desires.push(floor + random.pick([0, random.real(0, 500)]))
                weights.push(random.pick([1, 1, random.real(0.1, 5), 0]))
            }
            const available = sum(floors) + random.pick([0.5, random.real(1, 2000)])
            const extents = LayoutAllocation.distribute_extents(policies, desires, floors, weights, available)
            const input = JSON.stringify({ policies, desires, floors, weights, available })
            compare(extents.length, n, input)
            for (let i = 0; i < n; ++i) {
                verify(isFinite(extents[i]), input)
                verify(extents[i] >= floors[i] - 0.0001, input + " gives " + JSON.stringify(extents))
            }
            verify(Math.abs(sum(extents) - available) < 0.001, input + " gives " + JSON.stringify(extents))
        }
    }
}
