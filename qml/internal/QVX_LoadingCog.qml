import QtQuick
import QVX_Framework 1.0

// A spinning gear. It turns only while wanted and really on screen, so a hidden one costs nothing.
Text {
    id: spinner

    property bool animation_running: false
    property string animation_object_name: ""

    text: "\uf013"
    color: QVX_Globals.icon_text
    font.family: QVX_Globals.font_fa7_solid_name
    font.pixelSize: QVX_Globals.reference_font_size_px
    transformOrigin: Item.Center

    RotationAnimator {
        objectName: spinner.animation_object_name
        target: spinner
        from: 0
        to: 360
        loops: Animation.Infinite
        duration: 900 * QVX_Globals.animation_speed_factor
        running: spinner.animation_running && spinner.visible && spinner.window !== null
    }
}
