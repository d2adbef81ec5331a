import QtQuick

// Exercises the demo program's own machinery: options, ops with resolved references, dump and finish.
Item {
    id: root

    implicitWidth: 120
    implicitHeight: 60

    property bool settled: true
    property var op_target: counter
    property int applied_calls: 0

    QtObject {
        id: counter

        objectName: "counter"
        property var seen: []

        function add(values) {
            seen.push(values.reduce((sum, value) => sum + value, 0));
            return seen[seen.length - 1];
        }
        function describe(point, named) {
            return { x: point.x, y: point.y, named: named.objectName };
        }
        function self_object() { return counter; }
        function nothing() {}
        function refuse(text) { throw new Error(text); }
        function refuse_bare(text) { throw text; }
    }

    QtObject {
        id: alpha

        objectName: "alpha"
    }

    function resolve_reference(text) {
        if (text === "@named:alpha")
            return alpha;
        throw new Error("no such reference: " + text);
    }

    function ops_applied() { applied_calls += 1; }

    function report() {
        return {
            label: shell_demo.option("label") === undefined ? null : shell_demo.option("label"),
            absent: shell_demo.option("absent") === undefined,
            seen: counter.seen,
            applied_calls: applied_calls
        };
    }

    function dump() { return "dump line 1\ndump line 2"; }
}
