import QtQuick
import QtQuick.Window
import QtTest
import QVX_Framework 1.0
import "support"

// Runs on two offscreen screens, left 1920 x 1080 at 0 and right 1440 x 900 at 1920; the window sees work areas
// that start 25 px below each screen's top through a stand-in for the screen geometry singleton.
TestCase {
    id: test
    name: "main_window_windowed_geometry"
    when: windowShown

    readonly property var left_screen: screen(0, 0, 1920, 1080)
    readonly property var right_screen: screen(1920, 0, 1440, 900)
    readonly property var narrow_screen: screen(0, 0, 1440, 900)

    QVX_DefaultSideColumnLayoutPolicy { id: policy }

    Component {
        id: window_component

        QVX_MainWindow {
            side_column_layout_policy: policy
            window_chrome_titlebar_height: 40
        }
    }
    Component { id: manager_component; Scripted_close_manager {} }
    Component { id: screens_component; Fake_screen_geometry {} }


    // The window's own handlers and bindings hear of a new visibility a little after the property reads it.
    function wait_for_visibility(window, mode) {
        tryVerify(function() {
            const titlebar = findChild(window, "chrome_titlebar")
            return window.visibility === mode && window.chrome_visible === (mode !== Window.FullScreen)
                   && window.chrome_resize_enabled === (mode === Window.Windowed)
                   && titlebar.maximized === (mode === Window.Maximized)
        }, 5000, "visibility " + mode)
    }

    function screen(x, y, width, height) {
        return { geometry: { x: x, y: y, width: width, height: height },
                 availableGeometry: { x: x, y: y + 25, width: width, height: height - 25 } }
    }

    function first_start(available) {
        return { x: 300, y: 100, width: 1180, height: 760 }
    }

    function geometry_of(window) {
        return { x: window.x, y: window.y, width: window.width, height: window.height }
    }

    function writes_of(store) {
        return store.calls.filter(function(call) { return call.call === "conf_set" })
                          .map(function(call) { return [call.key, call.value] })
    }

    // The value each key holds after the writes, whatever their order.
    function last_values(writes) {
        const values = {}
        writes.forEach(function(write) { values[write[0]] = write[1] })
        return values
    }

    function geometry_writes(rect, decoration) {
        return [["main_window_width", rect.width], ["main_window_height", rect.height],
                ["main_window_x", rect.x], ["main_window_y", rect.y],
                ["main_window_decoration", decoration || { left: 0, right: 0 }]]
    }

    // A window on the given screens with the given settings, shown; waits until its first restore wrote.
    function opened_window(stored, screens, initial) {
        const manager = createTemporaryObject(manager_component, test)
        for (const key in stored)
            manager.store.conf_set(key, stored[key])
        manager.store.clear_calls()
        const window = createTemporaryObject(window_component, test, {
            manager: manager,
            screen_geometry: createTemporaryObject(screens_component, test, { screen_list: screens }),
            initial_windowed_geometry: initial || first_start
        })
        verify(window.is_complete)
        window.show()
        return window
    }

    function wait_for_windowed_restore(window) {
        wait_for_visibility(window, Window.Windowed)
        tryVerify(function() { return !window.windowed_restore_pending }, 5000, "windowed restore applied")
    }

    function settled_window(stored, screens, initial) {
        const window = opened_window(stored, screens, initial)
        wait_for_windowed_restore(window)
        return window
    }

    function initTestCase() {
        compare(Qt.application.screens.length, 2, "the suite's two offscreen screens")
    }

    function test_first_start_writes_all_six_keys_after_the_first_show() {
        let offered = null
        const window = settled_window({}, [left_screen], function(available) {
            offered = available
            return first_start(available)
        })
        compare(offered, left_screen.availableGeometry)
        compare(geometry_of(window), { x: 300, y: 100, width: 1180, height: 760 })
        compare(window.visibility, Window.Windowed)
        compare(last_values(writes_of(window.manager.store)), last_values(
            geometry_writes({ x: 300, y: 100, width: 1180, height: 760 }).concat([["window_visibility_mode", 2]])))
    }

    function test_stored_rectangles_on_the_screens_of_now_data() {
        const stored = function(x, y, width, height, mode) {
            return { main_window_x: x, main_window_y: y, main_window_width: width, main_window_height: height,
                     main_window_decoration: { left: 0, right: 0 }, window_visibility_mode: mode || 2 }
        }
        return [
            { tag: "on a removed screen: moved onto the remaining one", stored: stored(2500, 200, 800, 600),
              screens: [left_screen], expected: { x: 1120, y: 200, width: 800, height: 600 } },
            { tag: "3000 wide on 1440: full width at the left edge", stored: stored(200, 100, 3000, 600),
              screens: [narrow_screen], expected: { x: 0, y: 100, width: 1440, height: 600 } },
            { tag: "above the guard: moved down to it", stored: stored(100, 30, 800, 600),
              screens: [left_screen], expected: { x: 100, y: 65, width: 800, height: 600 } },
            { tag: "too tall for the guard: may reach the work area's top", stored: stored(100, 0, 800, 1040),
              screens: [left_screen], expected: { x: 100, y: 25, width: 800, height: 1040 } },
            { tag: "empty width with mode 4: the first-start rectangle, windowed", stored: stored(100, 100, "", 600, 4),
              screens: [left_screen], expected: { x: 300, y: 100, width: 1180, height: 760 } },
            { tag: "naked width 0 with a decoration of 400", screens: [left_screen],
              stored: { main_window_x: 500, main_window_y: 100, main_window_width: 0, main_window_height: 600,
                        main_window_decoration: { left: 400, right: 0 }, window_visibility_mode: 2 },
              expected: { x: 100, y: 100, width: 400, height: 600 } }
        ]
    }

    function test_stored_rectangles_on_the_screens_of_now(data) {
        const window = settled_window(data.stored, data.screens)
        compare(geometry_of(window), data.expected)
        compare(window.visibility, Window.Windowed)
        compare(window.initial_visibility_mode, Window.Windowed)
    }

    function test_maximize_move_to_another_screen_and_restore() {
        const window = settled_window({}, [left_screen])
        const store = window.manager.store
        store.clear_calls()
        window.toggle_window_maximized()
        wait_for_visibility(window, Window.Maximized)
        wait(0)
        compare(writes_of(store), [["window_visibility_mode", 4]])
        // The left screen goes away while the window is maximized.
        window.screen_geometry.screen_list = [right_screen]
        store.clear_calls()
        window.toggle_window_maximized()
        wait_for_windowed_restore(window)
        const expected = { x: 1920, y: 100, width: 1180, height: 760 }
        compare(geometry_of(window), expected)
        const writes = writes_of(store)
        compare(writes[0], ["window_visibility_mode", 2])
        compare(writes.slice(1, 6), geometry_writes(expected))
    }

    function test_full_screen_returns_to_where_it_came_from() {
        const window = settled_window({}, [left_screen])
        window.toggle_full_screen()
        wait_for_visibility(window, Window.FullScreen)
        compare(window.last_visibility_mode_before_full_screen, Window.Windowed)
        const store = window.manager.store
        store.clear_calls()
        window.toggle_full_screen()
        wait_for_windowed_restore(window)
        compare(geometry_of(window), { x: 300, y: 100, width: 1180, height: 760 })
        // Only the restored rectangle is written, never the one the window passes through on its way back.
        const writes = writes_of(store)
        compare(writes[0], ["window_visibility_mode", 2])
        compare(writes.slice(1, 6), geometry_writes({ x: 300, y: 100, width: 1180, height: 760 }))

        window.toggle_window_maximized()
        wait_for_visibility(window, Window.Maximized)
        window.toggle_full_screen()
        wait_for_visibility(window, Window.FullScreen)
        compare(window.last_visibility_mode_before_full_screen, Window.Maximized)
        window.toggle_full_screen()
        wait_for_visibility(window, Window.Maximized)
    }

    function test_moves_and_resizes_are_written_once_per_turn_and_only_while_windowed() {
        const window = settled_window({}, [left_screen])
        const store = window.manager.store
        store.clear_calls()
        window.x = 400
        window.y = 150
        window.width = 1000
        window.height = 700
        tryVerify(function() { return writes_of(store).length > 0 })
        wait(0)
        compare(writes_of(store), geometry_writes({ x: 400, y: 150, width: 1000, height: 700 }))
        window.showFullScreen()
        wait_for_visibility(window, Window.FullScreen)
        store.clear_calls()
        window.width = 900
        wait(0)
        compare(writes_of(store), [])
    }

    function test_hidden_and_shown_again_reopens_in_the_stored_mode() {
        const window = settled_window({}, [left_screen])
        window.hide()
        window.manager.store.conf_set("window_visibility_mode", 4)
        window.show()
        wait_for_visibility(window, Window.Maximized)
        compare(window.initial_visibility_mode, Window.Maximized)
    }

    function test_a_geometry_failure_opens_windowed_on_a_fallback_data() {
        return [
            { tag: "unusable first-start rectangle", initial: function() { return { x: 0, y: 0, width: 0, height: 0 } },
              message: /initial_windowed_geometry returned an unusable rectangle\. Opening windowed/ },
            { tag: "first-start proposal is not a function", initial: 7,
              message: /initial_windowed_geometry must be a function\. Opening windowed/ }
        ]
    }

    function test_a_geometry_failure_opens_windowed_on_a_fallback(data) {
        ignoreWarning(data.message)
        const window = settled_window({ window_visibility_mode: 4 }, [left_screen], data.initial)
        compare(window.window_geometry_failed, true)
        compare(window.visible, true)
        compare(window.visibility, Window.Windowed)
        // Four fifths of the work area, centred in it.
        compare(geometry_of(window), { x: 192, y: 131, width: 1536, height: 844 })
        // Still complete: later moves are persisted.
        window.manager.store.clear_calls()
        window.x = 200
        tryVerify(function() { return writes_of(window.manager.store).length === 5 })
    }
}
