import QtQuick
import QtTest
import QVX_Framework 1.0

TestCase {
    id: test
    name: "theme_globals"

    readonly property var colour_roles: [
        "surface_button_base", "surface_button_disabled", "panel_alt_button_base", "panel_alt_button_hover",
        "panel_alt_button_checked", "panel_alt_button_border", "bright_red", "primary_text", "secondary_text",
        "disabled_text", "strong_text", "icon_text", "selection_text", "status_bar_background",
        "status_bar_hover", "status_bar_pressed", "status_bar_font", "status_bar_splitter", "status_bar_label",
        "status_bar_separator", "separator_line", "separator_line_emphasis", "control_focus", "window_overlay",
        "chrome_content_overlay", "switch_thumb_enabled", "switch_thumb_disabled", "switch_thumb_pressed",
        "switch_thumb_hover", "switch_rail_on", "switch_border", "switch_forced_label", "panel_move_hover_light",
        "panel_button_base", "panel_soft_background", "panel_title_text", "panel_border",
        "panel_primary_background", "panel_title_background", "header_bar_background", "combo_indicator_pressed",
        "combo_highlight_light", "text_field_border_idle", "combo_background_idle", "combo_popup_item_highlight",
        "combo_popup_item_idle", "combo_level_highlight", "level_combo_label_border",
        "level_combo_label_background", "titlebar_background", "titlebar_foreground", "titlebar_button_hover",
        "titlebar_button_pressed", "tab_background_selected", "tab_background_inactive", "tab_text_selected",
        "tab_text_inactive", "tab_close_button_base", "tab_close_button_base_selected", "tab_insertion_caret",
        "link_hover_overlay", "link_flash_overlay", "log_meta_text", "log_selection_highlight", "splitter_hover",
        "side_column_scrollbar_thumb"
    ]
    readonly property var same_in_both_modes: ["bright_red", "switch_rail_on", "panel_move_hover_light"]

    function cleanup() {
        QVX_Globals.dark_mode = false
    }

    function is_colour(value) {
        return value !== null && typeof value === "object" && value.hsvHue !== undefined && value.a !== undefined
    }

    function snapshot() {
        const values = {}
        for (const role of colour_roles)
            values[role] = Qt.color(QVX_Globals[role].toString())
        return values
    }

    function test_a_host_without_start_up_objects_gets_null_handles_and_the_light_palette() {
        compare(QVX_Globals.startup_manager, null)
        compare(QVX_Globals.startup_utils, null)
        compare(QVX_Globals.startup_provider_color_service, null)
        compare(QVX_Globals.manager, null)
        compare(QVX_Globals.utils, null)
        compare(QVX_Globals.provider_color_service, null)
        compare(QVX_Globals.dark_mode, false)
        verify(QVX_Globals.theme === QVX_Globals.light_palette)
        compare(QVX_Globals.theme.panel_background, "#ffe1e7ea")
        for (const role of colour_roles)
            verify(is_colour(QVX_Globals[role]), role)
        compare(QVX_Globals.animation_speed_factor, 1)
        compare(QVX_Globals.control_radius, 4)
        compare(QVX_Globals.reference_font_size_px, 14)
    }

    function test_one_dark_mode_flip_recolours_every_role_in_one_update() {
        const before = snapshot()
        const notifications = {}
        const handlers = []
        for (const role of colour_roles.concat(["theme"])) {
            notifications[role] = 0
            const handler = function () { ++notifications[role] }
            QVX_Globals[role + "Changed"].connect(handler)
            handlers.push([role, handler])
        }
        QVX_Globals.dark_mode = true
        for (const pair of handlers)
            QVX_Globals[pair[0] + "Changed"].disconnect(pair[1])

        compare(notifications.theme, 1)
        verify(QVX_Globals.theme === QVX_Globals.dark_palette)
        const after = snapshot()
        for (const role of colour_roles) {
            if (same_in_both_modes.indexOf(role) >= 0) {
                verify(Qt.colorEqual(before[role], after[role]), role)
                compare(notifications[role], 0, role)
            } else {
                verify(!Qt.colorEqual(before[role], after[role]), role + " kept " + before[role])
                compare(notifications[role], 1, role)
            }
        }
    }

    function test_roles_follow_their_light_and_dark_rules_data() {
        return [
            { tag: "light surface button", dark: false, role: "surface_button_base", expected: "#ffffff" },
            { tag: "dark surface button", dark: true, role: "surface_button_base", expected: "#2c2c2c" },
            { tag: "light chrome overlay", dark: false, role: "chrome_content_overlay", expected: "#00000000" },
            { tag: "dark chrome overlay", dark: true, role: "chrome_content_overlay", expected: "#181818" },
            { tag: "light status separator", dark: false, role: "status_bar_separator", expected: "#00ffffff" },
            { tag: "light separator", dark: false, role: "separator_line", expected: Qt.darker("#e1e7ea", 1.18) },
            { tag: "dark emphasis", dark: true, role: "separator_line_emphasis", expected: Qt.lighter("#202020", 2.1) },
            { tag: "light focus", dark: false, role: "control_focus", expected: "#638ceb" },
            { tag: "dark focus", dark: true, role: "control_focus", expected: "#8094b0" },
            { tag: "light splitter hover", dark: false, role: "splitter_hover", expected: Qt.rgba(0x63 / 255, 0x8c / 255, 0xeb / 255, 0.55) },
            { tag: "dark status hover", dark: true, role: "status_bar_hover", expected: Qt.tint("#202020", "#38ffffff") },
            { tag: "light tab selected", dark: false, role: "tab_background_selected", expected: "#e1e7ea" },
            { tag: "dark tab inactive", dark: true, role: "tab_background_inactive", expected: "#202020" },
            { tag: "light caret", dark: false, role: "tab_insertion_caret", expected: Qt.rgba(0.2, 0.45, 0.85, 0.95) },
            { tag: "light log meta", dark: false, role: "log_meta_text", expected: "#6b7280" },
            { tag: "dark titlebar hover", dark: true, role: "titlebar_button_hover", expected: Qt.tint("#202020", "#38ffffff") }
        ]
    }

    function test_roles_follow_their_light_and_dark_rules(row) {
        QVX_Globals.dark_mode = row.dark
        verify(Qt.colorEqual(QVX_Globals[row.role], row.expected),
               row.role + " is " + QVX_Globals[row.role] + ", expected " + row.expected)
    }

    function test_separator_line_color_emphasises_only_the_number_one_data() {
        return [
            { tag: "light 1", dark: false, level: 1, expected: Qt.darker("#808080", 1.3) },
            { tag: "light text 1", dark: false, level: "1", expected: Qt.darker("#808080", 1.18) },
            { tag: "light 2", dark: false, level: 2, expected: Qt.darker("#808080", 1.18) },
            { tag: "light 0", dark: false, level: 0, expected: Qt.darker("#808080", 1.18) },
            { tag: "dark 1", dark: true, level: 1, expected: Qt.lighter("#404040", 2.1) },
            { tag: "dark text 1", dark: true, level: "1", expected: Qt.lighter("#404040", 2) },
            { tag: "dark 2", dark: true, level: 2, expected: Qt.lighter("#404040", 2) }
        ]
    }

    function test_separator_line_color_emphasises_only_the_number_one(row) {
        QVX_Globals.dark_mode = row.dark
        const base = row.dark ? "#404040" : "#808080"
        verify(Qt.colorEqual(QVX_Globals.separator_line_color(base, row.level), row.expected))
    }

    function test_edges_let_focus_win_over_hover_data() {
        return [
            { tag: "focused and hovered", args: [true, true, true], expected: "focus" },
            { tag: "hovered", args: [true, false, true], expected: "hover" },
            { tag: "resting", args: [true, false, false], expected: "emphasis" },
            { tag: "disabled but focused", args: [false, true, true], expected: "emphasis" }
        ]
    }

    function test_edges_let_focus_win_over_hover(row) {
        const focus = QVX_Globals.control_focus
        const emphasis = QVX_Globals.separator_line_emphasis
        const expected = {
            focus: [focus, focus],
            hover: [Qt.tint(emphasis, Qt.rgba(focus.r, focus.g, focus.b, 0.28)),
                    Qt.tint(emphasis, Qt.rgba(focus.r, focus.g, focus.b, 0.5))],
            emphasis: [emphasis, emphasis]
        }[row.expected]
        verify(Qt.colorEqual(QVX_Globals.control_edge.apply(null, row.args), expected[0]))
        verify(Qt.colorEqual(QVX_Globals.input_edge.apply(null, row.args), expected[1]))
        if (row.expected === "hover")
            verify(!Qt.colorEqual(expected[0], expected[1]))
    }

    function test_dark_checked_alt_button_is_slightly_lighter_than_its_base() {
        QVX_Globals.dark_mode = true
        verify(QVX_Globals.panel_alt_button_checked.hsvValue > QVX_Globals.panel_alt_button_base.hsvValue)
        verify(Qt.colorEqual(QVX_Globals.panel_alt_button_hover_color("#303030"), Qt.lighter("#303030", 1.15)))
        QVX_Globals.dark_mode = false
        verify(Qt.colorEqual(QVX_Globals.panel_alt_button_hover_color("#303030"), "#eaeaff"))
    }

    Image { id: logo; source: QVX_Globals.branding_logo_source }

    function test_branding_logo_switches_with_the_mode_and_loads() {
        compare(QVX_Globals.branding_logo_source, "qrc:/rc/brannoway_logo.png")
        tryCompare(logo, "status", Image.Ready)
        QVX_Globals.dark_mode = true
        compare(QVX_Globals.branding_logo_source, "qrc:/rc/brannoway_logo_dark.png")
        tryCompare(logo, "status", Image.Ready)
        verify(logo.implicitWidth > 0)
    }

    // The house faces are published under the font singleton's own keys; a wrong key reads empty.
    function test_font_names_come_from_the_shipped_faces() {
        verify(QVX_Globals.font_brano_name.length > 0)
        verify(QVX_Globals.font_brano_medium_name.length > 0)
        verify(QVX_Globals.font_jetbrains_mono_name.length > 0)
        verify(QVX_Globals.font_fa7_solid_name.length > 0)
        verify(QVX_Globals.font_mono_name.length > 0)
        verify(QVX_Globals.font_brano_name !== QVX_Globals.font_fa7_solid_name)
    }
}
