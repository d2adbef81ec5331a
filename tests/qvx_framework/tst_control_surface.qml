import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/controls" as Controls
import "qrc:/qvx_framework/qml/QVX_Framework/controls/validators.js" as Validators
import "support"

// What every framework control offers to its owners: each named property is a property (the read-only ones
// refuse writes, the others take them), each signal a signal, each function a function of the control itself
// (or of the script library), called on the real object with the arguments its callers give. One table per
// component; its function rows run in order on one instance.
Item {
    id: stage
    width: 900
    height: 700

    QVX_TextArea { id: area; x: 600; y: 20; width: 200; height: 80; text: "some text" }
    QVX_TextField { id: field; x: 600; y: 120; width: 200 }

    Component { id: action_component; Action {} }
    Component { id: form_stand_in_component; Form_stand_in {} }

    // The embedding application's session manager as the runtime controls call it: answers from `answers`.
    Component {
        id: session_manager_component
        QtObject {
            property var answers: ({ level: 3 })
            function runtime_control_current_value(session, name) { return answers[name] }
            function on_runtime_control_change(session, name, code, value) { return "ignored" }
        }
    }

    // The settings store as the controls use it: values kept in `stored`, every write recorded.
    Component {
        id: settings_component
        QtObject {
            property var stored: ({})
            property var writes: []
            function conf_get(key, fallback) { return stored[key] !== undefined ? stored[key] : fallback }
            function conf_set(key, value) {
                stored[key] = value
                writes = writes.concat([{ key: key, value: value }])
            }
        }
    }

    Component { id: button_component; QVX_Button { text: "Go" } }
    Component { id: icon_button_component; QVX_IconButton {} }
    Component { id: switch_component; QVX_Switch {} }
    Component { id: context_menu_component; QVX_ContextMenu {} }
    Component { id: edit_menu_component; QVX_TextEditingContextMenu { editor: area } }
    Component {
        id: combo_component
        QVX_Combo {
            model: [{ name: "one", key: "k1" }, { name: "two", key: "k2" }]
            textRole: "name"
            color_key_role: "key"
            disabled_indices: [1]
        }
    }
    Component { id: editable_combo_component; QVX_EditableCombo { objectName: "remembered" } }
    Component { id: snapped_rectangle_component; QVX_Snapped_rectangle { width: 40; height: 20 } }
    Component { id: input_frame_component; QVX_InputFrame { width: 100; height: 30 } }
    Component { id: text_input_frame_component; Controls.TextInputFrame { editor: field } }
    Component { id: text_field_component; QVX_TextField { width: 100 } }
    Component { id: text_area_component; QVX_TextArea { width: 100; height: 60 } }
    Component { id: parameter_entry_component; QVX_Parameter_entry { width: 400; name: "count"; type: "integer" } }
    Component { id: form_component; JsonForm { width: 400 } }
    Component { id: runtime_controls_component; QVX_Runtime_controls { width: 400 } }
    Component { id: tip_component; QVX_Tip {} }
    Component { id: label_component; QVX_Label { text: "label" } }
    Component { id: path_label_component; QVX_PathLabel { text: "/tmp/a" } }
    Component { id: separator_component; QVX_Separator {} }
    Component { id: accent_surface_component; QVX_AccentSurface { width: 20; height: 20 } }
    Component { id: icon_badge_component; QVX_IconBadge {} }
    Component { id: colour_split_component; ProviderColorSplit { width: 20; height: 20 } }
    Component { id: colour_picker_component; QVX_MiniColorPicker {} }
    Component { id: colormap_combo_component; QVX_ColormapCombo {} }
    Component {
        id: colormap_strip_component
        Controls.ColormapStrip { width: 60; height: 10; stops: [{ p: 0, c: "#000000" }, { p: 1, c: "#ffffff" }] }
    }

    TestCase {
        name: "control_surface"
        when: windowShown

        function is_signal(object, name) {
            if (typeof object[name] !== "function")
                return false
            const probe = function() {}
            try {
                object[name].connect(probe)
                object[name].disconnect(probe)
                return true
            } catch (error) {
                return false
            }
        }

        function make(surface) {
            if (surface.library)
                return surface.library
            const object = createTemporaryObject(surface.component, stage, surface.create ? surface.create() : {})
            verify(object !== null, "the component is made")
            return object
        }

        // Names the surface lacks or offers as the wrong kind; writes go to a fresh instance of their own.
        function surface_problems(surface) {
            const object = make(surface)
            const problems = []
            const readonly = surface.readonly || []
            for (const name of (surface.properties || []).concat(readonly)) {
                if (!(name in object) || typeof object[name] === "function") {
                    problems.push("no property " + name)
                    continue
                }
                let refused = false
                try {
                    object[name] = object[name]
                } catch (error) {
                    refused = true
                }
                if (refused !== readonly.includes(name))
                    problems.push(name + (refused ? " refuses writes" : " takes writes"))
            }
            for (const name of surface.signals || []) {
                if (!is_signal(object, name))
                    problems.push("no signal " + name)
            }
            for (const name of new Set((surface.functions || []).map(row => row[0]))) {
                if (typeof object[name] !== "function" || is_signal(object, name))
                    problems.push("no function " + name)
            }
            return problems
        }

        function run_rows(surface) {
            const f = { object: make(surface) }
            if (surface.prepare)
                surface.prepare(f)
            for (const row of surface.functions || []) {
                const result = f.object[row[0]].apply(f.object, row[1](f))
                if (row[2])
                    row[2](result, f)
            }
        }

        function record(f, object, name) {
            f[name] = []
            object[name].connect(function() { f[name].push(Array.prototype.slice.call(arguments)) })
        }

        readonly property var snapped_rectangle_properties: [
            "color", "fill_gradient", "border_color", "border_width", "radius", "topLeftRadius", "topRightRadius",
            "bottomLeftRadius", "bottomRightRadius"
        ]
        readonly property var snapped_rectangle_readonly: ["effective_border_width", "device_pixel_ratio",
                                                            "snapping_active"]

        function context_menu_surface() {
            return {
                component: context_menu_component,
                properties: ["widest_text_width", "has_action_icons", "compact_action_padding", "trailing_column_width"],
                readonly: ["action_icon_size", "edge_text_margin", "row_text_margin", "menu_content_width",
                           "trailing_reservation"],
                functions: [
                    ["update_width", f => [], (r, f) => compare(f.object.implicitWidth, 52)],
                    ["update_width", f => {
                        f.object.addAction(createTemporaryObject(action_component, stage, { text: "Open the file" }))
                        return []
                    }, (r, f) => {
                        verify(f.object.widest_text_width > 0)
                        compare(f.object.implicitWidth, f.object.widest_text_width + 52)
                    }]
                ]
            }
        }

        function edit_menu_surface() {
            return {
                component: edit_menu_component,
                properties: ["editor"],
                readonly: ["editor_has_selection", "undo_action", "redo_action", "history_separator", "cut_action",
                           "copy_action", "paste_action", "delete_action", "clipboard_separator", "select_all_action"],
                prepare: f => record(f, area, "textEdited"),
                functions: [
                    ["edit", f => [() => area.insert(0, "x")], (r, f) => {
                        compare(area.text, "xsome text")
                        compare(f.textEdited.length, 1)
                    }],
                    ["edit", f => [() => area.select(0, 0)], (r, f) => compare(f.textEdited.length, 1)]
                ]
            }
        }

        function combo_surface() {
            return {
                component: combo_component,
                properties: ["color_up", "color_down", "color_over", "persistent", "persistent_default_index",
                             "persistent_restore_min_count", "persistent_key", "component_is_completed",
                             "_pending_persistent_index", "_persistent_restore_pending", "font_size",
                             "delegateColorRole", "settings_manager", "editor_hovered", "tip", "showColorIndicator",
                             "colorCategory", "color_key_role", "color_key", "disabled_indices",
                             "wheel_scroll_enabled"],
                readonly: ["color_up_mod", "frame_focused", "is_valid"],
                signals: ["user_index_changed"],
                functions: [
                    ["is_index_disabled", f => [1], r => compare(r, true)],
                    ["is_index_disabled", f => ["1"], r => compare(r, false)],
                    ["color_key_for_index", f => [1], r => compare(r, "k2")],
                    ["color_key_for_index", f => [-1], r => compare(r, "")],
                    ["_persistent_restore_ready", f => [], r => compare(r, true)],
                    ["_finalize_persistent_init", f => [], (r, f) => verify(f.object.component_is_completed)]
                ]
            }
        }

        function editable_combo_surface() {
            return {
                component: editable_combo_component,
                create: () => ({ settings_manager: createTemporaryObject(settings_component, stage,
                                                                          { stored: { remembered_history: ["old"] } }) }),
                properties: ["history_limit", "remember_history", "history_key", "editor_object_name", "default_value",
                             "default_entries", "history_loaded", "text"],
                readonly: ["input_field"],
                signals: ["entry_accepted"],
                prepare: f => record(f, f.object, "entry_accepted"),
                functions: [
                    ["load_history", f => [], (r, f) => {
                        verify(f.object.history_loaded)
                        compare(f.object.count, 1)
                    }],
                    ["remember_current_entry", f => {
                        f.object.text = "new"
                        return []
                    }, (r, f) => {
                        compare(r, true)
                        compare(f.entry_accepted, [["new"]])
                        compare(f.object.settings_manager.stored.remembered_history, ["new", "old"])
                    }],
                    ["_history_entry_index", f => ["old"], r => compare(r, 1)],
                    ["save_history", f => [], (r, f) => compare(f.object.settings_manager.writes.length, 2)]
                ]
            }
        }

        function text_field_surface() {
            return {
                component: text_field_component,
                properties: ["tip", "validator", "white_when_empty", "effective_value", "interim_value", "bg_color",
                             "use_border", "swap_text", "alt_state", "wheel_step_enabled", "wheel_step", "wheel_mode",
                             "wheel_stepper"],
                readonly: ["clear_focus_on_outside_click", "is_valid", "effective_bg_color", "is_modified",
                           "has_alt_value", "color_alt"],
                functions: [
                    ["wheel_numeric_adjust", f => {
                        f.object.text = "1"
                        f.object.wheel_step = 0.25
                        return [1]
                    }, r => compare(r, "1.25")],
                    ["wheel_numeric_adjust", f => {
                        f.object.text = "abc"
                        return [1]
                    }, r => compare(r, null)]
                ]
            }
        }

        function validators_surface() {
            return {
                library: Validators,
                functions: [
                    ["isSignedInteger", f => ["42", 0, 100], r => compare(r, true)],
                    ["isSignedDecimal", f => ["-0.25"], r => compare(r, true)],
                    ["isPositiveNumberOrPercent", f => ["150%", 0, 1], r => compare(r, false)],
                    ["isCommaSeparated", f => ["a, b", 1, 3], r => compare(r, true)],
                    ["isValidDateExpr", f => ["now"], r => compare(r, true)],
                    ["isValidHexColor", f => ["#4e79a7"], r => compare(r, true)],
                    ["_numericBound", f => [" 12 "], r => compare(r, 12)],
                    ["_isInRange", f => [5, 0, 4], r => compare(r, false)],
                    ["_exactSignedIntegerValue", f => ["9007199254740992"], r => compare(r, null)],
                    ["_parseDateExpr", f => ["2024-05-01"], r => compare(r.getTime(), new Date("2024-05-01").getTime())]
                ]
            }
        }

        function parameter_entry_surface() {
            return {
                component: parameter_entry_component,
                create: () => ({ formApi: createTemporaryObject(form_stand_in_component, stage, { values: { count: 4 } }) }),
                properties: ["name", "label", "type", "tip", "options", "range", "required", "formApi", "visible_if",
                             "display_text_eval", "value_color_eval", "label_width", "separator_visible",
                             "_applying_form_value", "_visible_value_primed"],
                readonly: ["is_valid"],
                functions: [
                    ["_form_value", f => [], r => compare(r, 4)],
                    ["_string_from_form_value", f => [null], r => compare(r, "")],
                    ["_string_from_form_value", f => [7], r => compare(r, "7")],
                    ["_apply_multi_enum_value", f => [["a"]], (r, f) => compare(f.object.formApi.broadcasts, 0)],
                    ["_same_array_values", f => [[1, 2], [1, 2]], r => compare(r, true)],
                    ["_same_form_value", f => [[1], 1], r => compare(r, false)],
                    ["_prime_visible_value_from_form", f => [], (r, f) => verify(f.object._visible_value_primed)],
                    ["update_visible_value_from_form", f => {
                        f.object.formApi.values.count = 9
                        return []
                    }, (r, f) => compare(findChild(f.object, "parameter_text_field").text, "9")],
                    ["_commit", f => ["12"], (r, f) => {
                        compare(f.object.formApi.values.count, "12")
                        compare(f.object.formApi.notifications, [{ name: "count", value: "12" }])
                    }],
                    ["update_readonly_label_color", f => {
                        f.object.type = "readonly_text"
                        f.object.value_color_eval = "'#ff0000'"
                        return []
                    }, (r, f) => verify(Qt.colorEqual(findChild(f.object, "parameter_readonly_label").color,
                                                      "#ff0000"))]
                ]
            }
        }

        function form_surface() {
            return {
                component: form_component,
                properties: ["parameters", "values", "immediate_emit", "_seeding"],
                readonly: ["all_valid"],
                signals: ["parameterChanged", "valueChanged"],
                create: () => ({ immediate_emit: true,
                                 parameters: [{ name: "count", type: "integer", default_value: "3" }] }),
                prepare: f => {
                    record(f, f.object, "parameterChanged")
                    record(f, f.object, "valueChanged")
                },
                functions: [
                    ["broadcast_change", f => [], (r, f) => compare(f.parameterChanged.length, 1)],
                    ["notify_value_changed", f => ["count", 5], (r, f) => compare(f.valueChanged, [["count", 5]])],
                    ["seed_values", f => [{ count: 8 }], (r, f) => {
                        compare(f.object.values.count, 8)
                        compare(f.valueChanged.length, 1)
                    }],
                    ["assess_visibility", f => ["count > 5"], r => compare(r, true)],
                    ["assess_visibility", f => [""], r => compare(r, true)],
                    ["collect_name_value_list", f => [], r => compare(r, [{ name: "count", value: 8 }])],
                    ["csv", f => [" a , b "], r => compare(r, ["a", "b"])],
                    ["range_values", f => ["1,5"], r => compare(r, ["1", "5"])],
                    ["parse_value", f => ["integer", "17"], r => compare(r, 17)],
                    ["parse_value", f => ["boolean", " TRUE "], r => compare(r, true)]
                ]
            }
        }

        function runtime_controls_surface() {
            return {
                component: runtime_controls_component,
                create: () => ({ sessionId: "s1",
                                 sessionMgr: createTemporaryObject(session_manager_component, stage),
                                 schema: [{ name: "level", type: "enum", options: ["low", "mid", "high", "max"] }] }),
                properties: ["schema", "sessionId", "ctlEnabled", "plugin_id", "sessionMgr"],
                readonly: ["_form_parameters"],
                functions: [
                    ["_schema_type_to_form_type", f => ["bool"], r => compare(r, "boolean")],
                    ["_schema_type_to_form_type", f => ["float"], r => compare(r, "float")],
                    ["_schema_type_to_qz_rt_type", f => ["enum"], r => compare(r, 5)],
                    ["_form_value", f => [f.object.schema[0], 1], r => compare(r, "mid")],
                    ["_form_value", f => [f.object.schema[0], { token: "high" }], r => compare(r, "high")],
                    ["_seed_from_manager", f => [], (r, f) => {
                        const form = findChild(f.object, "runtime_controls_form")
                        compare(form.values.level, "max")
                    }]
                ]
            }
        }

        function accent_surface_surface() {
            return {
                component: accent_surface_component,
                create: () => ({ color: "#000000", accent_color: "#ff0000", accent_outer_opacity: 1 }),
                properties: ["accent_color", "accent_outer_opacity"],
                readonly: ["accent_visible"],
                functions: [
                    ["surface_color", f => [0], r => compare(Qt.colorEqual(r, "#000000"), true)],
                    ["surface_color", f => [1], r => compare(Qt.colorEqual(r, "#ff0000"), true)],
                    ["surface_color", f => {
                        f.object.color = "transparent"
                        f.object.accent_color = "transparent"
                        return [1]
                    }, r => compare(r, "transparent")]
                ]
            }
        }

        function colour_picker_surface() {
            return {
                component: colour_picker_component,
                properties: ["selected_color", "tip", "previewing", "preview_color", "preview_text", "updating"],
                readonly: ["sampler_width", "sampler_height", "sampler_scale", "sampler_source", "sampler_dpr"],
                functions: [
                    ["color_to_hex", f => [Qt.color("#4e79a7")], r => compare(r, "4e79a7")],
                    ["color_to_hex", f => [Qt.rgba(1, 0, 0, 0.5)], r => compare(r, "80ff0000")],
                    ["hex_to_color", f => [" #112233 "], r => compare(r, "#112233")],
                    ["hex_to_color", f => ["12345"], r => compare(r, null)],
                    ["sample_canvas", f => [0, 0], r => verify(r === null || /^#[0-9a-f]{6}$/.test(r))],
                    ["choose", f => ["#102030"], (r, f) => {
                        verify(Qt.colorEqual(f.object.selected_color, "#102030"))
                        compare(f.object.previewing, false)
                    }],
                    ["host_window_right_x", f => [], (r, f) => {
                        const host = f.object.Window.window
                        compare(r, f.object.mapFromGlobal(host.x + host.width, 0).x)
                    }]
                ]
            }
        }

        function colormap_combo_surface() {
            return {
                component: colormap_combo_component,
                readonly: ["selected_colormap", "colormaps", "selected_map_id"],
                functions: [
                    ["set_selected_map_id", f => [7], (r, f) => {
                        compare(f.object.currentIndex, 2)
                        compare(f.object.selected_map_id, 7)
                        compare(f.object.selected_colormap, "Inferno")
                    }],
                    ["set_selected_map_id", f => [99], (r, f) => compare(f.object.currentIndex, 0)],
                    ["host_window_right_x", f => [], (r, f) => {
                        const host = f.object.Window.window
                        compare(r, f.object.mapFromGlobal(host.x + host.width, 0).x)
                    }]
                ]
            }
        }

        function test_surface_data() {
            return [
                { tag: "QVX_Button", surface: {
                    component: button_component,
                    properties: ["color_up", "color_disabled", "color_up_checked", "color_down", "color_over",
                                 "font_name", "font_size", "font_color_enabled", "font_color_over",
                                 "font_color_disabled", "checked_border_color", "checked_border_width", "border_color",
                                 "border_width", "radius", "persistent", "component_is_completed", "settings_manager",
                                 "group_reference", "selected_in_group", "h_alignment", "v_alignment", "tip"],
                    readonly: ["color_up_mod", "is_pressed"] } },
                { tag: "QVX_IconButton", surface: { component: icon_button_component, properties: ["icon_scale"] } },
                { tag: "QVX_Switch", surface: {
                    component: switch_component,
                    properties: ["smooth_position", "component_is_completed", "color_up", "color_down", "color_over",
                                 "rail_color_on", "rail_color_off", "rail_disabled", "tip", "forced_on"],
                    readonly: ["indicator_base_width", "indicator_width"] } },
                { tag: "QVX_ContextMenu", surface: context_menu_surface() },
                { tag: "QVX_TextEditingContextMenu", surface: edit_menu_surface() },
                { tag: "QVX_Combo", surface: combo_surface() },
                { tag: "QVX_EditableCombo", surface: editable_combo_surface() },
                { tag: "QVX_Snapped_rectangle", surface: {
                    component: snapped_rectangle_component, properties: snapped_rectangle_properties,
                    readonly: snapped_rectangle_readonly } },
                { tag: "QVX_InputFrame", surface: {
                    component: input_frame_component,
                    properties: ["focused", "hovered", "use_border"].concat(snapped_rectangle_properties),
                    readonly: snapped_rectangle_readonly } },
                { tag: "TextInputFrame", surface: {
                    component: text_input_frame_component, properties: ["editor", "animated"] } },
                { tag: "QVX_TextField", surface: text_field_surface() },
                { tag: "QVX_TextArea", surface: {
                    component: text_area_component,
                    properties: ["tip", "validator", "bg_color", "use_border"],
                    readonly: ["clear_focus_on_outside_click", "is_valid"],
                    signals: ["textEdited"] } },
                { tag: "validators", surface: validators_surface() },
                { tag: "QVX_Parameter_entry", surface: parameter_entry_surface() },
                { tag: "JsonForm", surface: form_surface() },
                { tag: "QVX_Runtime_controls", surface: runtime_controls_surface() },
                { tag: "QVX_Tip", surface: {
                    component: tip_component,
                    properties: ["reference_item", "maximumWidth", "internalPadding", "positionOffsetY", "textFormat",
                                 "paths"] } },
                { tag: "QVX_Label", surface: {
                    component: label_component,
                    properties: ["panel_style", "background_radius", "border_width", "border_color",
                                 "background_color", "tip", "tipFormat"],
                    readonly: ["hovered", "tooltip"] } },
                { tag: "QVX_PathLabel", surface: {
                    component: path_label_component,
                    properties: ["color", "panel_style", "background_radius", "border_width", "border_color",
                                 "background_color", "text", "paths", "path_syntax", "detect_paths"] } },
                { tag: "QVX_Separator", surface: {
                    component: separator_component, properties: ["vertical", "baseColor", "level"],
                    readonly: ["line_width"] } },
                { tag: "QVX_AccentSurface", surface: accent_surface_surface() },
                { tag: "QVX_IconBadge", surface: {
                    component: icon_badge_component,
                    properties: ["source", "fallback_glyph", "account_accent", "frame_color", "border_color",
                                 "border_width", "radius", "icon_size", "fallback_icon_size", "icon_color",
                                 "accent_outer_opacity"],
                    readonly: ["accent_visible"] } },
                { tag: "ProviderColorSplit", surface: {
                    component: colour_split_component, properties: ["top_color", "bottom_color"] } },
                { tag: "QVX_MiniColorPicker", surface: colour_picker_surface() },
                { tag: "QVX_ColormapCombo", surface: colormap_combo_surface() },
                { tag: "ColormapStrip", surface: {
                    component: colormap_strip_component,
                    properties: ["stops"],
                    functions: [
                        ["stop_at", f => [0], r => compare(r, { p: 0, c: "#000000" })],
                        ["stop_at", f => [4], r => compare(r, { p: 1, c: "#ffffff" })]
                    ] } }
            ]
        }

        function test_surface(data) {
            compare(surface_problems(data.surface), [])
            run_rows(data.surface)
        }
    }
}
