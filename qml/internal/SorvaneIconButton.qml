import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// An icon glyph button in two sizes: "control" sits in a toolbar, "row" inside a table row. The glyph
// turns white while the button is active, including while a popup it opened is shown.
QVX_IconButton {
    id: icon_button

    property string size: "control"
    property bool popup_open: false
    readonly property bool glyph_active: checked || selected_in_group || down || pressed || popup_open
    readonly property color glyph_color: glyph_active ? "white"
                                       : !enabled ? font_color_disabled
                                       : hovered ? font_color_over
                                       : font_color_enabled
    readonly property var extents: ({
        control: { width: QVX_Globals.control_height, height: QVX_Globals.control_height },
        row: { width: 22, height: 18 }
    })
    readonly property var extent: extents[size] !== undefined ? extents[size] : extents.control

    Layout.preferredWidth: extent.width
    Layout.preferredHeight: extent.height
    implicitWidth: extent.width
    implicitHeight: extent.height

    contentItem: Text {
        enabled: false
        text: icon_button.text
        color: icon_button.glyph_color
        font.family: icon_button.font_name
        font.pixelSize: icon_button.font_size
        horizontalAlignment: icon_button.h_alignment
        verticalAlignment: icon_button.v_alignment
        elide: Text.ElideRight
    }
}
