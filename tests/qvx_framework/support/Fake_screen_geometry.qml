import QtQuick

// Stands in for the screen geometry singleton: the screens a test lays out, with work areas of its choice.
QtObject {
    // Each {geometry: {x, y, width, height}, availableGeometry: {...}}.
    property var screen_list: []
    property int current_index: 0

    function screens() {
        return screen_list
    }

    function current_screen(window) {
        return window && current_index < screen_list.length ? screen_list[current_index] : ({})
    }
}
