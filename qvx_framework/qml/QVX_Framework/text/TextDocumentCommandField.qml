import QtQuick
import QVX_Framework 1.0

// The one-line vim command field. Escape, Control (Command on macOS) with C or [, and Backspace on an empty
// field or on the bare ":" ask to close it; Return and Enter stay with the field.
QVX_TextField {
    id: command_field

    // Tests set it to check the other platform's keys.
    property string platform_os: Qt.platform.os

    signal close_requested()

    function is_cancel_key(event) {
        const modifier = platform_os === "osx" ? Qt.MetaModifier : Qt.ControlModifier
        return event.key === Qt.Key_Escape
                || ((event.modifiers & modifier) && (event.key === Qt.Key_C || event.key === Qt.Key_BracketLeft))
    }

    objectName: "text_document_vim_command"

    Keys.onShortcutOverride: function(event) {
        if (is_cancel_key(event) || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            event.accepted = true
    }
    Keys.onEscapePressed: function(event) {
        command_field.close_requested()
        event.accepted = true
    }
    Keys.onPressed: function(event) {
        if (is_cancel_key(event)
                || (event.key === Qt.Key_Backspace
                    && (text === "" || (text === ":" && cursorPosition === 1 && selectedText === "")))) {
            command_field.close_requested()
            event.accepted = true
        }
    }
}
