import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Chrome 1.0

// The frameless window's title bar. It acts on the window only for the mark's stay-on-top request; every
// other gesture ends in a signal that the host carries out.
Rectangle {
    id: titlebar
    objectName: "titlebar"

    property QVX_ChromeTheme theme: QVX_ChromeTheme {}
    property string title: ""
    property string title_rich_text: ""
    property string secondary_title: ""
    property color secondary_title_color: theme.titlebar_text
    property string title_font_family: ""
    property bool title_editing_enabled: false
    property bool title_reset_available: false
    property bool active: true
    property bool maximized: false
    property bool resize_enabled: true
    property real resize_target_extent: QVX_chrome_geometry.default_resize_target_extent
    property real top_frame_extent: 0
    property real left_frame_extent: 0
    property real right_frame_extent: 0
    property real content_left_inset: snapped_left_resize_near_extent
    // Qt 6.4's Window attached object has no devicePixelRatio; the attached Screen's follows the window.
    readonly property real window_device_pixel_ratio: {
        const hosting = Window.window
        if (hosting && hosting.devicePixelRatio !== undefined)
            return hosting.devicePixelRatio
        return Screen.devicePixelRatio
    }
    property real device_pixel_ratio: window_device_pixel_ratio
    property bool animated_mark_visible: true
    property bool mark_pid_reveal_enabled: true
    property bool mark_stay_on_top_enabled: true
    property string mark_shape: "square"
    // Window flags notify nothing: the runtime's revision announces the changes it makes.
    readonly property bool window_stays_on_top: {
        QVX_system_window.window_flags_revision
        return QVX_system_window.window_stays_on_top(Window.window)
    }
    property string activity_marker_text: ""
    property bool window_frame_top_visible: false
    property real window_frame_width: 0
    property Component leading_action_component: null
    property Component trailing_action_component: null
    property var custom_buttons: []
    property bool minimize_button_visible: true
    property bool maximize_button_visible: true
    property bool close_button_visible: true
    readonly property real top_frame: non_negative(top_frame_extent)
    readonly property real left_frame: non_negative(left_frame_extent)
    readonly property real right_frame: non_negative(right_frame_extent)
    readonly property real top_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(top_frame, resize_target_extent)
    readonly property real top_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(top_frame, resize_target_extent)
    readonly property real left_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(left_frame, resize_target_extent)
    readonly property real left_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(left_frame, resize_target_extent)
    readonly property real right_resize_inward_extent: QVX_chrome_geometry.resize_inward_extent(right_frame, resize_target_extent)
    readonly property real right_resize_outward_extent: QVX_chrome_geometry.resize_outward_extent(right_frame, resize_target_extent)
    readonly property real snapped_top_resize_near_extent: snapped_extent(top_frame + top_resize_inward_extent)
    readonly property real snapped_top_resize_outward_extent: snapped_extent(top_resize_outward_extent)
    readonly property real snapped_top_resize_hit_extent: snapped_top_resize_near_extent + snapped_top_resize_outward_extent
    readonly property real snapped_left_resize_near_extent: snapped_extent(left_frame + left_resize_inward_extent)
    readonly property real snapped_left_resize_outward_extent: snapped_extent(left_resize_outward_extent)
    readonly property real snapped_left_resize_hit_extent: snapped_left_resize_near_extent + snapped_left_resize_outward_extent
    readonly property real snapped_right_resize_near_extent: snapped_extent(right_frame + right_resize_inward_extent)
    readonly property real snapped_right_resize_outward_extent: snapped_extent(right_resize_outward_extent)
    readonly property real snapped_right_resize_hit_extent: snapped_right_resize_near_extent + snapped_right_resize_outward_extent
    readonly property real snapped_content_left_inset: snapped_extent(non_negative(content_left_inset))
    readonly property real content_border_width: 1 / QVX_chrome_geometry.normalized_device_pixel_ratio(device_pixel_ratio)
    readonly property real window_frame_top_width: isFinite(window_frame_width) && window_frame_width > 0
        ? Math.min(QVX_chrome_geometry.snapped_logical_edge(window_frame_width, device_pixel_ratio), height) : 0
    readonly property int move_drag_threshold: Application.styleHints.startDragDistance
    readonly property font local_ui_font: ApplicationWindow.window ? ApplicationWindow.window.font
                                                                   : QVX_system_window.application_font

    signal move_requested()
    signal resize_requested(int edges)
    signal minimize_requested()
    signal maximize_toggle_requested()
    signal close_requested()
    signal title_edit_accepted(string title)
    signal title_reset_requested()
    signal theme_toggle_requested()

    function non_negative(value) {
        return isFinite(value) ? Math.max(0, value) : 0
    }

    function snapped_extent(value) {
        return QVX_chrome_geometry.snapped_logical_edge(value, device_pixel_ratio)
    }

    function begin_title_edit() {
        if (!title_editing_enabled)
            return false
        if (title_editor_frame.visible)
            return true
        title_editor.previous_focus_item = Window.window ? Window.window.activeFocusItem : null
        title_editor.text = title
        title_editor.initial_text = title_editor.text
        title_editor_frame.visible = true
        title_editor.forceActiveFocus()
        title_editor.selectAll()
        return true
    }

    function maybe_begin_title_edit(mouse) {
        if (mouse.button !== Qt.LeftButton)
            return false
        if (!(mouse.modifiers & Qt.AltModifier))
            return false
        if (!begin_title_edit())
            return false
        mouse.accepted = true
        return true
    }

    function accept_title_edit(restore_previous_focus) {
        if (restore_previous_focus === undefined)
            restore_previous_focus = true
        if (!title_editor_frame.visible || title_editor.finishing_edit)
            return
        const accepted_title = title_editor.text
        const changed = accepted_title !== title_editor.initial_text
        finish_title_edit(restore_previous_focus)
        if (changed)
            title_edit_accepted(accepted_title)
    }

    function cancel_title_edit() {
        finish_title_edit(true)
    }

    function request_title_reset() {
        finish_title_edit(true)
        title_reset_requested()
    }

    function finish_title_edit(restore_previous_focus) {
        if (!title_editor_frame.visible || title_editor.finishing_edit)
            return
        title_editor.finishing_edit = true
        const focus_item = title_editor.previous_focus_item
        title_editor_frame.visible = false
        title_editor.previous_focus_item = null
        title_editor.finishing_edit = false
        if (restore_previous_focus && focus_item)
            focus_item.forceActiveFocus()
    }

    function maybe_start_system_move(move_area, mouse) {
        if (title_editor_frame.visible)
            return
        if (move_area.system_move_started)
            return
        if (!(mouse.buttons & Qt.LeftButton))
            return
        const dx = mouse.x - move_area.system_move_press_x
        const dy = mouse.y - move_area.system_move_press_y
        if (dx * dx + dy * dy < move_drag_threshold * move_drag_threshold)
            return
        move_area.system_move_started = true
        move_requested()
        mouse.accepted = true
    }

    z: 40
    color: theme.titlebar
    height: implicitHeight
    implicitHeight: Math.ceil(Math.max(32, title_label.implicitHeight + 12, activity_marker_label.implicitHeight + 12,
                                       title_editor_frame.implicitHeight + 8, animated_mark.implicitHeight + 12))

    onTitle_editing_enabledChanged: {
        if (!title_editing_enabled)
            cancel_title_edit()
    }

    QtObject {
        id: title_font_factory

        function requested_font(family) {
            const font = QVX_system_window.chrome_font(titlebar.local_ui_font)
            if (family.length > 0)
                font.family = family
            return font
        }
    }

    QtObject {
        id: topmost_window_tracker

        property var tracked_window: titlebar.Window.window

        onTracked_windowChanged: QVX_system_window.track_window_stays_on_top(topmost_window_tracker, tracked_window)
        Component.onCompleted: QVX_system_window.track_window_stays_on_top(topmost_window_tracker, tracked_window)
    }

    Rectangle {
        objectName: "titlebar_window_frame_top"
        z: 3
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: titlebar.window_frame_top_width
        color: titlebar.theme.window_frame_border
        enabled: false
        visible: titlebar.window_frame_top_visible && titlebar.window_frame_top_width > 0 && color.a > 0
    }

    MouseArea {
        id: titlebar_move_area

        property real system_move_press_x: 0
        property real system_move_press_y: 0
        property bool system_move_started: false

        z: 1
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: false

        onPressed: function(mouse) {
            if (mouse.button === Qt.LeftButton) {
                system_move_press_x = mouse.x
                system_move_press_y = mouse.y
                system_move_started = false
            }
            if (titlebar.maybe_begin_title_edit(mouse))
                return
            if (mouse.button === Qt.LeftButton)
                mouse.accepted = true
        }
        onPositionChanged: function(mouse) { titlebar.maybe_start_system_move(titlebar_move_area, mouse) }
        onReleased: system_move_started = false
        onCanceled: system_move_started = false
        onDoubleClicked: function(mouse) {
            if (!title_editor_frame.visible && mouse.button === Qt.LeftButton && titlebar.maximize_button_visible) {
                titlebar.maximize_toggle_requested()
                mouse.accepted = true
            }
        }
    }

    RowLayout {
        id: content_layout

        z: 2
        anchors.fill: parent
        anchors.leftMargin: titlebar.snapped_content_left_inset
        spacing: 0

        QVX_AnimatedMark {
            id: animated_mark
            objectName: "qvx_animated_mark"

            mark_size: 20
            theme: titlebar.theme
            move_enabled: !title_editor_frame.visible
            alt_click_enabled: titlebar.title_editing_enabled
            move_drag_threshold: titlebar.move_drag_threshold
            alt_reveal_forced: title_editor_frame.visible
            pid_reveal_enabled: titlebar.mark_pid_reveal_enabled
            stay_on_top_enabled: titlebar.mark_stay_on_top_enabled
            mark_shape: titlebar.mark_shape
            stay_on_top_active: titlebar.window_stays_on_top
            visible: titlebar.animated_mark_visible

            Layout.preferredWidth: pid_pill_active ? pid_layout_width : mark_size
            Layout.preferredHeight: mark_size
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: titlebar.animated_mark_visible ? 8 : 0

            onMove_requested: titlebar.move_requested()
            onAlt_click_requested: titlebar.begin_title_edit()
            onStay_on_top_change_requested: function(active) {
                QVX_system_window.set_window_stays_on_top(titlebar.Window.window, active)
            }
            onTheme_toggle_requested: titlebar.theme_toggle_requested()
        }

        Label {
            id: activity_marker_label
            objectName: "activity_marker_label"

            // Once the marker has shown text its slot stays, so clearing it does not shift the title.
            property bool marker_visible: false

            function retain_marker_placeholder_if_needed() {
                if (text.length > 0)
                    marker_visible = true
            }

            text: titlebar.activity_marker_text
            color: titlebar.theme.titlebar_activity_marker
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font: title_font_factory.requested_font("")
            visible: marker_visible
            Layout.preferredWidth: marker_visible ? 18 : 0
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: marker_visible ? 6 : 0

            onTextChanged: retain_marker_placeholder_if_needed()
            Component.onCompleted: retain_marker_placeholder_if_needed()
        }

        Loader {
            id: leading_action_loader
            objectName: "leading_action_loader"

            sourceComponent: titlebar.leading_action_component
            active: titlebar.leading_action_component !== null
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: active ? 6 : 0
        }

        Label {
            id: title_label
            objectName: "title_label"

            readonly property bool secondary_shown: titlebar.secondary_title.length > 0
            readonly property bool rich_shown: !secondary_shown && titlebar.title_rich_text.length > 0

            text: rich_shown ? titlebar.title_rich_text : titlebar.title
            textFormat: secondary_shown ? Text.PlainText : rich_shown ? Text.StyledText : Text.AutoText
            font: {
                const font = title_font_factory.requested_font(titlebar.title_font_family)
                if (secondary_shown)
                    font.pointSize = 10
                return font
            }
            topPadding: secondary_shown ? 1 : 0
            color: titlebar.theme.titlebar_text
            elide: Text.ElideRight
            visible: !title_editor_frame.visible
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.fillHeight: secondary_shown
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: 8

            Text {
                objectName: "secondary_title_label"
                text: titlebar.secondary_title
                textFormat: Text.PlainText
                color: titlebar.secondary_title_color
                elide: Text.ElideRight
                font: {
                    const font = title_font_factory.requested_font(titlebar.title_font_family)
                    font.pointSize = 8
                    return font
                }
                visible: text.length > 0
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 1
            }
        }

        Item {
            id: title_editor_frame
            objectName: "title_editor_frame"

            implicitHeight: Math.max(24, title_editor.implicitHeight + 6)
            visible: false
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredHeight: implicitHeight
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: 8

            Rectangle {
                id: title_editor_background
                anchors.fill: parent
                radius: 2
                color: titlebar.theme.titlebar_button_hover
                border.width: titlebar.content_border_width
                border.color: titlebar.theme.titlebar_activity_marker
            }

            TextInput {
                id: title_editor
                objectName: "title_editor"

                property Item previous_focus_item: null
                property string initial_text: ""
                property bool finishing_edit: false

                anchors.fill: parent
                anchors.leftMargin: 6
                rightPadding: title_reset_button.visible ? title_reset_button.width : 6
                verticalAlignment: TextInput.AlignVCenter
                color: titlebar.theme.titlebar_text
                selectionColor: titlebar.theme.titlebar_activity_marker
                selectedTextColor: titlebar.theme.titlebar
                font: title_font_factory.requested_font(titlebar.title_font_family)
                selectByMouse: true
                clip: true
                visible: title_editor_frame.visible

                onAccepted: titlebar.accept_title_edit()
                onActiveFocusChanged: {
                    if (title_editor_frame.visible && !activeFocus && !finishing_edit)
                        titlebar.accept_title_edit(false)
                }
                Keys.onEscapePressed: titlebar.cancel_title_edit()

                QVX_TextInputClipboardNotifications {
                    target: title_editor
                }
            }

            MouseArea {
                id: title_reset_button
                objectName: "title_reset_button"

                parent: title_editor
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: height
                hoverEnabled: true
                visible: titlebar.title_reset_available

                onClicked: titlebar.request_title_reset()

                Loader {
                    anchors.centerIn: parent
                    active: title_reset_button.visible
                    sourceComponent: QVX_MonochromeIcon {
                        icon_object_name: "title_reset_icon"
                        extent: 16
                        source: Qt.resolvedUrl("qvx_title_reset.svg")
                        tint: titlebar.theme.titlebar_text
                        behind: title_editor_background
                        opacity: title_reset_button.containsMouse ? 1 : 0.6
                    }
                }
            }
        }

        Loader {
            id: trailing_action_loader
            objectName: "trailing_action_loader"

            sourceComponent: titlebar.trailing_action_component
            active: titlebar.trailing_action_component !== null
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: active ? 8 : 0
        }

        Row {
            id: custom_buttons_row
            objectName: "custom_buttons_row"

            spacing: 0
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignVCenter

            Repeater {
                model: titlebar.custom_buttons

                delegate: QVX_ChromeWindowButton {
                    id: custom_button

                    required property var modelData

                    objectName: modelData.object_name !== undefined ? modelData.object_name : ""
                    width: modelData.width !== undefined ? modelData.width : 46
                    height: titlebar.height
                    theme: titlebar.theme
                    hover_color: modelData.hover_color !== undefined ? modelData.hover_color
                                                                    : theme.titlebar_button_hover

                    onClicked: {
                        if (typeof modelData.action === "function")
                            modelData.action()
                    }

                    QVX_ChromeToolTip {
                        objectName: "custom_button_tooltip"
                        parent: custom_button
                        theme: custom_button.theme
                        text: custom_button.modelData.tooltip !== undefined ? custom_button.modelData.tooltip : ""
                        delay: 500
                        visible: custom_button.hovered && text.length > 0
                    }

                    Loader {
                        anchors.fill: parent
                        active: custom_button.modelData.component !== undefined
                                && custom_button.modelData.component !== null
                        sourceComponent: active ? custom_button.modelData.component : null
                    }
                }
            }
        }

        RowLayout {
            id: titlebar_buttons
            objectName: "titlebar_buttons"

            spacing: 0
            // A nested layout fills the width by default; this one keeps exactly its buttons' width.
            Layout.fillWidth: false
            Layout.fillHeight: true
            Layout.preferredWidth: 46 * ((titlebar.minimize_button_visible ? 1 : 0)
                                         + (titlebar.maximize_button_visible ? 1 : 0)
                                         + (titlebar.close_button_visible ? 1 : 0))
            // Each button's width follows its own switch, not `visible`, which is also false while the whole bar is
            // hidden: the layout loses a width hint that changes as the bar is shown and resized in one turn, as
            // when a window leaves full screen.

            QVX_ChromeWindowButton {
                id: minimize_button
                objectName: "minimize_button"
                theme: titlebar.theme
                visible: titlebar.minimize_button_visible
                Layout.preferredWidth: titlebar.minimize_button_visible ? 46 : 0
                Layout.fillHeight: true
                onClicked: titlebar.minimize_requested()

                Canvas {
                    property color stroke_color: titlebar.theme.titlebar_button_icon
                    anchors.fill: parent
                    onStroke_colorChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const context = getContext("2d")
                        context.clearRect(0, 0, width, height)
                        context.strokeStyle = stroke_color
                        context.lineWidth = 1.3
                        context.lineCap = "square"
                        const x = (width - 10) / 2
                        const y = (height - 10) / 2 + 3
                        context.beginPath()
                        context.moveTo(x, y)
                        context.lineTo(x + 10, y)
                        context.stroke()
                    }
                }
            }

            QVX_ChromeWindowButton {
                id: maximize_button
                objectName: "maximize_button"
                theme: titlebar.theme
                visible: titlebar.maximize_button_visible
                Layout.preferredWidth: titlebar.maximize_button_visible ? 46 : 0
                Layout.fillHeight: true
                onClicked: titlebar.maximize_toggle_requested()

                Canvas {
                    property color stroke_color: titlebar.theme.titlebar_button_icon
                    property bool restored: titlebar.maximized
                    anchors.fill: parent
                    onStroke_colorChanged: requestPaint()
                    onRestoredChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const context = getContext("2d")
                        context.clearRect(0, 0, width, height)
                        context.strokeStyle = stroke_color
                        context.lineWidth = 1.3
                        context.lineCap = "square"
                        let x = (width - 10) / 2
                        let y = (height - 10) / 2
                        if (!restored) {
                            context.strokeRect(x + 0.5, y + 0.5, 9, 9)
                            return
                        }
                        x -= 1
                        y += 1
                        context.strokeRect(x + 3.5, y - 2.5, 9, 9)
                        context.strokeRect(x + 0.5, y + 0.5, 9, 9)
                    }
                }
            }

            QVX_ChromeWindowButton {
                id: close_button
                objectName: "close_button"
                theme: titlebar.theme
                visible: titlebar.close_button_visible
                hover_color: titlebar.theme.titlebar_close_hover
                pressed_color: titlebar.theme.titlebar_close_pressed
                Layout.preferredWidth: titlebar.close_button_visible ? 46 : 0
                Layout.fillHeight: true
                onClicked: titlebar.close_requested()

                Canvas {
                    property color stroke_color: titlebar.theme.titlebar_button_icon
                    anchors.fill: parent
                    onStroke_colorChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const context = getContext("2d")
                        context.clearRect(0, 0, width, height)
                        context.strokeStyle = stroke_color
                        context.lineWidth = 1.3
                        context.lineCap = "square"
                        const x = (width - 8) / 2
                        const y = (height - 8) / 2
                        context.beginPath()
                        context.moveTo(x, y)
                        context.lineTo(x + 8, y + 8)
                        context.moveTo(x, y + 8)
                        context.lineTo(x + 8, y)
                        context.stroke()
                    }
                }
            }
        }
    }

    Rectangle {
        z: 2
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: titlebar.content_border_width
        color: titlebar.theme.titlebar_content_border
        visible: color.a > 0
    }

    QVX_ChromeResizeArea {
        objectName: "top_resize_area"
        z: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: titlebar.snapped_left_resize_near_extent
        anchors.rightMargin: titlebar_buttons.width + custom_buttons_row.width
        y: -titlebar.snapped_top_resize_outward_extent
        height: titlebar.snapped_top_resize_hit_extent
        enabled: titlebar.resize_enabled
        edges: Qt.TopEdge
        cursorShape: Qt.SizeVerCursor
        onResize_requested: function(edges) { titlebar.resize_requested(edges) }
    }

    QVX_ChromeResizeArea {
        objectName: "top_left_resize_area"
        z: 5
        x: -titlebar.snapped_left_resize_outward_extent
        y: -titlebar.snapped_top_resize_outward_extent
        width: titlebar.snapped_left_resize_hit_extent
        height: titlebar.snapped_top_resize_hit_extent
        enabled: titlebar.resize_enabled
        edges: Qt.LeftEdge | Qt.TopEdge
        cursorShape: Qt.SizeFDiagCursor
        onResize_requested: function(edges) { titlebar.resize_requested(edges) }
    }

    QVX_ChromeResizeArea {
        objectName: "top_right_resize_area"
        z: 5
        x: titlebar.width - titlebar.snapped_right_resize_near_extent
        y: -titlebar.snapped_top_resize_outward_extent
        width: titlebar.snapped_right_resize_hit_extent
        height: titlebar.snapped_top_resize_hit_extent
        enabled: titlebar.resize_enabled
        edges: Qt.RightEdge | Qt.TopEdge
        cursorShape: Qt.SizeBDiagCursor
        onResize_requested: function(edges) { titlebar.resize_requested(edges) }
    }
}
