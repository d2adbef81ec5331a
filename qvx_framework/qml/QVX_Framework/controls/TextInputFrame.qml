import QtQuick
import QVX_Framework 1.0

// The frame of a text field or text area, following its editor and fading between colours.
QVX_InputFrame {
    id: frame

    required property Item editor
    property bool animated: true

    // The editor may go first when both are torn down.
    enabled: !!editor && editor.enabled
    focused: !!editor && editor.activeFocus
    use_border: !!editor && editor.use_border

    Behavior on color {
        enabled: frame.animated
        ColorAnimation { duration: Math.trunc(60 * QVX_Globals.animation_speed_factor) }
    }
    Behavior on border_color {
        enabled: frame.animated
        ColorAnimation { duration: Math.trunc(60 * QVX_Globals.animation_speed_factor) }
    }
}
