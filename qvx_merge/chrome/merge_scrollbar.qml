import QtQuick
import QtQuick.Controls

ScrollBar {
    policy: ScrollBar.AlwaysOn
    active: true
    visible: false
    position: 0
    size: 1
    z: 10
}
