import QtQuick
import QVX_Framework 1.0
import QVX_TextLayout 1.0

// Veils a remote surface that went away and says why on a plate, optionally offering a reload. The veil
// swallows clicks and wheel turns so that nothing reaches the surface beneath while it shows.
Item {
    id: root

    property bool is_dead: false
    property bool is_host_ended: false
    property bool active: false
    property bool show_veil: true
    property bool show_warning_icon: is_dead && !is_host_ended
    property bool show_crash_icon: is_host_ended
    property bool compact_to_message: false
    property string overlay_object_name: ""
    property string plate_object_name: ""
    property string message_object_name: ""
    property string message_text: is_host_ended ? "The process behind this surface ended unexpectedly."
                                                : "This surface has closed."
    property string detail_text: ""
    property int message_text_format: Text.AutoText
    property var message_paths: []
    property bool message_detect_paths: false
    property int detail_text_format: Text.AutoText
    property var detail_paths: []
    property bool detail_detect_paths: false
    property bool can_reload: false
    property string reload_text: "Reload"
    property color overlay_color: is_host_ended ? Qt.rgba(0.42, 0.42, 0.42, 0.7) : QVX_Globals.window_overlay
    property color plate_color: QVX_Globals.theme.surface_bright
    property color plate_border_color: QVX_Globals.separator_line
    property color message_color: QVX_Globals.strong_text
    property color detail_color: QVX_Globals.secondary_text
    property real plate_padding: 14
    property real plate_radius: 10
    property real minimum_plate_width: compact_to_message ? 0 : 220
    property real maximum_plate_width: 320
    property real message_pixel_size: QVX_Globals.reference_font_size_px + 2
    // The plate keeps 24 px clear on each side of the parent; that wins over the minimum.
    readonly property real available_plate_width: parent ? Math.max(parent.width - 48, 0)
                                                         : Math.max(maximum_plate_width, 0)
    readonly property real preferred_plate_width: compact_to_message
        ? message_text_item.implicitWidth + 2 * plate_padding
        : (parent ? Math.min(parent.width * 0.5, maximum_plate_width) : maximum_plate_width)
    readonly property real plate_width: Math.min(Math.max(preferred_plate_width, minimum_plate_width),
                                                 available_plate_width)

    signal reload_requested()

    clip: true
    z: 1000
    visible: active || is_dead

    Rectangle {
        objectName: root.overlay_object_name
        anchors.fill: parent
        visible: root.show_veil
        color: root.overlay_color

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onPressed: mouse => mouse.accepted = true
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        objectName: root.plate_object_name
        anchors.centerIn: parent
        z: 1
        width: root.plate_width
        implicitHeight: message_column.implicitHeight + 2 * root.plate_padding
        height: implicitHeight
        color: root.plate_color
        radius: root.plate_radius
        border.width: 1
        border.color: root.plate_border_color
    }

    Text {
        anchors.centerIn: parent
        z: 2
        visible: root.show_crash_icon
        text: "\uf714"
        color: Qt.rgba(0.92, 0.3, 0.33, 0.48)
        font.family: QVX_Globals.font_fa7_solid_name
        font.pixelSize: Math.trunc(Math.max(252, 0.72 * Math.min(root.width, root.height)))
    }

    Column {
        id: message_column
        anchors.centerIn: parent
        z: 3
        spacing: 12
        width: Math.max(root.plate_width - 2 * root.plate_padding, 0)

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            visible: root.show_warning_icon
            text: "\uf071"
            color: Qt.rgba(1, 0.78, 0, 0.3)
            font.family: QVX_Globals.font_fa7_solid_name
            font.pixelSize: 48
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Loader {
            id: message_text_item
            width: parent.width
            sourceComponent: root.message_text_format === Text.PlainText ? plain_message : formatted_message
        }

        Loader {
            width: parent.width
            visible: root.detail_text !== ""
            sourceComponent: root.detail_text_format === Text.PlainText ? plain_detail : formatted_detail
        }

        QVX_Button {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.can_reload
            text: root.reload_text
            onReleased: root.reload_requested()
        }
    }

    Component {
        id: plain_message
        PathText {
            objectName: root.message_object_name
            text: root.message_text
            paths: root.message_paths
            detect_paths: root.message_detect_paths
            color: root.message_color
            horizontalAlignment: Qt.AlignHCenter
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: Math.trunc(root.message_pixel_size)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Component {
        id: formatted_message
        Text {
            objectName: root.message_object_name
            text: root.message_text
            textFormat: root.message_text_format
            color: root.message_color
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: Math.trunc(root.message_pixel_size)
        }
    }

    Component {
        id: plain_detail
        PathText {
            text: root.detail_text
            paths: root.detail_paths
            detect_paths: root.detail_detect_paths
            color: root.detail_color
            horizontalAlignment: Qt.AlignHCenter
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: Math.trunc(QVX_Globals.reference_font_size_px - 1)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Component {
        id: formatted_detail
        Text {
            text: root.detail_text
            textFormat: root.detail_text_format
            color: root.detail_color
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: Math.trunc(QVX_Globals.reference_font_size_px - 1)
        }
    }
}
