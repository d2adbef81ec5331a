import QtQuick
import QtTest
import QVX_Framework.Attention 1.0

Item {
    id: root
    width: 300
    height: 200

    readonly property string timing_warning:
        "QVX_AttentionFrame requires blinks_per_burst > 0, blink_duration_ms >= 2 and cooldown_ms >= 0."

    Item { id: host; width: 100; height: 60 }

    Component { id: frame_component; QVX_AttentionFrame {} }

    // Every start and end of a burst or a pause, in order, with the highest opacity seen in each phase.
    Component {
        id: recorder_component
        QtObject {
            property QtObject frame
            property QtObject burst
            property QtObject pause
            property var phases: []
            property real peak: 0

            function note(phase) {
                phases = phases.concat([{ phase: phase, peak: peak }])
                peak = frame.opacity
            }

            property Connections burst_watch: Connections {
                target: burst
                function onRunningChanged() { note(burst.running ? "burst" : "burst over") }
            }
            property Connections pause_watch: Connections {
                target: pause
                // The timer starts the next burst before it reports that it stopped: only its start counts.
                function onRunningChanged() {
                    if (pause.running)
                        note("pause")
                }
            }
            property Connections opacity_watch: Connections {
                target: frame
                function onOpacityChanged() { peak = Math.max(peak, frame.opacity) }
            }
        }
    }

    QtObject {
        id: frame_parts

        function part(frame, name) {
            for (let i = 0; i < frame.data.length; ++i) {
                const child = frame.data[i]
                if (child.objectName === name)
                    return child
            }
            return null
        }

        function burst(frame) { return part(frame, "attention_burst") }
        function cooldown(frame) { return part(frame, "attention_cooldown") }
    }

    TestCase {
        name: "attention_frame"
        when: windowShown

        function make(properties) {
            return createTemporaryObject(frame_component, host, properties)
        }

        function test_frame_covers_its_parent() {
            const frame = make({})
            compare(frame.width, 100)
            compare(frame.height, 60)
            compare(frame.z, 1)
            compare(frame.color, Qt.color("transparent"))
            compare(frame.border.width, 2)
            compare(frame.border.color, Qt.color("#3298ff"))
            compare(frame.radius, 4)
            compare(frame.opacity, 0)
        }

        function test_blink_halves_data() {
            return [
                { tag: "default", duration: 1000, fade_in: 500, fade_out: 500 },
                { tag: "odd length", duration: 1001, fade_in: 500, fade_out: 501 },
                { tag: "shortest", duration: 2, fade_in: 1, fade_out: 1 }
            ]
        }

        function test_blink_halves(row) {
            const frame = make({ blink_duration_ms: row.duration, blinks_per_burst: 4, cooldown_ms: 700 })
            const burst = frame_parts.burst(frame)
            compare(burst.animations[0].duration, row.fade_in)
            compare(burst.animations[1].duration, row.fade_out)
            compare(burst.loops, 4)
            compare(frame_parts.cooldown(frame).interval, 700)
        }

        function test_invalid_timing_stays_hidden_data() {
            return [
                { tag: "blink of 1 ms", blink_duration_ms: 1 },
                { tag: "no blinks", blinks_per_burst: 0 },
                { tag: "negative blinks", blinks_per_burst: -2 },
                { tag: "negative cool-down", cooldown_ms: -1 }
            ]
        }

        function test_invalid_timing_stays_hidden(row) {
            const properties = { condition: true }
            for (const key of ["blink_duration_ms", "blinks_per_burst", "cooldown_ms"]) {
                if (row[key] !== undefined)
                    properties[key] = row[key]
            }
            ignoreWarning(root.timing_warning)
            const frame = make(properties)
            compare(frame_parts.burst(frame).running, false)
            compare(frame_parts.cooldown(frame).running, false)
            compare(frame.opacity, 0)

            // Warned again on every restart while invalid; valid values start the schedule.
            ignoreWarning(root.timing_warning)
            frame.condition = false
            frame.condition = true
            frame.blink_duration_ms = 1000
            frame.blinks_per_burst = 3
            frame.cooldown_ms = 2500
            compare(frame_parts.burst(frame).running, true)
        }

        function test_condition_at_creation_starts_after_completion() {
            const frame = make({ condition: true })
            compare(frame_parts.burst(frame).running, true)
        }

        // No fade out: the border is gone the moment the condition fails.
        function test_condition_off_hides_at_once() {
            const frame = make({ condition: true, blink_duration_ms: 4000 })
            tryVerify(() => frame.opacity > 0, 10000, "the border fades in")
            frame.condition = false
            compare(frame.opacity, 0)
            compare(frame_parts.burst(frame).running, false)
            compare(frame_parts.cooldown(frame).running, false)
        }

        function test_hidden_or_disabled_frame_rests_data() {
            return [ { tag: "hidden", property: "visible" }, { tag: "disabled", property: "enabled" } ]
        }

        function test_hidden_or_disabled_frame_rests(row) {
            const frame = make({ condition: true, blink_duration_ms: 4000 })
            tryVerify(() => frame.opacity > 0, 10000, "the border fades in")
            frame[row.property] = false
            compare(frame.opacity, 0)
            compare(frame_parts.burst(frame).running, false)
            frame[row.property] = true
            compare(frame_parts.burst(frame).running, true)
            compare(frame.opacity, 0, "a new burst begins from the start")
        }

        // A timing change in the middle of a pause starts a new burst at once with the new timing.
        function test_timing_change_restarts_the_cycle() {
            const frame = make({ condition: true, blink_duration_ms: 2, blinks_per_burst: 1, cooldown_ms: 600000 })
            tryCompare(frame_parts.cooldown(frame), "running", true, 10000)
            frame.blink_duration_ms = 3000
            compare(frame_parts.cooldown(frame).running, false)
            compare(frame_parts.burst(frame).running, true)
            compare(frame_parts.burst(frame).animations[1].duration, 1500)
        }

        function test_bursts_and_pauses_alternate() {
            const frame = make({ blink_duration_ms: 20, blinks_per_burst: 2, cooldown_ms: 40 })
            const recorder = createTemporaryObject(recorder_component, root, {
                frame: frame, burst: frame_parts.burst(frame), pause: frame_parts.cooldown(frame) })
            frame.condition = true
            tryVerify(() => recorder.phases.length >= 4, 20000, "two bursts with a pause between them")
            const phases = recorder.phases.slice(0, 4)
            compare(phases.map(entry => entry.phase), ["burst", "burst over", "pause", "burst"])
            verify(phases[1].peak > 0, "the border showed during the burst")
            compare(phases[3].peak, 0, "the border stayed hidden during the pause")
        }

        // Without a pause the next burst follows the last one's end.
        function test_zero_cooldown_blinks_on() {
            const frame = make({ blink_duration_ms: 20, blinks_per_burst: 1, cooldown_ms: 0 })
            const recorder = createTemporaryObject(recorder_component, root, {
                frame: frame, burst: frame_parts.burst(frame), pause: frame_parts.cooldown(frame) })
            frame.condition = true
            tryVerify(() => recorder.phases.length >= 4, 20000, "a second burst")
            compare(recorder.phases.slice(0, 4).map(entry => entry.phase), ["burst", "burst over", "pause", "burst"])
        }
    }
}
