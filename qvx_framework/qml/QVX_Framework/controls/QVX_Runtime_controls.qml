import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// The runtime controls of a running plug-in session as a parameter form: filled from the session manager
// and sending every edit to it, typed, as it is made. Refused controls show as read-only rows with the reason.
ColumnLayout {
    id: control

    property var schema: []
    property var sessionId
    property bool ctlEnabled: true
    property string plugin_id: ""
    property var sessionMgr: typeof smgr !== "undefined" ? smgr : null
    readonly property var _form_parameters: _descriptions_of(schema)

    enabled: ctlEnabled
    Layout.fillWidth: true

    function _schema_type_to_form_type(t) {
        return t === "bool" ? "boolean" : t
    }

    function _schema_type_to_qz_rt_type(t) {
        switch (t) {
        case "bool": return 1
        case "integer": return 2
        case "float": return 3
        case "string": return 4
        case "enum": return 5
        }
        return 0
    }

    // Enum values in the form's terms: the option text.
    function _form_value(entry, value) {
        if (!entry || entry.type !== "enum")
            return value
        if (value !== null && typeof value === "object") {
            if (typeof value.token === "string" && value.token !== "")
                return value.token
            value = value.index
        }
        if (typeof value === "number") {
            const options = form.range_values(entry.options)
            if (Number.isInteger(value) && value >= 0 && value < options.length)
                return options[value]
        }
        return value
    }

    function _descriptions_of(entries) {
        if (entries === null || entries === undefined)
            return []
        const descriptions = []
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            if (!entry)
                continue
            if (entry.__suppressed === true) {
                descriptions.push({
                    name: entry.name ? entry.name : "__suppressed_" + i,
                    label: (entry.label || entry.name || "(unnamed)") + "  -  suppressed",
                    type: "readonly_text",
                    default_value: entry.__suppressed_reason || "invalid entry",
                    tip: entry.__suppressed_reason || ""
                })
                continue
            }
            const default_value = _form_value(entry, entry.default_value)
            descriptions.push({
                name: entry.name || "",
                label: entry.label || entry.name || "",
                type: _schema_type_to_form_type(entry.type || ""),
                default_value: default_value === undefined ? "" : default_value,
                options: entry.options || [],
                range: entry.range || [],
                tip: entry.tooltip || entry.tip || "",
                required: !!entry.required
            })
        }
        return descriptions
    }

    function _seed_from_manager() {
        if (!sessionMgr || !schema || typeof sessionMgr.runtime_control_current_value !== "function")
            return
        const seed = {}
        let seeded = false
        for (let i = 0; i < schema.length; ++i) {
            const entry = schema[i]
            if (!entry || entry.__suppressed === true || !entry.name)
                continue
            const value = sessionMgr.runtime_control_current_value(sessionId, entry.name)
            if (value === undefined || value === null)
                continue
            seed[entry.name] = _form_value(entry, value)
            seeded = true
        }
        if (seeded)
            form.seed_values(seed)
    }

    function _entry_named(name) {
        if (!schema)
            return null
        for (let i = 0; i < schema.length; ++i) {
            const entry = schema[i]
            if (entry && entry.name === name)
                return entry
        }
        return null
    }

    function _send(name, value) {
        if (!sessionMgr || sessionId === undefined)
            return
        const entry = _entry_named(name)
        if (!entry || entry.__suppressed === true)
            return
        const code = _schema_type_to_qz_rt_type(entry.type || "")
        if (code === 0)
            return
        let payload = value
        if (entry.type === "enum" && typeof value === "string") {
            const index = form.range_values(entry.options).indexOf(value)
            if (index >= 0)
                payload = { index: index, token: value }
        }
        sessionMgr.on_runtime_control_change(sessionId, name, code, payload)
    }

    onSchemaChanged: Qt.callLater(control._seed_from_manager)
    onSessionIdChanged: Qt.callLater(control._seed_from_manager)

    JsonForm {
        id: form
        objectName: "runtime_controls_form"
        Layout.fillWidth: true
        parameters: control._form_parameters
        immediate_emit: true
        onValueChanged: (name, value) => control._send(name, value)
        // A turn later, once every row has written its default.
        Component.onCompleted: Qt.callLater(control._seed_from_manager)
    }
}
