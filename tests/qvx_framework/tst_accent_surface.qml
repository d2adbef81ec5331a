import QtQuick
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 300
    height: 200

    Component { id: surface_component; QVX_AccentSurface { width: 40; height: 30 } }

    TestCase {
        name: "accent_surface"
        when: windowShown

        function near(actual, expected, what) {
            const a = Qt.color(actual)
            const e = Qt.color(expected)
            for (const channel of ["r", "g", "b", "a"])
                verify(Math.abs(a[channel] - e[channel]) < 0.002,
                       what + " " + channel + ": " + actual + " is not " + expected)
        }

        function test_surface_color_data() {
            return [
                { tag: "white under opaque blue, corner", fill: "#ffffff", accent: "#0000ff", outer: 0.32,
                  factor: 1, expected: Qt.rgba(0.68, 0.68, 1.0, 1) },
                { tag: "white under opaque blue, centre", fill: "#ffffff", accent: "#0000ff", outer: 0.32,
                  factor: 0, expected: "#ffffff" },
                { tag: "transparent under red, corner", fill: "transparent", accent: "#ff0000", outer: 0.32,
                  factor: 1, expected: Qt.rgba(1, 0, 0, 0.32) },
                { tag: "half-transparent accent is 0.16 strong at the corner", fill: "#ffffff",
                  accent: Qt.rgba(0, 0, 1, 0.5), outer: 0.32, factor: 1, expected: Qt.rgba(0.84, 0.84, 1, 1) },
                { tag: "a middle stop on a translucent fill", fill: Qt.rgba(0, 1, 0, 0.5), accent: "#ff0000",
                  outer: 0.5, factor: 0.5, expected: Qt.rgba(0.25 / 0.625, 0.375 / 0.625, 0, 0.625) }
            ]
        }

        function test_surface_color(row) {
            const surface = createTemporaryObject(surface_component, root,
                                                  { color: row.fill, accent_color: row.accent,
                                                    accent_outer_opacity: row.outer })
            near(surface.surface_color(row.factor), row.expected, row.tag)
        }

        // Nothing lies under and nothing is laid over: the blend has no colour at all.
        function test_nothing_blended_is_transparent() {
            const surface = createTemporaryObject(surface_component, root,
                                                  { color: "transparent", accent_color: "#ff0000" })
            compare(surface.surface_color(0), "transparent")
        }

        function test_flat_fill_without_accent_data() {
            return [
                { tag: "default accent", accent: "transparent", outer: 0.32, gradient: false },
                { tag: "outer opacity 0", accent: "#ff0000", outer: 0, gradient: false },
                { tag: "opaque accent", accent: "#ff0000", outer: 0.32, gradient: true },
                { tag: "faint accent", accent: Qt.rgba(1, 0, 0, 0.01), outer: 0.32, gradient: true }
            ]
        }

        function test_flat_fill_without_accent(row) {
            const surface = createTemporaryObject(surface_component, root,
                                                  { color: "#ffffff", accent_color: row.accent,
                                                    accent_outer_opacity: row.outer })
            compare(surface.accent_visible, row.gradient)
            compare(surface.fill_gradient !== null, row.gradient)
        }

        // The outer stop sits on the corners whatever the size, and the stops follow the colours.
        function test_gradient_follows_size_and_colours() {
            const surface = createTemporaryObject(surface_component, root,
                                                  { color: "#ffffff", accent_color: "#0000ff" })
            const gradient = surface.fill_gradient
            compare(gradient.centerX, 20)
            compare(gradient.centerY, 15)
            compare(gradient.centerRadius, 25)
            compare(gradient.focalX, 20)
            compare(gradient.focalRadius, 0)
            surface.width = 0
            surface.height = 0
            compare(gradient.centerRadius, 0)
            surface.width = 80
            surface.height = 60
            compare(gradient.centerRadius, 50)
            compare(gradient.focalY, 30)

            compare(gradient.stops.length, 6)
            const positions = [0, 0.22, 0.44, 0.66, 0.84, 1.0]
            const factors = [0, 0.06, 0.25, 0.53, 0.78, 1]
            for (let i = 0; i < 6; ++i) {
                compare(gradient.stops[i].position, positions[i])
                near(gradient.stops[i].color, surface.surface_color(factors[i]), "stop " + i)
            }
            surface.accent_color = "#ff0000"
            near(gradient.stops[5].color, Qt.rgba(1, 0.68, 0.68, 1), "outer stop after the accent changed")
            surface.accent_outer_opacity = 0.5
            near(gradient.stops[5].color, Qt.rgba(1, 0.5, 0.5, 1), "outer stop after the strength changed")
            surface.color = "#000000"
            near(gradient.stops[0].color, "#000000", "centre after the fill changed")
        }
    }
}
