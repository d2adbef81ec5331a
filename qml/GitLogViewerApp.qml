import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The application's window: the git log viewer of the start-up manager's repository.
ApplicationWindow {
    id: window

    readonly property var manager: QVX_Globals.manager

    title: "Sorvane Git Log"
    minimumWidth: 980
    minimumHeight: 640
    x: 300
    y: 100
    width: 1180
    height: 760
    color: QVX_Globals.theme.window_background

    GitLogViewerPanel {
        id: git_log_viewer
        objectName: "sorvane_git_log_viewer"
        anchors.fill: parent
        git_log_manager: window.manager
        diff_identity_prefix: "sorvane_git_diff|viewer|"
                              + (window.manager ? String(window.manager.layout_run_identity || "") : "")
    }
}
