import QtQuick
import QVX_Framework 1.0

// One tab: a tinted background with its bottom-right corner rounded, an optional adornment and icon, the
// title as plain text (titles carry file and branch names), an optional close button and a title blink.
// It knows nothing of stacks: its owner binds the properties and handles the two signals.
Item {
    id: control

    property bool selected: false
    property bool closeable: false
    property string title: ""
    property color tab_tint: "transparent"
    property url tab_icon_source: ""
    property Component tab_adornment_component: null
    property Item tab_panel: null
    property real content_opacity: 1
    readonly property real close_button_size: 11
    readonly property real close_button_right_margin: 4
    readonly property real close_button_top_margin: 2
    readonly property real tab_end_radius: 8
    readonly property real tab_text_right_margin: 3
    readonly property real tab_icon_size: 14
    readonly property real tab_icon_leading_inset: 3
    readonly property real tab_icon_title_gap: 3
    readonly property real tab_icon_vertical_center_offset: -1
    readonly property bool has_tab_icon: tab_icon_source.toString() !== ""
    readonly property bool has_tab_adornment: !!tab_adornment.item && tab_adornment.item.visible
                                              && tab_adornment.item.implicitWidth > 0
    readonly property bool tab_adornment_hovered: has_tab_adornment && tab_adornment.item.hovered === true
    readonly property real tab_adornment_width: has_tab_adornment
                                                ? tab_icon_leading_inset + tab_adornment.width + tab_icon_title_gap : 0
    readonly property real tab_icon_width: has_tab_icon
                                           ? (has_tab_adornment ? 0 : tab_icon_leading_inset) + tab_icon_size
                                             + tab_icon_title_gap
                                           : 0
    readonly property color background_base_color: QVX_Globals.theme.surface_bright
    readonly property real tab_tint_blend_strength: (selected ? 0.14 : 0.08) * tab_tint.a
    readonly property color background_color: {
        const s = tab_tint_blend_strength
        const base = background_base_color
        return Qt.rgba(base.r * (1 - s) + tab_tint.r * s, base.g * (1 - s) + tab_tint.g * s,
                       base.b * (1 - s) + tab_tint.b * s, base.a)
    }
    readonly property color foreground_color: selected ? QVX_Globals.tab_text_selected : QVX_Globals.tab_text_inactive
    readonly property color frame_color: Qt.rgba((foreground_color.r + background_color.r) / 2,
                                                 (foreground_color.g + background_color.g) / 2,
                                                 (foreground_color.b + background_color.b) / 2,
                                                 (foreground_color.a + background_color.a) / 2)

    signal close_requested(var anchor_item)
    signal context_menu_requested(point position)

    function start_title_blink(loops, interval) {
        if (!selected || !visible || !tab_panel || content_opacity < 0.999)
            return false
        cancel_title_blink()
        title_blink_animation.loops = loops
        title_blink_animation.leg_interval = interval
        title_blink_animation.start()
        return true
    }

    function cancel_title_blink() {
        title_blink_animation.stop()
        tab_label.opacity = 1
    }

    implicitWidth: tab_content.width + 8
    implicitHeight: tab_background.height
    width: implicitWidth
    height: implicitHeight

    onSelectedChanged: {
        if (!selected)
            cancel_title_blink()
    }
    onTab_panelChanged: cancel_title_blink()
    onVisibleChanged: {
        if (!visible)
            cancel_title_blink()
    }
    onContent_opacityChanged: {
        if (content_opacity < 0.999)
            cancel_title_blink()
    }

    Connections {
        target: control.tab_panel
        function onParentChanged() { control.cancel_title_blink() }
    }

    Canvas {
        id: tab_background
        objectName: "tab_background"
        width: control.width
        height: tab_content.height

        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        Connections {
            target: control
            function onBackground_colorChanged() { tab_background.requestPaint() }
            function onFrame_colorChanged() { tab_background.requestPaint() }
        }
        Connections {
            target: QVX_Globals
            function onDark_modeChanged() { tab_background.requestPaint() }
        }

        // Only the bottom and right edges are framed; the bottom-right corner alone is rounded.
        onPaint: {
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            const r = Math.min(control.tab_end_radius, width, height)
            const e = Math.max(0, width - r)
            ctx.beginPath()
            ctx.moveTo(0, 0)
            ctx.lineTo(e + r, 0)
            ctx.lineTo(e + r, height - r)
            ctx.arc(e, height - r, r, 0, Math.PI / 2, false)
            ctx.lineTo(0, height)
            ctx.closePath()
            ctx.fillStyle = control.background_color
            ctx.fill()
            const x = Math.round(e + r) - 0.5
            ctx.beginPath()
            ctx.moveTo(0.5, height - 0.5)
            ctx.lineTo(x - r, height - 0.5)
            ctx.arc(x - r, height - r - 0.5, r, Math.PI / 2, 0, true)
            ctx.lineTo(x, 0.5)
            ctx.strokeStyle = control.frame_color
            ctx.lineWidth = 1.2
            ctx.stroke()
        }
    }

    Item {
        id: tab_content
        objectName: "tab_content"
        x: 0
        opacity: control.content_opacity
        width: control.tab_adornment_width + control.tab_icon_width + tab_label.width
               + (control.closeable ? control.tab_text_right_margin + control.close_button_size
                                      + control.close_button_right_margin - control.tab_end_radius
                                    : 0)
        height: Math.max(tab_label.height, control.has_tab_adornment ? tab_adornment.height : 0,
                         control.has_tab_icon ? control.tab_icon_size : 0,
                         control.closeable ? control.close_button_size : 0)

        Loader {
            id: tab_adornment
            objectName: "tab_adornment"
            readonly property Item tab_panel: control.tab_panel
            enabled: control.content_opacity >= 0.999
            x: control.tab_icon_leading_inset
            width: item ? item.implicitWidth : 0
            height: item ? item.implicitHeight : 0
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: control.tab_icon_vertical_center_offset
            sourceComponent: control.tab_adornment_component
        }

        Image {
            id: tab_icon
            objectName: "tab_icon"
            visible: control.has_tab_icon
            enabled: false
            source: control.tab_icon_source
            fillMode: Image.PreserveAspectFit
            width: control.tab_icon_size
            height: control.tab_icon_size
            sourceSize: Qt.size(Math.ceil(control.tab_icon_size), Math.ceil(control.tab_icon_size))
            x: control.tab_adornment_width + (control.has_tab_adornment ? 0 : control.tab_icon_leading_inset)
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: control.tab_icon_vertical_center_offset
        }

        Text {
            id: tab_label
            objectName: "tab_label"
            x: control.tab_adornment_width + control.tab_icon_width
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            color: control.foreground_color
            font.family: QVX_Globals.font_brano_name
            font.pixelSize: QVX_Globals.reference_font_size_px
            text: control.has_tab_icon || control.has_tab_adornment ? control.title : "  " + control.title
        }
    }

    SequentialAnimation {
        id: title_blink_animation
        objectName: "title_blink_animation"
        property int leg_interval: 150

        NumberAnimation {
            target: tab_label
            property: "opacity"
            to: 0.2
            duration: title_blink_animation.leg_interval * QVX_Globals.animation_speed_factor
        }
        NumberAnimation {
            target: tab_label
            property: "opacity"
            to: 1.0
            duration: title_blink_animation.leg_interval * QVX_Globals.animation_speed_factor
        }
        onStopped: tab_label.opacity = 1
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: event_point => control.context_menu_requested(event_point.position)
    }

    QVX_Button {
        id: tab_close_button
        objectName: "tab_close_button"
        z: 2
        visible: control.closeable
        enabled: control.content_opacity >= 0.999
        opacity: control.content_opacity
        x: control.width - width - control.close_button_right_margin
        y: control.close_button_top_margin
        width: control.close_button_size
        height: control.close_button_size
        radius: width / 2
        padding: 0
        text: "\uf00d"
        font_name: QVX_Globals.font_fa7_solid_name
        font_size: 6
        tip: "Close"
        color_up: control.selected ? QVX_Globals.tab_close_button_base_selected : QVX_Globals.tab_close_button_base
        color_over: QVX_Globals.theme.button_hover
        color_down: QVX_Globals.theme.button_pressed
        font_color_enabled: control.foreground_color
        // With no padding the content fills the button.
        contentItem: Text {
            text: tab_close_button.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: tab_close_button.font_name
            font.pixelSize: tab_close_button.font_size
            color: tab_close_button.font_color_enabled
        }
        onClicked: control.close_requested(tab_close_button)
    }
}
