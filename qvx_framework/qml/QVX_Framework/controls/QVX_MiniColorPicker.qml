import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0
import "validators.js" as Validators

// A compact colour input: hexadecimal digits and a swatch that opens a hue and lightness chart; hovering the
// chart previews a colour in the field, a click commits it.
Item {
    id: ctrl

    property color selected_color: "#4e79a7"
    property string tip: ""
    readonly property int sampler_width: 256
    readonly property int sampler_height: 64
    readonly property int sampler_scale: 2
    readonly property string sampler_source: "qrc:/rc/color_test_chart.png"
    readonly property real sampler_dpr: Math.max(1, ctrl.Screen.devicePixelRatio)
    property bool previewing: false
    property color preview_color: selected_color
    property string preview_text: ""
    property bool updating: false

    // Bumped on every opening: the window position behind the popup's placement is no tracked dependency.
    property int _placement_generation: 0

    function hex_byte(channel) {
        const digits = Math.round(channel * 255).toString(16)
        return digits.length < 2 ? "0" + digits : digits
    }

    // Eight digits put alpha first, the order in which Qt reads them back.
    function color_to_hex(c) {
        const rgb = hex_byte(c.r) + hex_byte(c.g) + hex_byte(c.b)
        return Math.round(c.a * 255) === 255 ? rgb : hex_byte(c.a) + rgb
    }

    function hex_to_color(text) {
        let digits = String(text).trim()
        if (digits.startsWith("#"))
            digits = digits.slice(1)
        return digits.length === 6 || digits.length === 8 ? "#" + digits : null
    }

    function sample_canvas(mx, my) {
        // A canvas that is not in a shown scene has no context and nothing drawn.
        if (!colorCanvas.imageReady || !colorCanvas.available)
            return null
        const ctx = colorCanvas.getContext("2d")
        const d = sampler_dpr
        const x = Math.max(0, Math.min(colorCanvas.width * d - 1, Math.floor(mx * d)))
        const y = Math.max(0, Math.min(colorCanvas.height * d - 1, Math.floor(my * d)))
        const pixel = ctx.getImageData(x, y, 1, 1).data
        return "#" + hex_byte(pixel[0] / 255) + hex_byte(pixel[1] / 255) + hex_byte(pixel[2] / 255)
    }

    function choose(c) {
        previewing = false
        selected_color = c
        pop.visible = false
    }

    function host_window_right_x() {
        const host = ctrl.Window.window
        if (!host)
            return width
        return mapFromGlobal(host.x + host.width, 0).x
    }

    function write_field(text) {
        updating = true
        hexInput.text = text
        updating = false
    }

    function preview_at(mx, my) {
        const c = sample_canvas(mx, my)
        if (c === null)
            return
        if (!previewing)
            preview_text = hexInput.text
        preview_color = c
        previewing = true
        write_field(c.slice(1))
    }

    // Hands the field back exactly as it was before the preview, unfinished or invalid text included.
    function end_preview() {
        if (!previewing)
            return
        write_field(preview_text)
        previewing = false
    }

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    onSelected_colorChanged: {
        if (!updating)
            write_field(color_to_hex(selected_color))
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 4

        QVX_TextField {
            id: hexInput
            text: ctrl.color_to_hex(ctrl.selected_color)
            tip: ctrl.tip
            validator: function (text) { return Validators.isValidHexColor(text) }
            Layout.preferredWidth: 72
            Layout.fillHeight: true

            onEditingFinished: {
                if (!is_valid)
                    return
                const c = ctrl.hex_to_color(text)
                if (c === null || ctrl.updating)
                    return
                ctrl.updating = true
                ctrl.selected_color = c
                ctrl.updating = false
            }
        }

        QVX_Button {
            id: colorButton
            tip: ctrl.tip
            color_up: ctrl.previewing ? ctrl.preview_color
                    : hexInput.activeFocus && hexInput.is_valid ? ctrl.hex_to_color(hexInput.text)
                    : ctrl.selected_color
            Layout.preferredWidth: height
            Layout.fillHeight: true

            onReleased: pop.visible = !pop.visible
        }
    }

    Popup {
        id: pop
        objectName: "color_picker_popup"
        x: {
            ctrl._placement_generation
            return colorButton.x + Math.min(0, ctrl.host_window_right_x() - colorButton.x - width - 5)
        }
        y: ctrl.height
        width: ctrl.sampler_height * ctrl.sampler_scale
        height: ctrl.sampler_width * ctrl.sampler_scale
        padding: 0
        // Presses on the control are left to the swatch button, whose release toggles the popup.
        closePolicy: Popup.CloseOnPressOutsideParent
        background: Item {}

        onAboutToShow: ctrl._placement_generation += 1
        onClosed: ctrl.end_preview()

        contentItem: Canvas {
            id: colorCanvas
            objectName: "color_picker_canvas"

            property bool imageReady: false

            width: ctrl.sampler_height * ctrl.sampler_scale
            height: ctrl.sampler_width * ctrl.sampler_scale
            // The canvas keeps its logical size: Qt already backs it with width × ratio by height × ratio
            // pixels and scales its painter, and image data is read in those backing pixels.
            // Chart pixels become blocks: no smoothing when the image is scaled.
            smooth: false

            function take_loaded_chart() {
                if (!isImageLoaded(ctrl.sampler_source))
                    return
                imageReady = true
                requestPaint()
            }

            // A chart already in the image cache reports no load of its own.
            Component.onCompleted: {
                loadImage(ctrl.sampler_source)
                take_loaded_chart()
            }
            onImageLoaded: take_loaded_chart()

            // The chart turned a quarter clockwise: hues from top to bottom, black on the left, white on the right.
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (!imageReady)
                    return
                ctx.save()
                ctx.translate(width, 0)
                ctx.rotate(Math.PI / 2)
                ctx.drawImage(ctrl.sampler_source, 0, 0, height, width)
                ctx.restore()
            }

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onPositionChanged: (mouse) => ctrl.preview_at(mouse.x, mouse.y)
                onExited: ctrl.end_preview()
                onClicked: (mouse) => {
                    const c = ctrl.sample_canvas(mouse.x, mouse.y)
                    if (c !== null)
                        ctrl.choose(c)
                }
            }
        }
    }
}
