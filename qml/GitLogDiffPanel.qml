import QtQuick
import QVX_Framework 1.0
import QVX_Logger

// One diff tab of the git log viewer: a file's unified diff, side by side and read-only. The viewer owns
// the tab; closing it only asks the viewer to do so.
QVX_Middle_Panel {
    id: panel

    property string file_path: ""
    property string repo_path: ""
    property string commit_oid: ""
    property string compare_mode: ""
    property string load_error: ""
    // The text the view shows, so that a repeat of the same comparison only reloads when git's answer changed.
    property string loaded_unified_diff: ""

    signal close_requested(var diff_panel)

    function load_unified_diff(diff) {
        load_error = ""
        const text = diff === undefined || diff === null ? "" : String(diff)
        const loaded = diff_view.load_unified_diff(text)
        if (!loaded) {
            const error = diff_view.load_error
            load_error = error && error.message !== undefined && error.message !== null ? String(error.message) : ""
            loaded_unified_diff = ""
            Logger.warning("Git log diff load failed: " + load_error)
            return false
        }
        loaded_unified_diff = text
        return true
    }

    title: file_path !== "" ? file_path + " (compare)" : "Compare"
    tab_tip: repo_path
    tab_tip_paths: [repo_path]
    tab_closeable: true
    color: QVX_Globals.theme.panel_background

    onTab_close_requested: close_requested(panel)

    SorvaneReadOnlyDiffView {
        id: diff_view
        objectName: "git_log_diff_view"
        anchors.fill: parent
    }
}
