import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0
import "form_expressions.js" as FormExpressions

// A column of parameter rows built from parameter descriptions, holding the edited values in one object.
// Rows show or hide by their visibility expressions, which see the values as plain names and nothing else.
ColumnLayout {
    id: control

    property var parameters: []
    property var values: ({})
    property bool immediate_emit: false
    property bool _seeding: false
    // Raised when rows come or go, so that `all_valid` looks at the rows that exist.
    property int _rows_revision: 0
    // Visibility expressions that failed, each reported once.
    property var _reported_expression_errors: ({})
    readonly property bool all_valid: {
        void _rows_revision
        for (let i = 0; i < parameters_repeater.count; ++i) {
            const row = parameters_repeater.itemAt(i)
            if (row && row.logical_visible && row.is_valid !== undefined && !row.is_valid)
                return false
        }
        return true
    }

    signal parameterChanged()
    signal valueChanged(string name, var value)

    spacing: 0

    function broadcast_change() {
        parameterChanged()
    }

    function notify_value_changed(name, value) {
        if (_seeding)
            return
        if (immediate_emit)
            valueChanged(name, value)
    }

    function seed_values(incoming) {
        _seeding = true
        try {
            const source = incoming !== null && typeof incoming === "object" ? incoming : {}
            for (const key of Object.keys(source))
                values[key] = source[key]
            broadcast_change()
        } finally {
            _seeding = false
        }
    }

    // Answers { ok, value }; the empty expression shows the row.
    function _evaluate_visibility(expression) {
        if (expression === "")
            return { ok: true, value: true }
        return FormExpressions.evaluate(expression, values !== null && typeof values === "object" ? values : {})
    }

    // True or false; undefined when the expression fails.
    function assess_visibility(expression) {
        const result = _evaluate_visibility(expression)
        return result.ok ? !!result.value : undefined
    }

    function collect_name_value_list() {
        const list = []
        for (let i = 0; i < parameters_repeater.count; ++i) {
            const row = parameters_repeater.itemAt(i)
            if (!row || !row.logical_visible || String(row.type).toLowerCase() === "group" || row.name === "")
                continue
            const value = values[row.name]
            if (value !== undefined)
                list.push({ name: row.name, value: value })
        }
        return list
    }

    function csv(value) {
        if (value === undefined || value === null)
            return []
        if (Array.isArray(value))
            return value.slice()
        if (typeof value === "string") {
            const text = value.trim()
            return text === "" ? [] : text.split(/\s*,\s*/)
        }
        if (typeof value === "object" && typeof value.length === "number") {
            const list = []
            for (let i = 0; i < value.length; ++i)
                list.push(value[i])
            return list
        }
        return []
    }

    function range_values(value) {
        return csv(value)
    }

    function parse_value(type, raw) {
        switch (type) {
        case "integer":
            return parseInt(raw, 10)
        case "float":
            return Number(raw)
        case "boolean":
            if (typeof raw === "boolean")
                return raw
            if (typeof raw === "string")
                return raw.trim().toLowerCase() === "true"
            return !!raw
        case "multi_enum":
        case "multi_string":
            return csv(raw)
        case "float_or_percent":
            if (raw === undefined || raw === null)
                return raw
            if (typeof raw === "string" && raw.indexOf("%") >= 0)
                return raw.trim()
            return Number(raw)
        }
        return raw
    }

    // A failing expression leaves its row as it is and is reported once; the other rows still get their turn.
    function _update_visibility() {
        for (let i = 0; i < parameters_repeater.count; ++i) {
            const row = parameters_repeater.itemAt(i)
            if (!row || row.visible_if === "")
                continue
            const result = _evaluate_visibility(row.visible_if)
            if (result.ok) {
                row.logical_visible = !!result.value
            } else if (!_reported_expression_errors.hasOwnProperty(row.visible_if)) {
                _reported_expression_errors[row.visible_if] = true
                console.warn("JsonForm: visibility expression of '" + row.name + "' failed: " + result.error
                             + " (" + row.visible_if + ")")
            }
        }
        let seen = false
        for (let i = parameters_repeater.count - 1; i >= 0; --i) {
            const row = parameters_repeater.itemAt(i)
            if (!row)
                continue
            row.separator_visible = seen
            if (row.logical_visible)
                seen = true
        }
    }

    function _emit_parameter_changed() {
        parameterChanged()
    }

    onParameterChanged: _update_visibility()
    onParametersChanged: Qt.callLater(control._emit_parameter_changed)
    Component.onCompleted: Qt.callLater(control._emit_parameter_changed)

    Repeater {
        id: parameters_repeater
        model: control.parameters

        onItemAdded: ++control._rows_revision
        onItemRemoved: ++control._rows_revision

        QVX_Parameter_entry {
            // The description's own member, else the list model's role of that name.
            function prop(attr) {
                const element = typeof modelData !== "undefined" ? modelData : undefined
                if (element !== null && typeof element === "object" && element[attr] !== undefined)
                    return element[attr]
                if (typeof model !== "undefined" && model !== null && typeof model === "object" && model[attr] !== undefined)
                    return model[attr]
                return undefined
            }

            Layout.fillWidth: true
            formApi: control
            name: prop("name") || ""
            label: prop("label") || prop("name") || ""
            type: prop("type") || ""
            required: !!prop("required")
            tip: prop("tip") || ""
            visible_if: prop("visible_if") || ""
            display_text_eval: prop("display_text_eval") || ""
            value_color_eval: prop("value_color_eval") || ""
            options: control.range_values(prop("options"))
            range: control.range_values(prop("range"))

            Component.onCompleted: {
                if (name === "")
                    return
                const raw = prop("default_value")
                control.values[name] = control.parse_value(type, raw === undefined ? "" : raw)
            }
        }
    }
}
