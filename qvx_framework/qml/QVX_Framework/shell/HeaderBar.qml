import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// The default bar above the window's content: a separator line, then a 60 px row with the logo at its right end.
ToolBar {
    id: top_control

    implicitHeight: header_layout.implicitHeight

    background: Rectangle {
        color: QVX_Globals.header_bar_background
    }

    contentItem: ColumnLayout {
        id: header_layout
        spacing: 0

        QVX_Separator {}

        RowLayout {
            spacing: 0
            Layout.preferredHeight: 60
            Layout.fillWidth: true

            Rectangle {
                objectName: "header_bar_fill"
                color: QVX_Globals.panel_button_base
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            Image {
                objectName: "header_bar_logo"
                source: QVX_Globals.branding_logo_source
                Layout.preferredWidth: 239
                Layout.preferredHeight: 51
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }
}
