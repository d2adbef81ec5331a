import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout/drop_reveal_style.js" as DropRevealStyle

TestCase {
    id: test
    name: "drop_reveal"

    property real reveal_progress: 0

    DropRevealAnimation { id: animation; target: test; property: "reveal_progress" }
    SignalSpy { id: finished; target: animation; signalName: "finished" }

    function cleanup() {
        animation.stop()
        QVX_Globals.animation_speed_factor = 1
        QVX_Globals.dark_mode = false
        finished.clear()
    }

    function test_prepare_scales_the_eased_distance_data() {
        return [
            { tag: "full run", factor: 1, from: 0, to: 1, duration: 200 },
            { tag: "capped", factor: 2, from: 0, to: 1, duration: 250 },
            { tag: "switched off", factor: 0, from: 0, to: 1, duration: 0 },
            { tag: "half speed factor", factor: 0.5, from: 0, to: 1, duration: 100 },
            { tag: "second half", factor: 1, from: 0.5, to: 1, duration: 100 },
            { tag: "reversed half-way", factor: 1, from: 0.5, to: 0, duration: 100 },
            { tag: "no distance", factor: 1, from: 0.3, to: 0.3, duration: 0 },
            { tag: "negative factor", factor: -1, from: 0, to: 1, duration: 0 }
        ]
    }

    function test_prepare_scales_the_eased_distance(row) {
        animation.duration = 777
        QVX_Globals.animation_speed_factor = row.factor
        animation.prepare(row.from, row.to)
        compare(animation.duration, row.duration)
        compare(animation.from, row.from)
        compare(animation.to, row.to)
        compare(animation.running, false)
        compare(animation.easing.type, Easing.InOutSine)
    }

    function test_time_fraction() {
        compare(animation.time_fraction(0), 0)
        fuzzyCompare(animation.time_fraction(0.5), 0.5, 1e-9)
        compare(animation.time_fraction(1), 1)
        compare(animation.time_fraction(-3), 0)
        compare(animation.time_fraction(7), 1)
        compare(animation.time_fraction(NaN), 0)
    }

    function test_an_animated_reveal_reaches_its_end() {
        reveal_progress = 0
        animation.prepare(0, 1)
        animation.start()
        finished.wait(10000)
        compare(reveal_progress, 1)
    }

    function test_aspect_visual_data() {
        return [
            { tag: "shrunk to the cell", base: { width: 400, height: 300 }, cell: { x: 10, y: 20, width: 200, height: 300 }, scale: 0.5, rect: [10, 95, 200, 150] },
            { tag: "centred unscaled", base: { width: 100, height: 50 }, cell: { x: 0, y: 0, width: 300, height: 150 }, scale: 1, rect: [100, 50, 100, 50] },
            { tag: "zero width base", base: { width: 0, height: 50 }, cell: { x: 0, y: 0, width: 300, height: 150 }, scale: 0, rect: [150, 75, 0, 0] },
            { tag: "empty cell", base: { width: 100, height: 50 }, cell: { x: 5, y: 5, width: 0, height: 0 }, scale: 0, rect: [5, 5, 0, 0] },
            { tag: "not finite", base: { width: 100, height: NaN }, cell: { x: 0, y: 0, width: 10, height: 10 }, scale: 0, rect: [5, 5, 0, 0] }
        ]
    }

    function test_aspect_visual(row) {
        const visual = DropRevealStyle.aspect_visual(row.base, row.cell)
        fuzzyCompare(visual.scale, row.scale, 1e-9)
        compare([visual.rect.x, visual.rect.y, visual.rect.width, visual.rect.height], row.rect)
    }

    function test_style_values_and_colours() {
        compare(DropRevealStyle.gap_thickness, 20)
        compare(DropRevealStyle.visual_clearance, 6)
        compare(DropRevealStyle.region_radius, 0)
        verify(Qt.colorEqual(DropRevealStyle.border_color(QVX_Globals, true), QVX_Globals.tab_text_selected))
        verify(Qt.colorEqual(DropRevealStyle.border_color(QVX_Globals, false), QVX_Globals.panel_border))
        compare(DropRevealStyle.border_width(QVX_Globals, true), 2)
        compare(DropRevealStyle.border_width(QVX_Globals, false), 1)
        QVX_Globals.dark_mode = true
        verify(Qt.colorEqual(DropRevealStyle.region_fill_color(QVX_Globals, true), Qt.alpha(QVX_Globals.tab_background_selected, 0.88)))
        verify(Qt.colorEqual(DropRevealStyle.region_fill_color(QVX_Globals, false), Qt.rgba(0x20 / 255, 0x20 / 255, 0x20 / 255, 0.88)))
        verify(Qt.colorEqual(DropRevealStyle.source_highlight_color(), Qt.rgba(1, 0.58, 0.18, 0.22)))
    }

    function test_color_on_background_moves_a_colour_to_another_background() {
        verify(Qt.colorEqual(DropRevealStyle.color_on_background("#606060", "#404040", "#000080"), "#2020a0"))
        verify(Qt.colorEqual(DropRevealStyle.color_on_background("#80404040", "#404040", "#ff0000"), "#80ff0000"))
        // Clamped to the colour range.
        verify(Qt.colorEqual(DropRevealStyle.color_on_background("#ffffff", "#000000", "#808080"), "#ffffff"))
    }
}
