import QtQuick
import QVX_Framework 1.0

// A parameter form with one row of every type. "depth" shows only for experts; after the first pass the
// owner seeds expert on. Two read-only rows evaluate expressions: arithmetic over the values, and a probe
// for the script engine's globals, which expressions must not reach.
Item {
    id: root
    implicitWidth: 560
    implicitHeight: 720

    property bool settled: false
    property var depth_visible_before
    property var depth_visible_after

    function row(name) {
        for (let i = 0; i < form.children.length; ++i) {
            if (form.children[i].formApi === form && form.children[i].name === name)
                return form.children[i]
        }
        return null
    }

    function find_named(item, object_name) {
        if (!item || item.objectName === object_name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find_named(item.children[i], object_name)
            if (found)
                return found
        }
        return null
    }

    function readonly_text(name) {
        const label = find_named(row(name), "parameter_readonly_label")
        return label ? label.text : null
    }

    function after_pass() {
        if (depth_visible_before === undefined) {
            depth_visible_before = row("depth").visible
            form.seed_values({ expert: true })
        } else if (!settled) {
            depth_visible_after = row("depth").visible
            settled = true
        }
    }

    function report() {
        return { depth_visible_before: depth_visible_before, depth_visible_after: depth_visible_after,
                 arith_text: readonly_text("twice_depth"), global_probe_text: readonly_text("global_probe"),
                 all_valid: form.all_valid }
    }

    // Rows fill their editors a turn after creation; without animations the picture shows the filled form.
    Component.onCompleted: {
        QVX_Globals.animation_speed_factor = 0
        QVX_Globals.dark_mode = shell_demo.dark
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.panel_primary_background
    }

    JsonForm {
        id: form
        x: 16
        y: 16
        width: root.width - 32
        parameters: [
            { label: "Source", type: "group" },
            { name: "title", label: "Title", type: "string", default_value: "Run 1", required: true },
            { name: "expert", label: "Expert", type: "boolean", default_value: "false" },
            { name: "depth", label: "Depth", type: "integer", default_value: "3", visible_if: "expert", range: "1, 10" },
            { name: "ratio", label: "Ratio", type: "float", default_value: "0.25" },
            { name: "share", label: "Share", type: "float_or_percent", default_value: "50%" },
            { name: "tags", label: "Tags", type: "multi_string", default_value: "red, green" },
            { name: "custom_range_from", label: "From", type: "datetime", default_value: "2024-05-01" },
            { name: "mode", label: "Mode", type: "enum", options: "fast, careful", default_value: "fast" },
            { name: "channels", label: "Channels", type: "multi_enum", options: "left, right, centre", default_value: "left, centre" },
            { name: "twice_depth", label: "Twice the depth", type: "readonly_text", display_text_eval: "values.depth * 2",
              value_color_eval: "values.depth > 2 ? '#c03030' : '#30a030'" },
            { name: "global_probe", label: "Globals", type: "readonly_text", display_text_eval: "typeof Qt" }
        ]
    }

    Connections {
        target: form

        function onParameterChanged() {
            Qt.callLater(root.after_pass)
        }
    }
}
