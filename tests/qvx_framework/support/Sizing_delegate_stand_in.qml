import QtQuick

// A sizing delegate that answers every pass with `answer` (undefined keeps the node's factors) and records
// each call as {admitted, factor_values}; with `flipping_panel` set, every call also flips that panel's
// availability, a visibility change that never settles.
QtObject {
    property var answer
    property var calls: []
    property Item flipping_panel: null

    function assign_node_factors(node, admitted_indices, pass_snapshot) {
        calls = calls.concat([{ admitted: admitted_indices.slice(), factor_values: pass_snapshot.factor_values.slice() }])
        if (flipping_panel)
            flipping_panel.layout_available = !flipping_panel.layout_available
        return answer
    }
}
