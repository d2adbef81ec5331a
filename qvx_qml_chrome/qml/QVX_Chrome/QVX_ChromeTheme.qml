import QtQuick

QtObject {
    id: theme

    property color titlebar: "#202124"
    property color titlebar_text: "#f4f4f4"
    property color titlebar_button_icon: "#f4f4f4"
    property color titlebar_button_hover: "#3a3b3d"
    property color titlebar_button_pressed: "#4b4c4f"
    property color titlebar_close_hover: "#c42b1c"
    property color titlebar_close_pressed: "#9f2116"
    property color titlebar_activity_marker: "#71b4ff"
    property color titlebar_content_border: "#35363a"
    property color window_frame_border: "#35363a"
    property color round_button_background: "#3d3d3d"
    property color round_button_border: "#5d5d5d"
    property color round_button_text: "#ffffff"
    property color mark_grey: "#a7acb4"
    property color mark_orange: "#c44d28"
    property color mark_underlay: "#323660"
}
