import QtQuick
import QVX_Chrome 1.0

// One mark that reveals its process id as soon as it exists; settled once the pill is open and its text shown.
Item {
    id: scenario
    implicitWidth: 160
    implicitHeight: 40

    property var pill: null
    property var edit: null
    property bool settled: mark.pid_phase === "revealed" && edit !== null && edit.opacity === 1

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // Pill geometry in window coordinates.
    function report() {
        return {
            pid_phase: mark.pid_phase,
            pid_text: edit.text,
            pill_x: mark.x + pill.x,
            pill_width: pill.width,
            pill_target_width: mark.pid_pill_target_width
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#202124"
    }

    QVX_AnimatedMark {
        id: mark
        x: 10
        y: 10
        mark_size: 20
        Component.onCompleted: request_pid_reveal()
    }

    Component.onCompleted: {
        pill = find(mark, "qvx_mark_pid_pill")
        edit = find(mark, "qvx_mark_pid_edit")
    }
}
