import QtQuick
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts

// One tab stack of `--tabs N` mixed panels "p0"…: plain, closeable, with icon and tint, or with a branch
// name, under a root that offers an add menu. The ops act on the stack.
Item {
    id: root
    implicitWidth: 640
    implicitHeight: 240

    readonly property int requested_tabs: shell_demo.option("tabs") === undefined ? 3 : Number(shell_demo.option("tabs"))
    property var panels: []
    property Item tab_strip: null
    property Item left_button: null
    property Item right_button: null
    property QtObject reveal_timer: null
    // Settled once no tab grows or shrinks, no reveal of the presented tab is pending and the scroll is done.
    property bool settled: tab_strip !== null && stack.tab_animations_ready && !stack.tab_width_animation_running()
                           && !reveal_timer.running
                           && Math.abs(tab_strip.tab_scroll_offset - tab_strip.tab_scroll_target_offset) < 0.001
    property var op_target: stack

    function stack_add_menu_actions_provider(for_stack) {
        return [{ text: "New document" }, { separator: true }, { text: "Open…" }]
    }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = find(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function panel_named(name) {
        for (const panel of panels) {
            if (panel.objectName === name)
                return panel
        }
        return null
    }

    function resolve_reference(text) {
        if (text === "@root")
            return root
        if (text === "@stack:" + stack.stack_id)
            return stack
        if (text.startsWith("@panel:")) {
            const name = text.slice("@panel:".length)
            const known = panel_named(name)
            if (known)
                return known
            const made = panel_component.createObject(root, { objectName: name, title: name })
            panels = panels.concat([made])
            return made
        }
        throw new Error("stack scenario: no such reference: " + text)
    }

    function report() {
        return {
            tab_count: stack.tab_count,
            selected_tab_index: stack.selected_tab_index,
            presented_tab_index: stack.presented_tab_index,
            selected_panel: stack.selected_panel ? stack.selected_panel.objectName : null,
            has_overflow: tab_strip.has_overflow,
            tab_scroll_offset: tab_strip.tab_scroll_offset,
            max_tab_scroll_offset: tab_strip.max_tab_scroll_offset,
            left_button_available: left_button.available,
            right_button_available: right_button.available
        }
    }

    // Four kinds of tab in turn, so that a dozen shows every look.
    function panel_properties(index) {
        const name = "p" + index
        switch (index % 4) {
        case 1:
            return { objectName: name, title: "notes_" + index + ".txt", tab_closeable: true }
        case 2:
            return { objectName: name, title: "History " + index, tab_icon_source: "qrc:/rc/brannoway_logo.png",
                     tab_tint: "#c44d28" }
        case 3:
            return { objectName: name, title: "feature/branch-" + index, tab_tint: "#2f7dd1", tab_closeable: true }
        default:
            return { objectName: name }
        }
    }

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        QVX_Globals.animation_speed_factor = 0
        const made = []
        for (let i = 0; i < requested_tabs; ++i) {
            const panel = panel_component.createObject(root, panel_properties(i))
            made.push(panel)
            stack.add(panel)
        }
        panels = made
        left_button = find(stack, "tab_scroll_left_button")
        right_button = find(stack, "tab_scroll_right_button")
        find(stack, "tab_row").forceLayout()
        const strip = find(stack, "tab_strip")
        for (let i = 0; i < strip.data.length; ++i) {
            if (strip.data[i].objectName === "presented_tab_reveal_timer")
                reveal_timer = strip.data[i]
        }
        tab_strip = strip
    }

    Component {
        id: panel_component
        QVX_Middle_Panel {
            id: panel
            Text {
                anchors.centerIn: parent
                text: panel.objectName
                color: QVX_Globals.strong_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.panel_primary_background
    }

    LayoutParts.QVX_ML_TabStack {
        id: stack
        objectName: "main_stack"
        anchors.fill: parent
        anchors.margins: 8
        layout_root: root
    }
}
