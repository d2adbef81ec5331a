import QtQuick
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 800
    height: 900

    Component { id: panel_component; QVX_Runtime_controls { x: 10; y: 10; width: 600 } }
    Component { id: form_component; JsonForm { x: 10; y: 10; width: 600 } }
    Component { id: signal_spy; SignalSpy {} }

    // Stands in for the embedding application's session manager: answers from `answers`, records what it is
    // asked and what it is sent.
    Component {
        id: manager_component

        QtObject {
            property var answers: ({})
            property var asked: []
            property var sent: []

            function runtime_control_current_value(session, name) {
                asked = asked.concat([{ session: session, name: name }])
                return answers[name]
            }

            function on_runtime_control_change(session, name, code, value) {
                sent = sent.concat([{ session: session, name: name, code: code, value: value }])
                return "ignored"
            }
        }
    }

    Component {
        id: sender_only_component

        QtObject {
            property var sent: []

            function on_runtime_control_change(session, name, code, value) {
                sent = sent.concat([{ session: session, name: name, code: code, value: value }])
            }
        }
    }

    TestCase {
        id: test
        name: "runtime_controls"
        when: windowShown

        readonly property var levels: ["low", "mid", "high"]

        function form_of(panel) {
            const form = findChild(panel, "runtime_controls_form")
            verify(form !== null)
            return form
        }

        function rows_of(panel) {
            const form = form_of(panel)
            const rows = []
            for (let i = 0; i < form.children.length; ++i) {
                if (form.children[i].formApi === form)
                    rows.push(form.children[i])
            }
            return rows
        }

        function row_named(panel, name) {
            const row = rows_of(panel).find(r => r.name === name)
            verify(row !== undefined, name)
            return row
        }

        // Once every row has shown its value and a manager that answers has been asked about every control.
        function settle(panel) {
            tryVerify(() => rows_of(panel).length > 0 && rows_of(panel).every(r => r._visible_value_primed), 5000)
            const manager = panel.sessionMgr
            if (!manager || typeof manager.runtime_control_current_value !== "function")
                return
            const askable = Array.from(panel.schema).filter(e => e && e.__suppressed !== true && e.name).length
            tryVerify(() => manager.asked.length >= askable, 5000)
        }

        function make_panel(schema, manager, session) {
            const panel = createTemporaryObject(panel_component, root, { schema: schema, sessionMgr: manager,
                                                                         sessionId: session })
            settle(panel)
            return panel
        }

        function test_enum_defaults_data() {
            return [
                { tag: "index", default_value: 2, index: 2 },
                { tag: "token", default_value: "mid", index: 1 },
                { tag: "object with empty token", default_value: { index: 1, token: "" }, index: 1 },
                { tag: "object with token", default_value: { index: 0, token: "high" }, index: 2 },
                { tag: "index out of range", default_value: 7, index: -1 },
                { tag: "fraction", default_value: 1.5, index: -1 }
            ]
        }

        function test_enum_defaults(data) {
            const panel = make_panel([{ name: "quality", label: "Quality", type: "enum", options: levels,
                                        default_value: data.default_value }], null, "s1")
            compare(findChild(row_named(panel, "quality"), "parameter_combo").currentIndex, data.index)
        }

        function test_enum_pick_sends_index_and_token() {
            const manager = createTemporaryObject(manager_component, test)
            const panel = make_panel([{ name: "quality", label: "Quality", type: "enum", options: "low, mid, high",
                                        default_value: 2 }], manager, "s1")
            findChild(row_named(panel, "quality"), "parameter_combo").currentIndex = 1
            compare(manager.sent, [{ session: "s1", name: "quality", code: 5, value: { index: 1, token: "mid" } }])
        }

        function test_typed_integer_is_sent_per_keystroke() {
            const manager = createTemporaryObject(manager_component, test)
            const panel = make_panel([{ name: "count", label: "Count", type: "integer", default_value: 5 }], manager, 7)
            const field = findChild(row_named(panel, "count"), "parameter_text_field")
            field.forceActiveFocus()
            field.selectAll()
            keyClick("1")
            keyClick("2")
            keyClick("x")
            compare(manager.sent, [{ session: 7, name: "count", code: 2, value: "1" },
                                   { session: 7, name: "count", code: 2, value: "12" },
                                   { session: 7, name: "count", code: 2, value: "12x" }])
            compare(row_named(panel, "count").is_valid, false, "sent although invalid")
        }

        function test_bool_is_a_switch_sending_code_1() {
            const manager = createTemporaryObject(manager_component, test)
            const panel = make_panel([{ name: "on", label: "On", type: "bool", default_value: false }], manager, "s")
            const row = row_named(panel, "on")
            compare(row.type, "boolean")
            mouseClick(findChild(row, "parameter_switch"))
            mouseClick(findChild(row, "parameter_switch"))
            compare(manager.sent.map(s => [s.code, s.value]), [[1, true], [1, false]])
        }

        function test_text_kinds_send_their_codes() {
            const manager = createTemporaryObject(manager_component, test)
            const panel = make_panel([{ name: "f", label: "F", type: "float", default_value: 1 },
                                      { name: "t", label: "T", type: "string", default_value: "a" },
                                      { name: "p", label: "P", type: "path", default_value: "/x" }], manager, "s")
            findChild(row_named(panel, "f"), "parameter_text_field").text = "2.5"
            findChild(row_named(panel, "t"), "parameter_text_field").text = "b"
            form_of(panel).values.p = "/y"
            form_of(panel).notify_value_changed("p", "/y")
            compare(manager.sent.map(s => [s.name, s.code, s.value]), [["f", 3, "2.5"], ["t", 4, "b"]])
        }

        function test_suppressed_entry_is_shown_and_never_sent() {
            const manager = createTemporaryObject(manager_component, test)
            manager.answers = { dup: "from session" }
            const panel = make_panel([{ name: "dup", label: "Duplicate", type: "float", default_value: 1,
                                        __suppressed: true, __suppressed_reason: "duplicate name" },
                                      { label: "Nameless", type: "float", __suppressed: true }], manager, "s")
            const row = row_named(panel, "dup")
            compare(row.type, "readonly_text")
            compare(findChild(row, "parameter_label").text, "Duplicate  -  suppressed")
            compare(findChild(row, "parameter_readonly_label").text, "duplicate name")
            compare(row.tip, "duplicate name")
            const nameless = row_named(panel, "__suppressed_1")
            compare(findChild(nameless, "parameter_label").text, "Nameless  -  suppressed")
            compare(findChild(nameless, "parameter_readonly_label").text, "invalid entry")
            compare(manager.asked.map(a => a.name), [], "suppressed entries are not asked")
            form_of(panel).values.dup = "x"
            form_of(panel).notify_value_changed("dup", "x")
            compare(manager.sent, [])
        }

        function test_seeding_overrides_defaults_and_reports_nothing() {
            const manager = createTemporaryObject(manager_component, test)
            manager.answers = { quality: 0, gain: 2.5, on: null }
            const panel = make_panel([{ name: "quality", label: "Q", type: "enum", options: levels, default_value: 2 },
                                      { name: "gain", label: "G", type: "float", default_value: 1 },
                                      { name: "on", label: "On", type: "bool", default_value: true }], manager, "s9")
            compare(manager.asked, [{ session: "s9", name: "quality" }, { session: "s9", name: "gain" },
                                    { session: "s9", name: "on" }])
            compare(findChild(row_named(panel, "quality"), "parameter_combo").currentIndex, 0)
            compare(findChild(row_named(panel, "gain"), "parameter_text_field").text, "2.5")
            compare(findChild(row_named(panel, "on"), "parameter_switch").checked, true, "null keeps the default")
            compare(manager.sent, [])
        }

        function test_without_session_nothing_is_sent_but_seeding_asks() {
            const manager = createTemporaryObject(manager_component, test)
            manager.answers = { gain: 3 }
            const panel = make_panel([{ name: "gain", label: "G", type: "float", default_value: 1 }], manager, undefined)
            compare(manager.asked, [{ session: undefined, name: "gain" }])
            compare(findChild(row_named(panel, "gain"), "parameter_text_field").text, "3")
            findChild(row_named(panel, "gain"), "parameter_text_field").text = "4"
            compare(manager.sent, [])
        }

        function test_manager_without_current_values_leaves_defaults() {
            const manager = createTemporaryObject(sender_only_component, test)
            const panel = make_panel([{ name: "gain", label: "G", type: "float", default_value: 1 }], manager, "s")
            compare(findChild(row_named(panel, "gain"), "parameter_text_field").text, "1")
            findChild(row_named(panel, "gain"), "parameter_text_field").text = "2"
            compare(manager.sent, [{ session: "s", name: "gain", code: 3, value: "2" }])
        }

        function test_without_manager_nothing_happens() {
            const panel = make_panel([{ name: "gain", label: "G", type: "float", default_value: 1 }], undefined, "s")
            compare(panel.sessionMgr, undefined)
            findChild(row_named(panel, "gain"), "parameter_text_field").text = "2"
            compare(form_of(panel).values.gain, "2")
            const default_panel = createTemporaryObject(panel_component, root)
            compare(default_panel.sessionMgr, null, "no smgr in this context")
        }

        // A schema change and a session change in one turn seed once, after the new rows wrote their defaults.
        function test_new_schema_and_session_seed_once() {
            const manager = createTemporaryObject(manager_component, test)
            manager.answers = { gain: 5, depth: 9 }
            const panel = make_panel([{ name: "gain", label: "G", type: "float", default_value: 1 }], manager, "a")
            manager.asked = []
            const passes = createTemporaryObject(signal_spy, test, { target: form_of(panel), signalName: "parameterChanged" })
            panel.schema = [{ name: "depth", label: "D", type: "integer", default_value: 3 }]
            panel.sessionId = "b"
            tryCompare(manager, "asked", [{ session: "b", name: "depth" }], 5000)
            compare(form_of(panel).values.depth, 9)
            settle(panel)
            compare(findChild(row_named(panel, "depth"), "parameter_text_field").text, "9")
            const asked_once = passes.count
            panel.sessionId = "c"
            tryCompare(manager, "asked", [{ session: "b", name: "depth" }, { session: "c", name: "depth" }], 5000)
            compare(passes.count, asked_once + 1)
            compare(manager.sent, [])
        }

        function test_disabled_panel() {
            const panel = make_panel([{ name: "gain", label: "G", type: "float", default_value: 1 }], null, "s")
            panel.ctlEnabled = false
            compare(findChild(row_named(panel, "gain"), "parameter_text_field").enabled, false)
        }

        function plugins_directory() {
            return decodeURIComponent(Qt.resolvedUrl("data/plugins").toString().replace(/^file:\/\//, ""))
        }

        // A plug-in description file as the framework reads it: its init parameters in a form, its checked
        // runtime controls in the panel. (The plug-in's library only has to exist, so the test ships an empty one.)
        function test_parameter_file_of_a_plugin() {
            const entries = qvx_startup_utils.read_all_plugin_parameters(plugins_directory())
            compare(entries.map(e => e.plugin_name), ["sampler"])
            const plugin = entries[0]

            // Init parameters arrive with their lists as texts and their default under "default".
            const descriptions = plugin.parameters.map(p => Object.assign({ default_value: p["default"] }, p))
            compare(descriptions.map(d => d.name), ["source", "window", "threads"])
            const init_form = createTemporaryObject(form_component, root, { parameters: descriptions })
            const passes = createTemporaryObject(signal_spy, test, { target: init_form, signalName: "parameterChanged" })
            passes.wait(5000)
            compare(init_form.values.source, "file")
            compare(init_form.values.window, 8)
            compare(init_form.values.threads, 4)
            const init_rows = []
            for (let i = 0; i < init_form.children.length; ++i) {
                if (init_form.children[i].formApi === init_form)
                    init_rows.push(init_form.children[i])
            }
            compare(init_rows[0].options, ["camera", "file", "test pattern"])
            compare(init_rows[2].range, ["1", "16"])

            const manager = createTemporaryObject(manager_component, test)
            manager.answers = { count: "7" }
            const panel = make_panel(plugin.runtime_controls, manager, "session")
            compare(findChild(row_named(panel, "gain"), "parameter_text_field").text, "1.5")
            compare(findChild(row_named(panel, "quality"), "parameter_combo").currentIndex, 2)
            compare(findChild(row_named(panel, "enabled"), "parameter_switch").checked, true)
            compare(findChild(row_named(panel, "count"), "parameter_text_field").text, "7")
            compare(row_named(panel, "count").range, [1, 100])
            const refused = [["Gain", "Gain again  -  suppressed"],
                             ["rate", "Rate  -  suppressed", "missing 'default_value'"],
                             ["threads", "Threads  -  suppressed", "name 'threads' collides with an init parameter"]]
            for (const [name, label, reason] of refused) {
                const row = row_named(panel, name)
                compare(row.type, "readonly_text", name)
                compare(findChild(row, "parameter_label").text, label)
                if (reason !== undefined)
                    compare(findChild(row, "parameter_readonly_label").text, reason)
            }
            verify(findChild(row_named(panel, "Gain"), "parameter_readonly_label").text.indexOf("duplicates runtime control 'gain'") >= 0)
            compare(manager.asked.map(a => a.name), ["gain", "quality", "enabled", "count"])

            findChild(row_named(panel, "quality"), "parameter_combo").currentIndex = 0
            compare(manager.sent, [{ session: "session", name: "quality", code: 5, value: { index: 0, token: "low" } }])
        }
    }
}
