import QtQuick
import QtQuick.Shapes
import QVX_Chrome.Private as Private

// A rectangle whose outer edges fall on device pixels, its border drawn inside. A plain Rectangle paints the
// common case; per-corner radii or a gradient take a path inset by half the stroke, multisampled, made the
// first time they are needed (most rectangles never need it, and it is many times the cost of the rest).
Item {
    id: control

    property color color: "transparent"
    property ShapeGradient fill_gradient: null
    property color border_color: "transparent"
    property real border_width: 0
    property real radius: 0
    property real topLeftRadius: radius
    property real topRightRadius: radius
    property real bottomLeftRadius: radius
    property real bottomRightRadius: radius

    readonly property real effective_border_width: Math.max(0, border_width)
    readonly property real device_pixel_ratio: geometry.device_pixel_ratio
    readonly property bool snapping_active: geometry.snapping_active

    readonly property color stroke_color: effective_border_width > 0 && border_color.a > 0 ? border_color : "transparent"
    readonly property real stroke_width: stroke_color.a > 0 ? effective_border_width : 0
    readonly property bool painted_as_path: fill_gradient !== null || topLeftRadius !== radius
                                            || topRightRadius !== radius || bottomLeftRadius !== radius
                                            || bottomRightRadius !== radius

    property Shape path_shape: null

    function ensure_path_shape() {
        if (painted_as_path && path_shape === null)
            path_shape = painted_shape_component.createObject(geometry)
    }

    onPainted_as_pathChanged: ensure_path_shape()
    Component.onCompleted: ensure_path_shape()

    Private.QVX_DevicePixelGeometryItem {
        id: geometry

        onScene_graph_recreated: {
            const shape = control.path_shape
            if (shape === null)
                return
            const path = shape.data[0]
            shape.data = []
            shape.data = [path]
        }

        Rectangle {
            id: painted_rectangle
            objectName: "painted_rectangle"
            anchors.fill: parent
            visible: !control.painted_as_path
            color: control.color
            radius: control.radius
            border.width: control.stroke_width
            border.color: control.stroke_color
        }

    }

    Component {
        id: painted_shape_component

        Shape {
            id: painted_shape
            objectName: "painted_shape"
            anchors.fill: parent
            visible: control.painted_as_path
            antialiasing: true
            layer.enabled: visible
            layer.samples: 4

            readonly property real inset: control.stroke_width / 2
            readonly property real path_left: inset
            readonly property real path_top: inset
            readonly property real path_right: width - inset
            readonly property real path_bottom: height - inset
            readonly property real largest_radius: Math.max(0, Math.min(path_right - path_left, path_bottom - path_top) / 2)

            function corner(radius) {
                return Math.max(0, Math.min(radius - inset, largest_radius))
            }

            readonly property real top_left: corner(control.topLeftRadius)
            readonly property real top_right: corner(control.topRightRadius)
            readonly property real bottom_left: corner(control.bottomLeftRadius)
            readonly property real bottom_right: corner(control.bottomRightRadius)

            ShapePath {
                id: border_path
                objectName: "border_shape_path"
                fillGradient: control.fill_gradient
                fillColor: control.color
                strokeColor: control.stroke_color
                strokeWidth: control.stroke_width
                startX: painted_shape.path_left + painted_shape.top_left
                startY: painted_shape.path_top

                PathLine { x: painted_shape.path_right - painted_shape.top_right; y: painted_shape.path_top }
                PathArc {
                    x: painted_shape.path_right; y: painted_shape.path_top + painted_shape.top_right
                    radiusX: painted_shape.top_right; radiusY: painted_shape.top_right
                }
                PathLine { x: painted_shape.path_right; y: painted_shape.path_bottom - painted_shape.bottom_right }
                PathArc {
                    x: painted_shape.path_right - painted_shape.bottom_right; y: painted_shape.path_bottom
                    radiusX: painted_shape.bottom_right; radiusY: painted_shape.bottom_right
                }
                PathLine { x: painted_shape.path_left + painted_shape.bottom_left; y: painted_shape.path_bottom }
                PathArc {
                    x: painted_shape.path_left; y: painted_shape.path_bottom - painted_shape.bottom_left
                    radiusX: painted_shape.bottom_left; radiusY: painted_shape.bottom_left
                }
                PathLine { x: painted_shape.path_left; y: painted_shape.path_top + painted_shape.top_left }
                PathArc {
                    x: painted_shape.path_left + painted_shape.top_left; y: painted_shape.path_top
                    radiusX: painted_shape.top_left; radiusY: painted_shape.top_left
                }
            }
        }
    }
}
