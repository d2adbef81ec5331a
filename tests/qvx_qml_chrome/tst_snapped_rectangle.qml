import QtQuick
import QtQuick.Shapes
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 200
    height: 200

    Item {
        id: turner
        width: 100
        height: 100
    }

    Component {
        id: rectangle_component
        QVX_Snapped_rectangle { x: 10.3; y: 4; width: 20.3; height: 10 }
    }

    Component {
        id: gradient_component
        LinearGradient {
            x2: 20
            GradientStop { position: 0; color: "red" }
            GradientStop { position: 1; color: "blue" }
        }
    }

    TestCase {
        name: "SnappedRectangle"
        when: windowShown

        function geometry_of(rectangle) {
            return rectangle.children[0]
        }

        function painted(rectangle, name) {
            const children = geometry_of(rectangle).children
            for (let index = 0; index < children.length; ++index)
                if (children[index].objectName === name)
                    return children[index]
            return null
        }

        function test_edges_fall_on_device_pixels() {
            const rectangle = createTemporaryObject(rectangle_component, root, { color: "red" })
            const ratio = rectangle.device_pixel_ratio
            compare(ratio, Screen.devicePixelRatio)
            const geometry = geometry_of(rectangle)
            tryCompare(rectangle, "snapping_active", true, 5000)
            const left = (rectangle.x + geometry.x) * ratio
            const right = (rectangle.x + geometry.x + geometry.width) * ratio
            fuzzyCompare(left, Math.round(left), 1e-9)
            fuzzyCompare(right, Math.round(right), 1e-9)
            if (ratio === 2) {
                fuzzyCompare(geometry.x, 0.2, 1e-9)
                fuzzyCompare(geometry.width, 20.5, 1e-9)
            }
        }

        function test_a_rotated_ancestor_stops_snapping() {
            const rectangle = createTemporaryObject(rectangle_component, turner)
            tryCompare(rectangle, "snapping_active", true, 5000)
            turner.rotation = 45
            tryCompare(rectangle, "snapping_active", false, 5000)
            turner.rotation = 0
            tryCompare(rectangle, "snapping_active", true, 5000)
        }

        function test_border_rule_data() {
            return [
                { tag: "defaults", width: 0, color: "transparent", effective: 0, stroke: 0 },
                { tag: "-2 opaque", width: -2, color: "black", effective: 0, stroke: 0 },
                { tag: "1.5 at alpha 0", width: 1.5, color: "#00000000", effective: 1.5, stroke: 0 },
                { tag: "NaN", width: NaN, color: "black", effective: NaN, stroke: 0 },
                { tag: "1 opaque", width: 1, color: "black", effective: 1, stroke: 1 },
            ]
        }

        function test_border_rule(data) {
            const rectangle = createTemporaryObject(rectangle_component, root,
                                                    { border_width: data.width, border_color: data.color })
            if (isNaN(data.effective))
                verify(isNaN(rectangle.effective_border_width))
            else
                compare(rectangle.effective_border_width, data.effective)
            compare(rectangle.stroke_width, data.stroke)
            compare(rectangle.stroke_color.a > 0, data.stroke > 0)
            const plain = painted(rectangle, "painted_rectangle")
            verify(plain.visible)
            compare(plain.border.width, data.stroke)
        }

        // The path is made the first time a rectangle needs it, and then kept.
        function test_the_path_is_made_when_first_needed() {
            const rectangle = createTemporaryObject(rectangle_component, root, { radius: 4 })
            compare(painted(rectangle, "painted_shape"), null)
            rectangle.bottomRightRadius = 0
            const shape = painted(rectangle, "painted_shape")
            verify(shape !== null)
            verify(shape.visible)
            rectangle.bottomRightRadius = 4
            verify(!shape.visible)
            verify(painted(rectangle, "painted_rectangle").visible)
            rectangle.bottomRightRadius = 2
            compare(painted(rectangle, "painted_shape"), shape)
            verify(shape.visible)
        }

        function test_a_gradient_from_the_start_paints_a_path_with_it() {
            const gradient = createTemporaryObject(gradient_component, root)
            const rectangle = createTemporaryObject(rectangle_component, root, { fill_gradient: gradient })
            const shape = painted(rectangle, "painted_shape")
            verify(shape !== null)
            verify(shape.visible)
            compare(shape.data[0].fillGradient, gradient)
            rectangle.fill_gradient = null
            verify(!shape.visible)
            compare(shape.data[0].fillGradient, null)
        }

        function test_corner_radii_and_gradients_paint_a_path() {
            const rectangle = createTemporaryObject(rectangle_component, root, { radius: 4 })
            verify(painted(rectangle, "painted_rectangle").visible)
            compare(rectangle.topLeftRadius, 4)
            rectangle.topLeftRadius = 0
            verify(!painted(rectangle, "painted_rectangle").visible)
            verify(painted(rectangle, "painted_shape").visible)
            compare(rectangle.topRightRadius, 4)
        }
    }
}
