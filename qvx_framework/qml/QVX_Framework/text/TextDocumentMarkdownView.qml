import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// A Markdown document rendered as read-only rich text. It shares the editor's bookmarks: their keys move
// through the editor's bookmarks here too; save, save-as and reload keys and a right click reach the panel.
Item {
    id: markdown_view

    property string view_id: ""
    property string text: ""
    // The editor of the same document, whose bookmarks the keys here follow.
    property Item editor: null
    property bool bookmarks_enabled: false
    readonly property alias text_area: rendered_text

    signal activated()
    signal save_requested()
    signal save_as_requested()
    signal reload_requested()
    signal context_menu_requested(real x, real y)

    function is_bookmark_key(event) {
        return bookmarks_enabled && !!editor && editor.is_bookmark_key(event.key, event.modifiers) === true
    }

    ScrollView {
        id: markdown_scroll

        anchors.fill: parent
        clip: true

        TextArea {
            id: rendered_text

            objectName: markdown_view.view_id !== "" ? "text_document_markdown_" + markdown_view.view_id : ""
            text: markdown_view.text
            textFormat: TextEdit.MarkdownText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: QVX_Globals.primary_text
            font.family: QVX_Globals.font_brano_name
            selectionColor: QVX_Globals.theme.accent_blue
            selectedTextColor: QVX_Globals.selection_text
            background: null

            onActiveFocusChanged: {
                if (activeFocus)
                    markdown_view.activated()
            }

            Keys.onShortcutOverride: function(event) {
                if (markdown_view.is_bookmark_key(event))
                    event.accepted = true
            }
            Keys.onPressed: function(event) {
                if (markdown_view.is_bookmark_key(event)) {
                    if (event.key !== Qt.Key_M && typeof markdown_view.editor.navigate_bookmark === "function")
                        markdown_view.editor.navigate_bookmark(event.key === Qt.Key_Period)
                    event.accepted = true
                } else if (event.matches(StandardKey.Save)) {
                    markdown_view.save_requested()
                    event.accepted = true
                } else if (event.matches(StandardKey.SaveAs)) {
                    markdown_view.save_as_requested()
                    event.accepted = true
                } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_R) {
                    markdown_view.reload_requested()
                    event.accepted = true
                }
            }

            // The attached ContextMenu of newer Qt versions: a right click fills and opens the same menu.
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: function(event_point) {
                    markdown_view.context_menu_requested(event_point.position.x, event_point.position.y)
                }
            }
        }
    }

    Binding {
        target: markdown_scroll.contentItem
        property: "boundsBehavior"
        value: Flickable.StopAtBounds
    }

    QVX_MarkdownFontNormalizer {
        text_document: rendered_text.textDocument
        font: rendered_text.font
    }
}
