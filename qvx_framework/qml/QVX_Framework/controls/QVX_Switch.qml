import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// An on/off toggle carrying its caption inside a rail that grows with it; the thumb slides one way, the
// caption the other, and the rail fades between its colours on the way.
Switch {
    id: control

    property real smooth_position: checked ? 1 : 0
    readonly property real indicator_base_width: 50
    readonly property real indicator_width: Math.min(2 * indicator_base_width,
                                                     Math.max(indicator_base_width,
                                                              text !== "" ? switch_text_metrics.advanceWidth + 36
                                                                          : indicator_base_width))
    property bool component_is_completed: false
    property color color_up: enabled ? QVX_Globals.switch_thumb_enabled : QVX_Globals.switch_thumb_disabled
    property color color_down: QVX_Globals.switch_thumb_pressed
    property color color_over: QVX_Globals.switch_thumb_hover
    property color rail_color_on: QVX_Globals.switch_rail_on
    property color rail_color_off: QVX_Globals.theme.surface_light
    property color rail_disabled: QVX_Globals.theme.surface_bright
    property string tip: ""
    property bool forced_on: false

    readonly property int caption_pixel_size: Math.trunc(QVX_Globals.reference_font_size_px * 10 / 15)

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: indicator_width + leftPadding + rightPadding
    implicitHeight: QVX_Globals.control_height
    Layout.preferredHeight: QVX_Globals.control_height

    Behavior on smooth_position {
        enabled: control.component_is_completed
        NumberAnimation { duration: Math.trunc(200 * QVX_Globals.animation_speed_factor) }
    }

    QVX_TipLoader {
        reference_item: control
        sourceComponent: QVX_Tip {
            parent: control
            reference_item: control
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        color: "transparent"
        border.width: 2
        border.color: QVX_Globals.theme.accent_blue
        radius: QVX_Globals.control_radius + 2
        visible: control.activeFocus
    }

    TextMetrics {
        id: switch_text_metrics
        text: control.text
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: control.caption_pixel_size
    }

    contentItem: Item {
        implicitWidth: control.indicator_width
        implicitHeight: indc.implicitHeight
    }

    indicator: Rectangle {
        id: indc

        property color cc: control.enabled ? control.rail_color_on : control.rail_disabled
        property color uc: control.enabled ? control.rail_color_off : control.rail_disabled
        property real p: control.smooth_position
        property real thumb_width: 24

        implicitWidth: control.indicator_width
        implicitHeight: 18
        radius: 12
        x: control.width - width - control.rightPadding
        y: parent.height / 2 - height / 2
        color: Qt.rgba(cc.r * p + uc.r * (1 - p), cc.g * p + uc.g * (1 - p), cc.b * p + uc.b * (1 - p), 1)
        border.color: control.enabled ? QVX_Globals.theme.panel_background_alt : QVX_Globals.theme.surface_light

        Label {
            id: caption
            objectName: "switch_caption"
            visible: control.text !== ""
            text: control.text
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(switch_text_metrics.advanceWidth, indc.width - 32))
            // Centred on the rail, half a thumb away from the thumb, and never closer than 4 px to an end.
            x: Math.max(4, Math.min(indc.width - width - 4,
                                    indc.width / 2 - width / 2 + (0.5 - control.smooth_position) * indc.thumb_width))
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: control.caption_pixel_size
            color: !control.enabled ? QVX_Globals.disabled_text
                 : control.checked ? QVX_Globals.theme.text_on_surface
                 : QVX_Globals.strong_text
        }

        Rectangle {
            id: thumb
            objectName: "switch_thumb"
            width: indc.thumb_width
            height: 24
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            x: control.smooth_position * (indc.width - indc.thumb_width)
            border.color: QVX_Globals.switch_border
            color: !control.enabled ? control.color_up
                 : control.pressed ? control.color_down
                 : control.hovered ? control.color_over
                 : control.color_up

            Behavior on color {
                enabled: !control.pressed
                ColorAnimation { duration: Math.trunc(60 * QVX_Globals.animation_speed_factor) }
            }
        }

        Label {
            objectName: "switch_lock"
            text: "\uf023"
            font.family: QVX_Globals.font_fa7_solid_name
            font.pixelSize: control.caption_pixel_size
            color: QVX_Globals.switch_forced_label
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.topMargin: 3
            anchors.leftMargin: 11
            visible: control.forced_on
        }
    }

    // One turn later, so the state the switch is created with shows without a slide.
    Component.onCompleted: Qt.callLater(() => control.component_is_completed = true)
}
