import QtQuick
import QVX_Framework 1.0

// The rounded frame behind one input; its border follows the input's enabled, focused and hovered state.
QVX_Snapped_rectangle {
    property bool focused: false
    property bool hovered: false
    property bool use_border: true

    color: QVX_Globals.panel_primary_background
    radius: QVX_Globals.control_radius
    border_color: use_border ? QVX_Globals.input_edge(enabled, focused, hovered) : "transparent"
    border_width: enabled && focused ? 2 : 1
}
