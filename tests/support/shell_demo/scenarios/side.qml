import QtQuick
import QtQuick.Window
import QVX_Framework 1.0
import Sorvane_Shell_Demo 1.0

// The main window with side panels on a stand-in manager whose settings live in --profile DIR. The manifest
// lists A, H (never shown), B, each for "sc1", then C without a default column; --c-default COL gives C one,
// and --unlisted ID leaves that panel out of the manifest while get_panel still finds it.
// "@column:scN" is that column's panel layout, "@panel:ID" a panel.
Item {
    id: root

    readonly property string profile_directory: shell_demo.option("profile") || ""
    readonly property string unlisted_panel: shell_demo.option("unlisted") || ""
    readonly property var c_default_column: shell_demo.option("c-default")
    readonly property var op_target: main_window
    readonly property var grab_window: main_window
    readonly property var panels: [panel_a, panel_h, panel_b, panel_c]
    property int geometry_commits: 0
    // A normal window stands where it last recorded itself once its own geometry changes have arrived.
    readonly property bool geometry_arrived: main_window.visibility !== Window.Windowed
                                             || (main_window.x === main_window.last_x
                                                 - main_window.last_windowed_decoration.left
                                                 && main_window.width === main_window.last_width
                                                 + main_window.last_windowed_decoration.left
                                                 + main_window.last_windowed_decoration.right)
    readonly property bool settled: main_window.visible && main_window.is_complete
                                    && !main_window.windowed_restore_pending
                                    && !main_window.side_column_layout_commit_scheduled
                                    && (main_window.visibility === Window.Windowed
                                        || main_window.visibility === Window.Maximized)
                                    && geometry_arrived

    implicitWidth: 1
    implicitHeight: 1

    function panel_by_id(id) {
        return panels.filter(function(panel) { return panel.qvxproject_id === id })[0] || null
    }

    function manifest_entry(panel, default_column) {
        const entry = { name: panel.qvxproject_id, item: panel }
        if (default_column !== undefined)
            entry.default_column = default_column
        return entry
    }

    function resolve_reference(text) {
        const column = /^@column:(.+)$/.exec(text)
        if (column) {
            const found = main_window.get_column_by_name(column[1])
            if (!found)
                throw new Error("no such column: " + column[1])
            return found.get_main_cl()
        }
        const panel = /^@panel:(.+)$/.exec(text)
        if (panel && panel_by_id(panel[1]))
            return panel_by_id(panel[1])
        throw new Error("no such reference: " + text)
    }

    function column_ids() {
        const columns = {}
        for (let i = 0; i < 4; ++i) {
            const layout = main_window.get_column_by_name("sc" + (i + 1)).get_main_cl()
            const ids = []
            for (let k = 0; k < layout.children.length; ++k)
                ids.push(layout.children[k].qvxproject_id)
            columns["sc" + (i + 1)] = ids
        }
        return columns
    }

    function report() {
        return {
            x: main_window.x,
            y: main_window.y,
            width: main_window.width,
            height: main_window.height,
            visibility: main_window.visibility,
            columns: column_ids(),
            committed_width: policy.committed_width,
            left_decoration: main_window.get_l_decoration_width(),
            right_decoration: main_window.get_r_decoration_width(),
            geometry_commits: geometry_commits,
            stored: {
                x: store.conf_get("main_window_x", null),
                width: store.conf_get("main_window_width", null),
                decoration: store.conf_get("main_window_decoration", null)
            }
        }
    }

    function finish() {
        store.flush()
    }

    Demo_profile_store {
        id: store
        profile_directory: root.profile_directory
    }

    QtObject {
        id: manager

        property bool dark_mode: shell_demo.dark

        function conf_get(key, fallback) {
            return store.conf_get(key, fallback)
        }

        function conf_set(key, value) {
            store.conf_set(key, value)
        }

        function set_dark_mode(value) {
            dark_mode = value
        }

        onDark_modeChanged: QVX_Globals.dark_mode = dark_mode
    }

    Component {
        id: body_component
        Rectangle { implicitHeight: 120 }
    }

    // The panels wait out of sight until the window places them.
    Item {
        visible: false

        QVX_Side_Panel { id: panel_a; qvxproject_id: "A"; sp_title: "A"; manager: manager; body: body_component }
        QVX_Side_Panel {
            id: panel_h
            qvxproject_id: "H"
            sp_title: "H"
            should_be_visible: false
            manager: manager
            body: body_component
        }
        QVX_Side_Panel { id: panel_b; qvxproject_id: "B"; sp_title: "B"; manager: manager; body: body_component }
        QVX_Side_Panel { id: panel_c; qvxproject_id: "C"; sp_title: "C"; manager: manager; body: body_component }
    }

    QVX_DefaultSideColumnLayoutPolicy {
        id: policy
    }

    QVX_MainWindow {
        id: main_window
        manager: manager
        side_column_layout_policy: policy
        initial_windowed_geometry: function(available) { return { x: 300, y: 100, width: 1180, height: 760 } }
        panel_manifest: [root.manifest_entry(panel_a, "sc1"), root.manifest_entry(panel_h, "sc1"),
                         root.manifest_entry(panel_b, "sc1"), root.manifest_entry(panel_c, root.c_default_column)]
                        .filter(function(entry) { return entry.name !== root.unlisted_panel })
        get_panel: function(name) { return root.panel_by_id(name) }
        // A top-level window of its own, not one that waits for the program's view.
        transientParent: null
        minimumWidth: 640
        minimumHeight: 400

        Rectangle {
            id: middle
            color: QVX_Globals.dark_mode ? "#2b2f36" : "#f7f7f2"
        }
        middle_layout: middle

        onSide_column_geometry_committed: ++root.geometry_commits
    }

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        if (main_window.initial_visibility_mode === Window.Maximized)
            main_window.showMaximized()
        else
            main_window.show()
    }
}
