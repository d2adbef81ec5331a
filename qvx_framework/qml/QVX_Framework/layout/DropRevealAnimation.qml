import QtQuick
import QVX_Framework 1.0

// Moves a reveal progress with a duration proportional to the eased distance still to go, so a reversal
// half-way takes half a full run.
NumberAnimation {
    easing.type: Easing.InOutSine

    function time_fraction(progress) {
        const p = isFinite(progress) ? Math.min(1, Math.max(0, progress)) : 0
        return Math.acos(1 - 2 * p) / Math.PI
    }

    function prepare(from_progress, to_progress) {
        // Never below 0: an animation refuses a negative duration and would keep its last one.
        const full = Math.max(0, Math.min(250, 200 * QVX_Globals.animation_speed_factor))
        stop()
        from = from_progress
        to = to_progress
        duration = Math.round(full * Math.abs(time_fraction(to_progress) - time_fraction(from_progress)))
    }
}
