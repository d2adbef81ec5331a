import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// A text field with a drop-down of the entries accepted before: most recent first, without duplicates or
// blanks, limited in length and kept in the settings store.
QVX_Combo {
    id: control

    property int history_limit: 20
    property bool remember_history: true
    property string history_key: objectName !== "" ? objectName + "_history" : ""
    property string editor_object_name: ""
    property string default_value: ""
    property var default_entries: []
    property bool history_loaded: false
    property alias input_field: editor
    property alias text: editor.text

    signal entry_accepted(string entry)

    function _history_entry_index(entry) {
        for (let i = 0; i < history_model.count; ++i) {
            if (history_model.get(i).text === entry)
                return i
        }
        return -1
    }

    function remember_current_entry() {
        const entry = editor.text ? String(editor.text) : ""
        if (!remember_history || history_limit <= 0 || entry.trim() === "")
            return false
        const existing = _history_entry_index(entry)
        if (existing >= 0)
            history_model.remove(existing)
        history_model.insert(0, { text: entry })
        while (history_model.count > history_limit)
            history_model.remove(history_model.count - 1)
        currentIndex = 0
        save_history()
        entry_accepted(entry)
        return true
    }

    function save_history() {
        if (!remember_history || history_key === "" || !settings_manager || typeof settings_manager.conf_set !== "function")
            return
        const entries = []
        for (let i = 0; i < history_model.count; ++i)
            entries.push(history_model.get(i).text)
        settings_manager.conf_set(history_key, entries)
    }

    function append_entries(entries, limit) {
        if (!entries || typeof entries.length !== "number")
            return
        for (let i = 0; i < entries.length && history_model.count < limit; ++i) {
            const entry = entries[i] ? String(entries[i]) : ""
            if (entry.trim() !== "" && _history_entry_index(entry) < 0)
                history_model.append({ text: entry })
        }
    }

    function load_history() {
        if (history_loaded)
            return
        history_loaded = true
        if (remember_history && history_key !== "" && settings_manager && typeof settings_manager.conf_get === "function")
            append_entries(settings_manager.conf_get(history_key, []), history_limit)
        append_entries(default_entries, Infinity)
        currentIndex = -1
        editor.text = default_value
    }

    editable: true
    wheel_scroll_enabled: false
    model: history_model
    textRole: "text"
    editor_hovered: editor.background.hovered

    Component.onCompleted: load_history()
    onActivated: remember_current_entry()
    onEditTextChanged: editor.text = editText
    onCountChanged: {
        if (count === 0 && popup.visible)
            popup.close()
    }

    ListModel {
        id: history_model
    }

    contentItem: QVX_TextField {
        id: editor
        objectName: control.editor_object_name
        use_border: false
        bg_color: "transparent"
        background.visible: control.enabled
        leftPadding: control.leftPadding
        rightPadding: control.rightPadding + control.indicator.width + 5
        color: QVX_Globals.strong_text
        onEditingFinished: control.remember_current_entry()
    }

    MouseArea {
        id: popup_mouse_area
        z: 2
        x: Math.max(0, control.indicator.x - 4)
        width: Math.max(0, control.width - x)
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        enabled: control.enabled && history_model.count > 0
        onReleased: (mouse) => {
            if (control.popup.visible)
                control.popup.close()
            else if (history_model.count > 0)
                control.popup.open()
            mouse.accepted = true
        }
    }
}
