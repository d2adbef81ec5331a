import QtQuick
import QtQuick.Controls
import QVX_Chrome 1.0

// The title bar's mark: its full interface over the plainest glyph, a square.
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
    readonly property real pid_layout_width: mark_size
    readonly property real pid_pill_target_width: mark_size
    readonly property bool alt_hover_active: false
    readonly property string pose: pid_phase !== "" ? "pill"
                                 : stay_on_top_active ? "stay_on_top"
                                 : alt_reveal_forced || alt_hover_active ? "alt" : "idle"
    property bool hover_active: pose === "hover"
    property bool alt_reveal_active: pose === "alt"
    readonly property real orange_scale: 290 / 193
    readonly property int alt_reveal_duration: 213
    readonly property real hover_circle_radius_inset: 0.5
    readonly property real hover_circle_x_offset: 0.5
    readonly property bool cross_shape: mark_shape === "cross"
    readonly property real cross_corner_size: mark_size * 193 / 580
    readonly property real cross_arm_thickness: mark_size - 2 * cross_corner_size
    readonly property real alt_morph: 0
    property bool stay_on_top_toggled_by_first_click: false
    property bool last_stay_on_top_request: false

    signal move_requested()
    signal alt_click_requested()
    signal stay_on_top_change_requested(bool active)
    signal theme_toggle_requested()

    function handle_double_click(mouse) {}
    function maybe_start_system_move(mouse) {}
    function handle_primary_press(mouse) {}
    function handle_primary_release(mouse) {}
    function cancel_primary_press() {}
    function handle_pill_press(mouse) {}
    function circle_settled() { return true }
    function request_pid_reveal() {}
    function maybe_begin_pid_elongation(generation) {}
    function cancel_pid_reveal() {}
    function dismiss_pid_reveal() {}
    function begin_pid_elongation() {}
    function request_pid_retract() {}
    function animate_pid_pill_to_current_target() {}
    function settle_pid_pill_animation() {}
    function on_pid_pill_animation_stopped() {}

    width: mark_size
    height: mark_size
    implicitHeight: mark_size

    Rectangle {
        anchors.fill: parent
        color: mark.theme.mark_grey
    }
}
