import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import QVX_Chrome

// The title bar's emblem: a two-colour glyph that rounds into a circle on hover, turns under Alt, shows an
// eye while the window stays on top and stretches into a pill with the process id. Gestures become requests.
Item {
    id: mark

    property QVX_ChromeTheme theme: QVX_ChromeTheme {}
    readonly property font local_ui_font: ApplicationWindow.window ? ApplicationWindow.window.font
                                                                   : QVX_system_window.application_font
    property real mark_size: 20
    property string mark_shape: "square"
    property real cross_morph: 0
    property bool move_enabled: false
    property bool alt_click_enabled: false
    property int move_drag_threshold: 2
    property bool alt_reveal_forced: false
    property bool pid_reveal_enabled: true
    property bool stay_on_top_enabled: true
    property bool stay_on_top_active: false
    property string pid_phase: ""
    property int pid_reveal_generation: 0
    readonly property bool pid_circle_settled: pid_phase === "forming" && circle_settled()
    property bool pid_pill_growing: true
    readonly property bool pid_pill_active: pid_phase === "elongating" || pid_phase === "revealed"
                                            || pid_phase === "retracting"
    readonly property real pid_text_left_margin: (mark_size - hover_circle_radius_inset) / 2 + 2
    readonly property real pid_text_right_margin: 8
    readonly property real pid_caption_spacing: 4
    readonly property real pid_layout_width: pid_pill.x + pid_pill.width
    readonly property real pid_pill_target_width: Math.max(mark_size,
        Math.ceil(pid_caption_metrics.advanceWidth + pid_caption_spacing + pid_metrics.advanceWidth)
        + pid_text_left_margin + pid_text_right_margin)
    readonly property bool alt_hover_active: icon_hover.hovered && QVX_system_window.alt_modifier_active
    readonly property string pose: {
        if (pid_phase !== "")
            return "pill"
        if (stay_on_top_active)
            return "stay_on_top"
        if (alt_reveal_forced || alt_hover_active)
            return "alt"
        // A held press keeps the hover pose only while it may still reveal or toggle.
        if (icon_hover.hovered && Math.abs(icon_rotor.rotation) <= 0.01
                && (!icon_press_area.pressed || pid_reveal_enabled || stay_on_top_enabled))
            return "hover"
        return "idle"
    }
    property bool hover_active: pose === "hover"
    property bool alt_reveal_active: pose === "alt" || Math.abs(icon_rotor.rotation) > 0.01
    readonly property real orange_scale: 290 / 193
    readonly property int alt_reveal_duration: 213
    readonly property real hover_circle_radius_inset: 0.5
    readonly property real hover_circle_x_offset: 0.5
    readonly property bool cross_shape: mark_shape === "cross"
    readonly property real cross_corner_size: mark_size * 193 / 580
    readonly property real cross_arm_thickness: mark_size - 2 * cross_corner_size
    readonly property real alt_morph: Math.max(0, Math.min(1, icon_rotor.rotation / 45))
    property bool stay_on_top_toggled_by_first_click: false
    property bool last_stay_on_top_request: false

    signal move_requested()
    signal alt_click_requested()
    signal stay_on_top_change_requested(bool active)
    signal theme_toggle_requested()

    width: mark_size
    height: mark_size
    implicitHeight: Math.max(mark_size, pid_caption.implicitHeight + 4, pid_edit.implicitHeight + 4)
    state: hover_active || stay_on_top_active || icon_press_area.stay_on_top_press_candidate || pid_phase !== ""
           ? "normal_hover" : ""

    onPid_reveal_enabledChanged: {
        if (!pid_reveal_enabled)
            dismiss_pid_reveal()
    }
    onPid_circle_settledChanged: {
        if (pid_circle_settled)
            Qt.callLater(mark.maybe_begin_pid_elongation, pid_reveal_generation)
    }
    onPid_pill_target_widthChanged: {
        if (pid_phase === "revealed")
            pid_pill.width = pid_pill_target_width
        else if (pid_phase === "elongating")
            animate_pid_pill_to_current_target()
    }
    onMark_sizeChanged: {
        if (pid_phase === "retracting")
            animate_pid_pill_to_current_target()
    }
    onStay_on_top_enabledChanged: {
        if (!stay_on_top_enabled)
            icon_press_area.stay_on_top_press_candidate = false
    }

    function holds(mouse, modifier) {
        return (mouse.modifiers & modifier) !== 0
    }

    function handle_double_click(mouse) {
        if (mouse.button !== Qt.LeftButton)
            return
        mouse.accepted = true
        icon_press_area.stay_on_top_press_candidate = false
        if (stay_on_top_toggled_by_first_click) {
            stay_on_top_toggled_by_first_click = false
            stay_on_top_change_requested(!last_stay_on_top_request)
        }
        if (mouse.modifiers !== Qt.NoModifier)
            return
        theme_toggle_requested()
    }

    function maybe_start_system_move(mouse) {
        if (!move_enabled || pid_pill_active || icon_press_area.system_move_started
                || (mouse.buttons & Qt.LeftButton) === 0 || holds(mouse, Qt.AltModifier))
            return
        const dx = mouse.x - icon_press_area.system_move_press_x
        const dy = mouse.y - icon_press_area.system_move_press_y
        if (dx * dx + dy * dy < move_drag_threshold * move_drag_threshold)
            return
        icon_press_area.system_move_started = true
        icon_press_area.stay_on_top_press_candidate = false
        // A drag while the reveal still forms wins over it.
        cancel_pid_reveal()
        move_requested()
        mouse.accepted = true
    }

    function handle_primary_press(mouse) {
        icon_press_area.stay_on_top_press_candidate = false
        const alt = holds(mouse, Qt.AltModifier)
        if (pid_phase !== "" && !alt) {
            if (mouse.button === Qt.LeftButton && holds(mouse, Qt.ControlModifier) && pid_pill_active)
                request_pid_retract()
            mouse.accepted = true
            return
        }
        if (pid_phase !== "" && alt)
            dismiss_pid_reveal()
        if (alt_click_enabled && mouse.button === Qt.LeftButton && alt) {
            alt_click_requested()
            mouse.accepted = true
            return
        }
        if (alt) {
            mouse.accepted = true
            return
        }
        if (mouse.button !== Qt.LeftButton)
            return
        icon_press_area.system_move_press_x = mouse.x
        icon_press_area.system_move_press_y = mouse.y
        icon_press_area.system_move_started = false
        if (holds(mouse, Qt.ControlModifier))
            request_pid_reveal()
        else if (mouse.modifiers === Qt.NoModifier)
            icon_press_area.stay_on_top_press_candidate = stay_on_top_enabled
        mouse.accepted = true
    }

    function handle_primary_release(mouse) {
        const inside = mouse.x >= 0 && mouse.x < icon_press_area.width && mouse.y >= 0
                       && mouse.y < icon_press_area.height
        const toggle = icon_press_area.stay_on_top_press_candidate && !icon_press_area.system_move_started
                       && inside && mouse.button === Qt.LeftButton && mouse.modifiers === Qt.NoModifier
        icon_press_area.system_move_started = false
        stay_on_top_toggled_by_first_click = toggle
        if (toggle) {
            last_stay_on_top_request = !stay_on_top_active
            stay_on_top_change_requested(last_stay_on_top_request)
            mouse.accepted = true
        }
        icon_press_area.stay_on_top_press_candidate = false
    }

    function cancel_primary_press() {
        icon_press_area.system_move_started = false
        icon_press_area.stay_on_top_press_candidate = false
        cancel_pid_reveal()
    }

    function handle_pill_press(mouse) {
        icon_press_area.stay_on_top_press_candidate = false
        if (mouse.button === Qt.LeftButton && holds(mouse, Qt.ControlModifier)) {
            request_pid_retract()
            mouse.accepted = true
            return
        }
        // Let the press reach the number field (selection) or the mark underneath.
        mouse.accepted = false
    }

    function circle_settled() {
        if (state !== "normal_hover")
            return false
        const radius = orange_mark.width / 2 - hover_circle_radius_inset / orange_scale
        return Math.abs(orange_mark.scale - orange_scale) < 0.01
               && Math.abs(orange_mark.circle_x_offset - hover_circle_x_offset) < 0.05
               && Math.abs(orange_mark.radius - radius) < 0.05
    }

    function request_pid_reveal() {
        if (!pid_reveal_enabled || pid_phase !== "" || alt_reveal_active)
            return
        pid_reveal_generation += 1
        const generation = pid_reveal_generation
        pid_edit.previous_focus_item = null
        pid_phase = "forming"
        icon_press_area.stay_on_top_press_candidate = false
        maybe_begin_pid_elongation(generation)
    }

    function maybe_begin_pid_elongation(generation) {
        if (pid_reveal_generation === generation && pid_phase === "forming" && circle_settled())
            begin_pid_elongation()
    }

    function cancel_pid_reveal() {
        if (pid_phase !== "forming")
            return
        pid_edit.previous_focus_item = null
        pid_phase = ""
    }

    function dismiss_pid_reveal() {
        if (pid_phase === "forming")
            cancel_pid_reveal()
        else if (pid_phase === "elongating" || pid_phase === "revealed")
            request_pid_retract()
    }

    function begin_pid_elongation() {
        pid_pill.width = mark_size
        pid_edit.opacity = 0
        pid_phase = "elongating"
        pid_pill_growing = true
        animate_pid_pill_to_current_target()
        pid_edit_fade_animation.to = 1
        pid_edit_fade_animation.start()
    }

    function request_pid_retract() {
        if (pid_phase !== "revealed" && pid_phase !== "elongating")
            return
        pid_phase = "retracting"
        pid_pill_growing = false
        pid_edit_fade_animation.stop()
        animate_pid_pill_to_current_target()
        if (pid_phase === "retracting") {
            pid_edit_fade_animation.to = 0
            pid_edit_fade_animation.start()
        }
    }

    function pid_pill_phase_target() {
        return pid_phase === "elongating" ? pid_pill_target_width : mark_size
    }

    function animate_pid_pill_to_current_target() {
        if (pid_phase !== "elongating" && pid_phase !== "retracting")
            return
        const target = pid_pill_phase_target()
        // Stopping emits the stop signal at once; that one must not settle the phase.
        pid_pill_grow_animation.retargeting = true
        pid_pill_grow_animation.stop()
        pid_pill_grow_animation.retargeting = false
        if (Math.abs(target - pid_pill.width) <= 0.5) {
            pid_pill.width = target
            settle_pid_pill_animation()
            return
        }
        pid_pill_grow_animation.to = target
        pid_pill_grow_animation.start()
    }

    function settle_pid_pill_animation() {
        if (pid_phase === "elongating" && pid_pill_growing) {
            pid_phase = "revealed"
            const focus_item = mark.Window.window ? mark.Window.window.activeFocusItem : null
            pid_edit.previous_focus_item = focus_item === pid_edit ? null : focus_item
            pid_edit.forceActiveFocus()
        } else if (pid_phase === "retracting" && !pid_pill_growing) {
            const had_focus = pid_edit.activeFocus
            const previous = pid_edit.previous_focus_item
            pid_edit_fade_animation.stop()
            pid_edit.focus = false
            pid_edit.previous_focus_item = null
            pid_edit.opacity = 0
            pid_phase = ""
            if (had_focus && previous)
                previous.forceActiveFocus()
        }
    }

    function on_pid_pill_animation_stopped() {
        if (pid_pill_grow_animation.retargeting || (pid_phase !== "elongating" && pid_phase !== "retracting"))
            return
        const target = pid_pill_phase_target()
        if (Math.abs(target - pid_pill.width) > 0.5) {
            animate_pid_pill_to_current_target()
            return
        }
        pid_pill.width = target
        settle_pid_pill_animation()
    }

    HoverHandler {
        id: icon_hover
        onHoveredChanged: {
            if (!hovered)
                mark.cancel_pid_reveal()
        }
    }

    // Reaches one side's length above, below and right of the mark, none to its left: a glyph that
    // slides left in the Alt pose is cut at the mark's left edge.
    Item {
        id: icon_clip
        x: 0
        y: -mark.mark_size
        width: 2 * mark.mark_size
        height: 3 * mark.mark_size
        clip: true

        Rectangle {
            id: icon_under
            objectName: "qvx_mark_under"
            x: 0
            y: mark.mark_size
            width: mark.mark_size
            height: mark.mark_size
            color: mark.theme.mark_underlay
            antialiasing: true
            opacity: mark.alt_reveal_active ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
            }
        }

        Item {
            id: icon_rotor
            objectName: "qvx_mark_rotor"

            readonly property bool alt_pose_active: !mark.stay_on_top_active
                                                    && (mark.alt_reveal_forced || mark.alt_hover_active)
                                                    && mark.pid_phase === ""

            // Turned 45 degrees and grown by 5.5 %, the square's right-hand corner lands on the mark's
            // right edge after this shift.
            x: alt_pose_active ? -mark.mark_size * 0.245998 : 0
            y: mark.mark_size
            width: mark.mark_size
            height: mark.mark_size
            transformOrigin: Item.Center
            scale: alt_pose_active ? 1.055 : 1
            rotation: alt_pose_active ? 45 : 0

            Behavior on x {
                NumberAnimation { duration: mark.alt_reveal_duration; easing.type: Easing.Linear }
            }
            Behavior on scale {
                NumberAnimation { duration: mark.alt_reveal_duration; easing.type: Easing.Linear }
            }
            Behavior on rotation {
                NumberAnimation { duration: mark.alt_reveal_duration; easing.type: Easing.Linear }
            }

            Item {
                id: normal_mark
                objectName: "qvx_mark_normal"

                readonly property bool animating: Math.abs(orange_mark.scale - 1) > 0.01 || orange_mark.radius > 0.01
                                                  || Math.abs(orange_mark.circle_x_offset) > 0.01

                anchors.fill: parent
                visible: mark.cross_shape ? !mark.pid_pill_active
                                          : !mark.pid_pill_active && (!mark.alt_reveal_active || animating)

                Rectangle {
                    id: grey_mark
                    objectName: "qvx_mark_grey"
                    anchors.fill: parent
                    color: mark.theme.mark_grey
                    antialiasing: true
                    opacity: 1
                    visible: !mark.cross_shape
                }

                Item {
                    id: cross_mark
                    objectName: "qvx_mark_cross"
                    x: orange_mark.circle_x_offset
                    width: parent.width
                    height: parent.height
                    visible: mark.cross_shape

                    Rectangle {
                        objectName: "qvx_mark_cross_field"
                        anchors.fill: parent
                        color: mark.theme.mark_orange
                        antialiasing: true
                        radius: mark.mark_size / 2 * mark.cross_morph
                    }

                    // Shapes are not smoothed under the scene graph's own renderer; a multisampled layer
                    // gives the arms soft edges.
                    Shape {
                        id: cross_arms
                        objectName: "qvx_mark_cross_arms"

                        readonly property real thickness: mark.cross_arm_thickness * (1 - mark.cross_morph)
                        readonly property real band_x: (width - thickness) * (1 + mark.alt_morph) / 2
                        readonly property real band_y: (height - thickness) * (1 - mark.alt_morph) / 2
                        readonly property real band_x_far: band_x + thickness
                        readonly property real band_y_far: band_y + thickness

                        anchors.fill: parent
                        layer.enabled: true
                        layer.samples: 4
                        layer.smooth: true

                        ShapePath {
                            fillColor: mark.theme.mark_grey
                            strokeWidth: -1
                            startX: cross_arms.band_x
                            startY: 0
                            PathLine { x: cross_arms.band_x_far; y: 0 }
                            PathLine { x: cross_arms.band_x_far; y: cross_arms.band_y }
                            PathLine { x: cross_arms.width; y: cross_arms.band_y }
                            PathLine { x: cross_arms.width; y: cross_arms.band_y_far }
                            PathLine { x: cross_arms.band_x_far; y: cross_arms.band_y_far }
                            PathLine { x: cross_arms.band_x_far; y: cross_arms.height }
                            PathLine { x: cross_arms.band_x; y: cross_arms.height }
                            PathLine { x: cross_arms.band_x; y: cross_arms.band_y_far }
                            PathLine { x: 0; y: cross_arms.band_y_far }
                            PathLine { x: 0; y: cross_arms.band_y }
                            PathLine { x: cross_arms.band_x; y: cross_arms.band_y }
                            PathLine { x: cross_arms.band_x; y: 0 }
                        }
                    }
                }

                Rectangle {
                    id: orange_mark
                    objectName: "qvx_mark_orange"

                    property real circle_x_offset: 0

                    width: parent.width * 193 / 290
                    height: parent.height * 193 / 290
                    anchors.left: parent.left
                    anchors.leftMargin: circle_x_offset
                    anchors.bottom: parent.bottom
                    transformOrigin: Item.BottomLeft
                    scale: 1
                    radius: 0
                    color: mark.theme.mark_orange
                    antialiasing: true
                    visible: !mark.cross_shape
                }
            }

            // The square form at rest, turned in the Alt pose once the hover circle has gone.
            Item {
                id: alt_mark
                objectName: "qvx_mark_alt"
                anchors.fill: parent
                visible: !mark.cross_shape && mark.alt_reveal_active && !normal_mark.animating

                Rectangle {
                    anchors.fill: parent
                    color: mark.theme.mark_grey
                    antialiasing: true
                }

                Rectangle {
                    width: alt_mark.width * 193 / 290
                    height: alt_mark.height * 193 / 290
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    color: mark.theme.mark_orange
                    antialiasing: true
                }
            }
        }
    }

    MouseArea {
        id: icon_press_area
        objectName: "qvx_mark_press_area"

        property real system_move_press_x: 0
        property real system_move_press_y: 0
        property bool system_move_started: false
        property bool stay_on_top_press_candidate: false

        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: function(mouse) { mark.handle_primary_press(mouse) }
        onPositionChanged: function(mouse) { mark.maybe_start_system_move(mouse) }
        onReleased: function(mouse) { mark.handle_primary_release(mouse) }
        onCanceled: mark.cancel_primary_press()
        onDoubleClicked: function(mouse) { mark.handle_double_click(mouse) }
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        enabled: mark.pid_phase !== "" && !mark.alt_reveal_forced
        onActivated: mark.dismiss_pid_reveal()
    }

    Image {
        id: stay_on_top_eye
        objectName: "qvx_mark_stay_on_top_eye"
        z: 1
        source: "qvx_mark_eye.svg"
        width: mark.mark_size * 0.8
        height: width
        anchors.centerIn: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        sourceSize.width: width * 2
        sourceSize.height: height * 2
        enabled: false
        opacity: mark.stay_on_top_active && mark.pid_phase === "" ? 1 : 0

        Behavior on opacity {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }

    Rectangle {
        id: pid_pill
        objectName: "qvx_mark_pid_pill"
        z: 2
        x: mark.hover_circle_x_offset
        y: (mark.mark_size - height) / 2
        // The phase machine takes the width over from this binding on the first reveal.
        width: mark.mark_size
        height: mark.implicitHeight
        radius: (mark.mark_size - mark.hover_circle_radius_inset) / 2
        color: "#c44d28"
        antialiasing: true
        visible: mark.pid_pill_active

        Item {
            id: pid_text_area
            anchors.fill: parent
            anchors.leftMargin: mark.pid_text_left_margin
            anchors.rightMargin: mark.pid_text_right_margin
            clip: true

            Text {
                id: pid_caption
                objectName: "qvx_mark_pid_caption"
                text: "PID:"
                color: "white"
                font: pid_edit.font
                opacity: pid_edit.opacity
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
            }

            TextInput {
                id: pid_edit
                objectName: "qvx_mark_pid_edit"

                property Item previous_focus_item: null

                text: String(QVX_system_window.process_id)
                font: QVX_system_window.chrome_font(mark.local_ui_font)
                color: "white"
                selectedTextColor: "white"
                selectionColor: mark.theme.titlebar
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                opacity: 0
                anchors.left: pid_caption.right
                anchors.leftMargin: mark.pid_caption_spacing
                anchors.verticalCenter: parent.verticalCenter

                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_C && (event.modifiers & Qt.ControlModifier) !== 0) {
                        if (selectedText === "")
                            selectAll()
                        copy()
                        mark.request_pid_retract()
                        event.accepted = true
                    }
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            propagateComposedEvents: true
            cursorShape: Qt.IBeamCursor
            onPressed: function(mouse) { mark.handle_pill_press(mouse) }
        }
    }

    TextMetrics {
        id: pid_caption_metrics
        font: pid_caption.font
        text: pid_caption.text
    }

    TextMetrics {
        id: pid_metrics
        font: pid_edit.font
        text: pid_edit.text
    }

    NumberAnimation {
        id: pid_pill_grow_animation

        property bool retargeting: false

        target: pid_pill
        property: "width"
        duration: 240
        easing.type: Easing.InOutQuad
        onStopped: mark.on_pid_pill_animation_stopped()
    }

    NumberAnimation {
        id: pid_edit_fade_animation
        target: pid_edit
        property: "opacity"
        duration: 240
        easing.type: Easing.InOutQuad
    }

    states: State {
        name: "normal_hover"
        PropertyChanges {
            target: orange_mark
            circle_x_offset: mark.hover_circle_x_offset
            scale: mark.orange_scale
            radius: orange_mark.width / 2 - mark.hover_circle_radius_inset / mark.orange_scale
        }
        PropertyChanges {
            target: grey_mark
            opacity: 0
        }
        PropertyChanges {
            target: mark
            cross_morph: 1
        }
    }

    transitions: [
        // The circle forms: grow first, then round the corners; the grey square goes once it is covered.
        Transition {
            from: ""
            to: "normal_hover"
            ParallelAnimation {
                SequentialAnimation {
                    NumberAnimation { target: orange_mark; property: "scale"; duration: 190; easing.type: Easing.InQuad }
                    NumberAnimation { target: orange_mark; property: "radius"; duration: 140; easing.type: Easing.OutQuad }
                }
                NumberAnimation {
                    target: orange_mark; property: "circle_x_offset"; duration: 330; easing.type: Easing.InOutQuad
                }
                NumberAnimation { target: mark; property: "cross_morph"; duration: 330; easing.type: Easing.InOutQuad }
                SequentialAnimation {
                    PauseAnimation { duration: 190 }
                    PropertyAction { target: grey_mark; property: "opacity" }
                }
            }
        },
        // Back to the square: straighten the corners first, then shrink; the grey square returns in between.
        Transition {
            from: "normal_hover"
            to: ""
            ParallelAnimation {
                SequentialAnimation {
                    NumberAnimation { target: orange_mark; property: "radius"; duration: 140; easing.type: Easing.InQuad }
                    NumberAnimation { target: orange_mark; property: "scale"; duration: 190; easing.type: Easing.OutQuad }
                }
                NumberAnimation {
                    target: orange_mark; property: "circle_x_offset"; duration: 330; easing.type: Easing.InOutQuad
                }
                NumberAnimation { target: mark; property: "cross_morph"; duration: 330; easing.type: Easing.InOutQuad }
                SequentialAnimation {
                    PauseAnimation { duration: 140 }
                    PropertyAction { target: grey_mark; property: "opacity" }
                }
            }
        }
    ]
}
