import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 200
    height: 120

    Component {
        id: mark_component
        QVX_AnimatedMark { x: 40; y: 40 }
    }

    TestCase {
        name: "animated_mark_glyph"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function near(actual, expected, tolerance, tag) {
            verify(Math.abs(actual - expected) <= tolerance, tag + ": " + actual + " is not " + expected)
        }

        function park_pointer() {
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function cleanup() {
            keyRelease(Qt.Key_Alt)
            park_pointer()
        }

        function wait_for_circle(mark) {
            const orange = find(mark, "qvx_mark_orange")
            tryCompare(orange, "radius", orange.width / 2 - 0.5 / mark.orange_scale)
            tryCompare(orange, "circle_x_offset", 0.5)
            tryCompare(orange, "scale", mark.orange_scale)
        }

        function test_proportions_at_the_default_size() {
            const mark = createTemporaryObject(mark_component, root)
            const orange = find(mark, "qvx_mark_orange")
            const arms = find(mark, "qvx_mark_cross_arms")
            compare(mark.width, 20)
            compare(mark.height, 20)
            near(orange.width, 13.3103, 1e-4, "orange square")
            near(orange.height, 13.3103, 1e-4, "orange square")
            near(mark.orange_scale, 1.50259, 1e-5, "orange scale")
            near(mark.cross_corner_size, 6.65517, 1e-5, "cross corner")
            near(mark.cross_arm_thickness, 6.68966, 1e-5, "cross arm")
            near(mark.pid_text_left_margin, 11.75, 1e-9, "text margin")
            // At rest the plus is centred between four corner squares.
            near(arms.band_x, mark.cross_corner_size, 1e-9, "vertical arm")
            near(arms.band_y, mark.cross_corner_size, 1e-9, "horizontal arm")
            near(arms.thickness, mark.cross_arm_thickness, 1e-9, "arm thickness")
            // The orange square sits in the lower-left corner.
            const corner = orange.mapToItem(mark, 0, 0)
            near(corner.x, 0, 1e-6, "orange left")
            near(corner.y, 20 - 13.3103, 1e-4, "orange top")
        }

        function test_the_settled_circle_fills_the_mark() {
            const mark = createTemporaryObject(mark_component, root)
            const orange = find(mark, "qvx_mark_orange")
            mark.stay_on_top_active = true
            wait_for_circle(mark)
            verify(mark.circle_settled())
            near(orange.radius * orange.scale, 9.5, 1e-6, "radius on screen")
            const top_left = orange.mapToItem(mark, 0, 0)
            const bottom_right = orange.mapToItem(mark, orange.width, orange.height)
            near(top_left.x, 0.5, 1e-6, "circle left")
            near(top_left.y, 0, 1e-6, "circle top")
            near(bottom_right.x, 20.5, 1e-6, "circle right")
            near(bottom_right.y, 20, 1e-6, "circle bottom")
            compare(find(mark, "qvx_mark_grey").opacity, 0)
            compare(mark.cross_morph, 1)
        }

        function test_the_alt_pose_turns_the_glyph_onto_the_right_edge() {
            const mark = createTemporaryObject(mark_component, root, { alt_reveal_forced: true })
            const rotor = find(mark, "qvx_mark_rotor")
            tryCompare(rotor, "rotation", 45)
            near(rotor.x, -4.91996, 1e-5, "rotor x")
            near(rotor.scale, 1.055, 1e-9, "rotor scale")
            compare(mark.alt_morph, 1)
            compare(find(mark, "qvx_mark_under").opacity, 1)
            // The right-hand corner of the turned square touches the mark's right edge.
            const corner = rotor.mapToItem(mark, rotor.width, 0)
            near(corner.x, 20, 1e-4, "right-hand corner")
            near(corner.y, 10, 1e-4, "right-hand corner")

            mark.mark_size = 30
            tryCompare(rotor, "x", -30 * 0.245998)
            compare(rotor.rotation, 45)
        }

        function test_cross_morphs_data() {
            return [
                { tag: "circle", cross_morph: 1, alt: false, thickness: 0, band_x: 10, band_y: 10, field_radius: 10 },
                { tag: "Alt", cross_morph: 0, alt: true, thickness: 6.68966, band_x: 20 - 6.68966, band_y: 0,
                  field_radius: 0 },
                { tag: "half circle", cross_morph: 0.5, alt: false, thickness: 6.68966 / 2, band_x: 10 - 6.68966 / 4,
                  band_y: 10 - 6.68966 / 4, field_radius: 5 },
            ]
        }

        function test_cross_morphs(data) {
            const mark = createTemporaryObject(mark_component, root, { mark_shape: "cross",
                                                                       alt_reveal_forced: data.alt })
            const arms = find(mark, "qvx_mark_cross_arms")
            mark.cross_morph = data.cross_morph
            if (data.alt)
                tryCompare(find(mark, "qvx_mark_rotor"), "rotation", 45)
            near(arms.thickness, data.thickness, 1e-5, "thickness")
            near(arms.band_x, data.band_x, 1e-5, "band x")
            near(arms.band_y, data.band_y, 1e-5, "band y")
            near(arms.band_x_far - arms.band_x, data.thickness, 1e-5, "vertical band")
            near(arms.band_y_far - arms.band_y, data.thickness, 1e-5, "horizontal band")
            near(find(mark, "qvx_mark_cross_field").radius, data.field_radius, 1e-5, "field radius")
        }

        function test_alt_morph_follows_the_rotation_data() {
            return [
                { tag: "half way", rotation: 22.5, morph: 0.5 },
                { tag: "negative", rotation: -10, morph: 0 },
                { tag: "beyond", rotation: 60, morph: 1 },
            ]
        }

        function test_alt_morph_follows_the_rotation(data) {
            const mark = createTemporaryObject(mark_component, root)
            const rotor = find(mark, "qvx_mark_rotor")
            rotor.rotation = data.rotation
            tryCompare(rotor, "rotation", data.rotation)
            compare(mark.alt_morph, data.morph)
            verify(mark.alt_reveal_active)
        }

        function test_a_zero_size_draws_nothing() {
            const mark = createTemporaryObject(mark_component, root, { mark_size: 0 })
            for (const name of ["qvx_mark_rotor", "qvx_mark_normal", "qvx_mark_grey", "qvx_mark_orange",
                                "qvx_mark_cross", "qvx_mark_cross_arms", "qvx_mark_alt", "qvx_mark_under"]) {
                const item = find(mark, name)
                compare(item.width, 0, name)
                compare(item.height, 0, name)
            }
            compare(mark.cross_arm_thickness, 0)
        }

        // In every frame exactly one of the two square glyphs shows; the Alt glyph takes over only once the
        // circle is back at rest, and hands back only once the turn has ended.
        function test_alt_hand_over_in_the_square_form() {
            const mark = createTemporaryObject(mark_component, root)
            const rotor = find(mark, "qvx_mark_rotor")
            const normal = find(mark, "qvx_mark_normal")
            const alt = find(mark, "qvx_mark_alt")
            const orange = find(mark, "qvx_mark_orange")
            const under = find(mark, "qvx_mark_under")
            mouseMove(mark, 10, 10)
            wait_for_circle(mark)

            const faults = []
            let frames = 0
            const check = function() {
                ++frames
                if (normal.visible === alt.visible)
                    faults.push("normal " + normal.visible + ", alt " + alt.visible)
                if (alt.visible && (Math.abs(orange.scale - 1) > 0.01 || orange.radius > 0.01
                                    || Math.abs(orange.circle_x_offset) > 0.01))
                    faults.push("Alt glyph over a moving circle: scale " + orange.scale + ", radius "
                                + orange.radius + ", offset " + orange.circle_x_offset)
                if (under.opacity < 1 && mark.pose !== "alt" && Math.abs(rotor.rotation) > 0.01)
                    faults.push("underlay fading at rotation " + rotor.rotation)
            }
            const window = mark.Window.window
            window.afterAnimating.connect(check)

            keyPress(Qt.Key_Alt)
            compare(mark.pose, "alt")
            verify(normal.visible)
            tryCompare(alt, "visible", true)
            tryCompare(rotor, "rotation", 45)
            tryCompare(under, "opacity", 1)

            keyRelease(Qt.Key_Alt)
            tryCompare(alt, "visible", false)
            verify(Math.abs(rotor.rotation) <= 0.01)
            verify(normal.visible)
            tryCompare(under, "opacity", 0)
            tryCompare(mark, "pose", "hover")

            window.afterAnimating.disconnect(check)
            verify(frames > 0, "no frame was sampled")
            compare(faults, [])
        }

        // The grey square goes only once the orange one has grown over it, and returns only once the
        // corners are square again. A state change sets and resets the values at once to learn its targets,
        // so the record starts after it.
        function test_transitions_order_their_steps() {
            const mark = createTemporaryObject(mark_component, root)
            const orange = find(mark, "qvx_mark_orange")
            const grey = find(mark, "qvx_mark_grey")
            const at_grey_change = []
            const record = function() { at_grey_change.push({ opacity: grey.opacity, scale: orange.scale,
                                                              radius: orange.radius }) }

            mark.stay_on_top_active = true
            compare(mark.state, "normal_hover")
            compare(grey.opacity, 1)
            grey.opacityChanged.connect(record)
            tryCompare(grey, "opacity", 0)
            wait_for_circle(mark)
            grey.opacityChanged.disconnect(record)

            mark.stay_on_top_active = false
            compare(mark.state, "")
            grey.opacityChanged.connect(record)
            tryCompare(grey, "opacity", 1)
            tryCompare(orange, "scale", 1)
            tryCompare(orange, "radius", 0)
            tryCompare(orange, "circle_x_offset", 0)
            compare(mark.cross_morph, 0)
            grey.opacityChanged.disconnect(record)

            compare(at_grey_change.length, 2)
            compare(at_grey_change[0].opacity, 0)
            near(at_grey_change[0].scale, mark.orange_scale, 1e-9, "scale when the grey square goes")
            compare(at_grey_change[1].opacity, 1)
            compare(at_grey_change[1].radius, 0)
        }
    }
}
