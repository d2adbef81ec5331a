import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Chrome 1.0
import QVX_Framework 1.0
import QVX_Framework.Private 1.0 as Private
import QVX_Logger 1.0
import "main_window_geometry.js" as MainWindowGeometry
import "main_window_panels.js" as MainWindowPanels

// The framework's top-level window: its own frame, title bar and resize bands, a header bar above and a
// status bar below the middle layout; it restores and persists its windowed geometry, enters and leaves
// full screen, and closes only once the manager agrees.
ApplicationWindow {
    id: root
    objectName: "mainWindow"

    property var manager: QVX_Globals.manager
    required property QVX_SideColumnLayoutPolicy side_column_layout_policy
    required property var initial_windowed_geometry
    property var panel_manifest: []
    property Component status_bar_component: default_status_bar_component
    property Component header_bar_component: null
    property Component titlebar_leading_action_component: null
    property Component titlebar_trailing_action_component: null
    property QVX_ChromeTheme window_chrome_theme: null
    property int window_chrome_titlebar_height: chrome_titlebar.implicitHeight
    property real window_chrome_resize_target_extent: QVX_chrome_geometry.default_resize_target_extent
    property bool window_chrome_frame_visible: true
    property bool window_chrome_native_frame_enabled: true
    property real window_chrome_frame_width: 1
    property color window_chrome_frame_border: QVX_Globals.separator_line
    property bool window_chrome_titlebar_content_border_visible: false
    property color window_chrome_titlebar_content_border: QVX_Globals.status_bar_splitter
    property bool window_chrome_animated_mark_visible: true
    property string window_chrome_mark_shape: "square"
    property var window_chrome_move_handler: null
    property var window_chrome_resize_handler: null
    property var get_panel: function(name) { return null }
    property string default_panel_column: "sc3"
    property Item middle_layout: null
    property bool side_panels_visible: true
    property bool side_columns_enabled: true
    property Item side_panel_drag_surface: chrome_content
    readonly property string conf_key_window_width: "main_window_width"
    readonly property string conf_key_window_height: "main_window_height"
    readonly property string conf_key_window_x: "main_window_x"
    readonly property string conf_key_window_y: "main_window_y"
    readonly property string conf_key_window_decoration: "main_window_decoration"
    readonly property string conf_key_window_visibility: "window_visibility_mode"
    readonly property int windowed_top_guard_px: window_chrome_titlebar_height
    readonly property bool chrome_visible: visibility !== Window.FullScreen
    readonly property bool chrome_resize_enabled: visibility === Window.Windowed
    readonly property real chrome_resize_target_extent: window_chrome_resize_target_extent
    readonly property color window_body_background: QVX_Globals.dark_mode ? QVX_Globals.theme.window_background
                                                                          : QVX_Globals.theme.panel_background
    readonly property color chrome_frame_effective_border: window_chrome_theme
                                                           ? window_chrome_theme.window_frame_border
                                                           : window_chrome_frame_border
    readonly property real chrome_frame_inset: chrome_visible && window_chrome_frame_visible
                                               && window_chrome_frame_width > 0
                                               && chrome_frame_effective_border.a > 0
                                               ? window_chrome_frame_width : 0
    readonly property real chrome_content_inset: native_window_frame.active ? 0 : chrome_frame_inset
    readonly property real chrome_titlebar_frame_extent: Math.max(0, chrome_frame_inset - chrome_content_inset)
    readonly property real chrome_resize_outward_extent:
        QVX_chrome_geometry.resize_outward_extent(chrome_frame_inset, chrome_resize_target_extent)
    property bool full_screen_entry_enabled: true
    readonly property bool full_screen_toggle_enabled: full_screen_entry_enabled || visibility === Window.FullScreen
    property bool full_screen_escape_shortcut_enabled: true
    property string full_screen_exit_label: full_screen_escape_shortcut_enabled ? qsTr("Exit Full Screen (Esc)")
                                                                                : qsTr("Exit Full Screen")
    property var full_screen_exit_handler: function() { root.toggle_full_screen() }
    property int last_x: 0
    property int last_y: 0
    property int last_width: 0
    property int last_height: 0
    property var last_windowed_decoration: ({ left: 0, right: 0 })
    property bool window_geometry_failed: false
    property int initial_visibility_mode: Window.Windowed
    property bool is_complete: false
    property bool ignore_geometry_changes: false
    property bool windowed_restore_pending: false
    property bool initial_show_done: false
    property var application_close_guard: null
    property bool application_close_pending: false
    property bool application_close_granted: false
    property string last_workspace_error_shown: ""
    property var pending_close_save: null
    // QML sees no destroyed signal: an object property is set to null, with its change signal, when its object
    // is destroyed, which tells the window that the manager of a batch in flight went away.
    readonly property QtObject pending_close_save_manager: pending_close_save ? pending_close_save.manager : null
    property int last_visibility_mode_before_full_screen: Window.Windowed
    property int committed_left_column_count: 0
    property int committed_right_column_count: 0
    property real committed_left_decoration_width: 0
    property real committed_right_decoration_width: 0
    property bool side_column_width_animation_enabled: false
    property bool side_column_layout_commit_scheduled: false
    property real pending_side_column_center_width: 0
    property real pending_side_column_center_x: 0
    property real pending_side_column_budget: 0
    property real pending_side_column_window_width: 0
    property real pending_side_column_window_x: 0
    readonly property var _columns: [sc1, sc2, sc3, sc4]
    // The policy may go away before the window does.
    readonly property real _committed_column_width: side_column_layout_policy
                                                    ? side_column_layout_policy.committed_width : 0

    // The macOS flavour (native View menu, customised title hint) is chosen here, so both can be exercised.
    property bool platform_is_macos: Qt.platform.os === "osx"
    // Screens as the window sees them; a stand-in can replace the singleton.
    property QtObject screen_geometry: Private.QVX_ScreenGeometry

    property alias window_chrome_title_rich_text: chrome_titlebar.title_rich_text
    property alias window_chrome_title_font_family: chrome_titlebar.title_font_family

    signal side_column_geometry_committed()

    visible: false
    color: window_body_background
    title: QVX_Globals.utils && typeof QVX_Globals.utils.get_application_name === "function"
           ? QVX_Globals.utils.get_application_name() : ""
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
           | Qt.WindowMinimizeButtonHint | Qt.WindowMaximizeButtonHint | Qt.WindowCloseButtonHint
           | (platform_is_macos && !full_screen_toggle_enabled ? Qt.CustomizeWindowHint : 0)

    // Structure

    function attach_middle_layout() {
        if (!middle_layout)
            return
        middle_layout.parent = middle_layout_slot
        middle_layout.anchors.fill = middle_layout_slot
    }

    function handle_window_chrome_move_requested() {
        if (typeof window_chrome_move_handler === "function") {
            window_chrome_move_handler()
            return
        }
        QVX_system_window.start_system_move(root)
    }

    function handle_window_chrome_resize_requested(edges) {
        if (typeof window_chrome_resize_handler === "function") {
            window_chrome_resize_handler(edges)
            return
        }
        QVX_system_window.start_system_resize(root, edges)
    }

    // Side-column commit: the counts of columns that are on, with the policy's width for them.

    function _side_column_count(col_a, col_b) {
        if (!side_columns_enabled)
            return 0
        return (col_a && col_a.is_on ? 1 : 0) + (col_b && col_b.is_on ? 1 : 0)
    }

    function _side_decoration_width(column_count, column_width) {
        if (column_count === 0)
            return 0
        return column_count * column_width + QVX_Globals.side_column_spacing + QVX_Globals.logical_line_width
    }

    function get_l_decoration_width() {
        return committed_left_decoration_width
    }

    function get_r_decoration_width() {
        return committed_right_decoration_width
    }

    function get_decoration_width() {
        return MainWindowGeometry.decoration_width(get_l_decoration_width(), get_r_decoration_width())
    }

    function side_column_available_budget() {
        const available = screen_available_rect(screen_geometry.current_screen(root))
        if (available && available.width > 0)
            return Math.floor(available.width)
        return Math.max(1, Math.floor(width))
    }

    function commit_side_column_target(available_budget, animate_width) {
        const left = _side_column_count(_columns[0], _columns[1])
        const right = _side_column_count(_columns[2], _columns[3])
        const sides = (left > 0 ? 1 : 0) + (right > 0 ? 1 : 0)
        side_column_width_animation_enabled = animate_width
        if (!side_column_layout_policy.commit_target(Math.max(1, Math.floor(available_budget)), left + right, sides)) {
            Logger.debug_info("QVX_MainWindow: side-column layout policy failed: " + side_column_layout_policy.error)
            return false
        }
        committed_left_column_count = left
        committed_right_column_count = right
        committed_left_decoration_width = _side_decoration_width(left, side_column_layout_policy.committed_width)
        committed_right_decoration_width = _side_decoration_width(right, side_column_layout_policy.committed_width)
        if (!animate_width)
            Qt.callLater(enable_side_column_width_animation)
        return true
    }

    function enable_side_column_width_animation() {
        side_column_width_animation_enabled = true
    }

    function commit_maximized_side_columns() {
        commit_side_column_target(Math.max(1, Math.floor(width)), true)
    }

    // Hides or shows the columns without a commit: the middle takes their room, the window keeps its size.
    function toggle_side_panels() {
        side_panels_visible = !side_panels_visible
    }

    function naked_width_to_decorated(v) {
        return MainWindowGeometry.naked_width_to_decorated(v, get_decoration_width())
    }

    function decorated_width_to_naked(v) {
        return MainWindowGeometry.decorated_width_to_naked(v, get_decoration_width())
    }

    function naked_x_to_decorated(v) {
        return MainWindowGeometry.naked_x_to_decorated(v, get_l_decoration_width())
    }

    function decorated_x_to_naked(v) {
        return MainWindowGeometry.decorated_x_to_naked(v, get_l_decoration_width())
    }

    // The first schedule of a turn records the middle area as it was before the change; later ones only
    // queue the same single commit.
    function schedule_side_column_layout_commit() {
        if (!is_complete)
            return
        if (!side_column_layout_commit_scheduled) {
            pending_side_column_center_width = Math.max(480, width - get_decoration_width())
            pending_side_column_center_x = x + get_l_decoration_width()
            pending_side_column_budget = side_column_available_budget()
            pending_side_column_window_width = width
            pending_side_column_window_x = x
            side_column_layout_commit_scheduled = true
        }
        Qt.callLater(commit_scheduled_side_column_layout)
    }

    function commit_scheduled_side_column_layout() {
        if (!side_column_layout_commit_scheduled)
            return
        side_column_layout_commit_scheduled = false
        const center_width = pending_side_column_center_width
        const center_x = pending_side_column_center_x
        const width_changed = width !== pending_side_column_window_width
        const x_changed = x !== pending_side_column_window_x
        const counts_changed = committed_left_column_count !== _side_column_count(sc1, sc2)
                               || committed_right_column_count !== _side_column_count(sc3, sc4)
        const windowed = QVX_system_window.is_windowed(root)
        // The user's own move or resize since the snapshot wins over it.
        if (windowed && (width_changed || x_changed)) {
            if (commit_side_column_target(Math.max(1, Math.floor(width)), !width_changed))
                synchronize_windowed_geometry({ x: x, y: y, width: width, height: height })
            return
        }
        let budget = pending_side_column_budget
        if (windowed && !counts_changed)
            budget = Math.min(budget, Math.max(1, Math.floor(width)))
        if (!commit_side_column_target(budget, true) || !windowed)
            return
        const target = counts_changed
                       ? { x: center_x - get_l_decoration_width(), y: y,
                           width: center_width + get_decoration_width(), height: height }
                       : { x: x, y: y, width: width, height: height }
        const available = screen_available_rect(best_restore_screen(target))
        target.width = Math.min(target.width, budget)
        MainWindowGeometry.clamped_windowed_restore_rect(target, available, windowed_top_guard_px)
        ignore_geometry_changes = true
        setGeometry(target.x, target.y, target.width, target.height)
        ignore_geometry_changes = false
        side_column_geometry_committed()
        synchronize_windowed_geometry(target)
    }

    // Panel placement

    function get_column_by_name(name) {
        for (let i = 0; i < _columns.length; ++i) {
            if (MainWindowPanels.panel_column_name(i) === name)
                return _columns[i]
        }
        return null
    }

    function place_panel(panel_entry_or_name, column_name) {
        return panel_layout_controller.place_panel(panel_entry_or_name, column_name)
    }

    function restore_panel_layout() {
        panel_layout_controller.restore_panel_layout()
    }

    // Windowed geometry

    function cache_windowed_geometry(rect) {
        const left = get_l_decoration_width()
        const right = get_r_decoration_width()
        last_width = rect.width - (left + right)
        last_height = rect.height
        last_x = rect.x + left
        last_y = rect.y
        last_windowed_decoration = { left: left, right: right }
    }

    function synchronize_windowed_geometry(rect) {
        if (!QVX_system_window.is_windowed(root))
            return
        cache_windowed_geometry(rect)
        manager.conf_set(conf_key_window_width, last_width)
        manager.conf_set(conf_key_window_height, last_height)
        manager.conf_set(conf_key_window_x, last_x)
        manager.conf_set(conf_key_window_y, last_y)
        manager.conf_set(conf_key_window_decoration, last_windowed_decoration)
    }

    function stored_windowed_rect(decoration) {
        const d = decoration.left + decoration.right
        const rect = MainWindowGeometry.validated_windowed_rect({
            x: manager.conf_get(conf_key_window_x, null),
            y: manager.conf_get(conf_key_window_y, null),
            width: manager.conf_get(conf_key_window_width, null),
            height: manager.conf_get(conf_key_window_height, null)
        }, d)
        if (rect === null)
            return null
        rect.x = rect.x - decoration.left
        rect.width = rect.width + d
        return rect
    }

    function loaded_windowed_rect() {
        if (typeof initial_windowed_geometry !== "function")
            throw new Error("QVX_MainWindow: initial_windowed_geometry must be a function.")
        const decoration = MainWindowGeometry.validated_decoration(manager.conf_get(conf_key_window_decoration, null))
                           || { left: get_l_decoration_width(), right: get_r_decoration_width() }
        let rect = stored_windowed_rect(decoration)
        if (rect !== null) {
            initial_visibility_mode = manager.conf_get(conf_key_window_visibility, Window.Windowed)
        } else {
            const available = screen_available_rect(screen_geometry.current_screen(root))
            rect = MainWindowGeometry.validated_windowed_rect(initial_windowed_geometry(available))
            if (rect === null)
                throw new Error("QVX_MainWindow: initial_windowed_geometry returned an unusable rectangle.")
            initial_visibility_mode = Window.Windowed
        }
        rect = MainWindowGeometry.clamped_windowed_restore_rect(
            rect, screen_available_rect(best_restore_screen(rect)), windowed_top_guard_px)
        if (!commit_side_column_target(rect.width, false))
            throw new Error("QVX_MainWindow: could not restore side-column geometry.")
        return rect
    }

    // A window that cannot work out where to open still opens: windowed, on most of its screen's
    // available area, or on a plain rectangle when no screen is known.
    function fallback_windowed_rect() {
        const available = screen_available_rect(screen_geometry.current_screen(root))
        if (!available || available.width < 1 || available.height < 1)
            return { x: 0, y: 0, width: 1024, height: 768 }
        const rect = {
            x: available.x + Math.round(available.width / 10),
            y: available.y + Math.round(available.height / 10),
            width: Math.round(available.width * 0.8),
            height: Math.round(available.height * 0.8)
        }
        return MainWindowGeometry.clamped_windowed_restore_rect(rect, available, windowed_top_guard_px)
    }

    function load_windowed_geometry() {
        let rect
        try {
            rect = loaded_windowed_rect()
        } catch (error) {
            window_geometry_failed = true
            console.warn(String(error && error.message ? error.message : error)
                         + " Opening windowed on a fallback rectangle.")
            rect = fallback_windowed_rect()
            initial_visibility_mode = Window.Windowed
        }
        cache_windowed_geometry(rect)
        return rect
    }

    function raw_windowed_restore_rect() {
        const left = last_windowed_decoration.left
        const right = last_windowed_decoration.right
        return { x: last_x - left, y: last_y, width: last_width + left + right, height: last_height }
    }

    function screen_available_rect(screen_obj) {
        return MainWindowGeometry.screen_available_rect(screen_obj)
    }

    function best_restore_screen(rect) {
        return MainWindowGeometry.best_restore_screen(rect, screen_geometry.screens(),
                                                      screen_geometry.current_screen(root))
    }

    function clamped_windowed_restore_rect() {
        const rect = raw_windowed_restore_rect()
        return MainWindowGeometry.clamped_windowed_restore_rect(
            rect, screen_available_rect(best_restore_screen(rect)), windowed_top_guard_px)
    }

    function settle_windowed_geometry() {
        if (windowed_restore_pending)
            restore_windowed_geometry()
        else
            persist_windowed_geometry()
    }

    // Goes by the visibility the window has been told of (chrome_resize_enabled follows it): leaving maximized or
    // full screen moves the window before that news arrives, and the restore the news queues must win.
    function persist_windowed_geometry() {
        if (!is_complete || visibility !== Window.Windowed || !chrome_resize_enabled || ignore_geometry_changes
                || windowed_restore_pending || !manager)
            return
        synchronize_windowed_geometry({ x: x, y: y, width: width, height: height })
    }

    function restore_windowed_geometry() {
        if (!windowed_restore_pending || !QVX_system_window.is_windowed(root))
            return
        const rect = clamped_windowed_restore_rect()
        if (!commit_side_column_target(rect.width, false))
            return
        ignore_geometry_changes = true
        setGeometry(rect.x, rect.y, rect.width, rect.height)
        ignore_geometry_changes = false
        windowed_restore_pending = false
        synchronize_windowed_geometry(rect)
        side_column_layout_commit_scheduled = false
    }

    function toggle_full_screen() {
        if (!full_screen_toggle_enabled)
            return
        ignore_geometry_changes = true
        if (visibility !== Window.FullScreen) {
            last_visibility_mode_before_full_screen = visibility === Window.Maximized ? Window.Maximized
                                                                                      : Window.Windowed
            showFullScreen()
        } else if (last_visibility_mode_before_full_screen === Window.Maximized) {
            showMaximized()
        } else {
            QVX_system_window.show_normal(root)
        }
        ignore_geometry_changes = false
    }

    function toggle_window_maximized() {
        if (visibility === Window.Maximized)
            QVX_system_window.show_normal(root)
        else
            showMaximized()
    }

    // Application close

    function manager_has(name) {
        return !!manager && typeof manager[name] === "function"
    }

    function finish_application_close() {
        application_close_pending = false
        application_close_granted = true
        Qt.callLater(Qt.quit)
    }

    function show_workspace_error(title) {
        if (!manager || manager.text_workspace_enabled !== true)
            return
        const error = manager.text_workspace_error !== undefined ? String(manager.text_workspace_error) : ""
        if (error === "") {
            last_workspace_error_shown = ""
            return
        }
        if (!visible || application_close_pending || application_close_granted || error === last_workspace_error_shown)
            return
        last_workspace_error_shown = error
        application_close_error_dialog.title = title
        application_close_error_dialog.error_text = error
        application_close_error_dialog.open()
    }

    function clear_close_flags() {
        application_close_pending = false
        application_close_granted = false
    }

    function _resolve_application_close_with(action_name) {
        if (!manager_has(action_name) || !manager[action_name]()) {
            clear_close_flags()
            return false
        }
        unsaved_text_documents_dialog.close()
        if (manager_has("begin_application_close"))
            manager.begin_application_close()
        else
            finish_application_close()
        return true
    }

    function restore_save_admission(capture) {
        if (typeof capture.manager.set_text_save_admission === "function")
            capture.manager.set_text_save_admission(capture.prior_admission)
    }

    function release_save_batch(capture) {
        if (typeof capture.manager.release_text_save_batch === "function")
            capture.manager.release_text_save_batch(capture.request_id)
    }

    function save_batch_is_current(capture) {
        return !!capture.manager && typeof capture.manager.text_save_batch_is_current === "function"
               && capture.manager.text_save_batch_is_current(capture.request_id) === true
    }

    function save_all_and_finish_application_close() {
        if (pending_close_save || !manager_has("request_save_all_text_documents"))
            return
        const capture = {
            manager: manager,
            request_id: "",
            early_reply: null,
            cancelled: false,
            prior_admission: manager_has("text_save_admission") ? manager.text_save_admission() : true
        }
        pending_close_save = capture
        if (typeof capture.manager.set_text_save_admission === "function")
            capture.manager.set_text_save_admission(false)
        const reply = capture.manager.request_save_all_text_documents()
        const request_id = reply && reply.request_id !== undefined && reply.request_id !== null
                           ? String(reply.request_id) : ""
        if (!reply || !reply.accepted || request_id === "") {
            finish_close_save(capture, "", { saved: false })
            return
        }
        capture.request_id = request_id
        if (capture.early_reply)
            finish_close_save(capture, capture.early_reply.request_id, capture.early_reply.result)
    }

    function abandon_close_save() {
        const capture = pending_close_save
        if (!capture)
            return
        pending_close_save = null
        if (capture.manager) {
            if (capture.request_id !== "") {
                if (typeof capture.manager.cancel_text_save_batch === "function")
                    capture.manager.cancel_text_save_batch(capture.request_id)
                release_save_batch(capture)
            }
            restore_save_admission(capture)
        }
        clear_close_flags()
    }

    function finish_close_save(capture, request_id, result) {
        if (pending_close_save !== capture || capture.request_id !== String(request_id))
            return
        pending_close_save = null
        const failed = manager !== capture.manager || capture.cancelled || !result || result.saved !== true
                       || result.cancelled === true || !save_batch_is_current(capture)
        if (failed) {
            release_save_batch(capture)
            restore_save_admission(capture)
            clear_close_flags()
            return
        }
        unsaved_text_documents_dialog.close()
        const still_current = manager === capture.manager && !!manager && save_batch_is_current(capture)
        release_save_batch(capture)
        restore_save_admission(capture)
        if (!still_current) {
            clear_close_flags()
            return
        }
        if (manager_has("begin_application_close"))
            manager.begin_application_close()
    }

    function discard_all_and_finish_application_close() {
        if (pending_close_save)
            return false
        return _resolve_application_close_with("discard_all_text_documents")
    }

    function cancel_application_close() {
        const capture = pending_close_save
        if (capture) {
            capture.cancelled = true
            if (capture.request_id !== "" && capture.manager
                    && typeof capture.manager.cancel_text_save_batch === "function")
                capture.manager.cancel_text_save_batch(capture.request_id)
        }
        clear_close_flags()
    }

    onClosing: function(close) {
        if (application_close_granted) {
            close.accepted = true
            return
        }
        close.accepted = false
        if (application_close_pending)
            return
        if (typeof application_close_guard === "function" && !application_close_guard())
            return
        application_close_pending = true
        if (manager_has("begin_application_close"))
            manager.begin_application_close()
        else
            finish_application_close()
    }

    onManagerChanged: {
        if (pending_close_save && pending_close_save.manager !== manager)
            abandon_close_save()
    }

    onPending_close_save_managerChanged: {
        if (pending_close_save && !pending_close_save_manager) {
            pending_close_save.manager = null
            abandon_close_save()
        }
    }

    onMiddle_layoutChanged: attach_middle_layout()
    onSide_columns_enabledChanged: schedule_side_column_layout_commit()
    onScreenChanged: schedule_side_column_layout_commit()

    onWidthChanged: {
        if (is_complete && QVX_system_window.is_windowed(root) && !ignore_geometry_changes)
            commit_side_column_target(Math.max(1, Math.floor(width)), false)
        Qt.callLater(settle_windowed_geometry)
    }
    onHeightChanged: Qt.callLater(settle_windowed_geometry)
    onXChanged: Qt.callLater(settle_windowed_geometry)
    onYChanged: Qt.callLater(settle_windowed_geometry)

    onVisibilityChanged: function(mode) {
        if (!is_complete || !manager)
            return
        if (mode === Window.Windowed || mode === Window.Maximized)
            manager.conf_set(conf_key_window_visibility, mode)
        windowed_restore_pending = mode === Window.Windowed
        if (windowed_restore_pending)
            Qt.callLater(restore_windowed_geometry)
        else if (mode === Window.Maximized)
            Qt.callLater(commit_maximized_side_columns)
    }

    onVisibleChanged: {
        if (!visible || !manager)
            return
        const first_show = !initial_show_done
        Qt.callLater(show_workspace_error, first_show ? "Could not restore documents" : "Could not preserve documents")
        if (first_show) {
            initial_show_done = true
            if (initial_visibility_mode === Window.Maximized && visibility !== Window.Maximized)
                showMaximized()
            return
        }
        load_windowed_geometry()
        if (initial_visibility_mode === Window.Windowed)
            QVX_system_window.show_normal(root)
        else
            visibility = initial_visibility_mode
    }

    Component.onDestruction: abandon_close_save()

    Component.onCompleted: {
        if (!manager) {
            Logger.debug_info("QVX_MainWindow: 'manager' is not set. Ensure your manager subclasses QVX_manager_base and is passed via qvx_run_app / qvx_pre_load_init.")
            return
        }
        if (typeof get_panel !== "function") {
            Logger.debug_info("QVX_MainWindow: get_panel must be a function.")
            return
        }
        attach_middle_layout()
        if (side_columns_enabled)
            restore_panel_layout()
        if (!commit_side_column_target(side_column_available_budget(), false))
            return
        const rect = load_windowed_geometry()
        width = rect.width
        height = rect.height
        x = rect.x
        y = rect.y
        is_complete = true
    }

    menuBar: MenuBar {
        objectName: "native_window_menu_bar"
        visible: root.platform_is_macos

        Menu {
            title: qsTr("View")

            Action {
                objectName: "native_full_screen_action"
                shortcut: "Ctrl+Meta+F"
                text: root.visibility === Window.FullScreen ? qsTr("Leave Full Screen") : qsTr("Enter Full Screen")
                enabled: root.platform_is_macos && root.full_screen_toggle_enabled
                onTriggered: {
                    if (root.visibility === Window.FullScreen)
                        root.full_screen_exit_handler()
                    else
                        root.toggle_full_screen()
                }
            }
        }
    }

    Connections {
        target: root.pending_close_save_manager
        ignoreUnknownSignals: true

        function onText_save_batch_ready(request_id, result) {
            const capture = root.pending_close_save
            if (!capture)
                return
            if (capture.request_id === "") {
                capture.early_reply = { request_id: String(request_id), result: result }
                return
            }
            root.finish_close_save(capture, request_id, result)
        }
    }

    Shortcut {
        objectName: "full_screen_escape_shortcut"
        sequence: "Esc"
        enabled: root.full_screen_escape_shortcut_enabled && root.visibility === Window.FullScreen
        onActivated: root.toggle_full_screen()
    }

    QVX_ChromeTheme {
        id: chrome_theme
        titlebar: QVX_Globals.titlebar_background
        titlebar_text: QVX_Globals.titlebar_foreground
        titlebar_button_icon: QVX_Globals.titlebar_foreground
        titlebar_button_hover: QVX_Globals.titlebar_button_hover
        titlebar_button_pressed: QVX_Globals.titlebar_button_pressed
        titlebar_content_border: root.window_chrome_titlebar_content_border_visible
                                 ? root.window_chrome_titlebar_content_border : "transparent"
        window_frame_border: root.window_chrome_frame_border
        round_button_background: QVX_Globals.surface_button_base
        round_button_border: QVX_Globals.panel_border
        round_button_text: QVX_Globals.primary_text
    }

    Item {
        id: full_screen_menu
        objectName: "full_screen_menu"

        readonly property bool revealed: full_screen_menu_hover.hovered
        readonly property QVX_ChromeTheme theme: root.window_chrome_theme ? root.window_chrome_theme : chrome_theme

        parent: root.contentItem
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        z: 20000
        clip: true
        visible: !root.platform_is_macos && root.visibility === Window.FullScreen && root.active
        height: revealed ? full_screen_exit_button.height : 4

        HoverHandler {
            id: full_screen_menu_hover
            blocking: false
        }

        Button {
            id: full_screen_exit_button
            objectName: "full_screen_exit_button"

            anchors.horizontalCenter: parent.horizontalCenter
            y: full_screen_menu.revealed ? 0 : -height
            width: Math.min(implicitWidth, full_screen_menu.width)
            height: implicitHeight
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            text: root.full_screen_exit_label
            focusPolicy: Qt.NoFocus
            enabled: full_screen_menu.revealed
            onClicked: root.full_screen_exit_handler()

            Behavior on y {
                NumberAnimation {
                    duration: 180
                    easing.type: Easing.OutCubic
                }
            }

            background: Rectangle {
                radius: 4
                color: full_screen_exit_button.pressed ? full_screen_menu.theme.titlebar_button_pressed
                       : full_screen_exit_button.hovered ? full_screen_menu.theme.titlebar_button_hover
                       : full_screen_menu.theme.titlebar
                border.color: full_screen_menu.theme.window_frame_border
            }

            contentItem: Text {
                text: full_screen_exit_button.text
                font: full_screen_exit_button.font
                color: full_screen_menu.theme.titlebar_text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    QVX_NativeWindowFrame {
        id: native_window_frame
        objectName: "native_window_frame"
        window: root
        frame_visible: root.window_chrome_native_frame_enabled && root.chrome_visible && root.window_chrome_frame_visible
                       && root.chrome_frame_inset > 0
        frame_width: root.window_chrome_frame_width
        frame_color: root.chrome_frame_effective_border
        resize_enabled: root.chrome_resize_enabled

        // QML has no margins value type: the four sides are handed over one by one.
        readonly property real outward_extent: root.chrome_resize_outward_extent
        onOutward_extentChanged: apply_outward_extent()
        Component.onCompleted: apply_outward_extent()

        function apply_outward_extent() {
            set_resize_outward_margins(outward_extent, outward_extent, outward_extent, outward_extent)
        }
    }

    Rectangle {
        id: chrome_frame_underlay
        objectName: "chrome_frame_underlay"
        z: -100
        anchors.fill: parent
        color: root.chrome_frame_inset > 0 ? root.chrome_frame_effective_border : root.window_body_background
        visible: root.chrome_visible && !native_window_frame.active
    }

    QVX_ChromeSideResizeLayer {
        objectName: "chrome_side_resize_layer"
        anchors.fill: parent
        resize_enabled: root.chrome_resize_enabled
        resize_target_extent: root.chrome_resize_target_extent
        left_frame_extent: root.chrome_frame_inset
        right_frame_extent: root.chrome_frame_inset
        onResize_requested: function(edges) { root.handle_window_chrome_resize_requested(edges) }
    }

    QVX_ChromeBottomResizeLayer {
        objectName: "chrome_bottom_resize_layer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        resize_enabled: root.chrome_resize_enabled
        resize_target_extent: root.chrome_resize_target_extent
        left_frame_extent: root.chrome_frame_inset
        right_frame_extent: root.chrome_frame_inset
        bottom_frame_extent: root.chrome_frame_inset
        onResize_requested: function(edges) { root.handle_window_chrome_resize_requested(edges) }
    }

    Item {
        id: chrome_content
        objectName: "chrome_content"
        anchors.fill: parent
        anchors.margins: root.chrome_content_inset
        clip: true

        Item {
            id: chrome_content_background
            objectName: "chrome_content_background"
            z: -100
            anchors.fill: parent

            Image {
                anchors.fill: parent
                source: "qrc:/rc/sbm.png"
                fillMode: Image.Tile
                visible: !QVX_Globals.dark_mode
            }
            Rectangle {
                anchors.fill: parent
                color: QVX_Globals.chrome_content_overlay
            }
        }

        QVX_ChromeTitleBar {
            id: chrome_titlebar
            objectName: "chrome_titlebar"

            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: root.window_chrome_titlebar_height
            visible: root.chrome_visible
            active: root.active
            maximized: root.visibility === Window.Maximized
            resize_enabled: root.chrome_resize_enabled
            resize_target_extent: root.chrome_resize_target_extent
            top_frame_extent: root.chrome_titlebar_frame_extent
            left_frame_extent: root.chrome_titlebar_frame_extent
            right_frame_extent: root.chrome_titlebar_frame_extent
            animated_mark_visible: root.window_chrome_animated_mark_visible
            mark_shape: root.window_chrome_mark_shape
            title: root.title
            theme: root.window_chrome_theme ? root.window_chrome_theme : chrome_theme
            leading_action_component: root.titlebar_leading_action_component
            trailing_action_component: root.titlebar_trailing_action_component

            onMove_requested: root.handle_window_chrome_move_requested()
            onResize_requested: function(edges) { root.handle_window_chrome_resize_requested(edges) }
            onMinimize_requested: root.showMinimized()
            onMaximize_toggle_requested: root.toggle_window_maximized()
            onClose_requested: root.close()
            onTheme_toggle_requested: {
                if (QVX_Globals.manager)
                    QVX_Globals.manager.set_dark_mode(!QVX_Globals.dark_mode)
            }
        }

        Column {
            id: header_stack
            objectName: "header_stack"

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: chrome_titlebar.visible ? chrome_titlebar.height : 0
            visible: root.visibility !== Window.FullScreen
            height: visible ? implicitHeight : 0

            Loader {
                id: custom_header_bar_loader
                objectName: "custom_header_bar_loader"
                width: header_stack.width
                sourceComponent: root.header_bar_component
                active: root.header_bar_component !== null
                // An unloaded loader keeps its last height: the column skips it instead.
                visible: active
                onLoaded: item.width = Qt.binding(function() { return custom_header_bar_loader.width })
            }
            Loader {
                id: default_header_bar_loader
                objectName: "default_header_bar_loader"
                width: header_stack.width
                active: root.header_bar_component === null
                visible: active
                sourceComponent: default_header_bar_component
            }
            QVX_Separator {
                width: header_stack.width
            }
        }

        Component {
            id: default_header_bar_component

            HeaderBar {
                width: default_header_bar_loader.width
            }
        }

        Component {
            id: default_status_bar_component

            QVX_StatusBar {}
        }

        // Behind each side: the fixed part of its decoration plus its columns' current, maybe animating, widths.
        Rectangle {
            id: left_side_column_underlay
            objectName: "left_side_column_underlay"
            z: -50
            anchors.left: row_layout.left
            anchors.top: row_layout.top
            anchors.bottom: row_layout.bottom
            color: QVX_Globals.window_overlay
            visible: sc1.visible || sc2.visible
            width: root.get_l_decoration_width()
                   - root.committed_left_column_count * root._committed_column_width
                   + (sc1.visible ? sc1.effectiveWidth : 0) + (sc2.visible ? sc2.effectiveWidth : 0)
        }

        Rectangle {
            id: right_side_column_underlay
            objectName: "right_side_column_underlay"
            z: -50
            anchors.right: row_layout.right
            anchors.top: row_layout.top
            anchors.bottom: row_layout.bottom
            color: QVX_Globals.window_overlay
            visible: sc3.visible || sc4.visible
            width: root.get_r_decoration_width()
                   - root.committed_right_column_count * root._committed_column_width
                   + (sc3.visible ? sc3.effectiveWidth : 0) + (sc4.visible ? sc4.effectiveWidth : 0)
        }

        RowLayout {
            id: row_layout
            objectName: "row_layout"

            spacing: 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: (chrome_titlebar.visible ? chrome_titlebar.height : 0)
                               + (header_stack.visible ? header_stack.height : 0)
            anchors.bottomMargin: footer_stack.visible ? footer_stack.height : 0

            Rectangle {
                objectName: "left_side_column_spacer"
                color: QVX_Globals.window_overlay
                visible: sc1.visible || sc2.visible
                Layout.fillHeight: true
                Layout.preferredWidth: QVX_Globals.side_column_spacing
            }
            QVX_Column {
                id: sc1
                objectName: "panel_column_1"
                manager: root.manager
                presentation_enabled: root.side_columns_enabled && root.side_panels_visible
                committedWidth: root._committed_column_width
                width_animation_enabled: root.side_column_width_animation_enabled
                Layout.fillHeight: true
                Layout.preferredWidth: effectiveWidth
                onIs_onChanged: root.schedule_side_column_layout_commit()
            }
            QVX_Column {
                id: sc2
                objectName: "panel_column_2"
                manager: root.manager
                presentation_enabled: root.side_columns_enabled && root.side_panels_visible
                committedWidth: root._committed_column_width
                width_animation_enabled: root.side_column_width_animation_enabled
                Layout.fillHeight: true
                Layout.preferredWidth: effectiveWidth
                onIs_onChanged: root.schedule_side_column_layout_commit()
            }
            QVX_Separator {
                objectName: "left_side_column_separator"
                vertical: true
                visible: sc1.visible || sc2.visible
            }

            Item {
                id: middle_layout_slot
                objectName: "middle_layout_slot"
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            QVX_Separator {
                objectName: "right_side_column_separator"
                vertical: true
                visible: sc3.visible || sc4.visible
            }
            Rectangle {
                objectName: "right_side_column_spacer"
                color: QVX_Globals.window_overlay
                visible: sc3.visible || sc4.visible
                Layout.fillHeight: true
                Layout.preferredWidth: QVX_Globals.side_column_spacing
            }
            QVX_Column {
                id: sc3
                objectName: "panel_column_3"
                manager: root.manager
                presentation_enabled: root.side_columns_enabled && root.side_panels_visible
                committedWidth: root._committed_column_width
                width_animation_enabled: root.side_column_width_animation_enabled
                Layout.fillHeight: true
                Layout.preferredWidth: effectiveWidth
                onIs_onChanged: root.schedule_side_column_layout_commit()
            }
            QVX_Column {
                id: sc4
                objectName: "panel_column_4"
                manager: root.manager
                presentation_enabled: root.side_columns_enabled && root.side_panels_visible
                committedWidth: root._committed_column_width
                width_animation_enabled: root.side_column_width_animation_enabled
                Layout.fillHeight: true
                Layout.preferredWidth: effectiveWidth
                onIs_onChanged: root.schedule_side_column_layout_commit()
            }
        }

        Column {
            id: footer_stack
            objectName: "footer_stack"

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: root.visibility !== Window.FullScreen
            height: visible ? implicitHeight : 0

            QVX_Separator {
                width: footer_stack.width
            }
            Loader {
                id: status_bar_loader
                objectName: "status_bar_loader"
                width: footer_stack.width
                sourceComponent: root.status_bar_component
                onLoaded: item.width = Qt.binding(function() { return status_bar_loader.width })
            }
        }
    }

    QVX_TextInputFocusController {
        window: root
        include_controls: true
    }

    Connections {
        target: root.manager
        ignoreUnknownSignals: true

        function onApplication_close_ready() {
            root.finish_application_close()
        }

        function onApplication_close_cancelled() {
            root.clear_close_flags()
            const manager = root.manager
            if (manager && manager.application_close_error !== undefined && manager.application_close_error !== null
                    && String(manager.application_close_error) !== "") {
                application_close_error_dialog.title = "Could not close"
                application_close_error_dialog.error_text = String(manager.application_close_error)
                if (manager.text_workspace_enabled === true)
                    root.last_workspace_error_shown = manager.text_workspace_error !== undefined
                                                      && manager.text_workspace_error !== null
                                                      ? String(manager.text_workspace_error) : ""
                application_close_error_dialog.open()
                return
            }
            if (manager && manager.text_workspace_enabled !== true && manager.has_dirty_text_documents === true)
                unsaved_text_documents_dialog.open()
        }

        function onText_workspace_error_changed() {
            if (root.initial_show_done)
                root.show_workspace_error("Could not preserve documents")
        }
    }

    Connections {
        target: root.screen
        ignoreUnknownSignals: true

        function onDesktopGeometryChanged() {
            root.schedule_side_column_layout_commit()
        }
    }

    Dialog {
        id: application_close_error_dialog
        objectName: "application_close_error_dialog"

        property string error_text: ""
        readonly property real reference_size: QVX_Globals.reference_font_size_px

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: "Could not close"
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: reference_size
        padding: Math.round(1.25 * reference_size)
        spacing: Math.round(0.75 * reference_size)
        width: Math.min(40 * reference_size, Math.max(0, (parent ? parent.width : root.width) - 2 * padding))

        background: QVX_DialogFrame {}

        header: QVX_Label {
            text: application_close_error_dialog.title
            textFormat: Text.PlainText
            font.bold: true
            leftPadding: application_close_error_dialog.padding
            rightPadding: application_close_error_dialog.padding
            topPadding: application_close_error_dialog.padding
        }

        contentItem: QVX_Label {
            objectName: "application_close_error_text"
            text: application_close_error_dialog.error_text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }

        footer: RowLayout {
            Item {
                Layout.fillWidth: true
            }
            QVX_Button {
                id: close_error_acknowledgment
                objectName: "close_error_acknowledgment"
                text: "OK"
                Layout.minimumWidth: 5 * application_close_error_dialog.reference_size
                Layout.rightMargin: application_close_error_dialog.padding
                Layout.bottomMargin: application_close_error_dialog.padding
                onClicked: application_close_error_dialog.close()
            }
        }

        onOpened: close_error_acknowledgment.forceActiveFocus(Qt.PopupFocusReason)
    }

    MainWindowApplicationCloseDialog {
        id: unsaved_text_documents_dialog
        manager: root.manager
        host_width: root.width
        save_enabled: root.pending_close_save === null
        discard_enabled: root.pending_close_save === null
        onSave_requested: root.save_all_and_finish_application_close()
        onDiscard_requested: root.discard_all_and_finish_application_close()
        onCancel_requested: root.cancel_application_close()
    }

    MainWindowPanelLayoutController {
        id: panel_layout_controller
        manager: root.manager
        panel_manifest: root.panel_manifest
        default_panel_column: root.default_panel_column
        max_side_columns: QVX_Globals.max_side_columns
        host_item: root
        get_panel: function(name) { return typeof root.get_panel === "function" ? root.get_panel(name) : null }
        get_column_by_name: function(name) { return root.get_column_by_name(name) }
    }
}
