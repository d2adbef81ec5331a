import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The themed push button and base of the button family: state colours from the theme, an optional tip, an
// optional selection group and an optionally persisted checked state.
Button {
    id: control

    property color color_up: QVX_Globals.surface_button_base
    // A member of a group that has no selection yet rests in the error highlight until one is chosen.
    readonly property color color_up_mod: group_reference === null || group_has_selection ? color_up
                                                                                          : QVX_Globals.theme.highlight_error
    property color color_disabled: QVX_Globals.surface_button_disabled
    property color color_up_checked: QVX_Globals.theme.accent_blue_soft
    property color color_down: QVX_Globals.theme.button_pressed
    property color color_over: QVX_Globals.theme.button_hover
    property string font_name: QVX_Globals.font_brano_name
    property int font_size: QVX_Globals.reference_font_size_px
    property color font_color_enabled: QVX_Globals.icon_text
    property color font_color_over: QVX_Globals.icon_text
    property color font_color_disabled: QVX_Globals.dark_mode ? QVX_Globals.disabled_text : Qt.lighter(font_color_enabled, 1.55)
    property color checked_border_color: QVX_Globals.dark_mode ? QVX_Globals.theme.accent_blue : QVX_Globals.theme.text_disabled
    property int checked_border_width: activeFocus ? 2 : 1
    property color border_color: QVX_Globals.dark_mode ? QVX_Globals.control_edge(enabled, activeFocus, hovered)
                                                       : Qt.darker(color_up, 1.3)
    property real border_width: activeFocus ? 2 : 1
    property real radius: QVX_Globals.control_radius
    property bool persistent: false
    property bool component_is_completed: false
    property QtObject settings_manager: QVX_Globals.manager
    property Item group_reference: null
    property bool selected_in_group: group_reference !== null && group_reference.selected_button === control
    property int h_alignment: Text.AlignHCenter
    property int v_alignment: Text.AlignVCenter
    property string tip: ""
    // The selected member of a group never shows pressed.
    readonly property bool is_pressed: selected_in_group ? false : pressed

    readonly property bool group_has_selection: group_reference !== null && group_reference.selected_button !== null
                                                && group_reference.selected_button !== undefined
    readonly property bool keeps_checked_state: persistent && objectName !== "" && !!settings_manager
    readonly property string checked_key: objectName + "_checked"

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Layout.preferredHeight: QVX_Globals.control_height

    Loader {
        objectName: "tip_loader"
        active: control.hovered && control.tip !== ""
        sourceComponent: QVX_Tip {
            parent: control
            reference_item: control
        }
    }

    contentItem: Text {
        enabled: false
        text: control.text
        font.family: control.font_name
        font.pixelSize: control.font_size
        color: !control.enabled ? control.font_color_disabled
             : control.is_pressed ? control.font_color_enabled
             : control.hovered ? control.font_color_over
             : control.font_color_enabled
        horizontalAlignment: control.h_alignment
        verticalAlignment: control.v_alignment
        elide: Text.ElideRight
    }

    background: QVX_Snapped_rectangle {
        id: bg
        color: !control.enabled ? control.color_disabled
             : control.is_pressed ? control.color_down
             : control.checked ? control.color_up_checked
             : control.hovered ? control.color_over
             : control.color_up_mod
        border_width: control.checked ? control.checked_border_width : control.border_width
        border_color: control.checked ? control.checked_border_color : control.border_color
        radius: control.radius

        Behavior on color {
            enabled: control.component_is_completed && !control.is_pressed
            ColorAnimation { duration: Math.trunc(60 * QVX_Globals.animation_speed_factor) }
        }
    }

    onClicked: {
        if (group_reference !== null)
            group_reference.selected_button = control
    }

    // A restore that changes the state writes it straight back; the store debounces its own saves.
    onCheckedChanged: {
        if (keeps_checked_state)
            settings_manager.conf_set(checked_key, checked ? 1 : 0)
    }

    Component.onCompleted: {
        if (keeps_checked_state)
            checked = !!settings_manager.conf_get(checked_key, 0)
        component_is_completed = true
    }
}
