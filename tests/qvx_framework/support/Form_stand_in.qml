import QtQuick

// Stands in for a parameter form: holds the values and records every broadcast and every notification.
QtObject {
    property var values: ({})
    property int broadcasts: 0
    property var notifications: []

    signal parameterChanged()

    function broadcast_change() {
        ++broadcasts
        parameterChanged()
    }

    function notify_value_changed(name, value) {
        notifications = notifications.concat([{ name: name, value: value }])
    }
}
