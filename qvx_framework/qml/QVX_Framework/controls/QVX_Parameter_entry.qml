import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0
import "validators.js" as Validators
import "form_expressions.js" as FormExpressions

// One row of a parameter form: a label and the editor of its type, or a group heading. The value lives in
// the form's `values`; the row writes it there on every edit and re-reads it whenever the form broadcasts.
ColumnLayout {
    id: control

    property string name: ""
    property string label: ""
    property string type: ""
    property string tip: ""
    property var options: []
    property var range: null
    property bool required: false
    property var formApi
    property string visible_if: ""
    property string display_text_eval: ""
    property string value_color_eval: ""
    property int label_width: 150
    property bool separator_visible: true
    // Whether the form's visibility expression shows the row; unlike `visible`, it does not depend on
    // whether the form itself is on screen.
    property bool logical_visible: true
    readonly property alias is_valid: textField.is_valid
    property bool _applying_form_value: false
    property bool _visible_value_primed: false

    readonly property var _text_types: ["string", "integer", "float", "multi_string", "datetime", "float_or_percent"]

    visible: logical_visible
    spacing: 0
    Layout.preferredWidth: 270
    Layout.preferredHeight: type === "multi_enum" ? 35 * multi_enum_repeater.count + 2 : 37
    Layout.topMargin: type === "group" ? 10 : 0

    function _has_form_values() {
        return !!formApi && formApi.values !== undefined && formApi.values !== null
    }

    function _form_value() {
        return _has_form_values() ? formApi.values[name] : undefined
    }

    function _string_from_form_value(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function _apply_multi_enum_value(value) {
        for (let i = 0; i < multi_enum_repeater.count; ++i) {
            const option_row = multi_enum_repeater.itemAt(i)
            if (option_row)
                option_row.switchRef.checked = Array.isArray(value) && value.indexOf(option_row.itemValue) >= 0
        }
    }

    function _same_array_values(left, right) {
        if (!Array.isArray(left) || !Array.isArray(right) || left.length !== right.length)
            return false
        for (let i = 0; i < left.length; ++i) {
            if (left[i] !== right[i])
                return false
        }
        return true
    }

    function _same_form_value(left, right) {
        return Array.isArray(left) || Array.isArray(right) ? _same_array_values(left, right) : left === right
    }

    function _commit(value) {
        if (_applying_form_value || !_visible_value_primed || !_has_form_values())
            return
        if (_same_form_value(formApi.values[name], value))
            return
        formApi.values[name] = value
        formApi.broadcast_change()
        if (typeof formApi.notify_value_changed === "function")
            formApi.notify_value_changed(name, value)
    }

    // The array keeps the order in which options were switched on.
    function _toggle_option(option, on) {
        if (_applying_form_value || !_has_form_values())
            return
        const current = formApi.values[name]
        const next = Array.isArray(current) ? current.slice() : []
        const at = next.indexOf(option)
        if (on && at < 0)
            next.push(option)
        else if (!on && at >= 0)
            next.splice(at, 1)
        _commit(next)
    }

    function _prime_visible_value_from_form() {
        update_visible_value_from_form()
        _visible_value_primed = true
    }

    function update_visible_value_from_form() {
        const value = _form_value()
        _applying_form_value = true
        try {
            if (textField.mytype)
                textField.text = _string_from_form_value(value)
            else if (type === "readonly_text" && display_text_eval === "")
                readonlyLabel.text = _string_from_form_value(value)
            else if (type === "enum")
                comboBox.currentIndex = Array.isArray(options) ? options.indexOf(value) : -1
            else if (type === "boolean")
                switchBox.checked = value === true
            else if (type === "multi_enum")
                _apply_multi_enum_value(value)
        } finally {
            _applying_form_value = false
        }
    }

    // An expression sees what the row's own code sees: the row's properties, its ids, the module's
    // singletons and `values`. It can still only read them: the language has no calls or assignments.
    function _expression_scope() {
        const scope = {}
        // A property is read only when an expression names it: some create what they answer on first read.
        // Object.keys and for-in read every value of the row; its own property names come without a read.
        for (const key of Object.getOwnPropertyNames(control))
            Object.defineProperty(scope, key, { get: () => control[key], enumerable: true, configurable: true })
        const named = {
            control: control, row: row, textField: textField, readonlyLabel: readonlyLabel, comboBox: comboBox,
            switchBox: switchBox, multi_enum_repeater: multi_enum_repeater, separator: separator,
            QVX_Globals: QVX_Globals, QVX_Theme_Utils: QVX_Theme_Utils,
            EditorReloadPreferenceBus: EditorReloadPreferenceBus, QVX_ProcessStatus: QVX_ProcessStatus,
            values: _has_form_values() ? formApi.values : {}
        }
        for (const key of Object.keys(named))
            Object.defineProperty(scope, key, { value: named[key], enumerable: true })
        return scope
    }

    function _update_display_text() {
        if (type !== "readonly_text" || display_text_eval === "")
            return
        const result = FormExpressions.evaluate(display_text_eval, _expression_scope())
        readonlyLabel.text = result.ok ? _string_from_form_value(result.value) : "Eval Error"
    }

    function update_readonly_label_color() {
        if (type !== "readonly_text")
            return
        const result = value_color_eval === "" ? { ok: false }
                                               : FormExpressions.evaluate(value_color_eval, _expression_scope())
        readonlyLabel.color = result.ok && _is_colour(result.value) ? result.value : QVX_Globals.strong_text
    }

    // Only a colour, or a text that names one, is one; anything else falls back like an error.
    function _is_colour(value) {
        try {
            return Qt.colorEqual(value, value)
        } catch (error) {
            return false
        }
    }

    function _text_is_valid(text) {
        const lower = range && range.length >= 1 ? range[0] : undefined
        const upper = range && range.length >= 2 ? range[1] : undefined
        switch (type) {
        case "float": return Validators.isSignedDecimal(text, lower, upper)
        case "integer": return Validators.isSignedInteger(text, lower, upper)
        case "float_or_percent": return Validators.isPositiveNumberOrPercent(text, lower, upper)
        case "multi_string": return Validators.isCommaSeparated(text, lower, upper)
        case "datetime": return Validators.isValidDateExpr(text, lower, upper)
        case "string": {
            const s = String(text)
            if (required && s.trim() === "")
                return false
            if (lower !== undefined && s.length < lower)
                return false
            if (upper !== undefined && s.length > upper)
                return false
            return true
        }
        }
        return true
    }

    readonly property var _step_lengths_ms: ({ "1Min": 60000, "5Min": 300000, "15Min": 900000, "1H": 3600000, "1D": 86400000 })

    function _date_wheel_row() {
        return type === "datetime" && (name === "custom_range_from" || name === "custom_range_to")
    }

    // The wheel moves a date range's end by whole days, never into the future and never across the other end.
    function wheel_stepper(direction, currentText, wheel) {
        if (!_date_wheel_row())
            return null
        const text = _string_from_form_value(currentText)
        const parse = typeof Validators._parseDateExpr === "function" ? Validators._parseDateExpr : null
        const base = text.trim() === "" ? new Date() : parse ? parse(text) : null
        if (!base)
            return null
        const granularity = _has_form_values() ? formApi.values.granularity : undefined
        const step_ms = _step_lengths_ms.hasOwnProperty(granularity) ? _step_lengths_ms[granularity] : 86400000
        const days = Math.max(1, Math.round(step_ms / 86400000))
        const modifiers = wheel ? wheel.modifiers : Qt.NoModifier
        const multiplier = (modifiers & Qt.ControlModifier) ? 20 : (modifiers & Qt.ShiftModifier) ? 5 : 1
        let next = new Date(base.getTime())
        next.setUTCDate(next.getUTCDate() + direction * multiplier * days)
        const now = new Date()
        if (next > now)
            next = now
        const other_name = name === "custom_range_from" ? "custom_range_to" : "custom_range_from"
        const other_text = _has_form_values() ? formApi.values[other_name] : undefined
        const other = other_text === undefined || other_text === null || other_text === "" || !parse
                ? null : parse(String(other_text))
        if (other && name === "custom_range_from" && next > other)
            next = other
        else if (other && name === "custom_range_to" && next < other)
            next = other
        return next.toISOString().slice(0, 10)
    }

    Connections {
        target: control.formApi ? control.formApi : null
        ignoreUnknownSignals: true

        function onParameterChanged() {
            control._update_display_text()
            control.update_readonly_label_color()
            control.update_visible_value_from_form()
        }
    }

    Connections {
        target: QVX_Globals

        function onDark_modeChanged() {
            Qt.callLater(control.update_readonly_label_color)
        }
    }

    RowLayout {
        id: row
        Layout.fillWidth: true

        QVX_Label {
            objectName: "parameter_heading"
            visible: control.type === "group"
            text: control.label
            Layout.preferredHeight: QVX_Globals.control_height
            font.family: QVX_Globals.font_brano_medium_name
            font.pixelSize: QVX_Globals.reference_font_size_px
            font.weight: Font.DemiBold
        }

        QVX_Label {
            objectName: "parameter_label"
            visible: control.type !== "group"
            text: control.label
            elide: Text.ElideRight
            Layout.preferredWidth: control.label_width
        }

        QVX_TextField {
            id: textField
            objectName: "parameter_text_field"

            readonly property bool mytype: control._text_types.indexOf(control.type) >= 0

            visible: mytype
            enabled: mytype
            tip: control.tip
            Layout.fillWidth: true
            validator: candidate => control._text_is_valid(candidate === undefined ? textField.text : candidate)
            wheel_step_enabled: control._date_wheel_row()
            wheel_stepper: (direction, currentText, wheel) => control.wheel_stepper(direction, currentText, wheel)
            onTextChanged: {
                if (mytype)
                    control._commit(text)
            }
        }

        QVX_Label {
            id: readonlyLabel
            objectName: "parameter_readonly_label"
            visible: control.type === "readonly_text"
            tip: control.tip
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        QVX_Combo {
            id: comboBox
            objectName: "parameter_combo"
            visible: control.type === "enum"
            enabled: visible
            model: Array.isArray(control.options) ? control.options : []
            tip: control.tip
            Layout.fillWidth: true
            onCurrentIndexChanged: {
                if (Array.isArray(control.options) && currentIndex >= 0 && currentIndex < control.options.length)
                    control._commit(control.options[currentIndex])
            }
        }

        QVX_Switch {
            id: switchBox
            objectName: "parameter_switch"
            visible: control.type === "boolean"
            enabled: visible
            tip: control.tip
            Layout.fillWidth: true
            onCheckedChanged: control._commit(checked)
        }

        ColumnLayout {
            visible: control.type === "multi_enum"
            Layout.fillWidth: true

            Repeater {
                id: multi_enum_repeater
                objectName: "multi_enum_repeater"
                model: control.type === "multi_enum" && Array.isArray(control.options) ? control.options : []

                RowLayout {
                    property var itemValue: modelData
                    property alias switchRef: sw

                    spacing: 6
                    Layout.fillWidth: true

                    QVX_Label {
                        text: String(modelData)
                        Layout.alignment: Qt.AlignVCenter
                        Layout.fillWidth: true
                    }

                    QVX_Switch {
                        id: sw
                        onCheckedChanged: control._toggle_option(itemValue, checked)
                    }
                }
            }
        }
    }

    QVX_Separator {
        id: separator
        visible: control.separator_visible
    }

    Component.onCompleted: Qt.callLater(control._prime_visible_value_from_form)
}
