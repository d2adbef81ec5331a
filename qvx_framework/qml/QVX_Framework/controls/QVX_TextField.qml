import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The framework's one-line text input: validation shown by the fill, Escape back to the text the edit
// started from, the value in effect shown on Alt with a press, optional wheel stepping and the edit menu.
TextField {
    id: control

    property string tip: ""
    readonly property bool clear_focus_on_outside_click: true
    property var validator: null
    readonly property bool is_valid: typeof validator === "function" ? !!validator(text) : true
    property bool white_when_empty: false
    property string effective_value: ""
    property string interim_value: ""
    property color bg_color: QVX_Globals.panel_primary_background
    property bool use_border: true
    readonly property color effective_bg_color: alt_state ? color_alt
                                              : white_when_empty && text === "" ? bg_color
                                              : !is_valid ? QVX_Globals.theme.highlight_error
                                              : is_modified ? QVX_Globals.theme.highlight_modified
                                              : !enabled ? QVX_Globals.theme.surface_bright
                                              : bg_color
    readonly property bool is_modified: effective_value !== interim_value
    readonly property bool has_alt_value: is_modified && effective_value !== ""
    readonly property color color_alt: QVX_Globals.theme.accent_blue_soft
    property string swap_text: ""
    property bool alt_state: false
    property bool wheel_step_enabled: false
    property real wheel_step: 1
    property string wheel_mode: "float"
    property var wheel_stepper: null

    function wheel_numeric_adjust(direction) {
        const current = text === "" ? 0 : Number(text)
        if (isNaN(current))
            return null
        const step = isNaN(wheel_step) || !(wheel_step > 0) ? 1 : wheel_step
        const next = current + step * direction
        if (wheel_mode === "integer")
            return String(Math.round(next))
        const places = Math.max(decimal_places(text), decimal_places(step))
        return places >= 1 && places <= 100 ? next.toFixed(places) : String(next)
    }

    // Digits after the point, counting an exponent: "1.5e-3" has 4, the number 1e-7 has 7.
    function decimal_places(value) {
        const s = String(value)
        const e = s.search(/[eE]/)
        const mantissa = e < 0 ? s : s.slice(0, e)
        const exponent = e < 0 ? 0 : Number(s.slice(e + 1))
        const point = mantissa.indexOf(".")
        const fraction = point < 0 ? 0 : mantissa.length - point - 1
        return Math.max(0, fraction - exponent)
    }

    selectByMouse: true
    readOnly: alt_state
    verticalAlignment: Text.AlignVCenter
    color: QVX_Globals.strong_text
    placeholderTextColor: QVX_Globals.disabled_text
    selectionColor: QVX_Globals.theme.status_progress
    selectedTextColor: QVX_Globals.selection_text
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px
    Layout.preferredHeight: QVX_Globals.control_height

    onActiveFocusChanged: {
        if (activeFocus)
            edit_origin.text = text
    }
    onAccepted: edit_origin.text = text
    onTextEdited: edit_origin.edited_text = text
    onTextChanged: {
        if (text !== edit_origin.edited_text)
            edit_origin.text = text
        edit_origin.edited_text = null
    }
    onAlt_stateChanged: {
        if (alt_state) {
            swap_text = text
            text = effective_value
            cursorVisible = true
        } else {
            focus = true
            if (ma.alt_down)
                text = swap_text
            cursorVisible = false
        }
    }
    onFocusChanged: {
        if (!activeFocus && alt_state)
            alt_state = false
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && control.activeFocus) {
            edit_origin.restore()
            control.focus = false
            event.accepted = true
        } else if (event.key === Qt.Key_Menu) {
            made_edit_menu().popup(control, control.cursorRectangle.x, control.cursorRectangle.y + control.cursorRectangle.height)
            event.accepted = true
        }
    }

    QtObject {
        id: edit_origin

        property string text: ""
        property var edited_text: null

        // Replaces only the differing middle, never a half of a surrogate pair, so the rest stays untouched.
        function restore() {
            const current = control.text
            const target = text
            if (current === target)
                return
            const limit = Math.min(current.length, target.length)
            let prefix = 0
            while (prefix < limit && current.charCodeAt(prefix) === target.charCodeAt(prefix))
                ++prefix
            if (prefix > 0 && is_high_surrogate(current.charCodeAt(prefix - 1)))
                --prefix
            let suffix = 0
            while (suffix < limit - prefix
                   && current.charCodeAt(current.length - 1 - suffix) === target.charCodeAt(target.length - 1 - suffix))
                ++suffix
            if (suffix > 0 && is_low_surrogate(current.charCodeAt(current.length - suffix)))
                --suffix
            const current_end = current.length - suffix
            const target_end = target.length - suffix
            if (prefix < current_end)
                control.remove(prefix, current_end)
            if (prefix < target_end)
                control.insert(prefix, target.slice(prefix, target_end))
        }

        function is_high_surrogate(code) {
            return code >= 0xD800 && code <= 0xDBFF
        }

        function is_low_surrogate(code) {
            return code >= 0xDC00 && code <= 0xDFFF
        }
    }

    MouseArea {
        id: ma

        property bool alt_down: false

        anchors.fill: parent
        hoverEnabled: true
        propagateComposedEvents: true
        preventStealing: control.alt_state
        onPressed: (mouse) => {
            if ((mouse.modifiers & Qt.AltModifier) && control.has_alt_value)
                control.alt_state = true
            else
                mouse.accepted = false
        }
        onReleased: (mouse) => {
            alt_down = (mouse.modifiers & Qt.AltModifier) !== 0
            if (control.alt_state)
                control.alt_state = false
            else
                mouse.accepted = false
        }
        // A WheelHandler here would miss horizontal-only wheels and accept every event; a wheel that
        // changes nothing has to go on to the items behind.
        onWheel: (wheel) => {
            wheel.accepted = false
            if (!control.wheel_step_enabled || control.readOnly)
                return
            const delta = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.angleDelta.x
            if (delta === 0)
                return
            const direction = delta > 0 ? 1 : -1
            const next = typeof control.wheel_stepper === "function"
                    ? control.wheel_stepper.call(control, direction, control.text, wheel)
                    : control.wheel_numeric_adjust(direction)
            if (next === null || next === undefined)
                return
            if (typeof control.validator === "function" && !control.validator(next))
                return
            edit_origin.edited_text = next
            control.text = next
            wheel.accepted = true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => made_edit_menu().popup(control, point.position.x, point.position.y)
    }

    TextInputClipboardNotifications {
        target: control
    }

    Loader {
        active: control.hovered && control.tip.length > 0
        sourceComponent: QVX_Tip {
            reference_item: control
            parent: control
        }
    }

    background: TextInputFrame {
        editor: control
        hovered: ma.containsMouse
        animated: !control.alt_state
        color: control.effective_bg_color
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
