import QtQuick
import QVX_Framework 1.0

// The rounded, bordered background of dialogs, overlays and popups.
QVX_Snapped_rectangle {
    color: QVX_Globals.panel_primary_background
    radius: QVX_Globals.control_radius + 2
    border_color: QVX_Globals.separator_line_emphasis
    border_width: QVX_Globals.logical_line_width
}
