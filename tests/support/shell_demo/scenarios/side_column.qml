import QtQuick
import QVX_Framework 1.0

// A 300-high side column "panel_column_1" with the panels "alpha", "beta" (stored collapsed) and "gamma",
// each with a 150-high body, and an unnamed panel that the scenario toggles (stored under "_collapsed"); then
// the column saves its order.
Item {
    id: root
    implicitWidth: 260
    implicitHeight: 300

    property var panels: []
    property Item bar: null
    property bool saved: false
    property bool settled: saved && bar !== null && bar.opacity === 0.42

    function find_named(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find_named(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function report() {
        return {
            collapsed: panels.slice(0, 3).map(panel => panel.collapsed),
            bar_visible: bar.visible,
            bar_opacity: bar.opacity,
            store_writes: store.writes
        }
    }

    QtObject {
        id: store

        property var values: ({ "beta_collapsed": 1 })
        property var writes: []

        function conf_get(key, fallback) {
            return values.hasOwnProperty(key) ? values[key] : fallback
        }

        function conf_set(key, value) {
            values[key] = value
            writes = writes.concat([[key, value]])
        }
    }

    Component {
        id: body_component
        Rectangle { implicitHeight: 150 }
    }

    Component {
        id: panel_component
        QVX_Side_Panel { manager: store; body: body_component }
    }

    QVX_Column {
        id: column
        objectName: "panel_column_1"
        height: 300
        committedWidth: 240
        manager: store
    }

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        const made = []
        for (const id of ["alpha", "beta", "gamma", ""])
            made.push(panel_component.createObject(column.get_main_cl(), { qvxproject_id: id, sp_title: id || "(unnamed)" }))
        panels = made
        panels[3].toggle_collapsed()
        column.get_main_cl().save_state()
        bar = find_named(column, "side_column_scrollbar")
        saved = true
    }
}
