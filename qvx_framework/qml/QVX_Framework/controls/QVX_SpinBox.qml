import QtQuick
import QtQuick.Controls.Basic
import QVX_Framework 1.0

// The stock spin box restyled: the number between a "−" and a "+" button as tall as the control, on the
// framework's snapped input background. The value model is the base control's.
SpinBox {
    id: control

    editable: true
    hoverEnabled: true
    implicitWidth: Math.max(110, leftPadding + rightPadding + implicitContentWidth)
    implicitHeight: QVX_Globals.control_height
    leftPadding: down.indicator.width + 4
    rightPadding: up.indicator.width + 4
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px

    background: QVX_Snapped_rectangle {
        radius: QVX_Globals.control_radius
        color: control.enabled ? QVX_Globals.surface_button_base : QVX_Globals.surface_button_disabled
        border_width: QVX_Globals.logical_line_width
        border_color: QVX_Globals.input_edge(control.enabled, control.activeFocus, control.hovered)
    }

    contentItem: TextInput {
        id: editor
        text: control.displayText
        font: control.font
        color: control.enabled ? QVX_Globals.strong_text : QVX_Globals.disabled_text
        selectionColor: QVX_Globals.theme.accent_blue
        selectedTextColor: QVX_Globals.selection_text
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        selectByMouse: control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        clip: true
        cursorDelegate: Rectangle {
            width: QVX_Globals.logical_line_width
            color: QVX_Globals.control_focus
            visible: editor.cursorVisible && !editor.readOnly
            border.color: Qt.rgba(QVX_Globals.control_focus.r, QVX_Globals.control_focus.g,
                                  QVX_Globals.control_focus.b, 0)
        }
    }

    down.indicator: Item {
        x: 0
        width: Math.max(QVX_Globals.control_height, control.height)
        height: control.height
        opacity: control.enabled && enabled ? 1 : 0.45

        QVX_Snapped_rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: QVX_Globals.control_radius
            color: control.down.pressed ? QVX_Globals.theme.button_pressed
                 : control.down.hovered ? QVX_Globals.theme.button_hover
                 : Qt.rgba(QVX_Globals.theme.button_hover.r, QVX_Globals.theme.button_hover.g,
                           QVX_Globals.theme.button_hover.b, 0)
            border_color: Qt.rgba(QVX_Globals.separator_line_emphasis.r, QVX_Globals.separator_line_emphasis.g,
                                  QVX_Globals.separator_line_emphasis.b, 0)
        }
        Text {
            anchors.centerIn: parent
            text: "\u2212"
            font: control.font
            color: QVX_Globals.primary_text
        }
    }

    up.indicator: Item {
        x: control.width - width
        width: Math.max(QVX_Globals.control_height, control.height)
        height: control.height
        opacity: control.enabled && enabled ? 1 : 0.45

        QVX_Snapped_rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: QVX_Globals.control_radius
            color: control.up.pressed ? QVX_Globals.theme.button_pressed
                 : control.up.hovered ? QVX_Globals.theme.button_hover
                 : Qt.rgba(QVX_Globals.theme.button_hover.r, QVX_Globals.theme.button_hover.g,
                           QVX_Globals.theme.button_hover.b, 0)
            border_color: Qt.rgba(QVX_Globals.separator_line_emphasis.r, QVX_Globals.separator_line_emphasis.g,
                                  QVX_Globals.separator_line_emphasis.b, 0)
        }
        Text {
            anchors.centerIn: parent
            text: "+"
            font: control.font
            color: QVX_Globals.primary_text
        }
    }
}
