import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_TextLayout 1.0
import "log_link_parser.js" as LinkParser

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
        schedule_follow_scroll()
    }

    function log_row_count() {
        if (!log_model)
            return 0
        return log_model.rowCount()
    }

    function log_view_scrollable() {
        return log_view.contentHeight > log_view.height + follow_bottom_tolerance_px
    }

    function log_view_bottom_gap() {
        if (!log_view || log_view.height <= 0)
            return 0
        const largest = Math.max(0, log_view.contentHeight - log_view.height)
        if (largest <= follow_bottom_tolerance_px)
            return 0
        return Math.max(0, largest - Math.max(0, log_view.contentY - log_view.originY))
    }

    function log_view_is_at_end() {
        const last = log_view.count > 0 ? log_view.itemAtIndex(log_view.count - 1) : null
        if (last)
            return last.y + last.height <= log_view.contentY + log_view.height + follow_bottom_tolerance_px
        if (log_view.count === 0)
            return true
        if (log_view.contentHeight <= log_view.height + follow_bottom_tolerance_px)
            return true
        return log_view_bottom_gap() <= follow_bottom_tolerance_px
    }

    function position_log_view_at_end_once() {
        if (!auto_scroll || log_view.count < 1)
            return
        log_view.forceLayout()
        log_view.positionViewAtEnd()
    }

    function refresh_model_geometry() {
        log_view.forceLayout()
        position_log_view_at_end_once()
        log_view.resizeContent(log_view.contentWidth, log_view.contentHeight, Qt.point(0, 0))
    }

    function run_queued_follow_scroll() {
        follow_scroll_pending = false
        position_log_view_at_end_once()
        if (auto_scroll) {
            follow_scroll_settle_attempts = 2
            follow_scroll_settle_timer.restart()
        }
    }

    function schedule_follow_scroll() {
        if (!auto_scroll || follow_scroll_pending)
            return
        follow_scroll_pending = true
        Qt.callLater(run_queued_follow_scroll)
    }

    function update_follow_from_user_scroll() {
        const at_end = log_view_is_at_end()
        if (at_end === auto_scroll)
            return
        auto_scroll = at_end
        if (at_end)
            schedule_follow_scroll()
    }

    function run_queued_user_scroll_update() {
        user_scroll_update_pending = false
        update_follow_from_user_scroll()
    }

    function schedule_user_scroll_update() {
        user_scroll_update_timer.restart()
        if (user_scroll_update_pending)
            return
        user_scroll_update_pending = true
        Qt.callLater(run_queued_user_scroll_update)
    }

    function note_user_scroll_activity() {
        log_view.user_scroll_active = true
        schedule_user_scroll_update()
    }

    function replace_selection_range(first, last) {
        if (!log_model)
            return
        log_model.replace_selection_range(first, last)
        selection_cursor = last
    }

    function row_is_selected(row) {
        const entry = log_model ? log_model.get(row) : null
        return !!entry && entry.is_selected === true
    }

    function drag_selection_to(target) {
        if (!ctrl_drag) {
            replace_selection_range(selection_anchor, target)
            return
        }
        const step = target > selection_cursor ? 1 : -1
        const original = ctrl_drag.original.slice()
        for (let row = selection_cursor; row !== target; row += step) {
            const next = row + step
            if (Math.abs(next - selection_anchor) < Math.abs(row - selection_anchor)) {
                const previous = original.pop()
                if (previous !== undefined && previous !== ctrl_drag.selected)
                    log_model.set_selected(row, previous)
            } else {
                const was_selected = row_is_selected(next)
                original.push(was_selected)
                if (was_selected !== ctrl_drag.selected)
                    log_model.set_selected(next, ctrl_drag.selected)
            }
        }
        ctrl_drag = {selected: ctrl_drag.selected, original: original}
        selection_cursor = target
    }

    function extend_selection(key) {
        if ((key !== Qt.Key_Up && key !== Qt.Key_Down) || !log_model)
            return false
        drag_selecting = false
        if (selection_cursor < 0 || !row_is_selected(selection_cursor)) {
            let first = -1
            let last = -1
            const rows = log_row_count()
            for (let row = 0; row < rows; ++row) {
                if (row_is_selected(row)) {
                    if (first < 0)
                        first = row
                    last = row
                }
            }
            if (first < 0)
                return false
            selection_anchor = key === Qt.Key_Up ? last : first
            selection_cursor = key === Qt.Key_Up ? first : last
            last_clicked_index = selection_anchor
        }
        if (selection_anchor < 0) {
            selection_anchor = selection_cursor
            last_clicked_index = selection_anchor
        }
        const step = key === Qt.Key_Up ? -1 : 1
        const cursor = Math.max(0, Math.min(log_row_count() - 1, selection_cursor + step))
        replace_selection_range(selection_anchor, cursor)
        auto_scroll = false
        log_view.cancelFlick()
        log_view.positionViewAtIndex(cursor, ListView.Contain)
        note_user_scroll_activity()
        return true
    }

    function wheel_delta_y(wheel) {
        if (wheel.angleDelta.y !== 0)
            return wheel.angleDelta.y
        if (wheel.pixelDelta.y !== 0)
            return wheel.pixelDelta.y
        return 0
    }

    function horizontal_content_width() {
        if (line_wrapping)
            return log_view.width
        let widest = log_view.width
        const rows = log_view.contentItem.children
        const top = log_view.contentY - log_view.cacheBuffer
        const bottom = log_view.contentY + log_view.height + log_view.cacheBuffer
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.natural_row_width === undefined || row.pooled)
                continue
            if (row.y + row.height < top || row.y > bottom)
                continue
            widest = Math.max(widest, row.natural_row_width)
        }
        return widest
    }

    function clamp_horizontal_position() {
        log_view.contentX = Math.max(0, Math.min(Math.max(0, log_view.contentWidth - log_view.width),
                                                 log_view.contentX))
    }

    function apply_horizontal_scroll(deltaX) {
        if (line_wrapping || deltaX === 0 || log_view.contentWidth <= log_view.width)
            return false
        log_view.cancelFlick()
        log_view.contentX = Math.max(0, Math.min(log_view.contentWidth - log_view.width,
                                                 log_view.contentX - deltaX))
        return true
    }

    function handle_navigation_key(key) {
        const backward = key === Qt.Key_Up || key === Qt.Key_PageUp || key === Qt.Key_Home
        const forward = key === Qt.Key_Down || key === Qt.Key_PageDown || key === Qt.Key_End
        if (!backward && !forward)
            return false
        if (key === Qt.Key_End) {
            auto_scroll = true
            position_log_view_at_end_once()
            schedule_follow_scroll()
            return true
        }
        if (!log_view_scrollable())
            return true
        auto_scroll = false
        log_view.cancelFlick()
        log_view.forceLayout()
        if (key === Qt.Key_Home) {
            log_view.positionViewAtBeginning()
        } else {
            const step = Math.max(1, log_font_metrics.lineSpacing)
            const page = key === Qt.Key_PageUp || key === Qt.Key_PageDown
            const distance = page ? Math.max(step, log_view.height - step) : step
            apply_wheel_scroll(backward ? distance : -distance)
        }
        note_user_scroll_activity()
        return true
    }

    function handle_wheel_delta_y(deltaY) {
        if (deltaY > 0 && auto_scroll && log_view_scrollable())
            auto_scroll = false
        if (deltaY === 0)
            return false
        log_view.user_scroll_active = true
        schedule_user_scroll_update()
        return true
    }

    function apply_wheel_scroll(deltaY) {
        if (deltaY === 0 || !log_view_scrollable())
            return false
        const largest = log_view.originY + Math.max(0, log_view.contentHeight - log_view.height)
        const target = Math.max(log_view.originY, Math.min(largest, log_view.contentY - deltaY))
        if (Math.abs(target - log_view.contentY) < 0.5)
            return true
        log_view.cancelFlick()
        log_view.contentY = target
        return true
    }

    function handle_scrollbar_position_changed(pressed) {
        if (!pressed)
            return false
        note_user_scroll_activity()
        update_follow_from_user_scroll()
        return true
    }

    function handle_scrollbar_pressed_changed(pressed) {
        if (pressed)
            log_view.user_scroll_active = true
        else
            schedule_user_scroll_update()
        return true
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
        if (!log_model || index < 0 || index >= log_row_count())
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
            Qt.callLater(s_view.refresh_model_geometry)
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
            Qt.callLater(s_view.refresh_model_geometry)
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
            s_view.update_follow_from_user_scroll()
            if (!log_view.dragging && !log_view.flicking && !log_view.moving && !vbar.pressed)
                log_view.user_scroll_active = false
        }
    }

    Timer {
        id: follow_scroll_settle_timer
        interval: 16
        repeat: false
        onTriggered: {
            s_view.position_log_view_at_end_once()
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
        contentWidth: s_view.horizontal_content_width()

        onCountChanged: s_view.schedule_follow_scroll()
        onModelChanged: s_view.schedule_follow_scroll()
        onWidthChanged: {
            s_view.schedule_follow_scroll()
            if (!s_view.auto_scroll)
                s_view.schedule_user_scroll_update()
            s_view.clamp_horizontal_position()
        }
        onHeightChanged: {
            s_view.schedule_follow_scroll()
            if (!s_view.auto_scroll)
                s_view.schedule_user_scroll_update()
        }
        onContentHeightChanged: {
            s_view.schedule_follow_scroll()
            if (!s_view.auto_scroll)
                s_view.schedule_user_scroll_update()
        }
        onContentWidthChanged: s_view.clamp_horizontal_position()
        onDraggingChanged: {
            if (dragging)
                user_scroll_active = true
        }
        onContentYChanged: {
            if (user_scroll_active)
                s_view.schedule_user_scroll_update()
        }
        onFlickEnded: {
            if (user_scroll_active)
                s_view.schedule_user_scroll_update()
        }
        onMovementEnded: {
            if (user_scroll_active) {
                user_scroll_active = false
                s_view.schedule_user_scroll_update()
            }
        }

        ScrollBar.vertical: ScrollBar {
            id: vbar
            policy: log_view.contentHeight > log_view.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            snapMode: ScrollBar.SnapAlways
            interactive: true
            onPressedChanged: s_view.handle_scrollbar_pressed_changed(pressed)
            onPositionChanged: s_view.handle_scrollbar_position_changed(pressed)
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
            } else if ((event.modifiers & Qt.ShiftModifier) && s_view.extend_selection(event.key)) {
                event.accepted = true
            } else if (plain && (event.key === Qt.Key_Left || event.key === Qt.Key_Right)) {
                const distance = 4 * s_view.font_size
                event.accepted = s_view.apply_horizontal_scroll(event.key === Qt.Key_Left ? distance : -distance)
            } else if (plain && s_view.handle_navigation_key(event.key)) {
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
                    s_view.replace_selection_range(s_view.selection_anchor, row)
                    s_view.drag_selecting = true
                } else if (mouse.modifiers & Qt.ControlModifier) {
                    if (row < 0)
                        return
                    const state = !s_view.row_is_selected(row)
                    s_view.drag_selecting = true
                    s_view.ctrl_drag = {selected: state, original: []}
                    s_view.log_model.set_selected(row, state)
                    s_view.last_clicked_index = row
                    s_view.selection_anchor = row
                    s_view.selection_cursor = row
                } else if (row >= 0) {
                    s_view.replace_selection_range(row, row)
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
                    const rows = s_view.log_row_count()
                    if (rows < 1)
                        return
                    row = mouse.y < 0 ? 0 : rows - 1
                }
                s_view.drag_selection_to(row)
                if (mouse.y < 24) {
                    if (log_view.atYBeginning) {
                        log_view.cancelFlick()
                    } else {
                        log_view.flick(0, 1200)
                        s_view.note_user_scroll_activity()
                    }
                } else if (mouse.y > height - 24) {
                    if (s_view.log_view_is_at_end()) {
                        log_view.cancelFlick()
                    } else {
                        log_view.flick(0, -1200)
                        s_view.note_user_scroll_activity()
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
                const delta_y = s_view.wheel_delta_y(wheel)
                if (!s_view.line_wrapping && (wheel.modifiers & Qt.ShiftModifier)) {
                    wheel.accepted = s_view.apply_horizontal_scroll(delta_x !== 0 ? delta_x : delta_y)
                    return
                }
                let scrolled = s_view.apply_horizontal_scroll(delta_x)
                if (s_view.handle_wheel_delta_y(delta_y))
                    scrolled = s_view.apply_wheel_scroll(delta_y) || scrolled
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
            readonly property real natural_row_width: row_layout.implicitWidth
            property bool pooled: false
            property real linkFlashOpacity: 0

            width: s_view.line_wrapping ? log_view.width : Math.max(log_view.width, natural_row_width)
            height: row_layout.implicitHeight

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
}
