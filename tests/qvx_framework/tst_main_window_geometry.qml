import QtQuick
import QtTest
import "qrc:/qvx_framework/qml/QVX_Framework/shell/main_window_geometry.js" as MainWindowGeometry

TestCase {
    name: "main_window_geometry"

    function test_stored_rectangle_validation_data() {
        const rect = function(x, y, width, height) { return { x: x, y: y, width: width, height: height } }
        return [
            { tag: "numbers", rect: rect(10, 20, 800, 600), decoration: 0, expected: rect(10, 20, 800, 600) },
            { tag: "strings and fractions truncate", rect: rect("10.9", " -5.5 ", 800.7, "600"), decoration: 0,
              expected: rect(10, -5, 800, 600) },
            { tag: "empty width", rect: rect(10, 20, "", 600), decoration: 0, expected: null },
            { tag: "blank height", rect: rect(10, 20, 800, "  "), decoration: 0, expected: null },
            { tag: "null x", rect: rect(null, 20, 800, 600), decoration: 0, expected: null },
            { tag: "boolean y", rect: rect(10, true, 800, 600), decoration: 0, expected: null },
            { tag: "object width", rect: rect(10, 20, {}, 600), decoration: 0, expected: null },
            { tag: "infinite x", rect: rect(Infinity, 20, 800, 600), decoration: 0, expected: null },
            { tag: "x beyond int", rect: rect(2147483648, 20, 800, 600), decoration: 0, expected: null },
            { tag: "x at int min", rect: rect(-2147483648, 20, 800, 600), decoration: 0,
              expected: rect(-2147483648, 20, 800, 600) },
            { tag: "height 0", rect: rect(10, 20, 800, 0), decoration: 0, expected: null },
            { tag: "naked width 0 without decoration", rect: rect(10, 20, 0, 600), decoration: 0, expected: null },
            { tag: "naked width 0 with decoration 400", rect: rect(10, 20, 0, 600), decoration: 400,
              expected: rect(10, 20, 0, 600) },
            { tag: "negative naked width covered by decoration", rect: rect(10, 20, -99, 600), decoration: 100,
              expected: rect(10, 20, -99, 600) },
            { tag: "no rectangle", rect: null, decoration: 0, expected: null }
        ]
    }

    function test_stored_rectangle_validation(data) {
        compare(MainWindowGeometry.validated_windowed_rect(data.rect, data.decoration), data.expected)
    }

    function test_decoration_validation_data() {
        return [
            { tag: "plain", decoration: { left: 321, right: 0 }, expected: { left: 321, right: 0 } },
            { tag: "strings, not truncated", decoration: { left: "10.5", right: "2" }, expected: { left: 10.5, right: 2 } },
            { tag: "negative", decoration: { left: -1, right: 0 }, expected: null },
            { tag: "missing side", decoration: { left: 10 }, expected: null },
            { tag: "sum beyond int", decoration: { left: 2147483647, right: 1 }, expected: null },
            { tag: "absent", decoration: null, expected: null }
        ]
    }

    function test_decoration_validation(data) {
        compare(MainWindowGeometry.validated_decoration(data.decoration), data.expected)
    }

    function screen(x, y, width, height, work_top) {
        return { geometry: { x: x, y: y, width: width, height: height },
                 availableGeometry: { x: x, y: y + work_top, width: width, height: height - work_top } }
    }

    function test_best_restore_screen_data() {
        const left = screen(0, 0, 1920, 1080, 25)
        const right = screen(1920, 0, 1440, 900, 25)
        return [
            { tag: "largest overlap wins", rect: { x: 1800, y: 100, width: 800, height: 600 }, expected: 1 },
            { tag: "on no screen: nearest centre", rect: { x: 5000, y: 100, width: 800, height: 600 }, expected: 1 },
            { tag: "far left: nearest centre", rect: { x: -3000, y: 100, width: 800, height: 600 }, expected: 0 },
            { tag: "equal overlap and distance: earlier screen", rect: { x: 100, y: 0, width: 100, height: 100 },
              screens: [screen(0, 0, 100, 100, 0), screen(200, 0, 100, 100, 0)], expected: 0 }
        ].map(function(row) { row.screens = row.screens || [left, right]; return row })
    }

    function test_best_restore_screen(data) {
        const chosen = MainWindowGeometry.best_restore_screen(data.rect, data.screens, "default")
        compare(chosen, data.screens[data.expected])
    }

    function test_best_restore_screen_falls_back_to_the_default_without_geometry() {
        compare(MainWindowGeometry.best_restore_screen({ x: 0, y: 0, width: 10, height: 10 }, [{}, null], "default"),
                "default")
        compare(MainWindowGeometry.best_restore_screen({ x: 0, y: 0, width: 10, height: 10 }, [], "default"), "default")
    }

    function test_clamping_data() {
        const area = { x: 0, y: 25, width: 1440, height: 875 }
        return [
            { tag: "inside stays", rect: { x: 100, y: 100, width: 800, height: 600 }, guard: 40,
              expected: { x: 100, y: 100, width: 800, height: 600 } },
            { tag: "3000 wide opens 1440 wide at the left edge", rect: { x: 500, y: 100, width: 3000, height: 600 },
              guard: 40, expected: { x: 0, y: 100, width: 1440, height: 600 } },
            { tag: "above the guard moves down to it", rect: { x: 100, y: 30, width: 800, height: 600 }, guard: 40,
              expected: { x: 100, y: 65, width: 800, height: 600 } },
            { tag: "too tall for the guard may reach the top", rect: { x: 100, y: 0, width: 800, height: 860 },
              guard: 40, expected: { x: 100, y: 25, width: 800, height: 860 } },
            { tag: "never below 100 x 100", rect: { x: 100, y: 100, width: 20, height: 30 }, guard: 40,
              expected: { x: 100, y: 100, width: 100, height: 100 } },
            { tag: "right of the area comes back in", rect: { x: 5000, y: 100, width: 800, height: 600 }, guard: 40,
              expected: { x: 640, y: 100, width: 800, height: 600 } }
        ].map(function(row) { row.area = area; return row })
    }

    function test_clamping(data) {
        const result = MainWindowGeometry.clamped_windowed_restore_rect(data.rect, data.area, data.guard)
        verify(result === data.rect, "changes the rectangle it is given")
        compare(result, data.expected)
        const untouched = { x: -50, y: -50, width: 5, height: 5 }
        compare(MainWindowGeometry.clamped_windowed_restore_rect(untouched, null, 40), { x: -50, y: -50, width: 5, height: 5 })
    }

    function test_screen_rectangles_of_maps_and_screen_objects() {
        const map = screen(1920, 0, 1440, 900, 25)
        compare(MainWindowGeometry.screen_geometry_rect(map), { x: 1920, y: 0, width: 1440, height: 900 })
        compare(MainWindowGeometry.screen_available_rect(map), { x: 1920, y: 25, width: 1440, height: 875 })
        const qt_like = { virtualX: 100, virtualY: 0, width: 800, height: 600,
                          desktopAvailableWidth: 900, desktopAvailableHeight: 700 }
        compare(MainWindowGeometry.screen_geometry_rect(qt_like), { x: 100, y: 0, width: 800, height: 600 })
        compare(MainWindowGeometry.screen_available_rect(qt_like), { x: 100, y: 0, width: 800, height: 600 })
        compare(MainWindowGeometry.screen_available_rect({ desktopAvailableWidth: 900, desktopAvailableHeight: 700 }),
                { x: 0, y: 0, width: 900, height: 700 })
        compare(MainWindowGeometry.screen_available_rect({}), null)
        compare(MainWindowGeometry.screen_geometry_rect(null), null)
    }
}
