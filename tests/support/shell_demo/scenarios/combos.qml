import QtQuick
import QVX_Framework 1.0

// A persistent branch selector whose stored index lies beyond its entries, and an editable filter whose
// stored history holds blanks, a repeat and more entries than it keeps; both on a store of their own.
Item {
    id: root
    implicitWidth: 640
    implicitHeight: 320

    property bool settled: branch.component_is_completed && filter.history_loaded

    function report() {
        const history = []
        for (let i = 0; i < filter.count; ++i)
            history.push(filter.model.get(i).text)
        return { branch_index: branch.currentIndex, store_writes: store.written_keys, history: history }
    }

    QtObject {
        id: store

        property var values: ({ "branch_currentIndex": 7,
                                "filter_history": ["e0", "", "e0"].concat(Array.from({ length: 29 }, (_, i) => "e" + (i + 1))) })
        property var written_keys: []

        function conf_get(key, fallback) {
            return values.hasOwnProperty(key) ? values[key] : fallback
        }

        function conf_set(key, value) {
            values[key] = value
            written_keys = written_keys.concat([key])
        }
    }

    Component.onCompleted: QVX_Globals.dark_mode = shell_demo.dark

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.panel_primary_background
    }

    Column {
        x: 16
        y: 16
        spacing: 12

        QVX_Combo {
            id: branch
            objectName: "branch"
            width: 240
            persistent: true
            height: QVX_Globals.control_height
            persistent_default_index: 5
            settings_manager: store
            model: ["main", "release/1.4", "<b>feature</b>"]
        }

        QVX_EditableCombo {
            id: filter
            objectName: "filter"
            width: 240
            settings_manager: store
        }
    }
}
