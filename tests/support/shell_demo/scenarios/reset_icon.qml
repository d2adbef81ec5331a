import QtQuick
import QVX_Chrome 1.0

// The title bar's reset icon on its own: a #3a3b3d square with the icon at (20, 20), 16 wide, tinted #f4f4f4
// (or the colour given with --tint) over that square. Settled once the image is in and the shader has a status.
Item {
    id: scenario
    implicitWidth: 56
    implicitHeight: 56

    property bool settled: icon.icon_status === Image.Ready && icon.shader_status !== ShaderEffect.Uncompiled

    function report() {
        return {
            device_extent: icon.device_extent,
            shader_status: {[ShaderEffect.Compiled]: "compiled", [ShaderEffect.Uncompiled]: "uncompiled",
                            [ShaderEffect.Error]: "error"}[icon.shader_status],
            icon_status: {[Image.Null]: "null", [Image.Ready]: "ready", [Image.Loading]: "loading",
                          [Image.Error]: "error"}[icon.icon_status]
        }
    }

    Rectangle {
        id: background
        width: 56
        height: 56
        color: "#3a3b3d"
    }

    QVX_MonochromeIcon {
        id: icon
        x: 20
        y: 20
        extent: 16
        source: "qrc:/qvx_qml_chrome/qml/QVX_Chrome/qvx_title_reset.svg"
        tint: shell_demo.option("tint") === undefined ? "#f4f4f4" : shell_demo.option("tint")
        behind: background
    }
}
