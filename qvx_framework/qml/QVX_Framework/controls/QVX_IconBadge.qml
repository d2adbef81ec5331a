import QtQuick
import QVX_Framework 1.0

// A square account or provider icon on an accent plate; without an image source, a glyph of the icon font.
Item {
    id: badge

    property url source: ""
    property string fallback_glyph: ""
    property color account_accent: "transparent"
    property color frame_color: "transparent"
    property color border_color: "transparent"
    property real border_width: 0
    property real radius: 0
    property real icon_size: 16
    property real fallback_icon_size: icon_size
    property color icon_color: QVX_Globals.icon_text
    property real accent_outer_opacity: 0.32
    readonly property bool accent_visible: account_surface.accent_visible

    // Only the text of the source decides: an image that is loading or failed still hides the glyph.
    readonly property bool has_source: String(source).length > 0

    implicitWidth: icon_size + 4
    implicitHeight: icon_size + 4

    QVX_AccentSurface {
        id: account_surface
        objectName: "account_icon_surface"
        anchors.fill: parent
        radius: badge.radius
        color: badge.frame_color
        border_width: badge.border_width
        border_color: badge.border_color
        accent_color: badge.account_accent
        accent_outer_opacity: badge.accent_outer_opacity
    }

    Image {
        anchors.centerIn: parent
        width: badge.icon_size
        height: badge.icon_size
        source: badge.source
        fillMode: Image.PreserveAspectFit
        // Vector images are rendered at the size shown.
        sourceSize.width: Math.ceil(badge.icon_size)
        sourceSize.height: Math.ceil(badge.icon_size)
        visible: badge.has_source
    }

    Text {
        objectName: "account_icon_glyph"
        anchors.centerIn: parent
        text: badge.fallback_glyph
        color: badge.icon_color
        font.family: QVX_Globals.font_fa7_solid_name
        font.pixelSize: badge.fallback_icon_size
        visible: !badge.has_source
    }
}
