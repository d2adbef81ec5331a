pragma Singleton
import QtQuick
import QVX_Framework.Private 1.0 as Private

// Colours, fonts, metrics and the light/dark switch of every screen, and QML's way to the start-up objects.
// Everything but the five writable handles is a binding, so one dark_mode change recolours all at once: every
// role reads the mode through `theme` alone, never through another role, so each is re-evaluated once.
QtObject {
    id: globals

    readonly property QtObject startup_manager: typeof qvx_startup_manager !== "undefined" ? qvx_startup_manager : null
    readonly property QtObject startup_utils: typeof qvx_startup_utils !== "undefined" ? qvx_startup_utils : null
    readonly property QtObject startup_provider_color_service: typeof qvx_startup_provider_color_service !== "undefined"
                                                               ? qvx_startup_provider_color_service : null

    property bool dark_mode: false
    property real animation_speed_factor: 1.0
    property QtObject manager: startup_manager
    property QtObject utils: startup_utils
    property QtObject provider_color_service: startup_provider_color_service

    readonly property real logical_line_width: 1
    readonly property real control_radius: 4
    readonly property int control_height: 30
    readonly property real reference_font_size_px: 14
    readonly property int side_column_spacing: 10
    readonly property int max_side_columns: 4

    // The font singleton publishes the house faces under the keys zerva and zerva_medium.
    readonly property string font_brano_name: Private.QVX_FontFamilies.zerva
    readonly property string font_brano_medium_name: Private.QVX_FontFamilies.zerva_medium
    readonly property string font_mono_name: Private.QVX_FontFamilies.mono
    readonly property string font_jetbrains_mono_name: Private.QVX_FontFamilies.jetbrains_mono
    readonly property string font_fa7_regular_name: Private.QVX_FontFamilies.fa7_regular
    readonly property string font_fa7_solid_name: Private.QVX_FontFamilies.fa7_solid
    readonly property string font_fa7_brands_name: Private.QVX_FontFamilies.fa7_brands
    readonly property string font_symbols_name: Private.QVX_FontFamilies.symbols

    readonly property var light_palette: ({
        text_primary: "#ff6d6f72",
        text_on_surface: "#ffffffff",
        surface_bright: "#ffeaeaea",
        surface_light: "#ffdadada",
        titlebar_surface: "#ff637980",
        panel_background: "#ffe1e7ea",
        panel_background_alt: "#ffbdc0c3",
        window_background: "#ffe1e7ea",
        status_progress: "#ff6a7fad",
        text_disabled: "#ffaaaaaa",
        highlight_modified: "#ffffda",
        highlight_error: "#ffcccc",
        highlight_combo: "#f2ebba",
        accent_blue_soft: "#badaef",
        accent_blue: "#638ceb",
        accent_red_light: "#ff9396",
        accent_red_bold: "#ef494e",
        accent_orange: "#e8a040",
        status_active_bg: "#4d5a9a5a",
        status_blocked_bg: "#4da05050",
        elevator: "#a0c0ef",
        button_pressed: "#ffbabfcf",
        button_hover: "#ffdadaef"
    })
    readonly property var dark_palette: ({
        text_primary: "#ffe6e6e6",
        text_on_surface: "#ffe6e6e6",
        surface_bright: "#ff2c2c2c",
        surface_light: "#ff353535",
        titlebar_surface: "#ff202020",
        panel_background: "#ff202020",
        panel_background_alt: "#ff292929",
        window_background: "#ff181818",
        status_progress: "#ff707070",
        text_disabled: "#ff858585",
        highlight_modified: "#664a3d18",
        highlight_error: "#66b03a3a",
        highlight_combo: "#665a5324",
        accent_blue_soft: "#ff4b5664",
        accent_blue: "#ff8094b0",
        accent_red_light: "#ffcf6669",
        accent_red_bold: "#fff05b60",
        accent_orange: "#ffc87840",
        status_active_bg: "#4d4a7a4a",
        status_blocked_bg: "#4d8b4545",
        elevator: "#ff424242",
        button_pressed: "#ff434343",
        button_hover: "#ff505050"
    })
    readonly property var theme: dark_mode ? dark_palette : light_palette

    // Buttons and surfaces
    readonly property color surface_button_base: theme === dark_palette ? theme.surface_bright : "#ffffff"
    readonly property color surface_button_disabled: theme === dark_palette ? Qt.tint(theme.surface_light, "#14ffffff") : "#7fcacaca"
    readonly property color panel_alt_button_base: theme === dark_palette ? theme.panel_background_alt : "#ffffff"
    readonly property color panel_alt_button_hover: theme === dark_palette ? Qt.lighter(theme.panel_background_alt, 1.2) : "#eaeaff"
    // A factor below 1: slightly lighter than the base in dark mode.
    readonly property color panel_alt_button_checked: theme === dark_palette ? Qt.darker(theme.panel_background_alt, 0.9) : "#f5f5f5"
    readonly property color panel_alt_button_border: theme === dark_palette ? Qt.lighter(theme.panel_background_alt, 1.6) : "#7f7f7f"
    readonly property color bright_red: "#eb1c23"

    // Text
    readonly property color primary_text: theme === dark_palette ? theme.text_on_surface : theme.text_primary
    readonly property color secondary_text: theme === dark_palette ? theme.text_on_surface : "#666666"
    readonly property color disabled_text: theme === dark_palette ? theme.text_disabled : "#808080"
    readonly property color strong_text: theme === dark_palette ? theme.text_on_surface : "#ff000000"
    readonly property color icon_text: theme === dark_palette ? theme.text_on_surface : theme.text_primary
    readonly property color selection_text: theme === dark_palette ? theme.text_on_surface : "#ffffff"

    // Status bar
    readonly property color status_bar_background: theme === dark_palette ? theme.panel_background : "#ff6d6f72"
    readonly property color status_bar_hover: theme === dark_palette ? Qt.tint(theme.panel_background, "#38ffffff") : theme.button_hover
    readonly property color status_bar_pressed: theme === dark_palette ? Qt.tint(theme.panel_background, "#47ffffff") : theme.button_pressed
    readonly property color status_bar_font: theme === dark_palette ? theme.text_on_surface : theme.highlight_combo
    readonly property color status_bar_splitter: theme === dark_palette ? Qt.lighter(theme.panel_background, 1.8) : "#1fffffff"
    readonly property color status_bar_label: theme === dark_palette ? theme.text_on_surface : "#ffffffff"
    readonly property color status_bar_separator: theme === dark_palette ? Qt.tint(theme.panel_background, "#19ffffff") : "#00ffffff"

    // Lines, focus and overlays
    readonly property color separator_line: separator_line_color(theme.panel_background, 0)
    readonly property color separator_line_emphasis: separator_line_color(theme.panel_background, 1)
    readonly property color control_focus: theme.accent_blue
    readonly property color window_overlay: Qt.tint(theme.window_background, theme === dark_palette ? "#14ffffff" : "#14000000")
    readonly property color chrome_content_overlay: theme === dark_palette ? theme.window_background : "transparent"

    // Switch
    readonly property color switch_thumb_enabled: theme === dark_palette ? Qt.tint(theme.surface_light, "#bfffffff") : "#ffffff"
    readonly property color switch_thumb_disabled: theme === dark_palette ? theme.surface_light : "#f8f8f8"
    readonly property color switch_thumb_pressed: theme === dark_palette ? Qt.tint(theme.surface_light, "#99ffffff") : "#cccccc"
    readonly property color switch_thumb_hover: theme === dark_palette ? Qt.tint(theme.surface_light, "#d1ffffff") : "#eaeaff"
    readonly property color switch_rail_on: "#4472c4"
    readonly property color switch_border: theme === dark_palette ? Qt.tint(theme.surface_light, "#66ffffff") : theme.surface_light
    readonly property color switch_forced_label: theme === dark_palette ? Qt.tint(theme.status_progress, "#4dffffff") : "#888844"

    // Panels, header bar and branding
    readonly property color panel_move_hover_light: "#eaeaff"
    readonly property color panel_button_base: theme === dark_palette ? theme.panel_background : theme.surface_bright
    readonly property color panel_soft_background: theme === dark_palette ? theme.panel_background : "#55ffffff"
    readonly property color panel_title_text: theme === dark_palette ? theme.text_on_surface : "#aa000000"
    readonly property color panel_border: theme === dark_palette ? Qt.lighter(theme.panel_background, 1.6) : theme.text_disabled
    readonly property color panel_primary_background: theme.panel_background
    readonly property color panel_title_background: theme === dark_palette ? theme.panel_background : "#fff0f0f0"
    readonly property color header_bar_background: theme === dark_palette ? theme.panel_background : theme.surface_bright
    readonly property string branding_logo_source: theme === dark_palette ? "qrc:/rc/brannoway_logo_dark.png" : "qrc:/rc/brannoway_logo.png"

    // Combo boxes and input fields
    readonly property color combo_indicator_pressed: theme === dark_palette ? Qt.lighter(theme.surface_bright, 1.2) : "#ffffff"
    readonly property color combo_highlight_light: Qt.tint(theme.surface_bright, "#3388aaff")
    readonly property color text_field_border_idle: theme === dark_palette ? Qt.lighter(theme.surface_light, 1.2) : Qt.darker(theme.surface_light, 1.05)
    readonly property color combo_background_idle: theme === dark_palette ? theme.surface_bright : "#cbd3d6"
    readonly property color combo_popup_item_highlight: theme === dark_palette ? theme.status_progress : Qt.tint(theme.surface_bright, "#3388aaff")
    readonly property color combo_popup_item_idle: theme === dark_palette ? theme.panel_background : theme.surface_bright
    readonly property color combo_level_highlight: theme === dark_palette ? Qt.lighter(theme.panel_background, 1.65) : Qt.tint(theme.surface_bright, "#3388aaff")
    readonly property color level_combo_label_border: theme === dark_palette ? Qt.lighter(theme.panel_background_alt, 1.4) : theme.button_hover
    readonly property color level_combo_label_background: theme === dark_palette ? theme.panel_background_alt : "white"

    // Title bar
    readonly property color titlebar_background: theme.titlebar_surface
    readonly property color titlebar_foreground: theme.text_on_surface
    readonly property color titlebar_button_hover: Qt.tint(theme.titlebar_surface, theme === dark_palette ? "#38ffffff" : "#38000000")
    readonly property color titlebar_button_pressed: Qt.tint(theme.titlebar_surface, theme === dark_palette ? "#47ffffff" : "#47000000")

    // Tabs
    readonly property color tab_background_selected: theme.panel_background
    readonly property color tab_background_inactive: theme === dark_palette ? theme.panel_background : "#fff0f0f0"
    readonly property color tab_text_selected: theme === dark_palette ? "#ffffff" : "#000000"
    readonly property color tab_text_inactive: theme === dark_palette ? theme.text_disabled : "#808080"
    readonly property color tab_close_button_base: theme === dark_palette ? Qt.lighter(theme.surface_light, 1.35) : theme.surface_light
    readonly property color tab_close_button_base_selected: theme === dark_palette ? Qt.lighter(theme.surface_light, 1.35) : theme.surface_bright
    readonly property color tab_insertion_caret: theme === dark_palette ? Qt.rgba(0.55, 0.7, 0.95, 0.95) : Qt.rgba(0.2, 0.45, 0.85, 0.95)

    // Links, log view and layout accents
    readonly property color link_hover_overlay: theme === dark_palette ? Qt.rgba(0.46, 0.62, 0.9, 0.38) : Qt.rgba(0.22, 0.46, 0.9, 0.32)
    readonly property color link_flash_overlay: theme === dark_palette ? Qt.rgba(0.46, 0.62, 0.9, 0.6) : Qt.rgba(0.2, 0.44, 0.9, 0.5)
    readonly property color log_meta_text: theme === dark_palette ? Qt.lighter(theme.text_disabled, 1.3) : "#6B7280"
    readonly property color log_selection_highlight: theme === dark_palette ? Qt.tint(theme.panel_background_alt, "#1f4d70b3") : "#d0e0ff"
    readonly property color splitter_hover: Qt.alpha(theme.accent_blue, 0.55)
    readonly property color side_column_scrollbar_thumb: theme === dark_palette ? theme.accent_blue : Qt.darker(theme.accent_blue, 1.15)

    // Only the number 1 is the emphasised line: "1" or 2 give the plain one.
    function separator_line_color(base_color, level) {
        if (theme !== dark_palette)
            return level === 1 ? Qt.darker(base_color, 1.3) : Qt.darker(base_color, 1.18)
        return level === 1 ? Qt.lighter(base_color, 2.1) : Qt.lighter(base_color, 2)
    }

    function control_edge(enabled, focused, hovered) {
        return focus_edge(enabled, focused, hovered, 0.28)
    }

    function input_edge(enabled, focused, hovered) {
        return focus_edge(enabled, focused, hovered, 0.5)
    }

    function panel_alt_button_hover_color(base) {
        return theme === dark_palette ? Qt.lighter(base, 1.15) : panel_move_hover_light
    }

    function focus_edge(enabled, focused, hovered, hover_alpha) {
        if (enabled && focused)
            return control_focus
        if (enabled && hovered)
            return Qt.tint(separator_line_emphasis, Qt.rgba(control_focus.r, control_focus.g, control_focus.b, hover_alpha))
        return separator_line_emphasis
    }
}
