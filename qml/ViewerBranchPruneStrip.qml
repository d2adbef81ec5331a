import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0

// The strip under the query row that deletes the selected branch locally, on its remote or both, once the
// user has chosen and confirmed; its contents exist only while it is open.
FocusScope {
    id: branch_prune_strip
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null

    objectName: "git_log_branch_prune_strip"
    property var branch_entry: null
    // The strip's contents exist only while it is open.
    readonly property Item remote_combo: strip_loader.item ? strip_loader.item.remote_combo : null
    readonly property Item scope_combo: strip_loader.item ? strip_loader.item.scope_combo : null
    visible: branch_entry !== null
    Layout.fillWidth: true
    Layout.leftMargin: 8
    Layout.rightMargin: 8
    Layout.preferredHeight: strip_loader.implicitHeight + 16
    // Escape closes the strip while it has focus, ahead of the window's shortcut that leaves full screen; an open
    // list of one of its combos holds the focus itself and closes first.
    Keys.onShortcutOverride: (event) => event.accepted = visible && event.key === Qt.Key_Escape
    Keys.onEscapePressed: viewer.close_branch_prune_strip()

    // The layout sizes the strip a frame after it opens, and the main window takes the focus from an item
    // without a size at once: focus taken before that is taken again when the strip has its size.
    property bool focus_wanted: false
    function take_focus() {
        forceActiveFocus()
        focus_wanted = width <= 0 || height <= 0
    }
    function give_wanted_focus() {
        if (!focus_wanted || width <= 0 || height <= 0)
            return
        focus_wanted = false
        if (!activeFocus)
            forceActiveFocus()
    }
    onWidthChanged: give_wanted_focus()
    onHeightChanged: give_wanted_focus()
    onBranch_entryChanged: {
        if (branch_entry === null)
            focus_wanted = false
    }

    Loader {
        id: strip_loader
        anchors.fill: parent
        active: branch_prune_strip.branch_entry !== null
        sourceComponent: strip_component
    }

    Component {
        id: strip_component

        Rectangle {
            readonly property alias remote_combo: branch_prune_remote_combo
            readonly property alias scope_combo: branch_prune_scope_combo
            implicitHeight: strip_content.implicitHeight
            color: QVX_Globals.theme.panel_background
            radius: 3
            border.width: QVX_Globals.logical_line_width
            border.color: QVX_Globals.separator_line

            ColumnLayout {
                id: strip_content
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8

                QVX_Label {
                    text: branch_prune_strip.branch_entry
                          ? "Delete merged branch \""
                            + viewer.text_of(branch_prune_strip.branch_entry.logical_name) + "\"?"
                          : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QVX_Globals.primary_text
                    Layout.fillWidth: true
                }
                QVX_Label {
                    objectName: "git_log_branch_prune_safety_text"
                    text: "Only the explicitly selected scope is deleted. "
                          + "Immediately before deletion, Sorvane rechecks the relevant "
                          + "default branch, merge status, and branch tip. Remote checks and "
                          + "deletion use one push destination proven terminal under the current "
                          + "Git remote and URL rewrite configuration. This is a point-in-time "
                          + "safety check; a remote or its configuration can still change before "
                          + "or after deletion."
                    wrapMode: Text.Wrap
                    color: QVX_Globals.secondary_text
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 8
                    visible: branch_prune_remote_combo.count > 1
                    Layout.fillWidth: true
                    QVX_Label { text: "Remote"; color: QVX_Globals.primary_text }
                    QVX_Combo {
                        id: branch_prune_remote_combo
                        objectName: "git_log_branch_prune_remote_combo"
                        textRole: "remote_name"
                        model: []
                        Layout.fillWidth: true
                        onCurrentIndexChanged: viewer.update_branch_prune_scopes()
                    }
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    QVX_Label { text: "Delete"; color: QVX_Globals.primary_text }
                    QVX_Combo {
                        id: branch_prune_scope_combo
                        objectName: "git_log_branch_prune_scope_combo"
                        textRole: "label"
                        model: []
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    QVX_Button {
                        objectName: "git_log_branch_prune_cancel_button"
                        text: "Cancel"
                        onReleased: viewer.close_branch_prune_strip()
                    }
                    QVX_Button {
                        objectName: "git_log_branch_prune_confirm_button"
                        readonly property bool pruning: !!viewer.git_log_manager
                                                        && viewer.git_log_manager.branch_prune_loading === true
                        text: pruning ? "Pruning" : "Prune"
                        enabled: branch_prune_scope_combo.currentIndex >= 0 && !!viewer.git_log_manager && !pruning
                        onReleased: viewer.confirm_branch_prune()
                    }
                }
            }
        }
    }
}
