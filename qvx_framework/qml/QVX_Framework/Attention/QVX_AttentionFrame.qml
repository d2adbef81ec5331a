import QtQuick

// A border over its parent that blinks in bursts, with a pause between them, while its condition holds.
Rectangle {
    id: attention_frame

    property bool condition: false
    property int blinks_per_burst: 3
    property int blink_duration_ms: 1000
    property int cooldown_ms: 2500
    property color frame_color: "#3298ff"
    property real frame_width: 2
    property real corner_radius: 4

    anchors.fill: parent
    color: "transparent"
    border.width: frame_width
    border.color: frame_color
    radius: corner_radius
    z: 1
    opacity: 0

    Component.onCompleted: {
        runtime.ready = true
        runtime.restart()
    }
    onConditionChanged: runtime.restart()
    onVisibleChanged: runtime.restart()
    onEnabledChanged: runtime.restart()
    onBlinks_per_burstChanged: runtime.restart()
    onBlink_duration_msChanged: runtime.restart()
    onCooldown_msChanged: runtime.restart()

    QtObject {
        id: runtime

        property bool ready: false

        // Throws the running cycle away; a new burst starts from opacity 0 when the frame should blink.
        function restart() {
            if (!ready)
                return
            burst.stop()
            cooldown.stop()
            attention_frame.opacity = 0
            if (attention_frame.blinks_per_burst <= 0 || attention_frame.blink_duration_ms < 2
                    || attention_frame.cooldown_ms < 0) {
                console.warn("QVX_AttentionFrame requires blinks_per_burst > 0, blink_duration_ms >= 2 and cooldown_ms >= 0.")
                return
            }
            burst.loops = attention_frame.blinks_per_burst
            fade_in.duration = Math.floor(attention_frame.blink_duration_ms / 2)
            fade_out.duration = Math.ceil(attention_frame.blink_duration_ms / 2)
            cooldown.interval = attention_frame.cooldown_ms
            if (attention_frame.condition && attention_frame.visible && attention_frame.enabled)
                burst.start()
        }
    }

    SequentialAnimation {
        id: burst
        objectName: "attention_burst"

        // Only a burst that ran out by itself hands over to the pause; restart() stops it without finishing.
        onFinished: cooldown.start()

        NumberAnimation {
            id: fade_in
            target: attention_frame
            property: "opacity"
            from: 0
            to: 1
            easing.type: Easing.InOutSine
        }
        NumberAnimation {
            id: fade_out
            target: attention_frame
            property: "opacity"
            from: 1
            to: 0
            easing.type: Easing.InOutSine
        }
    }

    Timer {
        id: cooldown
        objectName: "attention_cooldown"
        repeat: false
        running: false
        onTriggered: burst.start()
    }
}
