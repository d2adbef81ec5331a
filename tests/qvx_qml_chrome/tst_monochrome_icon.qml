import QtQuick
import QtTest
import QVX_Chrome 1.0

// Runs at device pixel ratios 0.5, 1.25 and 1.5; tables key their expectations by the ratio.
Item {
    id: root
    width: 400
    height: 300

    Rectangle {
        id: background
        width: 400
        height: 300
        color: "#3a3b3d"
    }

    Item {
        id: mover
        x: 0; y: 0
        width: 200; height: 200

        // Something visible moves with the icon, so every move renders a frame.
        Rectangle { width: 10; height: 10; color: "red" }

        QVX_MonochromeIcon {
            id: icon
            x: 100.4; y: 50.6
            source: Qt.resolvedUrl("../../qvx_qml_chrome/qml/QVX_Chrome/qvx_title_reset.svg")
            tint: "#f4f4f4"
            behind: background
        }
    }

    Component {
        id: icon_component
        QVX_MonochromeIcon {}
    }

    TestCase {
        name: "MonochromeIcon"
        when: windowShown

        readonly property real ratio: Math.max(1, Screen.devicePixelRatio)

        function near(actual, expected, tag) {
            verify(Math.abs(actual - expected) < 1e-9, tag + ": " + actual + " is not " + expected)
        }

        function init() {
            mover.x = 0
            mover.y = 0
            icon.track_ancestor_motion = true
            icon.scene_animation_running = false
            icon.track_scene_geometry()
            tryCompare(icon, "scene_motion_pending", false)
        }

        function test_ratio_comes_from_the_window() {
            verify(Screen.devicePixelRatio !== 1, "a ratio other than 1 shows the window is read")
            compare(icon.effective_device_pixel_ratio, ratio)
        }

        function test_device_extent_data() {
            return [
                {tag: "16 at 1.25", ratio: 1.25, extent: 16, device_extent: 20},
                {tag: "16 at 0.5 counts as 1", ratio: 1, extent: 16, device_extent: 16},
                {tag: "15 at 1.5 rounds half up", ratio: 1.5, extent: 15, device_extent: 23},
                {tag: "0 gives one pixel", extent: 0, device_extent: 1},
                {tag: "below 0 gives one pixel", extent: -4, device_extent: 1},
                {tag: "NaN gives nothing", extent: NaN, device_extent: 0},
                {tag: "infinity gives nothing", extent: Infinity, device_extent: 0},
            ]
        }

        function test_device_extent(data) {
            if (data.ratio !== undefined && data.ratio !== ratio)
                skip("checked at ratio " + data.ratio)
            const made = createTemporaryObject(icon_component, root, {extent: data.extent})
            compare(made.device_extent, data.device_extent)
            near(made.width, data.device_extent / ratio, "width")
            compare(made.height, made.width)
        }

        function test_snapped_scene_coordinate_data() {
            return [
                {tag: "10.3 at 2", coordinate: 10.3, ratio: 2, result: 10.5},
                {tag: "10.25 at 2", coordinate: 10.25, ratio: 2, result: 10.5},
                {tag: "-10.25 at 2 rounds halves up", coordinate: -10.25, ratio: 2, result: -10},
                {tag: "NaN at 2", coordinate: NaN, ratio: 2, result: 0},
                {tag: "10.3 at 0.5 counts as 1", coordinate: 10.3, ratio: 0.5, result: 10},
                {tag: "10.3 at NaN counts as 1", coordinate: 10.3, ratio: NaN, result: 10},
            ]
        }

        function test_snapped_scene_coordinate(data) {
            compare(icon.snapped_scene_coordinate(data.coordinate, data.ratio), data.result)
        }

        function test_snap_for_scene_origin_data() {
            return [
                {tag: "ratio 1", ratio: 1, x: -0.4, y: 0.4},
                {tag: "ratio 2", ratio: 2, x: 0.1, y: -0.1},
            ]
        }

        function test_snap_for_scene_origin(data) {
            const snap = icon.snap_for_scene_origin(icon.current_scene_origin(), data.ratio)
            verify(Math.abs(snap.x - data.x) < 1e-6 && Math.abs(snap.y - data.y) < 1e-6,
                   "(" + snap.x + ", " + snap.y + ")")
        }

        // The drawn square starts on a device pixel of the scene in both modes.
        function test_offset_lands_on_device_pixels_data() {
            return [{tag: "tracking", track: true}, {tag: "direct", track: false}]
        }

        function test_offset_lands_on_device_pixels(data) {
            icon.track_ancestor_motion = data.track
            const origin = icon.current_scene_origin()
            for (const axis of ["x", "y"]) {
                const device = (origin[axis] + icon.device_origin_snap[axis]) * ratio
                near(device, Math.round(device), axis)
                verify(Math.abs(icon.device_origin_snap[axis]) <= 0.5 / ratio + 1e-9, axis + " within half a pixel")
            }
        }

        function test_first_observation_snaps_at_once() {
            mover.x = 10.3
            mover.y = 20.7
            const made = createTemporaryObject(icon_component, mover)
            verify(made.scene_tracking_initialized)
            // Entering the window may change the ratio from the window-less 1; that change settles on its own.
            tryCompare(made, "scene_motion_pending", false)
            const expected = made.snap_for_scene_origin(made.current_scene_origin(), ratio)
            compare(made.device_origin_snap, expected)
        }

        function test_sample_change_threshold_data() {
            return [
                {tag: "1e-6 is no change", delta: 1e-6, changed: false},
                {tag: "0.01 is a change", delta: 0.01, changed: true},
            ]
        }

        function test_sample_change_threshold(data) {
            const origin = icon.sampled_scene_origin
            compare(icon.scene_sample_changed(Qt.point(origin.x + data.delta, origin.y + data.delta),
                                              icon.sampled_device_pixel_ratio), data.changed)
            compare(icon.scene_sample_changed(origin, icon.sampled_device_pixel_ratio + data.delta), data.changed)
        }

        function test_ancestor_motion_holds_the_offset_until_quiet() {
            const before = icon.device_origin_snap
            const frames = frame_spy.count
            for (let step = 1; step <= 5; ++step) {
                mover.x = step * 3.3
                mover.y = step * 1.7
                frame_spy.wait()
                compare(icon.device_origin_snap, before)
            }
            verify(icon.scene_motion_active)
            tryCompare(icon, "scene_motion_pending", false)
            compare(icon.device_origin_snap, icon.snap_for_scene_origin(icon.current_scene_origin(), ratio))
            verify(frame_spy.count > frames)
        }

        function test_announced_animation_freezes_and_releases() {
            icon.scene_animation_running = true
            verify(icon.scene_motion_active, "active without motion")
            const before = icon.device_origin_snap
            mover.x = 7.7
            frame_spy.wait()
            verify(icon.scene_motion_pending)
            compare(icon.device_origin_snap, before)
            icon.scene_animation_running = false
            verify(!icon.scene_motion_pending, "settled at once")
            compare(icon.device_origin_snap, icon.snap_for_scene_origin(icon.current_scene_origin(), ratio))
        }

        function test_direct_mode_ignores_ancestor_moves() {
            icon.track_ancestor_motion = false
            const before = icon.device_origin_snap
            mover.x = 0.3
            frame_spy.wait()
            compare(icon.device_origin_snap, before)
        }

        function test_no_background_draws_nothing() {
            const made = createTemporaryObject(icon_component, root,
                                               {source: icon.source, tint: "red"})
            compare(made.region_behind, Qt.rect(0, 0, 0, 0))
            verify(!made.children[made.children.length - 1].visible, "the effect is hidden")
        }

        function test_region_behind_follows_the_drawn_square() {
            const region = icon.region_behind
            const origin = icon.current_scene_origin()
            near(region.x, origin.x + icon.device_origin_snap.x, "x")
            near(region.y, origin.y + icon.device_origin_snap.y, "y")
            near(region.width, icon.width, "width")
        }

        function test_image_loads() {
            tryCompare(icon, "icon_status", Image.Ready)
        }

        SignalSpy {
            id: frame_spy
            target: root.Window.window
            signalName: "afterAnimating"
        }
    }
}
