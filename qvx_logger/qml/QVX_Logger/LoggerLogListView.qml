import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_TextLayout 1.0
import "log_link_parser.js" as LinkParser
import "log_list_following.js" as Following
import "log_list_interaction.js" as Interaction

Rectangle {
    id: s_view

    property var log_model: null
    property bool auto_scroll: true
    property bool follow_scroll_pending: false
    property bool user_scroll_update_pending: false
    property int follow_scroll_settle_attempts: 0
    property bool line_wrapping: true
    property int hover_link_index: -1
    property color background_color: "#ffffff"
    property color selection_color: "#cce8ff"
    property color link_hover_color: "#00000000"
    property color link_flash_color: "#00000000"
    property color meta_text_color: "#6b7280"
    property string monospace_font_family: "monospace"
    property real font_size: 12
    property var message_color_for_level: function(level) { return s_view.meta_text_color }
    property var open_link_callback: null
    readonly property real follow_bottom_tolerance_px: 2
    property int last_clicked_index: -1
    property int selection_anchor: -1
    property int selection_cursor: -1
    property bool drag_selecting: false
    property var ctrl_drag: null

    property alias log_flickable: log_view

    signal copy_requested(string text)

    color: background_color

    onDrag_selectingChanged: {
        if (!drag_selecting)
            ctrl_drag = null
    }
    onLog_modelChanged: {
        reset_interaction_indices()
        Following.schedule_follow_scroll()
    }

    function log_row_count() { return Following.log_row_count() }
    function log_view_scrollable() { return Following.log_view_scrollable() }
    function log_view_bottom_gap() { return Following.log_view_bottom_gap() }
    function log_view_is_at_end() { return Following.log_view_is_at_end() }
    function position_log_view_at_end_once() { return Following.position_log_view_at_end_once() }
    function schedule_follow_scroll() { return Following.schedule_follow_scroll() }
    function update_follow_from_user_scroll() { return Following.update_follow_from_user_scroll() }
    function schedule_user_scroll_update() { return Following.schedule_user_scroll_update() }
    function note_user_scroll_activity() { return Following.note_user_scroll_activity() }
    function replace_selection_range(first, last) { return Interaction.replace_selection_range(first, last) }
    function drag_selection_to(target) { return Interaction.drag_selection_to(target) }
    function extend_selection(key) { return Interaction.extend_selection(key) }
    function wheel_delta_y(wheel) { return Interaction.wheel_delta_y(wheel) }
    function horizontal_content_width() { return Interaction.horizontal_content_width() }
    function clamp_horizontal_position() { return Interaction.clamp_horizontal_position() }
    function apply_horizontal_scroll(deltaX) { return Interaction.apply_horizontal_scroll(deltaX) }
    function handle_navigation_key(key) { return Interaction.handle_navigation_key(key) }
    function handle_wheel_delta_y(deltaY) { return Interaction.handle_wheel_delta_y(deltaY) }
    function apply_wheel_scroll(deltaY) { return Interaction.apply_wheel_scroll(deltaY) }
    function handle_scrollbar_position_changed(pressed) {
        return Interaction.handle_scrollbar_position_changed(pressed)
    }
    function handle_scrollbar_pressed_changed(pressed) {
        return Interaction.handle_scrollbar_pressed_changed(pressed)
    }

    function reset_interaction_indices() {
        last_clicked_index = -1
        selection_anchor = -1
        selection_cursor = -1
        hover_link_index = -1
        drag_selecting = false
    }

    function index_after_removal(index, first, last) {
        if (index < first)
            return index
        if (index <= last)
            return -1
        return index - (last - first + 1)
    }

    function first_link_for_index(index) {
        if (!log_model || index < 0 || index >= Following.log_row_count())
            return null
        const row = log_view.itemAtIndex(index)
        if (row && row.firstLink !== undefined)
            return row.firstLink
        const entry = log_model.get(index)
        if (!entry)
            return null
        return LinkParser.find_first_link(entry.message_text)
    }

    function copy_selected_rows() {
        if (!log_model)
            return
        copy_requested(String(log_model.selected_log_text()))
    }

    function select_all_rows() {
        if (!log_model)
            return
        drag_selecting = false
        log_model.select_all()
        selection_cursor = -1
    }

    function clear_log() {
        if (!log_model)
            return
        log_model.clear()
        reset_interaction_indices()
        auto_scroll = true
    }

    function request_link_open_for_index(index) {
        const link = first_link_for_index(index)
        if (!link)
            return false
        if (typeof open_link_callback !== "function")
            return false
        return !!open_link_callback(index, link)
    }

    function trigger_link_flash(index) {
        if (index < 0)
            return
        const row = log_view.itemAtIndex(index)
        if (row && typeof row.start_link_flash === "function")
            row.start_link_flash()
    }

    Connections {
        target: s_view.log_model
        ignoreUnknownSignals: true

        function onModelReset() { s_view.reset_interaction_indices() }
        function onLayoutChanged() { s_view.reset_interaction_indices() }
        function onFilter_changed() { s_view.reset_interaction_indices() }
        function onRowsInserted(parent, first, last) {
            if (s_view.ctrl_drag && s_view.drag_selecting
                    && first <= Math.max(s_view.selection_anchor, s_view.selection_cursor))
                s_view.drag_selecting = false
            Qt.callLater(refresh_model_geometry)
        }
        function onRowsRemoved(parent, first, last) {
            if (s_view.ctrl_drag && s_view.drag_selecting
                    && first <= Math.max(s_view.selection_anchor, s_view.selection_cursor)
                    && last >= Math.min(s_view.selection_anchor, s_view.selection_cursor))
                s_view.drag_selecting = false
            s_view.last_clicked_index = s_view.index_after_removal(s_view.last_clicked_index, first, last)
            s_view.selection_anchor = s_view.index_after_removal(s_view.selection_anchor, first, last)
            s_view.selection_cursor = s_view.index_after_removal(s_view.selection_cursor, first, last)
            s_view.hover_link_index = -1
            if (s_view.selection_anchor < 0)
                s_view.drag_selecting = false
            Qt.callLater(refresh_model_geometry)
        }
    }

    FontMetrics {
        id: log_font_metrics
        font.family: s_view.monospace_font_family
        font.pixelSize: s_view.font_size
    }

    Timer {
        id: user_scroll_update_timer
        interval: 64
        repeat: false
        onTriggered: {
            Following.update_follow_from_user_scroll()
            if (!log_view.dragging && !log_view.flicking && !log_view.moving && !vbar.pressed)
                log_view.user_scroll_active = false
        }
    }

    Timer {
        id: follow_scroll_settle_timer
        interval: 16
        repeat: false
        onTriggered: {
            Following.position_log_view_at_end_once()
            if (s_view.auto_scroll && s_view.follow_scroll_settle_attempts > 0) {
                s_view.follow_scroll_settle_attempts -= 1
                restart()
            }
        }
    }

    ListView {
        id: log_view

        property bool user_scroll_active: false

        anchors.fill: parent
        model: s_view.log_model
        clip: true
        focus: true
        reuseItems: true
        cacheBuffer: Math.floor(Math.max(height * 2, 800))
        boundsBehavior: Flickable.StopAtBounds
        interactive: !s_view.drag_selecting
        flickableDirection: s_view.line_wrapping ? Flickable.VerticalFlick : Flickable.HorizontalAndVerticalFlick
        contentWidth: Interaction.horizontal_content_width()

        onCountChanged: Following.schedule_follow_scroll()
        onModelChanged: Following.schedule_follow_scroll()
        onWidthChanged: {
            Following.schedule_follow_scroll()
            if (!s_view.auto_scroll)
                Following.schedule_user_scroll_update()
            Interaction.clamp_horizontal_position()
        }
        onHeightChanged: {
            Following.schedule_follow_scroll()
            if (!s_view.auto_scroll)
                Following.schedule_user_scroll_update()
        }
        onContentHeightChanged: {
            Following.schedule_follow_scroll()
            if (!s_view.auto_scroll)
                Following.schedule_user_scroll_update()
        }
        onContentWidthChanged: Interaction.clamp_horizontal_position()
        onDraggingChanged: {
            if (dragging)
                user_scroll_active = true
        }
        onContentYChanged: {
            if (user_scroll_active)
                Following.schedule_user_scroll_update()
        }
        onFlickEnded: {
            if (user_scroll_active)
                Following.schedule_user_scroll_update()
        }
        onMovementEnded: {
            if (user_scroll_active) {
                user_scroll_active = false
                Following.schedule_user_scroll_update()
            }
        }

        ScrollBar.vertical: ScrollBar {
            id: vbar
            policy: log_view.contentHeight > log_view.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            snapMode: ScrollBar.SnapAlways
            interactive: true
            onPressedChanged: Interaction.handle_scrollbar_pressed_changed(pressed)
            onPositionChanged: Interaction.handle_scrollbar_position_changed(pressed)
        }

        Keys.onPressed: function(event) {
            const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
            if (event.matches(StandardKey.SelectAll)) {
                s_view.select_all_rows()
                event.accepted = true
            } else if (event.matches(StandardKey.Copy)) {
                s_view.copy_selected_rows()
                event.accepted = true
            } else if (plain && event.key === Qt.Key_Escape) {
                if (s_view.log_model)
                    s_view.log_model.clear_selection()
                s_view.reset_interaction_indices()
                log_view.cancelFlick()
                event.accepted = true
            } else if ((event.modifiers & Qt.ShiftModifier) && Interaction.extend_selection(event.key)) {
                event.accepted = true
            } else if (plain && (event.key === Qt.Key_Left || event.key === Qt.Key_Right)) {
                const distance = 4 * s_view.font_size
                event.accepted = Interaction.apply_horizontal_scroll(event.key === Qt.Key_Left ? distance : -distance)
            } else if (plain && Interaction.handle_navigation_key(event.key)) {
                event.accepted = true
            }
        }

        MouseArea {
            id: selection_overlay

            anchors.fill: parent
            z: 10
            hoverEnabled: true
            preventStealing: true
            propagateComposedEvents: true

            function on_scroll_bar(x) {
                return vbar.policy === ScrollBar.AlwaysOn && x >= vbar.x && x <= vbar.x + vbar.width
            }

            function index_from_point(x, y) {
                log_view.forceLayout()
                const point = mapToItem(log_view.contentItem, x, y)
                return log_view.indexAt(point.x, point.y)
            }

            function selection_index_from_y(y) {
                log_view.forceLayout()
                const point = mapToItem(log_view.contentItem, 0, y)
                return log_view.indexAt(point.x, point.y)
            }

            function update_hover(mouse) {
                if (mouse.buttons & Qt.LeftButton) {
                    s_view.hover_link_index = -1
                    return
                }
                const row = index_from_point(mouse.x, mouse.y)
                const link = row >= 0 ? s_view.first_link_for_index(row) : null
                s_view.hover_link_index = link && link.href ? row : -1
            }

            onEntered: s_view.hover_link_index = -1
            onExited: s_view.hover_link_index = -1

            onPressed: function(mouse) {
                if (on_scroll_bar(mouse.x)) {
                    mouse.accepted = false
                    return
                }
                if (!s_view.log_model) {
                    s_view.drag_selecting = false
                    return
                }
                const row = selection_index_from_y(mouse.y)
                log_view.cancelFlick()
                log_view.returnToBounds()
                s_view.drag_selecting = false
                s_view.hover_link_index = -1
                log_view.forceActiveFocus()
                if (mouse.modifiers & Qt.ShiftModifier) {
                    if (row < 0)
                        return
                    if (s_view.last_clicked_index < 0)
                        s_view.last_clicked_index = row
                    s_view.selection_anchor = s_view.last_clicked_index
                    Interaction.replace_selection_range(s_view.selection_anchor, row)
                    s_view.drag_selecting = true
                } else if (mouse.modifiers & Qt.ControlModifier) {
                    if (row < 0)
                        return
                    const state = !Interaction.row_is_selected(row)
                    s_view.drag_selecting = true
                    s_view.ctrl_drag = {selected: state, original: []}
                    s_view.log_model.set_selected(row, state)
                    s_view.last_clicked_index = row
                    s_view.selection_anchor = row
                    s_view.selection_cursor = row
                } else if (row >= 0) {
                    Interaction.replace_selection_range(row, row)
                    s_view.last_clicked_index = row
                    s_view.selection_anchor = row
                    s_view.drag_selecting = true
                } else {
                    s_view.log_model.clear_selection()
                    s_view.last_clicked_index = -1
                    s_view.selection_anchor = -1
                    s_view.selection_cursor = -1
                }
            }

            onPositionChanged: function(mouse) {
                update_hover(mouse)
                if (!(mouse.buttons & Qt.LeftButton) || !s_view.drag_selecting || !s_view.log_model
                        || s_view.selection_anchor < 0)
                    return
                let row = selection_index_from_y(mouse.y)
                if (row < 0) {
                    const rows = Following.log_row_count()
                    if (rows < 1)
                        return
                    row = mouse.y < 0 ? 0 : rows - 1
                }
                Interaction.drag_selection_to(row)
                if (mouse.y < 24) {
                    if (log_view.atYBeginning) {
                        log_view.cancelFlick()
                    } else {
                        log_view.flick(0, 1200)
                        Following.note_user_scroll_activity()
                    }
                } else if (mouse.y > height - 24) {
                    if (Following.log_view_is_at_end()) {
                        log_view.cancelFlick()
                    } else {
                        log_view.flick(0, -1200)
                        Following.note_user_scroll_activity()
                    }
                } else {
                    log_view.cancelFlick()
                }
            }

            function finish_press() {
                s_view.drag_selecting = false
                s_view.hover_link_index = -1
                log_view.cancelFlick()
                log_view.returnToBounds()
            }

            onReleased: finish_press()
            onCanceled: finish_press()

            onDoubleClicked: function(mouse) {
                if (on_scroll_bar(mouse.x)) {
                    mouse.accepted = false
                    return
                }
                const row = index_from_point(mouse.x, mouse.y)
                if (row >= 0 && s_view.request_link_open_for_index(row)) {
                    s_view.trigger_link_flash(row)
                    mouse.accepted = true
                    s_view.drag_selecting = false
                }
            }

            onWheel: function(wheel) {
                const delta_x = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x
                const delta_y = Interaction.wheel_delta_y(wheel)
                if (!s_view.line_wrapping && (wheel.modifiers & Qt.ShiftModifier)) {
                    wheel.accepted = Interaction.apply_horizontal_scroll(delta_x !== 0 ? delta_x : delta_y)
                    return
                }
                let scrolled = Interaction.apply_horizontal_scroll(delta_x)
                if (Interaction.handle_wheel_delta_y(delta_y))
                    scrolled = Interaction.apply_wheel_scroll(delta_y) || scrolled
                wheel.accepted = scrolled
            }
        }

        delegate: Item {
            id: log_delegate

            required property int index
            required property string meta_text
            required property string message_text
            required property int log_level
            required property bool is_selected
            readonly property var firstLink: LinkParser.find_first_link(message_text)
            readonly property color message_color: s_view.message_color_for_level(log_level)
            // The row can still be alive when its children are gone, as a delegate being made or torn down is.
            readonly property real natural_row_width: row_layout ? row_layout.implicitWidth : 0
            property bool pooled: false
            property real linkFlashOpacity: 0

            width: s_view.line_wrapping ? log_view.width : Math.max(log_view.width, natural_row_width)
            height: row_layout ? row_layout.implicitHeight : 0

            function start_link_flash() {
                linkFlashAnimation.stop()
                linkFlashOpacity = 0
                linkFlashAnimation.start()
            }

            ListView.onPooled: {
                pooled = true
                linkFlashAnimation.stop()
                linkFlashOpacity = 0
            }
            ListView.onReused: {
                pooled = false
                linkFlashAnimation.stop()
                linkFlashOpacity = 0
            }

            Rectangle {
                objectName: "log_row_hover_fill"
                anchors.fill: parent
                color: log_delegate.firstLink && log_delegate.index === s_view.hover_link_index
                       && !log_delegate.is_selected ? s_view.link_hover_color : "transparent"
            }

            Rectangle {
                objectName: "log_row_selection_band"
                x: log_view.contentX
                width: log_view.width
                height: log_delegate.height
                color: log_delegate.is_selected ? s_view.selection_color : "transparent"
            }

            Rectangle {
                objectName: "log_row_flash"
                anchors.fill: parent
                color: s_view.link_flash_color
                opacity: log_delegate.linkFlashOpacity
                visible: opacity > 0.001
            }

            SequentialAnimation {
                id: linkFlashAnimation
                NumberAnimation { target: log_delegate; property: "linkFlashOpacity"; to: 1; duration: 50; easing.type: Easing.InOutQuad }
                NumberAnimation { target: log_delegate; property: "linkFlashOpacity"; to: 0; duration: 50; easing.type: Easing.InOutQuad }
                NumberAnimation { target: log_delegate; property: "linkFlashOpacity"; to: 1; duration: 50; easing.type: Easing.InOutQuad }
                NumberAnimation { target: log_delegate; property: "linkFlashOpacity"; to: 0; duration: 50; easing.type: Easing.InOutQuad }
            }

            RowLayout {
                id: row_layout
                objectName: "log_row_layout"
                width: log_delegate.width
                spacing: 0

                Text {
                    text: log_delegate.meta_text
                    textFormat: Text.PlainText
                    color: s_view.meta_text_color
                    wrapMode: Text.NoWrap
                    Layout.alignment: Qt.AlignTop
                    font.family: s_view.monospace_font_family
                    font.pixelSize: s_view.font_size
                    font.weight: Font.Normal
                }

                PathText {
                    objectName: "log_message_text"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    font.family: s_view.monospace_font_family
                    font.pixelSize: s_view.font_size
                    font.weight: Font.Normal
                    color: log_delegate.message_color
                    wrap: s_view.line_wrapping
                    detect_paths: true
                    // PathText's own enumeration does not reach QML; PathDocument's has the same values.
                    path_syntax: PathDocument.AUTOMATIC
                    text: log_delegate.message_text.replace(/\n/g, "\n    ")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: log_delegate.message_text
                }
            }
        }
    }

    // Deferred calls go through the view's own functions, so that none runs once the view is gone.
    function refresh_model_geometry() { return Following.refresh_model_geometry() }
    function run_queued_follow_scroll() { return Following.run_queued_follow_scroll() }
    function run_queued_user_scroll_update() { return Following.run_queued_user_scroll_update() }
}
