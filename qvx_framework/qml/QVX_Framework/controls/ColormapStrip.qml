import QtQuick

// One colour map drawn left to right through five gradient stops; a shorter list repeats its last stop.
Rectangle {
    id: root

    required property var stops

    function stop_at(index) {
        return stops[Math.min(index, stops.length - 1)]
    }

    clip: true
    radius: 2
    border.width: 0

    gradient: Gradient {
        orientation: Gradient.Horizontal

        GradientStop { position: root.stop_at(0).p; color: root.stop_at(0).c }
        GradientStop { position: root.stop_at(1).p; color: root.stop_at(1).c }
        GradientStop { position: root.stop_at(2).p; color: root.stop_at(2).c }
        GradientStop { position: root.stop_at(3).p; color: root.stop_at(3).c }
        GradientStop { position: root.stop_at(4).p; color: root.stop_at(4).c }
    }
}
