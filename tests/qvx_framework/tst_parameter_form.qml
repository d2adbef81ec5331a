import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/controls/form_expressions.js" as FormExpressions

Item {
    id: root
    width: 800
    height: 900

    Component { id: form_component; JsonForm { x: 10; y: 10; width: 600 } }
    Component { id: signal_spy; SignalSpy {} }
    ListModel {
        id: list_descriptions
        ListElement { name: "speed"; type: "integer"; default_value: "4"; range: "1, 10" }
        ListElement { name: "mode"; type: "enum"; default_value: "b"; options: "a, b, c" }
    }

    TestCase {
        id: test
        name: "parameter_form"
        when: windowShown

        readonly property var expert_and_depth: [
            { name: "expert", type: "boolean", default_value: "false" },
            { name: "depth", type: "integer", default_value: "3", visible_if: "expert" },
            { name: "note", type: "string", default_value: "n" }
        ]

        function rows_of(form) {
            const rows = []
            for (let i = 0; i < form.children.length; ++i) {
                const child = form.children[i]
                if (child.formApi === form)
                    rows.push(child)
            }
            return rows
        }

        function row_named(form, name) {
            const row = rows_of(form).find(r => r.name === name)
            verify(row !== undefined, name)
            return row
        }

        // A form after its first visibility pass and the first filling of every row.
        function make_form(props) {
            const form = createTemporaryObject(form_component, root, props)
            const passes = createTemporaryObject(signal_spy, test, { target: form, signalName: "parameterChanged" })
            passes.wait(5000)
            tryVerify(() => rows_of(form).every(r => r._visible_value_primed), 5000)
            return form
        }

        function test_visibility_follows_the_commit() {
            const form = make_form({ parameters: expert_and_depth })
            const depth = row_named(form, "depth")
            compare(depth.visible, false)
            compare(row_named(form, "expert").separator_visible, true, "between expert and note")
            mouseClick(findChild(row_named(form, "expert"), "parameter_switch"))
            compare(form.values.expert, true)
            compare(depth.visible, true, "shown in the pass of the commit itself")
            compare(row_named(form, "expert").separator_visible, true)
            compare(depth.separator_visible, true)
            compare(row_named(form, "note").separator_visible, false)
        }

        function test_separators_only_between_visible_rows() {
            const form = make_form({ parameters: [
                { name: "a", type: "string" }, { name: "b", type: "string" },
                { name: "c", type: "string", visible_if: "b != 'hide c'" }] })
            compare(rows_of(form).map(r => r.separator_visible), [true, true, false])
            findChild(row_named(form, "b"), "parameter_text_field").text = "hide c"
            compare(rows_of(form).map(r => r.visible), [true, true, false])
            compare(rows_of(form).map(r => r.separator_visible), [true, false, false])
        }

        function test_hidden_invalid_row_keeps_the_form_valid() {
            const form = make_form({ parameters: [
                { name: "show", type: "boolean", default_value: false },
                { name: "count", type: "integer", default_value: "x", visible_if: "show" }] })
            compare(row_named(form, "count").is_valid, false)
            compare(form.all_valid, true)
            mouseClick(findChild(row_named(form, "show"), "parameter_switch"))
            compare(form.all_valid, false)
            findChild(row_named(form, "count"), "parameter_text_field").text = "5"
            compare(form.all_valid, true)
        }

        function test_parse_value_data() {
            return [
                { tag: "integer empty", type: "integer", raw: "", expected: NaN },
                { tag: "integer leading digits", type: "integer", raw: "12abc", expected: 12 },
                { tag: "integer cut", type: "integer", raw: "3.7", expected: 3 },
                { tag: "float empty", type: "float", raw: "", expected: 0 },
                { tag: "float exponent", type: "float", raw: "1e3", expected: 1000 },
                { tag: "float text", type: "float", raw: "abc", expected: NaN },
                { tag: "boolean spaced True", type: "boolean", raw: " True ", expected: true },
                { tag: "boolean yes", type: "boolean", raw: "yes", expected: false },
                { tag: "boolean 1", type: "boolean", raw: 1, expected: true },
                { tag: "boolean null", type: "boolean", raw: null, expected: false },
                { tag: "boolean kept", type: "boolean", raw: false, expected: false },
                { tag: "percent text", type: "float_or_percent", raw: " 50 % ", expected: "50 %" },
                { tag: "percent number text", type: "float_or_percent", raw: "0.5", expected: 0.5 },
                { tag: "percent null", type: "float_or_percent", raw: null, expected: null },
                { tag: "multi enum", type: "multi_enum", raw: "a, b", expected: ["a", "b"] },
                { tag: "multi string", type: "multi_string", raw: "", expected: [] },
                { tag: "other kept", type: "enum", raw: 7, expected: 7 }
            ]
        }

        function test_parse_value(data) {
            const form = createTemporaryObject(form_component, root)
            const value = form.parse_value(data.type, data.raw)
            if (typeof data.expected === "number" && isNaN(data.expected))
                verify(typeof value === "number" && isNaN(value), String(value))
            else
                compare(value, data.expected)
        }

        function test_csv_data() {
            return [
                { tag: "pieces keep empties", value: " a , b ,, c ", expected: ["a", "b", "", "c"] },
                { tag: "empty text", value: "", expected: [] },
                { tag: "blank text", value: "   ", expected: [] },
                { tag: "null", value: null, expected: [] },
                { tag: "undefined", value: undefined, expected: [] },
                { tag: "array copied", value: [1, "b"], expected: [1, "b"] },
                { tag: "array-like", value: { length: 2, 0: "x", 1: "y" }, expected: ["x", "y"] },
                { tag: "number", value: 5, expected: [] },
                { tag: "plain object", value: { a: 1 }, expected: [] }
            ]
        }

        function test_csv(data) {
            const form = createTemporaryObject(form_component, root)
            compare(form.csv(data.value), data.expected)
            compare(form.range_values(data.value), data.expected)
        }

        function test_csv_copies_arrays() {
            const form = createTemporaryObject(form_component, root)
            const source = ["a"]
            const copy = form.csv(source)
            copy.push("b")
            compare(source, ["a"])
        }

        function test_seeding_reports_nothing_and_the_next_edit_reports_once() {
            const form = make_form({ parameters: expert_and_depth, immediate_emit: true })
            const changes = createTemporaryObject(signal_spy, test, { target: form, signalName: "valueChanged" })
            let depth_visible_at_report = null
            form.valueChanged.connect(() => depth_visible_at_report = row_named(form, "depth").visible)
            form.seed_values({ depth: "9", other: 1 })
            compare(changes.count, 0)
            compare(form._seeding, false)
            compare(form.values.other, 1)
            compare(findChild(row_named(form, "depth"), "parameter_text_field").text, "9")
            mouseClick(findChild(row_named(form, "expert"), "parameter_switch"))
            compare(changes.count, 1)
            compare(changes.signalArguments[0][0], "expert")
            compare(changes.signalArguments[0][1], true)
            compare(depth_visible_at_report, true, "reported after the visibility pass of the edit")
        }

        function test_edits_are_reported_only_when_asked() {
            const form = make_form({ parameters: expert_and_depth })
            const changes = createTemporaryObject(signal_spy, test, { target: form, signalName: "valueChanged" })
            findChild(row_named(form, "note"), "parameter_text_field").text = "m"
            compare(form.values.note, "m")
            compare(changes.count, 0)
        }

        function test_new_parameters_write_defaults_again() {
            const form = make_form({ parameters: expert_and_depth })
            findChild(row_named(form, "note"), "parameter_text_field").text = "edited"
            form.seed_values({ kept: "k" })
            const passes = createTemporaryObject(signal_spy, test, { target: form, signalName: "parameterChanged" })
            form.parameters = [{ name: "note", type: "string", default_value: "fresh" }]
            compare(form.values.note, "fresh")
            compare(form.values.kept, "k")
            passes.wait(5000)
            tryVerify(() => rows_of(form).length === 1, 5000)
            tryCompare(findChild(row_named(form, "note"), "parameter_text_field"), "text", "fresh", 5000)
        }

        function test_descriptions_from_a_list_model_and_comma_texts() {
            const form = make_form({ parameters: list_descriptions })
            compare(form.values.speed, 4)
            compare(row_named(form, "speed").range, ["1", "10"])
            compare(row_named(form, "mode").options, ["a", "b", "c"])
            compare(findChild(row_named(form, "mode"), "parameter_combo").currentIndex, 1)
        }

        function test_descriptions_with_missing_fields() {
            const form = make_form({ parameters: [{ name: "n" }, { label: "Heading", type: "group" },
                                                  { name: "o", type: "enum", options: 5, range: true }] })
            const n = row_named(form, "n")
            compare(n.label, "n")
            compare(n.type, "")
            compare(form.values.n, "")
            compare(row_named(form, "o").options, [])
            compare(row_named(form, "o").range, [])
            compare(form.values.hasOwnProperty(""), false, "a row without name writes nothing")
        }

        function test_collect_name_value_list() {
            const form = make_form({ parameters: [
                { name: "a", type: "string", default_value: "x" },
                { label: "Group", type: "group" },
                { name: "hidden", type: "string", default_value: "h", visible_if: "a == 'never'" },
                { type: "string" },
                { name: "b", type: "float", default_value: "2.5" },
                { name: "c", type: "readonly_text" }] })
            form.values.c = undefined
            compare(form.collect_name_value_list(), [{ name: "a", value: "x" }, { name: "b", value: 2.5 }])
        }

        // A failing expression leaves its row alone and is reported once; later rows and the separators
        // still follow the values.
        function test_failing_visibility_expression() {
            ignoreWarning(/JsonForm: visibility expression of 'broken' failed: unknown name 'missing'/)
            failOnWarning(/JsonForm: visibility expression/)
            const form = make_form({ parameters: [
                { name: "flag", type: "boolean", default_value: true },
                { name: "broken", type: "string", visible_if: "missing > 1" },
                { name: "after", type: "string", visible_if: "!flag" }] })
            compare(rows_of(form).map(r => r.visible), [true, true, false])
            compare(rows_of(form).map(r => r.separator_visible), [true, false, false])
            mouseClick(findChild(row_named(form, "flag"), "parameter_switch"))
            compare(rows_of(form).map(r => r.visible), [true, true, true])
            compare(rows_of(form).map(r => r.separator_visible), [true, true, false])
            compare(form.assess_visibility("missing > 1"), undefined)
        }

        function test_visibility_expressions_data() {
            return [
                { tag: "example", expression: "mode == 'fast' && depth > 2", values: { mode: "fast", depth: 3 }, shown: true },
                { tag: "example false", expression: "mode == 'fast' && depth > 2", values: { mode: "fast", depth: 2 }, shown: false },
                { tag: "empty shows", expression: "", values: {}, shown: true },
                { tag: "truthy text", expression: "mode", values: { mode: "x" }, shown: true },
                { tag: "empty text", expression: "mode", values: { mode: "" }, shown: false },
                { tag: "member of a value", expression: "levels.length == 2 && levels[1] === 'b'", values: { levels: ["a", "b"] },
                  shown: true },
                { tag: "ternary", expression: "expert ? depth >= 3 : false", values: { expert: true, depth: 3 }, shown: true },
                { tag: "values is not a name here", expression: "values.expert", values: { expert: true }, shown: undefined },
                { tag: "Qt out of reach", expression: "Qt", values: {}, shown: undefined },
                { tag: "theme out of reach", expression: "QVX_Globals.dark_mode == false", values: {}, shown: undefined },
                { tag: "form out of reach", expression: "control.all_valid", values: {}, shown: undefined },
                { tag: "form property out of reach", expression: "immediate_emit == false", values: {}, shown: undefined },
                { tag: "inherited names out of reach", expression: "constructor", values: {}, shown: undefined }
            ]
        }

        function test_visibility_expressions(data) {
            const form = createTemporaryObject(form_component, root, { values: data.values })
            compare(form.assess_visibility(data.expression), data.shown)
        }

        function test_expression_language_data() {
            return [
                { tag: "precedence", text: "1 + 2 * 3 - 4 / 2", names: {}, value: 5 },
                { tag: "remainder and grouping", text: "(7 % 4) * (2 + 1)", names: {}, value: 9 },
                { tag: "unary", text: "-a + +'2' + !0", names: { a: 1 }, value: 2 },
                { tag: "text joins", text: "'v' + n", names: { n: 2 }, value: "v2" },
                { tag: "escapes", text: "'a\\'b\\n\\u0041' + \"\\\"\"", names: {}, value: "a'b\nA\"" },
                { tag: "exponent literal", text: "1.5e2 + .5", names: {}, value: 150.5 },
                { tag: "comparisons", text: "a < b && a <= 1 && b > 1 && b >= 2 && !(a > b)", names: { a: 1, b: 2 }, value: true },
                { tag: "array literal", text: "[a]", names: { a: 1 }, error: true },
                { tag: "loose equality", text: "n == '3' && n !== '3' && n != 4", names: { n: 3 }, value: true },
                { tag: "or gives a value", text: "x || 'fallback'", names: { x: "" }, value: "fallback" },
                { tag: "and short-circuits", text: "false && missing", names: {}, value: false },
                { tag: "or short-circuits", text: "true || missing", names: {}, value: true },
                { tag: "ternary skips", text: "t ? 1 : missing", names: { t: true }, value: 1 },
                { tag: "nested ternary", text: "n > 5 ? 'big' : n > 2 ? 'mid' : 'small'", names: { n: 3 }, value: "mid" },
                { tag: "member chain", text: "values.o.p[\"q\"]", names: { values: { o: { p: { q: 4 } } } }, value: 4 },
                { tag: "keyword as member", text: "o.null", names: { o: { "null": 1 } }, value: 1 },
                { tag: "text length and index", text: "s.length * 10 + (s[1] == 'b')", names: { s: "abc" }, value: 31 },
                { tag: "member of null fails", text: "o.p", names: { o: null }, error: true },
                { tag: "inherited member is undefined", text: "o.toString", names: { o: {} }, value: undefined },
                { tag: "literals", text: "null === undefined || true", names: {}, value: true },
                { tag: "unknown name", text: "nope", names: {}, error: true },
                { tag: "call", text: "f()", names: { f: 1 }, error: true },
                { tag: "assignment", text: "a = 1", names: { a: 0 }, error: true },
                { tag: "this", text: "this", names: {}, error: true },
                { tag: "typeof", text: "typeof a", names: { a: 1 }, error: true },
                { tag: "trailing tokens", text: "1 2", names: {}, error: true },
                { tag: "unterminated text", text: "'abc", names: {}, error: true },
                { tag: "unclosed group", text: "(1 + 2", names: {}, error: true },
                { tag: "empty", text: "", names: {}, error: true },
                { tag: "not text", text: 5, names: {}, error: true },
                { tag: "deep nesting", text: "(".repeat(200) + "1" + ")".repeat(200), names: {}, error: true },
                { tag: "long unary chain", text: "!".repeat(300) + "1", names: {}, error: true },
                { tag: "allowed nesting", text: "(".repeat(30) + "1" + ")".repeat(30), names: {}, value: 1 },
                { tag: "too long", text: "1" + " ".repeat(5000), names: {}, error: true }
            ]
        }

        function test_expression_language(data) {
            const result = FormExpressions.evaluate(data.text, data.names)
            if (data.error) {
                compare(result.ok, false)
                compare(typeof result.error, "string")
                verify(result.error.length > 0)
            } else {
                compare(result.ok, true, result.error)
                compare(result.value, data.value)
            }
        }

        function test_expressions_do_not_change_the_values() {
            const names = { a: 1, o: { p: 2 } }
            for (const text of ["a = 5", "a++", "o.p = 3", "delete o.p", "o['p'] += 1"])
                compare(FormExpressions.evaluate(text, names).ok, false, text)
            compare(names, { a: 1, o: { p: 2 } })
        }
    }
}
