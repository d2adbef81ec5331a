import QtQuick

// A swatch of two colours split by the diagonal from the top-right to the bottom-left corner.
Item {
    id: root

    property color top_color: "transparent"
    property color bottom_color: top_color

    Component.onCompleted: canvas.requestPaint()
    onTop_colorChanged: canvas.requestPaint()
    onBottom_colorChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent

        onPaint: {
            const w = width
            const h = height
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, w, h)
            ctx.fillStyle = root.top_color
            ctx.beginPath()
            ctx.moveTo(0, 0)
            ctx.lineTo(w, 0)
            ctx.lineTo(0, h)
            ctx.closePath()
            ctx.fill()
            ctx.fillStyle = root.bottom_color
            ctx.beginPath()
            ctx.moveTo(w, 0)
            ctx.lineTo(w, h)
            ctx.lineTo(0, h)
            ctx.closePath()
            ctx.fill()
        }
    }
}
