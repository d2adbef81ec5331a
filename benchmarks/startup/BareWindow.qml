import QtQuick

// The floor of the viewer's first frame: a window with one list of 500 text rows and nothing else.
Window {
    width: 1180
    height: 760
    visible: true
    title: "Bare window"

    ListView {
        anchors.fill: parent
        model: 500
        delegate: Text {
            required property int index
            height: 22
            text: "Commit row " + index + ": a subject as long as a commit's usually is, Dev " + index % 13
        }
    }
}
