import QtQuick

Rectangle {
    property color boundaryColor: "black"
    color: boundaryColor
    enabled: false
    visible: false
}
