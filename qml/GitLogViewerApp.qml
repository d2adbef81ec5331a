import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: root
    width: 1100
    height: 720
    title: qsTr("Sorvane Git Log")

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            text: qvx_startup_manager.repo_path.length > 0 ? qvx_startup_manager.repo_path : qsTr("No repository scope")
            font.pixelSize: 18
        }
        Label {
            text: qvx_startup_manager.scope_loading ? qsTr("Loading the repository scope")
                                                    : qsTr("Idle")
        }
        Label {
            visible: qvx_startup_manager.error_text.length > 0
            text: qvx_startup_manager.error_text
            color: "#b00020"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }
}
