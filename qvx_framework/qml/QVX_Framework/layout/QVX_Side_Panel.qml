import QtQuick
import QtQuick.Layouts
import QtQuick.Window as QW
import QVX_Framework 1.0

// A titled, collapsible panel of a side column: its collapsed state persists per panel, its title can be
// dragged into the main window's side-panel drag, it can blink, and it can ask its column to scroll it
// into view. Everything it needs of its column or window is looked up by name, so it also works alone.
ColumnLayout {
    id: control

    property var host_window: QW.Window.window
    property string sp_title: ""
    property string qvxproject_id: ""
    property Component body: null
    property bool collapsed: false
    property bool blinking: false
    property int blinking_loops: 1
    property int blinking_interval: 500
    property bool should_be_visible: true
    property QtObject manager: QVX_Globals.manager
    property int left_padding: 10
    property int right_padding: 10
    property int top_padding: 10
    property int bottom_padding: 10
    property color background_color: QVX_Globals.panel_primary_background
    property bool component_is_completed: false
    property bool visibility_request_pending: false
    property real visibility_request_top: 0
    property real visibility_request_bottom: 0
    readonly property var drop_preview: host_window && host_window.side_panel_reveal
                                        ? host_window.side_panel_reveal.preview_for(control) : null
    readonly property real drop_preview_surface_width: rec.width

    // The state the body row shows: it follows `collapsed` only after the height animation is switched
    // on for the change, so the animation sees the change.
    property bool _body_collapsed: false

    function start_blinking(loops, interval) {
        blinking_loops = loops
        blinking_interval = interval
        // With animations off a blink would end inside its own start and loop the running binding.
        blinking = QVX_Globals.animation_speed_factor > 0
    }

    function toggle_collapsed() {
        collapsed = !collapsed
        if (manager)
            manager.conf_set(qvxproject_id + "_collapsed", collapsed ? 1 : 0)
    }

    function bring_smoothly_to_view() {
        ensure_range_visible(0, height + 10)
    }

    function ensure_range_visible(top, bottom) {
        request_range_visibility(top, bottom)
    }

    function request_range_visibility(top, bottom) {
        if (ani.running) {
            visibility_request_pending = true
            visibility_request_top = top
            visibility_request_bottom = bottom
            return
        }
        if (parent && typeof parent.ensure_range_visible === "function")
            parent.ensure_range_visible(control.y + top, control.y + bottom)
    }

    function complete_visibility_request() {
        if (!visibility_request_pending)
            return
        visibility_request_pending = false
        request_range_visibility(visibility_request_top, visibility_request_bottom)
    }

    function ensure_body_color(item) {
        if (!item || item.inheritPanelBackground === false)
            return
        if (item.color !== undefined)
            item.color = Qt.binding(() => control.background_color)
    }

    function contains_blank_background(position) {
        if (!control.contains(position))
            return false
        if (position.x >= Math.max(rec.x + rec.width, rl.x + rl.width))
            return true
        if (position.y < rl.y || collapsed)
            return false
        const in_loader = control.mapToItem(body_loader, position.x, position.y)
        if (!body_loader.contains(in_loader))
            return true
        const item = body_loader.item
        if (item && typeof item.contains_blank_background === "function")
            return item.contains_blank_background(control.mapToItem(item, position.x, position.y))
        return false
    }

    function _container_counts_shown_panels() {
        return !!parent && parent.objectName === "sco" && parent.children_that_should_be_visible !== undefined
    }

    spacing: 0
    visible: should_be_visible

    transform: [
        Scale {
            xScale: control.drop_preview ? control.drop_preview.scale : 1
            yScale: xScale
        },
        Translate {
            x: control.drop_preview ? control.drop_preview.offset_x : 0
            y: control.drop_preview ? control.drop_preview.offset_y : 0
        }
    ]

    onCollapsedChanged: {
        if (collapsed)
            visibility_request_pending = false
        if (component_is_completed)
            phb.enabled = true
        _body_collapsed = collapsed
    }
    onShould_be_visibleChanged: {
        if (_container_counts_shown_panels())
            parent.children_that_should_be_visible += should_be_visible ? 1 : -1
    }
    onBlinkingChanged: {
        // The blink wrote plain colours into the strip.
        if (!blinking)
            rec.color = Qt.binding(() => control.background_color)
    }

    Component.onCompleted: {
        if (manager)
            collapsed = !!manager.conf_get(qvxproject_id + "_collapsed", 0)
        _body_collapsed = collapsed
        component_is_completed = true
    }

    Connections {
        target: control.parent && control.parent.visibility_requests_cancelled !== undefined ? control.parent : null
        ignoreUnknownSignals: true
        function onVisibility_requests_cancelled() { control.visibility_request_pending = false }
    }

    Rectangle {
        id: rec
        implicitHeight: tf.implicitHeight
        color: control.background_color
        Layout.fillWidth: true
        Layout.rightMargin: 10

        SequentialAnimation on color {
            id: blinking_ani
            loops: control.blinking_loops
            running: control.blinking

            onRunningChanged: {
                if (!running)
                    control.blinking = false
            }

            ColorAnimation {
                from: control.background_color
                to: Qt.tint(control.background_color, "#19ffffff")
                duration: Math.trunc(control.blinking_interval * QVX_Globals.animation_speed_factor)
            }
            ColorAnimation {
                from: Qt.tint(control.background_color, "#19ffffff")
                to: control.background_color
                duration: Math.trunc(control.blinking_interval * QVX_Globals.animation_speed_factor)
            }
        }

        Rectangle {
            id: title_background
            width: parent.width
            height: title_row.height
            color: QVX_Globals.panel_title_background

            RowLayout {
                id: title_row
                width: parent.width
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: tf.implicitHeight

                    Text {
                        id: tf
                        anchors.fill: parent
                        text: control.sp_title
                        color: QVX_Globals.strong_text
                        font.family: QVX_Globals.font_brano_name
                        font.pixelSize: QVX_Globals.reference_font_size_px
                        leftPadding: 5
                        topPadding: 3
                        bottomPadding: 3
                    }

                    MouseArea {
                        id: title_drag
                        objectName: "side_panel_title_drag"

                        property var drag_root: null
                        property bool drag_active: false
                        property point drag_press_position: Qt.point(0, 0)
                        readonly property int drag_threshold: 6
                        readonly property bool can_drag_panel: !!control.host_window
                                                               && !!control.host_window.side_panel_drag_surface
                                                               && typeof control.host_window.begin_side_panel_drag === "function"
                                                               && typeof control.host_window.update_side_panel_drag === "function"
                                                               && typeof control.host_window.commit_side_panel_drag === "function"
                                                               && typeof control.host_window.cancel_side_panel_drag === "function"

                        function drag_position_for(mouse) {
                            return mapToItem(drag_root.side_panel_drag_surface, mouse.x, mouse.y)
                        }

                        function drag_distance_exceeded(position) {
                            return Math.max(Math.abs(position.x - drag_press_position.x),
                                            Math.abs(position.y - drag_press_position.y)) >= drag_threshold
                        }

                        function clear_drag_state() {
                            drag_active = false
                            drag_root = null
                        }

                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton
                        preventStealing: pressed
                        cursorShape: drag_active ? Qt.ClosedHandCursor : Qt.ArrowCursor

                        onPressed: (mouse) => {
                            drag_root = can_drag_panel ? control.host_window : null
                            drag_press_position = drag_root ? drag_position_for(mouse) : Qt.point(0, 0)
                            drag_active = false
                            mouse.accepted = true
                        }
                        onPositionChanged: (mouse) => {
                            if (!drag_root)
                                return
                            const position = drag_position_for(mouse)
                            if (!drag_active && drag_distance_exceeded(position))
                                drag_active = !!drag_root.begin_side_panel_drag(control, position, drag_press_position)
                            else if (drag_active)
                                drag_root.update_side_panel_drag(position)
                        }
                        onReleased: (mouse) => {
                            const position = drag_root ? drag_position_for(mouse) : Qt.point(0, 0)
                            const root = drag_root
                            const was_active = drag_active
                            clear_drag_state()
                            if (was_active && root)
                                root.commit_side_panel_drag(position)
                            else
                                control.toggle_collapsed()
                        }
                        onCanceled: {
                            const root = drag_root
                            const was_active = drag_active
                            clear_drag_state()
                            if (was_active && root)
                                root.cancel_side_panel_drag()
                        }
                    }
                }

                QVX_Button {
                    id: but
                    objectName: "side_panel_collapse_button"
                    text: control.collapsed ? "+" : "-"
                    topPadding: 3
                    bottomPadding: 3
                    font_name: QVX_Globals.font_brano_name
                    font.weight: Font.DemiBold
                    color_up: title_background.color
                    color_over: QVX_Globals.panel_alt_button_hover_color(rec.color)
                    Layout.preferredWidth: tf.height - 6
                    Layout.preferredHeight: tf.height - 6

                    onReleased: control.toggle_collapsed()
                }

                QVX_Separator {
                    color: rec.color
                    Layout.preferredWidth: 3
                    Layout.fillWidth: false
                }
            }
        }
    }

    QVX_Separator {
        baseColor: control.background_color
        Layout.rightMargin: 10
    }

    RowLayout {
        id: rl
        objectName: "side_panel_body_row"
        spacing: 0
        clip: true
        Layout.fillWidth: true
        Layout.rightMargin: 10
        // The row's content height: the body with its top and bottom padding.
        Layout.preferredHeight: control._body_collapsed ? 0 : rlsl.implicitHeight

        Behavior on Layout.preferredHeight {
            id: phb
            enabled: false

            NumberAnimation {
                id: ani
                duration: Math.trunc(100 * QVX_Globals.animation_speed_factor)

                // Later changes of the body's own height follow at once.
                onRunningChanged: {
                    if (running)
                        return
                    phb.enabled = false
                    control.complete_visibility_request()
                }
            }
        }

        Rectangle {
            color: control.background_color
            Layout.preferredWidth: control.left_padding
            Layout.preferredHeight: rlsl.height
        }

        ColumnLayout {
            id: rlsl
            spacing: 0
            Layout.fillWidth: true

            Rectangle {
                color: control.background_color
                Layout.fillWidth: true
                Layout.preferredHeight: control.top_padding
            }

            Loader {
                id: body_loader
                objectName: "side_panel_body_loader"
                sourceComponent: control.body
                Layout.fillWidth: true
                Layout.preferredHeight: item ? item.implicitHeight : 0

                onLoaded: control.ensure_body_color(item)
                onItemChanged: control.ensure_body_color(item)
            }

            Rectangle {
                id: bottom_rect

                property real brh: control.bottom_padding

                color: control.background_color
                z: -1
                Layout.fillWidth: true
                Layout.preferredHeight: brh
            }
        }

        Rectangle {
            color: control.background_color
            z: -1
            Layout.preferredWidth: control.right_padding
            Layout.preferredHeight: rlsl.height
        }
    }
}
