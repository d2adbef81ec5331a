import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The framework's multi-line text input: the look, validation fill, tip and edit menu of the text field;
// Escape only gives up the focus.
TextArea {
    id: control

    property string tip: ""
    readonly property bool clear_focus_on_outside_click: true
    property var validator: null
    readonly property bool is_valid: typeof validator === "function" ? !!validator(text) : true
    property color bg_color: QVX_Globals.panel_primary_background
    property bool use_border: true

    // Sent by the edit menu when one of its commands changed the text; the text edit has none of its own.
    signal textEdited()

    wrapMode: TextEdit.Wrap
    selectByMouse: true
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    color: QVX_Globals.strong_text
    placeholderTextColor: QVX_Globals.disabled_text
    selectionColor: QVX_Globals.theme.status_progress
    selectedTextColor: QVX_Globals.selection_text
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && control.activeFocus) {
            control.focus = false
            event.accepted = true
        } else if (event.key === Qt.Key_Menu) {
            made_edit_menu().popup(control, control.cursorRectangle.x, control.cursorRectangle.y + control.cursorRectangle.height)
            event.accepted = true
        }
    }

    TextInputClipboardNotifications {
        target: control
    }

    QVX_TipLoader {
        reference_item: control
        sourceComponent: QVX_Tip {
            parent: control
            reference_item: control
        }
    }

    MouseArea {
        id: hover_area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => made_edit_menu().popup(control, point.position.x, point.position.y)
    }

    background: TextInputFrame {
        editor: control
        hovered: hover_area.containsMouse
        color: !control.is_valid ? QVX_Globals.theme.highlight_error
             : control.enabled ? control.bg_color
             : QVX_Globals.theme.surface_bright
    }

    // The edit menu, made at its first opening: most inputs never show it.
    property QtObject _edit_menu: null

    function made_edit_menu() {
        if (!_edit_menu)
            _edit_menu = edit_menu_component.createObject(control)
        return _edit_menu
    }

    Component {
        id: edit_menu_component

        QVX_TextEditingContextMenu {
            editor: control
        }
    }
}
