import QtQuick
import QtTest
import "qrc:/qml/qvx_terminal_overview/qvx_session_selection.js" as Selection

TestCase {
    name: "SessionSelection"

    readonly property var keys: ["a", "b", "c", "d", "e"]

    // a, b and c form one group, d and e another.
    function group_of(key) {
        return key < "d" ? "x" : "y"
    }

    function state(selected, anchor, endpoint) {
        const chosen = {}
        for (const key of selected)
            chosen[key] = true
        return { keys: chosen, anchor_key: anchor, endpoint_key: endpoint }
    }

    function check(result, expected) {
        compare(Object.keys(result.keys).filter(function(key) { return result.keys[key] === true }).sort(),
                expected.keys, "keys")
        compare(Object.keys(result.keys).length, expected.keys.length, "only true members")
        compare(result.anchor_key, expected.anchor, "anchor")
        compare(result.endpoint_key, expected.endpoint, "endpoint")
    }

    function test_select_data() {
        return [
            { tag: "plain click", from: state([], "", ""), key: "c", toggle: false, extend: false, grouped: false,
              expected: { keys: ["c"], anchor: "c", endpoint: "c" } },
            { tag: "extend without anchor acts as a click", from: state([], "", ""), key: "c", toggle: false,
              extend: true, grouped: false, expected: { keys: ["c"], anchor: "c", endpoint: "c" } },
            { tag: "range forwards", from: state(["b"], "b", "b"), key: "d", toggle: false, extend: true,
              grouped: false, expected: { keys: ["b", "c", "d"], anchor: "b", endpoint: "d" } },
            { tag: "range backwards keeps the anchor", from: state(["d"], "d", "d"), key: "b", toggle: false,
              extend: true, grouped: false, expected: { keys: ["b", "c", "d"], anchor: "d", endpoint: "b" } },
            { tag: "range replaces the selection", from: state(["a", "e"], "c", "c"), key: "d", toggle: false,
              extend: true, grouped: false, expected: { keys: ["c", "d"], anchor: "c", endpoint: "d" } },
            { tag: "toggle adds", from: state(["a"], "a", "a"), key: "c", toggle: true, extend: false,
              grouped: false, expected: { keys: ["a", "c"], anchor: "c", endpoint: "c" } },
            { tag: "toggle on the only selected key", from: state(["c"], "c", "c"), key: "c", toggle: true,
              extend: false, grouped: false, expected: { keys: [], anchor: "c", endpoint: "c" } },
            { tag: "toggle and extend add the range", from: state(["a"], "c", "c"), key: "e", toggle: true,
              extend: true, grouped: false, expected: { keys: ["a", "c", "d", "e"], anchor: "c", endpoint: "e" } },
            { tag: "anchor that left the list counts as absent", from: state(["z"], "z", "z"), key: "b",
              toggle: false, extend: true, grouped: false, expected: { keys: ["b"], anchor: "b", endpoint: "b" } },
            { tag: "grouped range stays in its group", from: state(["a"], "a", "a"), key: "c", toggle: false,
              extend: true, grouped: true, expected: { keys: ["a", "b", "c"], anchor: "a", endpoint: "c" } },
            { tag: "grouped range from another group's anchor", from: state(["b"], "b", "b"), key: "e",
              toggle: false, extend: true, grouped: true, expected: { keys: ["e"], anchor: "e", endpoint: "e" } },
            { tag: "grouped toggle drops the other group", from: state(["a", "b"], "a", "a"), key: "d",
              toggle: true, extend: false, grouped: true, expected: { keys: ["d"], anchor: "d", endpoint: "d" } }
        ]
    }

    function test_select(data) {
        check(Selection.select(data.from, keys, data.key, data.toggle, data.extend,
                               data.grouped ? group_of : undefined), data.expected)
    }

    function test_move_endpoint_data() {
        return [
            { tag: "no current key, backwards", from: state([], "", ""), direction: -1, toggle: false, extend: false,
              grouped: false, expected: { keys: ["e"], anchor: "e", endpoint: "e" } },
            { tag: "no current key, forwards", from: state([], "", ""), direction: 1, toggle: false, extend: false,
              grouped: false, expected: { keys: ["a"], anchor: "a", endpoint: "a" } },
            { tag: "plain step", from: state(["c"], "c", "c"), direction: 1, toggle: false, extend: false,
              grouped: false, expected: { keys: ["d"], anchor: "d", endpoint: "d" } },
            { tag: "clamped at the end", from: state(["e"], "e", "e"), direction: 1, toggle: false, extend: false,
              grouped: false, expected: { keys: ["e"], anchor: "e", endpoint: "e" } },
            { tag: "extending step", from: state(["c"], "c", "c"), direction: 1, toggle: false, extend: true,
              grouped: false, expected: { keys: ["c", "d"], anchor: "c", endpoint: "d" } },
            { tag: "toggle moves only the current key", from: state(["c"], "c", "c"), direction: -1, toggle: true,
              extend: false, grouped: false, expected: { keys: ["c"], anchor: "c", endpoint: "b" } },
            { tag: "grouped step stops at the group's end", from: state(["c"], "c", "c"), direction: 1,
              toggle: false, extend: false, grouped: true, expected: { keys: ["c"], anchor: "c", endpoint: "c" } }
        ]
    }

    function test_move_endpoint(data) {
        check(Selection.move_endpoint(data.from, keys, data.direction, data.toggle, data.extend,
                                      data.grouped ? group_of : undefined), data.expected)
    }

    function test_reconcile_data() {
        return [
            { tag: "anchor and endpoint gone move to the first selected", from: state(["b", "z"], "z", "z"),
              grouped: false, expected: { keys: ["b"], anchor: "b", endpoint: "b" } },
            { tag: "nothing selected remains", from: state(["z"], "z", "y"), grouped: false,
              expected: { keys: [], anchor: "", endpoint: "" } },
            { tag: "keys still listed are kept", from: state(["b", "c"], "b", "c"), grouped: false,
              expected: { keys: ["b", "c"], anchor: "b", endpoint: "c" } },
            { tag: "grouped keeps the first selected key's group", from: state(["b", "d"], "d", "b"), grouped: true,
              expected: { keys: ["b"], anchor: "b", endpoint: "b" } }
        ]
    }

    function test_reconcile(data) {
        check(Selection.reconcile(data.from, keys, data.grouped ? group_of : undefined), data.expected)
    }

    function test_select_all_data() {
        return [
            { tag: "every key", list: keys, from: state([], "", ""), grouped: false,
              expected: { keys: ["a", "b", "c", "d", "e"], anchor: "a", endpoint: "e" } },
            { tag: "the selected key's group", list: keys, from: state(["d"], "d", "d"), grouped: true,
              expected: { keys: ["d", "e"], anchor: "d", endpoint: "e" } },
            { tag: "the first key's group when nothing is selected", list: keys, from: state([], "", ""),
              grouped: true, expected: { keys: ["a", "b", "c"], anchor: "a", endpoint: "c" } },
            { tag: "empty list", list: [], from: state([], "", ""), grouped: false,
              expected: { keys: [], anchor: "", endpoint: "" } }
        ]
    }

    function test_select_all(data) {
        check(Selection.select_all(data.list, data.grouped ? group_of : undefined, data.from), data.expected)
    }

    function test_unchanged_states_come_back_as_the_same_object() {
        const nothing = state([], "b", "c")
        verify(Selection.clear_checkmarks(nothing) === nothing)
        const outside = state(["a"], "a", "a")
        verify(Selection.select(outside, keys, "z", false, false) === outside)
        const empty_list_state = state(["a"], "a", "a")
        verify(Selection.move_endpoint(empty_list_state, [], 1, false, false) === empty_list_state)
    }

    function test_functions_never_change_their_arguments() {
        const before = state(["b"], "b", "b")
        const cleared = Selection.clear_checkmarks(before)
        check(cleared, { keys: [], anchor: "b", endpoint: "b" })
        Selection.select(before, keys, "d", true, true)
        Selection.reconcile(before, ["a"])
        check(before, { keys: ["b"], anchor: "b", endpoint: "b" })
        check(Selection.empty_state(), { keys: [], anchor: "", endpoint: "" })
    }
}
