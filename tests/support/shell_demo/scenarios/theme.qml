import QtQuick
import QVX_Framework 1.0

// A middle panel with the branding logo over a sheet of every colour role of the theme, in the mode asked for.
Item {
    id: root
    implicitWidth: 960
    implicitHeight: 640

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
    property bool mode_applied: false
    property bool settled: mode_applied && logo.source.toString() === QVX_Globals.branding_logo_source
                           && (logo.status === Image.Ready || logo.status === Image.Error)

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        mode_applied = true
    }

    function argb_text(value) {
        const c = Qt.color(value.toString())
        const hex = v => ("0" + Math.round(v * 255).toString(16)).slice(-2)
        return "#" + hex(c.a) + hex(c.r) + hex(c.g) + hex(c.b)
    }

    function report() {
        const roles = {}
        for (const role of colour_roles)
            roles[role] = argb_text(QVX_Globals[role])
        return {
            branding_logo_source: QVX_Globals.branding_logo_source,
            logo_loaded: logo.status === Image.Ready,
            panel_color: argb_text(panel.color),
            roles: roles
        }
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.theme.window_background
    }

    QVX_Middle_Panel {
        id: panel
        anchors.fill: parent
        anchors.margins: 8
        title: "Theme"

        Rectangle {
            id: header
            width: parent.width
            height: 40
            color: QVX_Globals.header_bar_background
            Image {
                id: logo
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                source: QVX_Globals.branding_logo_source
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: logo.x + logo.width + 12
                text: QVX_Globals.dark_mode ? "dark" : "light"
                color: QVX_Globals.primary_text
                font.family: QVX_Globals.font_brano_name
                font.pixelSize: QVX_Globals.reference_font_size_px
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: QVX_Globals.logical_line_width
                color: QVX_Globals.separator_line
            }
        }

        Grid {
            anchors.top: header.bottom
            anchors.topMargin: 8
            x: 8
            columns: 3
            columnSpacing: 8
            rowSpacing: 2
            Repeater {
                model: root.colour_roles
                Row {
                    spacing: 6
                    width: 306
                    Rectangle {
                        width: 40
                        height: 22
                        color: QVX_Globals[modelData]
                        border.width: QVX_Globals.logical_line_width
                        border.color: QVX_Globals.separator_line_emphasis
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 260
                        elide: Text.ElideRight
                        text: modelData
                        color: QVX_Globals.primary_text
                        font.family: QVX_Globals.font_brano_name
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
