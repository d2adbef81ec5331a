import QtQuick
import QtQuick.Layouts
import QtTest
import QVX_Framework 1.0
import "support"

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: button_component
        QVX_Button {
            width: 120
            height: 30
            text: "Apply"
            font_color_enabled: "#010101"
            font_color_over: "#020202"
            font_color_disabled: "#030303"
        }
    }
    Component { id: plain_button; QVX_Button { width: 120; height: 30; text: "Apply" } }
    Component { id: group_component; Item { property var selected_button: null } }
    Component { id: icon_button; QVX_IconButton { text: "\uf00d" } }
    Component { id: toolbar_button; QVX_PanelToolbarButton { text: "\uf00d" } }
    Component { id: status_button; QVX_StatusBarButton { text: "\uf00d"; width: 20; height: 20 } }
    Component { id: signal_spy; SignalSpy {} }

    Json_provider_stand_in { id: store }

    TestCase {
        id: test
        name: "buttons"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
            store.reset()
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            QVX_Globals.dark_mode = false
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_state_precedence_data() {
            const rows = []
            for (const dark of [false, true]) {
                const mode = dark ? "dark " : "light "
                rows.push({ tag: mode + "resting", dark: dark, fill: "surface_button_base", label: "#010101" },
                          { tag: mode + "hovered", dark: dark, hover: true, fill: "theme.button_hover", label: "#020202" },
                          { tag: mode + "checked", dark: dark, checked: true, fill: "theme.accent_blue_soft", label: "#010101" },
                          { tag: mode + "checked and hovered", dark: dark, checked: true, hover: true, fill: "theme.accent_blue_soft", label: "#020202" },
                          { tag: mode + "pressed", dark: dark, hover: true, press: true, fill: "theme.button_pressed", label: "#010101" },
                          { tag: mode + "pressed and checked", dark: dark, checked: true, hover: true, press: true, fill: "theme.button_pressed", label: "#010101" },
                          { tag: mode + "disabled and checked", dark: dark, checked: true, disabled: true, hover: true, fill: "surface_button_disabled", label: "#030303" })
            }
            return rows
        }

        function role(name) {
            return name.startsWith("theme.") ? QVX_Globals.theme[name.slice(6)] : QVX_Globals[name]
        }

        function test_state_precedence(row) {
            QVX_Globals.dark_mode = row.dark
            const button = createTemporaryObject(button_component, root, { checkable: true, checked: !!row.checked, enabled: !row.disabled })
            if (row.hover)
                mouseMove(button, 20, 15)
            if (row.press)
                mousePress(button, 20, 15)
            same(button.background.color, role(row.fill), "fill")
            same(button.contentItem.color, row.label, "label")
            if (row.press)
                mouseRelease(button, 20, 15)
        }

        function test_resting_and_checked_colours_follow_the_theme_data() {
            return [
                { tag: "light", dark: false, rest: "#ffffff", checked: "#badaef" },
                { tag: "dark", dark: true, rest: "#2c2c2c", checked: "#4b5664" }
            ]
        }

        function test_resting_and_checked_colours_follow_the_theme(row) {
            QVX_Globals.dark_mode = row.dark
            const resting = createTemporaryObject(plain_button, root)
            const checked = createTemporaryObject(plain_button, root, { checkable: true, checked: true })
            same(resting.background.color, row.rest, "resting")
            same(checked.background.color, row.checked, "checked")
        }

        function test_a_group_without_selection_rests_in_the_error_highlight() {
            const group = createTemporaryObject(group_component, root)
            const buttons = [0, 1, 2].map(i => createTemporaryObject(plain_button, root, { group_reference: group, x: i * 130 }))
            for (const button of buttons)
                same(button.background.color, QVX_Globals.theme.highlight_error, "before a choice")
            same(buttons[0].background.color, "#ffcccc", "light error highlight")

            mouseClick(buttons[1], 20, 15)
            verify(group.selected_button === buttons[1])
            verify(buttons[1].selected_in_group)
            verify(!buttons[0].selected_in_group)
            mouseMove(root, root.width - 1, root.height - 1)
            for (const button of buttons)
                same(button.background.color, button.color_up, "after a choice")

            // The selected member never shows pressed, even held down.
            mouseMove(buttons[1], 20, 15)
            mousePress(buttons[1], 20, 15)
            verify(buttons[1].pressed)
            compare(buttons[1].is_pressed, false)
            same(buttons[1].background.color, QVX_Globals.theme.button_hover, "selected and held")
            mouseRelease(buttons[1], 20, 15)

            group.selected_button = undefined
            same(buttons[0].background.color, QVX_Globals.theme.highlight_error, "undefined selection")
            compare(buttons[0].selected_in_group, false)
        }

        function test_checked_border_is_two_pixels_only_with_focus() {
            const button = createTemporaryObject(plain_button, root, { checkable: true, checked: true })
            compare(button.background.border_width, 1)
            same(button.background.border_color, QVX_Globals.theme.text_disabled, "light checked border")
            button.forceActiveFocus()
            verify(button.activeFocus)
            compare(button.background.border_width, 2)
            button.checked = false
            compare(button.background.border_width, 2)
            same(button.background.border_color, Qt.darker(button.color_up, 1.3), "light unchecked border")
            QVX_Globals.dark_mode = true
            same(button.background.border_color, QVX_Globals.control_focus, "dark focused border")
        }

        function test_checked_state_persists_under_its_key_data() {
            return [
                { tag: "stored 1 restores checked and writes it back once", stored: 1, name: "wrap", initial: false, checked: true, writes: [{ key: "wrap_checked", value: 1 }] },
                { tag: "stored 0 equals the state and writes nothing", stored: 0, name: "wrap", initial: false, checked: false, writes: [] },
                { tag: "nothing stored reads as unchecked", name: "wrap", initial: true, checked: false, writes: [{ key: "wrap_checked", value: 0 }] },
                { tag: "no object name, no call", stored: 1, name: "", initial: false, checked: false, writes: [], no_reads: true }
            ]
        }

        function test_checked_state_persists_under_its_key(row) {
            if (row.stored !== undefined)
                store.conf_set("wrap_checked", row.stored)
            store.writes = []
            store.write_count = 0
            store.read_count = 0
            QVX_Globals.animation_speed_factor = 1
            const button = createTemporaryObject(plain_button, root, {
                objectName: row.name, persistent: true, checkable: true, checked: row.initial, settings_manager: store })
            compare(button.checked, row.checked)
            compare(store.writes, row.writes)
            // Restored without a colour fade: the final colour shows at once.
            same(button.background.color, row.checked ? QVX_Globals.theme.accent_blue_soft : QVX_Globals.surface_button_base, "restored colour")
            verify(button.component_is_completed)
            compare(store.read_count, row.no_reads ? 0 : 1)

            if (row.name === "")
                return
            mouseClick(button, 20, 15)
            compare(store.writes[store.writes.length - 1], { key: "wrap_checked", value: row.checked ? 0 : 1 })
        }

        function test_without_a_store_or_persistence_nothing_is_kept() {
            const detached = createTemporaryObject(plain_button, root, { objectName: "wrap", persistent: true, checkable: true, settings_manager: null })
            mouseClick(detached, 20, 15)
            verify(detached.checked)
            const not_persistent = createTemporaryObject(plain_button, root, { objectName: "wrap", checkable: true, settings_manager: store })
            mouseClick(not_persistent, 20, 15)
            compare(store.write_count, 0)
        }

        function find_child(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    return item.children[i]
            }
            return null
        }

        function test_tip_exists_only_while_hovered_with_text() {
            const button = createTemporaryObject(plain_button, root, { tip: "Apply the filter" })
            const loader = find_child(button, "tip_loader")
            compare(loader.active, false)
            mouseMove(button, 20, 15)
            verify(button.hovered)
            compare(loader.active, true)
            compare(loader.item.reference_item, button)
            button.tip = ""
            compare(loader.active, false)
            compare(loader.item, null)
        }

        function test_long_text_is_elided_not_wrapped() {
            const button = createTemporaryObject(plain_button, root, { text: "A very long caption that cannot fit into the button", width: 80 })
            compare(button.contentItem.elide, Text.ElideRight)
            verify(button.contentItem.truncated)
            compare(button.contentItem.lineCount, 1)
        }

        function test_hover_fades_in_one_animated_run() {
            QVX_Globals.animation_speed_factor = 1
            const button = createTemporaryObject(plain_button, root)
            mouseMove(button, 20, 15)
            tryVerify(() => Qt.colorEqual(button.background.color, QVX_Globals.theme.button_hover), 5000)
        }

        function test_variants_data() {
            return [
                { tag: "icon", component: icon_button, font_size: 10, preferred: 30 },
                { tag: "icon at 1.5", component: icon_button, scale: 1.5, font_size: 15, preferred: 30 },
                { tag: "icon at 2", component: icon_button, scale: 2, font_size: 20, preferred: 30 },
                { tag: "toolbar", component: toolbar_button, font_size: 11, preferred: 20 },
                { tag: "status bar", component: status_button, font_size: 14, preferred: 20 }
            ]
        }

        function test_variants(row) {
            const properties = row.scale ? { icon_scale: row.scale } : {}
            const button = createTemporaryObject(row.component, root, properties)
            compare(button.font_size, row.font_size)
            compare(button.contentItem.font.pixelSize, row.font_size)
            compare(button.contentItem.font.family, QVX_Globals.font_fa7_solid_name)
            compare(button.Layout.preferredWidth, row.preferred)
            compare(button.Layout.preferredHeight, row.preferred)
        }

        function test_toolbar_glyph_turns_red_under_the_pointer_and_status_button_stays_round() {
            const toolbar = createTemporaryObject(toolbar_button, root, { width: 20, height: 20 })
            same(toolbar.contentItem.color, QVX_Globals.theme.text_primary, "resting glyph")
            mouseMove(toolbar, 10, 10)
            same(toolbar.contentItem.color, "#eb1c23", "hovered glyph")
            same(toolbar.background.color, QVX_Globals.panel_alt_button_hover, "hovered fill")
            toolbar.enabled = false
            same(toolbar.background.color, QVX_Globals.surface_button_disabled, "disabled fill")

            const status = createTemporaryObject(status_button, root, { x: 100 })
            compare(status.radius, 10)
            status.width = 30
            compare(status.radius, 15)
        }
    }
}
