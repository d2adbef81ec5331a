import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The framework's drop-down selector: themed field and popup, an optional stored selection, entries that
// may be chosen but make the choice invalid, and optional colour strips per entry.
ComboBox {
    id: control

    property color color_up: QVX_Globals.panel_primary_background
    readonly property color color_up_mod: is_valid ? color_up : QVX_Globals.theme.highlight_error
    property color color_down: QVX_Globals.theme.button_pressed
    property color color_over: QVX_Globals.theme.button_hover
    property bool persistent: false
    property int persistent_default_index: -1
    property int persistent_restore_min_count: 1
    property string persistent_key: objectName !== "" ? objectName + "_currentIndex" : ""
    property bool component_is_completed: false
    property int _pending_persistent_index: -1
    property bool _persistent_restore_pending: false
    property int font_size: QVX_Globals.reference_font_size_px
    property string delegateColorRole: ""
    property QtObject settings_manager: QVX_Globals.manager
    property bool editor_hovered: false
    readonly property bool frame_focused: activeFocus || (editable && !!contentItem && contentItem.activeFocus)
    property string tip: ""
    property bool showColorIndicator: false
    property string colorCategory: ""
    property string color_key_role: ""
    property string color_key: ""
    property var disabled_indices: []
    readonly property bool is_valid: currentIndex < 0 || !is_index_disabled(currentIndex)
    property bool wheel_scroll_enabled: !inside_side_panel(parent)

    signal user_index_changed(int index)

    function is_index_disabled(idx) {
        return !!disabled_indices && Array.prototype.indexOf.call(disabled_indices, idx) >= 0
    }

    function entry_at(idx) {
        if (model && typeof model.get === "function")
            return model.get(idx)
        if (Array.isArray(model))
            return model[idx]
        return undefined
    }

    function color_key_for_index(idx) {
        if (color_key_role === "" || idx < 0)
            return ""
        const entry = entry_at(idx)
        if (entry === undefined || entry === null || entry[color_key_role] === undefined)
            return ""
        return String(entry[color_key_role])
    }

    function strip_color(key) {
        return showColorIndicator ? QVX_Theme_Utils.get_provider_color(key, colorCategory) : "transparent"
    }

    function inside_side_panel(item) {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
            if (ancestor instanceof QVX_Side_Panel)
                return true
        }
        return false
    }

    function _persistent_restore_ready() {
        return count >= Math.max(1, persistent_restore_min_count)
    }

    function _finalize_persistent_init() {
        if (!_persistent_restore_pending) {
            component_is_completed = true
            return
        }
        if (!_persistent_restore_ready())
            return
        let idx = _pending_persistent_index
        if (idx < 0 || idx >= count)
            idx = Math.max(0, persistent_default_index)
        idx = Math.min(Math.max(idx, 0), count - 1)
        if (currentIndex !== idx)
            currentIndex = idx
        _pending_persistent_index = -1
        _persistent_restore_pending = false
        component_is_completed = true
    }

    function retry_restore() {
        if (_persistent_restore_pending && _persistent_restore_ready())
            _finalize_persistent_init()
    }

    hoverEnabled: enabled
    leftPadding: 8
    rightPadding: 4
    focusPolicy: Qt.TabFocus
    wheelEnabled: wheel_scroll_enabled
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: font_size
    Layout.preferredHeight: QVX_Globals.control_height

    Component.onCompleted: {
        if (persistent && persistent_key !== "" && settings_manager) {
            const fallback = Math.max(0, persistent_default_index)
            const stored = settings_manager.conf_get(persistent_key, undefined)
            // Text, null or a fraction, as a hand-edited file may hold, names no row.
            _pending_persistent_index = Number.isInteger(stored) ? stored : fallback
            _persistent_restore_pending = true
            Qt.callLater(_finalize_persistent_init)
        } else {
            component_is_completed = true
        }
    }
    onCountChanged: retry_restore()
    onModelChanged: retry_restore()
    onCurrentIndexChanged: {
        if (persistent && persistent_key !== "" && component_is_completed && settings_manager && currentIndex >= 0)
            settings_manager.conf_set(persistent_key, currentIndex)
    }
    onActivated: (index) => user_index_changed(index)
    // An open list closes first; only a closed combo gives its focus away.
    Keys.onEscapePressed: {
        if (popup.visible)
            popup.close()
        else
            focus = false
    }

    QVX_TipLoader {
        reference_item: control
        sourceComponent: QVX_Tip {
            parent: control
            reference_item: control
        }
    }

    Rectangle {
        id: colorIndicator
        x: 0
        z: 1
        width: 5
        height: control.height
        visible: control.showColorIndicator
        color: control.strip_color(control.color_key !== "" ? control.color_key
                                   : control.color_key_for_index(control.currentIndex) !== ""
                                     ? control.color_key_for_index(control.currentIndex) : control.displayText)
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        leftPadding: control.showColorIndicator ? control.leftPadding + 5 : control.leftPadding
        rightPadding: control.rightPadding + control.indicator.width + 5
        color: !control.enabled ? QVX_Globals.disabled_text
             : control.is_valid ? QVX_Globals.strong_text
             : Qt.rgba(QVX_Globals.strong_text.r, QVX_Globals.strong_text.g, QVX_Globals.strong_text.b, 0.6)
    }

    indicator: Text {
        text: "\uf107"
        font.family: QVX_Globals.font_fa7_solid_name
        font.pixelSize: control.font.pixelSize
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2 - font.pixelSize / 32
        color: !control.enabled ? QVX_Globals.disabled_text
             : control.pressed ? QVX_Globals.combo_indicator_pressed
             : QVX_Globals.primary_text
    }

    background: QVX_InputFrame {
        enabled: control.enabled
        focused: control.frame_focused
        hovered: control.hovered || control.editor_hovered
        color: !control.enabled ? QVX_Globals.theme.surface_bright
             : control.pressed ? control.color_down
             : !hovered ? control.color_up_mod
             : control.color_over

        Behavior on color {
            enabled: control.component_is_completed && !control.pressed
            ColorAnimation { duration: Math.trunc(60 * QVX_Globals.animation_speed_factor) }
        }
    }

    // Made by the combo box the first time it is asked for, which its first opening does.
    popup: Popup {
        // A click opens the list without giving the combo focus, so the list would take no keys and no Escape:
        // the combo holds the focus while its list is open and hands it back when the list closes.
        property Item focus_before_opening: null
        property bool holds_borrowed_focus: false

        function encloses_combo(item) {
            for (let ancestor = control; ancestor; ancestor = ancestor.parent) {
                if (ancestor === item)
                    return true
            }
            return false
        }

        onAboutToShow: {
            if (control.activeFocus)
                return
            focus_before_opening = control.Window.activeFocusItem
            holds_borrowed_focus = true
            control.forceActiveFocus(Qt.PopupFocusReason)
        }
        onClosed: {
            if (!holds_borrowed_focus)
                return
            const previous = focus_before_opening
            holds_borrowed_focus = false
            focus_before_opening = null
            // The focus may already have fallen back to a scope around the combo, which would hand it to the combo
            // again: the combo drops it in any case, and focus that moved on to another item stays there.
            const now = control.Window.activeFocusItem
            const moved_on = !!now && !encloses_combo(now)
            control.focus = false
            if (!moved_on && previous && previous.visible)
                previous.forceActiveFocus(Qt.PopupFocusReason)
        }

        font: control.font
        y: control.height + 4
        width: control.width
        padding: 4
        topMargin: 0
        bottomMargin: 0
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

        background: QVX_Snapped_rectangle {
            color: QVX_Globals.panel_primary_background
            radius: QVX_Globals.control_radius + 2
            border_color: QVX_Globals.separator_line_emphasis
            border_width: 1
        }

        contentItem: ListView {
            // Bound only while shown, as the stock styles do: rows of a model that grew while the list was
            // hidden would otherwise be missing or take no clicks.
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            implicitWidth: contentWidth
            implicitHeight: contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }
    }

    delegate: ItemDelegate {
        id: combo_delegate

        readonly property var delegateEntry: control.model && typeof control.model.get === "function" ? control.model.get(index)
                                           : Array.isArray(control.model) ? control.model[index]
                                           : modelData
        readonly property var delegateTextValue: value_for_role(control.textRole)
        readonly property var delegateColorValue: value_for_role(control.delegateColorRole)
        readonly property var delegateColorKeyValue: value_for_role(control.color_key_role)
        readonly property var delegateHighlightColorValue: value_for_role("highlightColor")
        readonly property var delegateText: delegateTextValue !== undefined ? delegateTextValue : modelData

        function value_for_role(roleName) {
            if (!roleName || delegateEntry === undefined || delegateEntry === null)
                return undefined
            return delegateEntry[roleName]
        }

        width: parent ? parent.width : control.width
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        leftPadding: control.showColorIndicator ? control.leftPadding + 5 : control.leftPadding
        rightPadding: control.rightPadding

        contentItem: Text {
            readonly property bool itemDisabled: control.is_index_disabled(index)
            readonly property color baseColor: combo_delegate.highlighted && combo_delegate.delegateHighlightColorValue !== undefined
                                               ? combo_delegate.delegateHighlightColorValue
                                               : combo_delegate.delegateColorValue !== undefined ? combo_delegate.delegateColorValue
                                               : QVX_Globals.strong_text
            leftPadding: 2
            font: control.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            // Entries carry repository text such as branch names: shown literally, never as markup.
            textFormat: Text.PlainText
            text: combo_delegate.delegateText !== undefined && combo_delegate.delegateText !== null
                  ? combo_delegate.delegateText : ""
            color: itemDisabled ? Qt.rgba(baseColor.r, baseColor.g, baseColor.b, 0.6) : baseColor
        }

        background: Rectangle {
            id: bg
            color: combo_delegate.highlighted ? QVX_Globals.combo_popup_item_highlight : QVX_Globals.combo_popup_item_idle

            Rectangle {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 5
                visible: control.showColorIndicator
                color: control.strip_color(combo_delegate.delegateColorKeyValue !== undefined
                                           ? combo_delegate.delegateColorKeyValue : combo_delegate.delegateText)
            }
        }
    }
}
