import QtQuick
import QtQuick.Window

// A single-colour icon drawn exact to the device pixel: the image's alpha, rasterised at three times the
// device resolution, becomes a coverage by which the tint is mixed into a live copy of the background. The
// drawn square starts on a device pixel of the scene; while ancestors move, its offset is held until the
// motion has been quiet for a while, so the icon moves rigidly instead of jittering.
Item {
    id: icon

    property url source
    property real extent: 16
    property color tint: "white"
    property Item behind: null
    property bool scene_animation_running: false
    property bool track_ancestor_motion: true
    property string icon_object_name: ""
    readonly property var icon_window: icon.Window.window
    property int lcd_subpixel_order: 0
    // Qt 6.4's Window attached object lacks devicePixelRatio; the attached Screen's follows the same scale.
    readonly property real effective_device_pixel_ratio: {
        let ratio = 1
        if (icon_window)
            ratio = Number(icon_window.devicePixelRatio !== undefined ? icon_window.devicePixelRatio
                                                                      : icon.Screen.devicePixelRatio)
        return isFinite(ratio) ? Math.max(1, ratio) : 1
    }
    readonly property int device_extent: Math.max(1, Math.round(extent * effective_device_pixel_ratio))
    property point sampled_scene_origin: Qt.point(0, 0)
    property real sampled_device_pixel_ratio: 1
    property point settled_device_origin_snap: Qt.point(0, 0)
    property bool scene_tracking_initialized: false
    property bool scene_motion_pending: false
    readonly property bool scene_motion_active: scene_animation_running || scene_motion_pending
    readonly property int scene_settle_quiet_interval: 75
    readonly property point device_origin_snap: {
        if (track_ancestor_motion)
            return settled_device_origin_snap
        if (parent === null)
            return Qt.point(0, 0)
        // Named only to re-evaluate on moves of the icon itself; ancestor moves need the tracking mode.
        x; y
        const origin = current_scene_origin()
        const ratio = effective_device_pixel_ratio
        return Qt.point((Math.round(origin.x * ratio) - origin.x * ratio) / ratio,
                        (Math.round(origin.y * ratio) - origin.y * ratio) / ratio)
    }
    readonly property rect region_behind: {
        if (behind === null)
            return Qt.rect(0, 0, 0, 0)
        // Named only to re-evaluate when either item moves.
        x; y; behind.x; behind.y
        return mapToItem(behind, device_origin_snap.x, device_origin_snap.y, width, height)
    }

    property alias icon_status: supersampled.status
    property alias shader_status: tinted.status
    property alias shader_log: tinted.log

    width: device_extent / effective_device_pixel_ratio
    height: width

    function snapped_scene_coordinate(coordinate, ratio) {
        let value = Number(coordinate)
        if (!isFinite(value))
            value = 0
        const scale = isFinite(Number(ratio)) ? Math.max(1, Number(ratio)) : 1
        return Math.round(value * scale) / scale
    }

    function current_scene_origin() {
        return parent ? parent.mapToItem(null, x, y) : Qt.point(0, 0)
    }

    function snap_for_scene_origin(scene_origin, ratio) {
        return mapFromItem(null, snapped_scene_coordinate(scene_origin.x, ratio),
                           snapped_scene_coordinate(scene_origin.y, ratio))
    }

    function scene_sample_changed(scene_origin, ratio) {
        return Math.abs(scene_origin.x - sampled_scene_origin.x) > 1e-6
                || Math.abs(scene_origin.y - sampled_scene_origin.y) > 1e-6
                || Math.abs(ratio - sampled_device_pixel_ratio) > 1e-6
    }

    function track_scene_geometry() {
        if (!track_ancestor_motion)
            return
        const origin = current_scene_origin()
        const ratio = effective_device_pixel_ratio
        if (!scene_tracking_initialized) {
            sampled_scene_origin = origin
            sampled_device_pixel_ratio = ratio
            settled_device_origin_snap = snap_for_scene_origin(origin, ratio)
            scene_tracking_initialized = true
            scene_motion_pending = false
            return
        }
        if (!scene_sample_changed(origin, ratio))
            return
        sampled_scene_origin = origin
        sampled_device_pixel_ratio = ratio
        scene_motion_pending = true
        if (scene_animation_running)
            scene_settle_timer.stop()
        else
            scene_settle_timer.restart()
    }

    function settle_scene_geometry() {
        if (!scene_motion_pending)
            return
        if (scene_animation_running) {
            scene_settle_timer.stop()
            return
        }
        const origin = current_scene_origin()
        const ratio = effective_device_pixel_ratio
        if (scene_sample_changed(origin, ratio)) {
            sampled_scene_origin = origin
            sampled_device_pixel_ratio = ratio
            scene_settle_timer.restart()
            return
        }
        settled_device_origin_snap = snap_for_scene_origin(origin, ratio)
        scene_motion_pending = false
        scene_settle_timer.stop()
    }

    function handle_scene_animation_running_changed() {
        if (!track_ancestor_motion)
            return
        track_scene_geometry()
        if (scene_animation_running) {
            scene_motion_pending = true
            scene_settle_timer.stop()
            return
        }
        settle_scene_geometry()
    }

    Component.onCompleted: track_scene_geometry()
    onParentChanged: track_scene_geometry()
    onIcon_windowChanged: track_scene_geometry()
    onEffective_device_pixel_ratioChanged: track_scene_geometry()
    onScene_animation_runningChanged: handle_scene_animation_running_changed()

    Connections {
        target: icon.icon_window
        enabled: target !== null && icon.track_ancestor_motion

        function onAfterAnimating() {
            icon.track_scene_geometry()
        }
    }

    Timer {
        id: scene_settle_timer
        interval: icon.scene_settle_quiet_interval
        repeat: false
        onTriggered: icon.settle_scene_geometry()
    }

    Item {
        id: supersampled_frame
        visible: false
        width: icon.width
        height: icon.height

        Image {
            id: supersampled
            objectName: icon.icon_object_name
            anchors.fill: parent
            smooth: false
            source: icon.source
            sourceSize: Qt.size(3 * icon.device_extent, 3 * icon.device_extent)
            fillMode: Image.PreserveAspectFit
        }
    }

    ShaderEffectSource {
        id: supersampled_source
        sourceItem: supersampled_frame
        textureSize: Qt.size(3 * icon.device_extent, 3 * icon.device_extent)
        live: true
        recursive: false
        hideSource: false
        smooth: false
        visible: false
    }

    ShaderEffectSource {
        id: behind_source
        sourceItem: icon.behind
        sourceRect: icon.region_behind
        textureSize: Qt.size(icon.device_extent, icon.device_extent)
        live: true
        recursive: false
        hideSource: false
        smooth: false
        visible: false
    }

    ShaderEffect {
        id: tinted
        x: icon.device_origin_snap.x
        y: icon.device_origin_snap.y
        width: icon.width
        height: icon.height
        visible: icon.behind !== null
        fragmentShader: "qrc:/qvx_qml_chrome/shaders/monochrome_icon.frag.qsb"

        property Item icon_source: supersampled_source
        property Item background_source: behind_source
        // A colour reaches the shader premultiplied, so a tint of alpha 0 would arrive black; the tint's alpha
        // plays no part, so it goes over opaque.
        property color foreground_color: Qt.rgba(icon.tint.r, icon.tint.g, icon.tint.b, 1)
        property vector2d source_extent: Qt.vector2d(3 * icon.device_extent, 3 * icon.device_extent)
        property vector2d output_extent: Qt.vector2d(icon.device_extent, icon.device_extent)
        property int lcd_subpixel_order: icon.lcd_subpixel_order
    }
}
