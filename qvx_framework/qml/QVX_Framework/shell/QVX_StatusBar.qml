import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The empty bar below the window's content: it gives the footer its height and colour.
ToolBar {
    id: root

    implicitHeight: 24

    background: Rectangle {
        color: QVX_Globals.status_bar_background
    }
}
