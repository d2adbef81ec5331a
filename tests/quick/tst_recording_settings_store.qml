import QtQuick
import QtTest
import Sorvane_Test 1.0

TestCase {
    name: "RecordingSettingsStore"

    Component {
        id: store_component
        Recording_settings_store {}
    }

    function test_values_round_trip_data() {
        return [
            {tag: "number as double", value: 3, expected: 3},
            {tag: "string", value: "wide", expected: "wide"},
            {tag: "bool", value: true, expected: true},
            {tag: "array as list", value: [1, "two"], expected: [1, "two"]},
        ]
    }

    function test_values_round_trip(data) {
        const store = createTemporaryObject(store_component, this)
        store.conf_set("ui/key", data.value)
        compare(store.conf_get("ui/key", undefined), data.expected)
    }

    function test_absent_key_gives_the_default_unchanged() {
        const store = createTemporaryObject(store_component, this)
        compare(store.conf_get("missing", 42), 42)
        compare(store.conf_get("missing", undefined), undefined)
    }

    function test_calls_are_recorded_in_order() {
        const store = createTemporaryObject(store_component, this)
        store.conf_get("a", 1)
        store.conf_set("a", [2])
        compare(store.calls, [{call: "conf_get", key: "a", value: 1}, {call: "conf_set", key: "a", value: [2]}])
        store.clear_calls()
        compare(store.calls, [])
        compare(store.conf_get("a", 1), [2])
    }
}
