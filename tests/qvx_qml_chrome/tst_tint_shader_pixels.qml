import QtQuick
import QtTest

// The icon shader on a synthetic mask three texels per device pixel, read back at device pixel ratio 1: the
// output is 5 × 3 device pixels, the background black and the tint white, so each channel reads coverage × 255.
Rectangle {
    id: root
    width: 40
    height: 20
    color: "black"

    Item {
        id: mask
        width: 15
        height: 9
        // Transparent rather than hidden: hidden, this mask reached the capture empty.
        opacity: 0

        property string shape: "none"

        // Full coverage on the middle third of device column 2 or device row 1.
        Rectangle { visible: mask.shape === "column"; x: 7; width: 1; height: 9; color: "black" }
        Rectangle { visible: mask.shape === "row"; y: 4; width: 15; height: 1; color: "black" }
        Rectangle { visible: mask.shape === "full"; anchors.fill: parent; color: "black" }
    }

    Rectangle {
        id: background
        x: 0; y: 10
        width: 5; height: 3
        color: "black"
    }

    ShaderEffect {
        id: effect
        width: 5
        height: 3
        fragmentShader: "qrc:/qvx_qml_chrome/shaders/monochrome_icon.frag.qsb"

        property Item icon_source: ShaderEffectSource {
            sourceItem: mask
            textureSize: Qt.size(15, 9)
            smooth: false
        }
        property Item background_source: ShaderEffectSource {
            sourceItem: background
            textureSize: Qt.size(5, 3)
            smooth: false
        }
        property color foreground_color: "white"
        property vector2d source_extent: Qt.vector2d(15, 9)
        property vector2d output_extent: Qt.vector2d(5, 3)
        property int lcd_subpixel_order: 0
    }

    TestCase {
        name: "TintShaderPixels"
        when: windowShown

        function init() {
            effect.opacity = 1
            effect.foreground_color = "white"
            background.color = "black"
        }

        // Each check lists device pixels with their expected coverage (red, green, blue) in ninths.
        function test_coverage_data() {
            const n = 1 / 9
            return [
                {tag: "mode 1 column", mode: 1, shape: "column",
                 pixels: [[1, 1, 0, 0, n], [2, 1, 2 * n, 3 * n, 2 * n], [3, 1, n, 0, 0], [0, 1, 0, 0, 0]]},
                {tag: "mode 2 column", mode: 2, shape: "column",
                 pixels: [[1, 1, n, 0, 0], [2, 1, 2 * n, 3 * n, 2 * n], [3, 1, 0, 0, n]]},
                {tag: "mode 3 row", mode: 3, shape: "row",
                 pixels: [[2, 0, 0, 0, n], [2, 1, 2 * n, 3 * n, 2 * n], [2, 2, n, 0, 0]]},
                {tag: "mode 4 row", mode: 4, shape: "row",
                 pixels: [[2, 0, n, 0, 0], [2, 1, 2 * n, 3 * n, 2 * n], [2, 2, 0, 0, n]]},
                {tag: "mode 5 is greyscale", mode: 5, shape: "column",
                 pixels: [[1, 1, 0, 0, 0], [2, 1, 3 * n, 3 * n, 3 * n], [3, 1, 0, 0, 0]]},
                {tag: "mode -1 is greyscale", mode: -1, shape: "column",
                 pixels: [[1, 1, 0, 0, 0], [2, 1, 3 * n, 3 * n, 3 * n]]},
                {tag: "mode 0 row", mode: 0, shape: "row",
                 pixels: [[0, 1, 3 * n, 3 * n, 3 * n], [0, 0, 0, 0, 0]]},
            ]
        }

        function check(pixels, scale) {
            waitForRendering(root, 5000)
            const image = grabImage(root)
            for (const [x, y, r, g, b] of pixels) {
                const actual = image.pixel(x, y)
                const expected = [r * scale, g * scale, b * scale]
                const got = [actual.r, actual.g, actual.b]
                for (let k = 0; k < 3; ++k)
                    verify(Math.abs(got[k] - expected[k]) <= 1.5 / 255,
                           "(" + x + ", " + y + ") channel " + k + ": " + got[k] * 255 + " is not "
                           + expected[k] * 255)
            }
        }

        function test_coverage(data) {
            mask.shape = data.shape
            effect.lcd_subpixel_order = data.mode
            check(data.pixels, 1)
        }

        // An empty mask keeps the background and a full one gives the exact tint, in every mode.
        function test_empty_and_full_masks_data() {
            const rows = []
            for (const mode of [0, 1, 2, 3, 4])
                rows.push({tag: "empty " + mode, mode: mode, shape: "none"},
                          {tag: "full " + mode, mode: mode, shape: "full"})
            return rows
        }

        function test_empty_and_full_masks(data) {
            background.color = "#336699"
            effect.foreground_color = "#f4a020"
            mask.shape = data.shape
            effect.lcd_subpixel_order = data.mode
            const colour = data.shape === "full" ? [0xf4, 0xa0, 0x20] : [0x33, 0x66, 0x99]
            const pixels = []
            for (let y = 0; y < 3; ++y)
                for (let x = 0; x < 5; ++x)
                    pixels.push([x, y, colour[0] / 255, colour[1] / 255, colour[2] / 255])
            check(pixels, 1)
        }

        // Over the black window the premultiplied result reads composited × opacity.
        function test_opacity_scales_the_opaque_result() {
            mask.shape = "full"
            effect.lcd_subpixel_order = 0
            effect.opacity = 0.6
            check([[2, 1, 1, 1, 1]], 0.6)
        }

        function test_tint_alpha_is_ignored() {
            mask.shape = "full"
            effect.lcd_subpixel_order = 1
            effect.foreground_color = Qt.rgba(1, 1, 1, 0.2)
            check([[2, 1, 1, 1, 1], [0, 0, 1, 1, 1]], 1)
        }

        function test_shader_compiles() {
            tryCompare(effect, "status", ShaderEffect.Compiled)
        }
    }
}
