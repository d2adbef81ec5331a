import QtQuick
import QVX_Chrome 1.0

// Five marks on the title bar's colour: idle square, on top, Alt, idle cross, cross on top.
Item {
    id: scenario
    implicitWidth: 200
    implicitHeight: 40

    readonly property var marks: [idle_mark, on_top_mark, alt_mark, cross_mark, on_top_cross_mark]
    property var glyphs: []
    property bool settled: glyphs.length === marks.length && glyphs.every(at_rest)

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

    function near(actual, expected) {
        return Math.abs(actual - expected) < 1e-9
    }

    // Every animated value has reached what the mark's pose asks for.
    function at_rest(glyph) {
        const mark = glyph.mark
        const hover = mark.state === "normal_hover"
        return near(glyph.orange.scale, hover ? mark.orange_scale : 1)
               && near(glyph.orange.radius, hover ? glyph.orange.width / 2 - mark.hover_circle_radius_inset
                                                    / mark.orange_scale : 0)
               && near(glyph.orange.circle_x_offset, hover ? mark.hover_circle_x_offset : 0)
               && near(mark.cross_morph, hover ? 1 : 0)
               && near(glyph.rotor.rotation, glyph.rotor.alt_pose_active ? 45 : 0)
               && near(glyph.under.opacity, mark.alt_reveal_active ? 1 : 0)
               && near(glyph.eye.opacity, mark.stay_on_top_active && mark.pid_phase === "" ? 1 : 0)
    }

    function report() {
        return {
            marks: glyphs.map(function(glyph) {
                return {
                    pose: glyph.mark.pose,
                    state: glyph.mark.state,
                    orange_scale: glyph.orange.scale,
                    orange_radius: glyph.orange.radius,
                    rotor: { x: glyph.rotor.x, scale: glyph.rotor.scale, rotation: glyph.rotor.rotation }
                }
            })
        }
    }

    Component.onCompleted: {
        glyphs = marks.map(function(mark) {
            return {
                mark: mark,
                orange: find(mark, "qvx_mark_orange"),
                rotor: find(mark, "qvx_mark_rotor"),
                under: find(mark, "qvx_mark_under"),
                eye: find(mark, "qvx_mark_stay_on_top_eye")
            }
        })
    }

    Rectangle {
        anchors.fill: parent
        color: "#202124"
    }

    QVX_AnimatedMark { id: idle_mark; x: 10; y: 10; mark_size: 20 }
    QVX_AnimatedMark { id: on_top_mark; x: 50; y: 10; mark_size: 20; stay_on_top_active: true }
    QVX_AnimatedMark { id: alt_mark; x: 90; y: 10; mark_size: 20; alt_reveal_forced: true }
    QVX_AnimatedMark { id: cross_mark; x: 130; y: 10; mark_size: 20; mark_shape: "cross" }
    QVX_AnimatedMark {
        id: on_top_cross_mark
        x: 170; y: 10; mark_size: 20; mark_shape: "cross"; stay_on_top_active: true
    }
}
