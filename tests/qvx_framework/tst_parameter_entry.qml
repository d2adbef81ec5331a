import QtQuick
import QtQuick.Layouts
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "support"

Item {
    id: root
    width: 800
    height: 600

    Component { id: form_component; Form_stand_in {} }
    Component { id: row_component; QVX_Parameter_entry { x: 10; y: 10; width: 500 } }
    // A row with a property that counts its reads.
    Component {
        id: counted_row_component

        QVX_Parameter_entry {
            property alias counted: counter.value
            x: 10
            y: 10
            width: 500

            Read_counter { id: counter; objectName: "read_counter"; value: 42 }
        }
    }
    // A row as a layout places it, to read the size the row asks for.
    Component {
        id: laid_out_row_component

        ColumnLayout {
            property alias row: laid_out_row
            x: 10
            y: 10
            width: 500

            QVX_Parameter_entry { id: laid_out_row }
        }
    }

    TestCase {
        id: test
        name: "parameter_entry"
        when: windowShown

        // A row on a stand-in form holding `values`, once the row has first shown the form's value.
        function make_row(props, values, component) {
            const form = createTemporaryObject(form_component, test, { values: values === undefined ? {} : values })
            const row = createTemporaryObject(component === undefined ? row_component : component, root,
                                              Object.assign({ formApi: form }, props))
            tryCompare(row, "_visible_value_primed", true, 5000)
            return { form: form, row: row }
        }

        function part(row, object_name) {
            const found = findChild(row, object_name)
            verify(found !== null, object_name)
            return found
        }

        function option_switch(row, index) {
            return part(row, "multi_enum_repeater").itemAt(index).switchRef
        }

        function utc_day(date) {
            return date.toISOString().slice(0, 10)
        }

        function days_from_today(days) {
            const date = new Date()
            date.setUTCDate(date.getUTCDate() + days)
            return utc_day(date)
        }

        function cleanup() {
            QVX_Globals.dark_mode = false
        }

        function test_typed_text_is_written_as_typed_data() {
            return [
                { tag: "integer 4 then 42", type: "integer", keys: ["4", "2"], written: ["4", "42"], valid: true },
                { tag: "integer x", type: "integer", keys: ["x"], written: ["x"], valid: false },
                { tag: "float 1.5", type: "float", keys: ["1", ".", "5"], written: ["1", "1.", "1.5"], valid: true },
                { tag: "percent 5%", type: "float_or_percent", keys: ["5", "%"], written: ["5", "5%"], valid: true }
            ]
        }

        function test_typed_text_is_written_as_typed(data) {
            const made = make_row({ name: "p", type: data.type }, { p: "" })
            const field = part(made.row, "parameter_text_field")
            field.forceActiveFocus()
            for (const key of data.keys)
                keyClick(key)
            compare(made.form.notifications.map(n => n.value), data.written)
            compare(made.form.notifications.every(n => n.name === "p"), true)
            compare(made.form.broadcasts, data.written.length)
            compare(made.form.values.p, data.written[data.written.length - 1])
            compare(made.row.is_valid, data.valid)
        }

        function test_validity_of_text_data() {
            return [
                { tag: "required blank", type: "string", required: true, range: [2, 5], text: "   ", valid: false },
                { tag: "required too short", type: "string", required: true, range: [2, 5], text: "a", valid: false },
                { tag: "required too long", type: "string", required: true, range: [2, 5], text: "abcdef", valid: false },
                { tag: "required in range", type: "string", required: true, range: [2, 5], text: "abcde", valid: true },
                { tag: "optional empty", type: "string", required: false, range: [], text: "", valid: true },
                { tag: "integer below", type: "integer", range: ["1", "10"], text: "0", valid: false },
                { tag: "integer above", type: "integer", range: ["1", "10"], text: "11", valid: false },
                { tag: "integer at top", type: "integer", range: ["1", "10"], text: "10", valid: true },
                { tag: "comma list within counts", type: "multi_string", range: [1, 2], text: "a, b", valid: true },
                { tag: "comma list too long", type: "multi_string", range: [1, 2], text: "a, b, c", valid: false },
                { tag: "date below bound", type: "datetime", range: ["now-30d"], text: "now-40d", valid: false },
                { tag: "date within bound", type: "datetime", range: ["now-30d"], text: "now-10d", valid: true }
            ]
        }

        function test_validity_of_text(data) {
            const made = make_row({ name: "p", type: data.type, required: !!data.required, range: data.range }, { p: data.text })
            compare(part(made.row, "parameter_text_field").text, data.text)
            compare(made.row.is_valid, data.valid)
        }

        // Rows without a text field are always valid, whatever their value.
        function test_rows_without_text_field_are_valid() {
            for (const type of ["enum", "boolean", "readonly_text", "group", "multi_enum", "something"])
                compare(make_row({ name: "p", type: type, options: ["a"] }, { p: "not a number" }).row.is_valid, true, type)
        }

        function test_commit_compares_arrays_by_element() {
            const made = make_row({ name: "m", type: "multi_enum", options: ["a", "b", "c"] }, { m: ["a", "b"] })
            made.row._commit(["a", "b"])
            compare(made.form.broadcasts, 0)
            compare(made.form.notifications, [])
            made.row._commit(["b", "a"])
            compare(made.form.values.m, ["b", "a"])
            compare(made.form.broadcasts, 1)
            compare(made.form.notifications, [{ name: "m", value: ["b", "a"] }])
        }

        function test_multiple_choice_keeps_the_order_of_switching() {
            const made = make_row({ name: "m", type: "multi_enum", options: ["a", "b", "c"] }, { m: [] })
            mouseClick(option_switch(made.row, 2))
            mouseClick(option_switch(made.row, 0))
            compare(made.form.values.m, ["c", "a"])
            mouseClick(option_switch(made.row, 2))
            compare(made.form.values.m, ["a"])
            compare(made.form.notifications.map(n => n.value), [["c"], ["c", "a"], ["a"]])
        }

        function test_multiple_choice_shows_the_form_value() {
            const made = make_row({ name: "m", type: "multi_enum", options: ["a", "b", "c"] }, { m: ["c", "a"] })
            compare([0, 1, 2].map(i => option_switch(made.row, i).checked), [true, false, true])
            made.form.values.m = "a"
            made.form.broadcast_change()
            compare([0, 1, 2].map(i => option_switch(made.row, i).checked), [false, false, false])
            compare(made.form.notifications, [])
        }

        // Without a form a toggle changes only its switch; it must not reach for the form's values.
        function test_multiple_choice_without_form() {
            failOnWarning(/TypeError|ReferenceError/)
            const row = createTemporaryObject(row_component, root, { name: "m", type: "multi_enum", options: ["a", "b"] })
            tryCompare(row, "_visible_value_primed", true, 5000)
            const sw = option_switch(row, 1)
            mouseClick(sw)
            compare(sw.checked, true)
            compare(row.is_valid, true)
        }

        function test_editors_show_the_form_value_data() {
            return [
                { tag: "boolean true", props: { type: "boolean" }, value: true, shown: true },
                { tag: "boolean text true shows off", props: { type: "boolean" }, value: "true", shown: false },
                { tag: "enum option", props: { type: "enum", options: ["low", "mid", "high"] }, value: "high", shown: 2 },
                { tag: "enum stranger", props: { type: "enum", options: ["low", "mid", "high"] }, value: "x", shown: -1 },
                { tag: "enum strict", props: { type: "enum", options: ["1", "2"] }, value: 2, shown: -1 },
                { tag: "integer NaN", props: { type: "integer" }, value: NaN, shown: "NaN" },
                { tag: "text null", props: { type: "string" }, value: null, shown: "" },
                { tag: "read-only value", props: { type: "readonly_text" }, value: 12, shown: "12" }
            ]
        }

        function test_editors_show_the_form_value(data) {
            const made = make_row(Object.assign({ name: "p" }, data.props), { p: data.value })
            const shown = data.props.type === "boolean" ? part(made.row, "parameter_switch").checked
                        : data.props.type === "enum" ? part(made.row, "parameter_combo").currentIndex
                        : data.props.type === "readonly_text" ? part(made.row, "parameter_readonly_label").text
                        : part(made.row, "parameter_text_field").text
            compare(shown, data.shown)
            compare(made.form.notifications, [], "showing a value writes nothing back")
            compare(made.form.values.p, data.value)
        }

        function test_editors_commit_their_changes() {
            const choice = make_row({ name: "level", type: "enum", options: ["low", "mid", "high"] }, { level: "low" })
            part(choice.row, "parameter_combo").currentIndex = 1
            part(choice.row, "parameter_combo").currentIndex = -1
            compare(choice.form.notifications, [{ name: "level", value: "mid" }])
            const toggle = make_row({ name: "on", type: "boolean" }, { on: false })
            mouseClick(part(toggle.row, "parameter_switch"))
            compare(toggle.form.notifications, [{ name: "on", value: true }])
        }

        // Changes the editors make while they are being set up or refreshed never reach the form.
        function test_nothing_is_committed_before_the_first_filling() {
            const form = createTemporaryObject(form_component, test, { values: { p: "7" } })
            const row = createTemporaryObject(row_component, root, { formApi: form, name: "p", type: "integer" })
            part(row, "parameter_text_field").text = "8"
            compare(form.values.p, "7")
            tryCompare(row, "_visible_value_primed", true, 5000)
            compare(part(row, "parameter_text_field").text, "7")
            compare(form.notifications, [])
        }

        function test_preferred_heights_data() {
            return [
                { tag: "three options", props: { name: "m", type: "multi_enum", options: ["a", "b", "c"] }, height: 107, top: 0 },
                { tag: "text", props: { name: "s", type: "string" }, height: 37, top: 0 },
                { tag: "group", props: { label: "Advanced", type: "group" }, height: 37, top: 10 }
            ]
        }

        function test_preferred_heights(data) {
            const column = createTemporaryObject(laid_out_row_component, root)
            for (const key in data.props)
                column.row[key] = data.props[key]
            tryCompare(column.row, "height", data.height, 5000)
            tryCompare(column.row, "y", data.top, 5000)
            compare(findChild(column.row, "parameter_heading").visible, data.props.type === "group")
            compare(findChild(column.row, "parameter_label").visible, data.props.type !== "group")
        }

        // Besides `values`, an expression reads the row's own names: its properties, its ids and the module's
        // singletons; it still cannot call, assign or reach the engine's globals.
        function test_display_text_data() {
            return [
                { tag: "arithmetic", expression: "values.depth * 2", text: "6" },
                { tag: "conditional", expression: "values.mode == 'fast' ? 'quick' : 'slow'", text: "quick" },
                { tag: "missing member", expression: "values.nothing", text: "" },
                { tag: "own members only", expression: "values.constructor", text: "" },
                { tag: "plain names are not values", expression: "depth * 2", text: "Eval Error" },
                { tag: "row properties", expression: "name + ':' + type + ':' + label_width", text: "shown:readonly_text:150" },
                { tag: "row by id", expression: "control.name + control.separator_visible", text: "showntrue" },
                { tag: "child by id", expression: "readonlyLabel.visible && !textField.visible", text: "true" },
                { tag: "the form through the row", expression: "formApi.values.mode", text: "fast" },
                { tag: "theme singleton", expression: "QVX_Globals.dark_mode ? 'dark' : 'light'", text: "light" },
                { tag: "other singleton", expression: "QVX_Theme_Utils === undefined", text: "false" },
                { tag: "inherited members of the row stay out", expression: "control.constructor", text: "" },
                { tag: "Qt out of reach", expression: "Qt.platform.os", text: "Eval Error" },
                { tag: "Math out of reach", expression: "Math.PI", text: "Eval Error" },
                { tag: "typeof is not part of it", expression: "typeof Qt", text: "Eval Error" },
                { tag: "no calls", expression: "values.mode.toUpperCase()", text: "Eval Error" },
                { tag: "no calls on the row", expression: "control.destroy()", text: "Eval Error" },
                { tag: "no assignment to the row", expression: "control.label = 'x'", text: "Eval Error" },
                { tag: "syntax error", expression: "values.depth *", text: "Eval Error" }
            ]
        }

        function test_display_text(data) {
            const made = make_row({ name: "shown", label: "Shown", type: "readonly_text", display_text_eval: data.expression },
                                  { depth: 3, mode: "fast", shown: "stored" })
            made.form.broadcast_change()
            compare(part(made.row, "parameter_readonly_label").text, data.text)
            compare(made.row.label, "Shown")
        }

        function test_display_text_follows_the_form() {
            const made = make_row({ name: "twice", type: "readonly_text", display_text_eval: "values.depth * 2" }, { depth: 3 })
            made.form.broadcast_change()
            made.form.values.depth = 10
            made.form.broadcast_change()
            compare(part(made.row, "parameter_readonly_label").text, "20")
        }

        function test_value_colour_data() {
            return [
                { tag: "chosen by value", expression: "values.level > 5 ? '#ff0000' : '#00ff00'", level: 7, colour: "#ff0000" },
                { tag: "other branch", expression: "values.level > 5 ? '#ff0000' : '#00ff00'", level: 2, colour: "#00ff00" },
                { tag: "named colour", expression: "'steelblue'", level: 0, colour: "steelblue" },
                { tag: "error", expression: "values.level >", level: 0, colour: "strong" },
                { tag: "colour of the theme", expression: "QVX_Globals.bright_red", level: 0, colour: "#eb1c23" },
                { tag: "by row property", expression: "type == 'readonly_text' ? 'steelblue' : 'red'", level: 0,
                  colour: "steelblue" },
                { tag: "a row item is no colour", expression: "control", level: 0, colour: "strong" },
                { tag: "not a colour", expression: "'no such colour'", level: 0, colour: "strong" },
                { tag: "a number", expression: "values.level", level: 3, colour: "strong" },
                { tag: "no expression", expression: "", level: 0, colour: "strong" }
            ]
        }

        function test_value_colour(data) {
            const made = make_row({ name: "v", type: "readonly_text", value_color_eval: data.expression },
                                  { level: data.level, v: "x" })
            made.form.broadcast_change()
            const expected = data.colour === "strong" ? QVX_Globals.strong_text : data.colour
            verify(Qt.colorEqual(part(made.row, "parameter_readonly_label").color, expected),
                   part(made.row, "parameter_readonly_label").color + " is not " + expected)
        }

        // Reading some properties of an item makes what they answer (`layer`, `anchors`), so an evaluation
        // reads only the row properties its expressions name, each time they name one.
        function test_expressions_read_only_the_row_properties_they_name_data() {
            return [
                { tag: "display text", text: "values.depth * 2", colour: "", shown: "6", shown_colour: "strong", reads: 0 },
                { tag: "colour", text: "", colour: "values.depth > 2 ? 'steelblue' : 'red'", shown: "stored",
                  shown_colour: "steelblue", reads: 0 },
                { tag: "other row properties", text: "label + ':' + control.name",
                  colour: "type == 'readonly_text' ? 'steelblue' : 'red'", shown: "Shown:shown", shown_colour: "steelblue",
                  reads: 0 },
                { tag: "named", text: "counted + 1", colour: "", shown: "43", shown_colour: "strong", reads: 1 },
                { tag: "through the row", text: "control.counted", colour: "control.counted > 40 ? 'steelblue' : 'red'",
                  shown: "42", shown_colour: "steelblue", reads: 2 }
            ]
        }

        function test_expressions_read_only_the_row_properties_they_name(data) {
            const made = make_row({ name: "shown", label: "Shown", type: "readonly_text", display_text_eval: data.text,
                                    value_color_eval: data.colour }, { depth: 3, shown: "stored" }, counted_row_component)
            const counter = part(made.row, "read_counter")
            const before = counter.reads
            made.form.broadcast_change()
            compare(counter.reads - before, data.reads)
            const label = part(made.row, "parameter_readonly_label")
            compare(label.text, data.shown)
            const colour = data.shown_colour === "strong" ? QVX_Globals.strong_text : data.shown_colour
            verify(Qt.colorEqual(label.color, colour), label.color + " is not " + colour)
        }

        function test_fallback_colour_follows_the_theme() {
            const made = make_row({ name: "v", type: "readonly_text" }, { v: "x" })
            made.form.broadcast_change()
            const label = part(made.row, "parameter_readonly_label")
            verify(Qt.colorEqual(label.color, QVX_Globals.strong_text))
            QVX_Globals.dark_mode = true
            tryVerify(() => Qt.colorEqual(label.color, QVX_Globals.strong_text), 5000)
        }

        function test_date_wheel_data() {
            return [
                { tag: "empty up is today", row: "custom_range_from", text: "", other: "", delta: 120, modifiers: Qt.NoModifier,
                  expected: 0 },
                { tag: "empty down is yesterday", row: "custom_range_from", text: "", other: "", delta: -120,
                  modifiers: Qt.NoModifier, expected: -1 },
                { tag: "control steps 20 days", row: "custom_range_from", text: -100, other: "", delta: 120,
                  modifiers: Qt.ControlModifier, expected: -80 },
                { tag: "shift steps 5 days", row: "custom_range_from", text: -100, other: "", delta: -120,
                  modifiers: Qt.ShiftModifier, expected: -105 },
                { tag: "never past today", row: "custom_range_from", text: -3, other: "", delta: 120,
                  modifiers: Qt.ShiftModifier, expected: 0 },
                { tag: "from never past to", row: "custom_range_from", text: -30, other: -28, delta: 120,
                  modifiers: Qt.ShiftModifier, expected: -28 },
                { tag: "to never before from", row: "custom_range_to", text: -30, other: -32, delta: -120,
                  modifiers: Qt.ShiftModifier, expected: -32 },
                { tag: "hourly granularity still steps a day", row: "custom_range_from", text: -10, other: "", delta: 120,
                  modifiers: Qt.NoModifier, granularity: "1H", expected: -9 }
            ]
        }

        function test_date_wheel(data) {
            const other_name = data.row === "custom_range_from" ? "custom_range_to" : "custom_range_from"
            const values = { granularity: data.granularity }
            values[data.row] = data.text === "" ? "" : days_from_today(data.text)
            values[other_name] = data.other === "" ? "" : days_from_today(data.other)
            const made = make_row({ name: data.row, type: "datetime" }, values)
            const field = part(made.row, "parameter_text_field")
            const before = days_from_today(data.expected)
            mouseWheel(field, 40, 10, 0, data.delta, Qt.NoButton, data.modifiers)
            // The day may turn between the two readings of the clock.
            verify([before, days_from_today(data.expected)].indexOf(field.text) >= 0, field.text + " is not " + before)
            compare(made.form.values[data.row], field.text)
        }

        function test_wheel_steps_only_range_ends() {
            for (const props of [{ name: "start", type: "datetime" }, { name: "custom_range_from", type: "string" }]) {
                const made = make_row(props, { start: "2024-05-01", custom_range_from: "2024-05-01" })
                const field = part(made.row, "parameter_text_field")
                mouseWheel(field, 40, 10, 0, 120)
                compare(field.text, "2024-05-01", props.name + " " + props.type)
                compare(made.row.wheel_stepper(1, "2024-05-01", null), null)
            }
        }

        // The row's own bounds still apply to a stepped date.
        function test_wheel_respects_the_range() {
            const made = make_row({ name: "custom_range_from", type: "datetime", range: ["2024-05-01", "2024-05-10"] },
                                  { custom_range_from: "2024-05-10" })
            const field = part(made.row, "parameter_text_field")
            mouseWheel(field, 40, 10, 0, -120)
            compare(field.text, "2024-05-09")
            field.text = "2024-05-01"
            mouseWheel(field, 40, 10, 0, -120)
            compare(field.text, "2024-05-01")
        }
    }
}
