import QtQuick
import QtTest
import "qrc:/qvx_framework/qml/QVX_Framework/layout/factor_repair.js" as FactorRepair

TestCase {
    name: "factor_repair"

    function same_values(actual, expected) {
        if (actual.length !== expected.length)
            return false
        for (let i = 0; i < expected.length; ++i) {
            const both_nan = Number.isNaN(expected[i]) && Number.isNaN(actual[i])
            if (!both_nan && actual[i] !== expected[i])
                return false
        }
        return true
    }

    function test_repair_factor_values_data() {
        return [
            { tag: "holes take the mean", values: [2, "x", 0, 4], expected: [2, 3, 3, 4], repaired: true },
            { tag: "nothing valid gives ones", values: [NaN, -1], expected: [1, 1], repaired: true },
            { tag: "valid list is copied", values: [1, 1], expected: [1, 1], repaired: false },
            { tag: "numeric text is valid", values: ["2", undefined, Infinity], expected: [2, 2, 2], repaired: true },
            { tag: "empty", values: [], expected: [], repaired: false }
        ]
    }

    function test_repair_factor_values(row) {
        const input = row.values.slice()
        const result = FactorRepair.repair_factor_values(row.values)
        verify(same_values(result.values, row.expected), JSON.stringify(result.values))
        compare(result.repaired, !!row.repaired)
        verify(result.values !== row.values)
        verify(same_values(row.values, input), "the input was changed")
    }

    function test_repair_at_indices_leaves_other_positions_alone() {
        const values = [NaN, 3, NaN]
        const result = FactorRepair.repair_factor_values_at_indices(values, [1, 2])
        verify(same_values(result.values, [NaN, 3, 3]), JSON.stringify(result.values))
        compare(result.repaired, true)
        verify(Number.isNaN(values[2]))
        const untouched = FactorRepair.repair_factor_values_at_indices([0, 5, 7], [2, 1])
        verify(same_values(untouched.values, [0, 5, 7]))
        compare(untouched.repaired, false)
    }

    // A split node as far as the repair uses it, recording its writes.
    function fake_layout(children, factors, hidden) {
        return {
            children_items: children,
            factors: factors,
            writes: [],
            child_logical_visible: function (child) { return hidden.indexOf(child) < 0 },
            set_factor_values_at_indices: function (indices, values) { this.writes.push({ indices: indices, values: values }) }
        }
    }

    function test_repair_factors_admits_visible_present_children_and_always_writes_back() {
        const a = { name: "a" }, b = { name: "b" }, c = { name: "c" }
        const layout = fake_layout([a, null, b, c], [2, 9, 0, 4], [c])
        compare(FactorRepair.repair_factors(layout, false), true)
        compare(layout.writes.length, 1)
        compare(layout.writes[0].indices, [0, 2])
        compare(layout.writes[0].values, [2, 2])

        const hidden_too = fake_layout([a, null, b, c], [2, 9, 0, 4], [c])
        compare(FactorRepair.repair_factors(hidden_too, true), true)
        compare(hidden_too.writes[0].indices, [0, 2, 3])
        compare(hidden_too.writes[0].values, [2, 3, 4])

        const sound = fake_layout([a, b], [1, 2], [])
        compare(FactorRepair.repair_factors(sound, false), false)
        compare(sound.writes.length, 1)
        compare(sound.writes[0].values, [1, 2])

        const given = fake_layout([a, b, c], [0, 2, 6], [a, b, c])
        compare(FactorRepair.repair_factors(given, false, [2, 0]), true)
        compare(given.writes[0].indices, [2, 0])
        compare(given.writes[0].values, [6, 6])
    }
}
