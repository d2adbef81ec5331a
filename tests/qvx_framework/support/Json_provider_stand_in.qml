import QtQuick

// Stands in for the property provider: values go in and out through JSON, as they do through ui_state.json;
// reads are counted, writes counted and recorded.
QtObject {
    property var stored: ({})
    property int write_count: 0
    property int read_count: 0
    property var writes: []

    function conf_exists(key) {
        return stored.hasOwnProperty(key)
    }

    function conf_get(key, fallback) {
        ++read_count
        return conf_exists(key) ? JSON.parse(stored[key]) : fallback
    }

    function conf_set(key, value) {
        const copy = Object.assign({}, stored)
        copy[key] = JSON.stringify(value === undefined ? null : value)
        stored = copy
        writes = writes.concat([{ key: key, value: JSON.parse(copy[key]) }])
        ++write_count
    }

    function reset() {
        stored = {}
        writes = []
        write_count = 0
        read_count = 0
    }
}
