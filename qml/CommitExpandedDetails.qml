import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import QVX_TextLayout 1.0

// The details under an expanded commit row: the commit's header, its full message with paths that open,
// and the session-resume offer of its trailer. Only the expanded row reads the manager's details.
Rectangle {
    id: expanded_details
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null

    property var commit: ({})
    property bool expanded: true
    // Only the expanded row reads the manager's details: the collapsed ones never show them.
    readonly property var details: expanded ? viewer.current_commit_details : ({})
    readonly property bool details_available: viewer.text_of(details.oid) === viewer.text_of(commit.oid)
    readonly property bool working_tree: commit.is_working_tree === true
    readonly property bool details_loading: !!viewer.git_log_manager && viewer.git_log_manager.details_loading === true
    readonly property string commit_message: details_available && viewer.text_of(details.full_message) !== ""
                                             ? viewer.text_of(details.full_message) : viewer.text_of(commit.subject)
    readonly property string branch_revno_text: details_available ? viewer.text_of(details.branch_revno) : ""
    readonly property var resume_offer: {
        // Re-evaluated whenever a stored offer changes.
        viewer.session_resume_offers
        return expanded ? viewer.session_resume_offer(viewer.text_of(commit.oid)) : ({})
    }
    readonly property string commit_header: working_tree ? ""
        : details_loading && !details_available ? "Loading commit details..."
        : branch_revno_text !== "" ? "Commit: " + viewer.text_of(commit.oid) + ", Branch RevNo: " + branch_revno_text
        : "Commit: " + viewer.text_of(commit.oid)
    readonly property string details_text: {
        if (working_tree || (details_loading && !details_available))
            return ""
        const message = commit_message.trim()
        return message !== "" ? "* " + message : ""
    }

    visible: expanded
    height: expanded && commit_header !== "" && details_loader.item ? details_loader.item.implicitHeight + 16 : 0
    clip: true
    color: viewer.commit_details_background

    // Made when the row expands: every visible row carries these details, collapsed rows show none of it.
    Loader {
        id: details_loader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        active: expanded_details.expanded
        sourceComponent: Column {
            id: details_column
            spacing: 8

            RowLayout {
                width: parent.width
                spacing: 12

                TextEdit {
                    text: expanded_details.commit_header
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    font: details_text_edit ? details_text_edit.font : Qt.font({})
                    color: QVX_Globals.primary_text
                    selectionColor: QVX_Globals.theme.accent_blue
                    selectedTextColor: QVX_Globals.strong_text
                    Layout.preferredHeight: contentHeight
                    Layout.fillWidth: true
                }
                Item {
                    id: resume_control
                    readonly property string tip: viewer.text_of(expanded_details.resume_offer.detail)
                    // Inside a list row, which can outlive its children while it is made or torn down.
                    readonly property bool hovered: !!resume_hover && resume_hover.hovered
                    visible: expanded_details.resume_offer.has_trailer === true
                    Layout.preferredWidth: resume_button ? resume_button.implicitWidth : 0
                    Layout.preferredHeight: QVX_Globals.control_height

                    QVX_Button {
                        id: resume_button
                        objectName: "git_log_resume_session_button"
                        anchors.fill: parent
                        text: "Resume Session"
                        enabled: expanded_details.resume_offer.available === true
                        onClicked: viewer.resume_commit_session(viewer.text_of(expanded_details.commit.oid))
                    }
                    HoverHandler { id: resume_hover }
                    QVX_Tip { reference_item: resume_control }
                }
            }
            TextEdit {
                id: details_text_edit
                objectName: "git_log_commit_message_text_edit"
                width: parent.width
                height: contentHeight
                text: expanded_details.details_text
                visible: text !== ""
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                color: QVX_Globals.primary_text
                selectionColor: QVX_Globals.theme.accent_blue
                selectedTextColor: QVX_Globals.strong_text
                font.family: QVX_Globals.font_mono_name
                font.pixelSize: Math.max(1, QVX_Globals.reference_font_size_px - 96 / 72)

                PathDocument {
                    document: details_text_edit.textDocument
                    path_syntax: PathDocument.AUTOMATIC
                    detect_paths: true
                }
                MouseArea {
                    anchors.fill: parent
                    z: 1
                    acceptedButtons: Qt.RightButton
                    preventStealing: true
                    onPressed: function(mouse) {
                        mouse.accepted = viewer.text_of(details_text_edit.selectedText) !== ""
                        if (mouse.accepted)
                            viewer.open_commit_message_context_menu(details_text_edit, mouse.x, mouse.y)
                    }
                }
            }
        }
    }
}
