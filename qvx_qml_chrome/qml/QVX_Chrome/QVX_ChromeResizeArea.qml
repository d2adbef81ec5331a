import QtQuick

// The request goes out on the press: the window system takes the drag over from there.
MouseArea {
    id: control

    property int edges: 0
    property var resolve_edges: null

    signal resize_requested(int edges)

    function resolved_edges(mouse) {
        if (typeof control.resolve_edges === "function")
            return control.resolve_edges(mouse)
        return control.edges
    }

    acceptedButtons: Qt.LeftButton
    visible: enabled

    onPressed: function(mouse) {
        control.resize_requested(control.resolved_edges(mouse))
        mouse.accepted = true
    }
}
