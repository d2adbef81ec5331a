import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QVX_Chrome 1.0
import QVX_Framework 1.0
import QVX_Framework.Private 1.0 as Private
import QVX_Logger 1.0
import "main_window_geometry.js" as MainWindowGeometry
import "main_window_panels.js" as MainWindowPanels
import "side_panel_drop.js" as SidePanelDrop
import "main_window_side_column_layout.js" as SideColumnLayout
import "main_window_windowed_geometry.js" as WindowedGeometry
import "main_window_close_flow.js" as CloseFlow
import "main_window_side_panel_drag.js" as SidePanelDrag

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
    property var full_screen_exit_handler: function() { WindowedGeometry.toggle_full_screen() }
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
    readonly property var _columns: side_column_row.columns
    // The policy may go away before the window does.
    readonly property real _committed_column_width: side_column_layout_policy
                                                    ? side_column_layout_policy.committed_width : 0

    // The macOS flavour (native View menu, customised title hint) is chosen here, so both can be exercised.
    property bool platform_is_macos: Qt.platform.os === "osx"
    // Screens as the window sees them; a stand-in can replace the singleton.
    property QtObject screen_geometry: Private.QVX_ScreenGeometry

    property alias window_chrome_title_rich_text: chrome_titlebar.title_rich_text
    property alias window_chrome_title_font_family: chrome_titlebar.title_font_family

    // Side-panel drag, as its reveal sees it.
    readonly property Item side_panel_drag_panel: side_panel_drop_overlay.source_panel
    readonly property bool side_panel_drag_active: side_panel_drop_overlay.active
    readonly property var side_panel_drag_target: side_panel_drop_overlay.target
    property alias side_panel_reveal: side_panel_drop_overlay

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
        middle_layout.parent = side_column_row.middle_slot
        middle_layout.anchors.fill = side_column_row.middle_slot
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

    function _side_column_count(col_a, col_b) { return SideColumnLayout._side_column_count(col_a, col_b) }
    function _side_decoration_width(column_count, column_width) {
        return SideColumnLayout._side_decoration_width(column_count, column_width)
    }
    function get_l_decoration_width() { return SideColumnLayout.get_l_decoration_width() }
    function get_r_decoration_width() { return SideColumnLayout.get_r_decoration_width() }
    function get_decoration_width() { return SideColumnLayout.get_decoration_width() }
    function side_column_available_budget() { return SideColumnLayout.side_column_available_budget() }
    function commit_side_column_target(available_budget, animate_width) {
        return SideColumnLayout.commit_side_column_target(available_budget, animate_width)
    }
    function toggle_side_panels() { return SideColumnLayout.toggle_side_panels() }
    function naked_width_to_decorated(v) { return SideColumnLayout.naked_width_to_decorated(v) }
    function decorated_width_to_naked(v) { return SideColumnLayout.decorated_width_to_naked(v) }
    function naked_x_to_decorated(v) { return SideColumnLayout.naked_x_to_decorated(v) }
    function decorated_x_to_naked(v) { return SideColumnLayout.decorated_x_to_naked(v) }
    function schedule_side_column_layout_commit() { return SideColumnLayout.schedule_side_column_layout_commit() }
    function commit_scheduled_side_column_layout() { return SideColumnLayout.commit_scheduled_side_column_layout() }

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

    function cache_windowed_geometry(rect) { return WindowedGeometry.cache_windowed_geometry(rect) }
    function synchronize_windowed_geometry(rect) { return WindowedGeometry.synchronize_windowed_geometry(rect) }
    function load_windowed_geometry() { return WindowedGeometry.load_windowed_geometry() }
    function raw_windowed_restore_rect() { return WindowedGeometry.raw_windowed_restore_rect() }
    function screen_available_rect(screen_obj) { return WindowedGeometry.screen_available_rect(screen_obj) }
    function best_restore_screen(rect) { return WindowedGeometry.best_restore_screen(rect) }
    function clamped_windowed_restore_rect() { return WindowedGeometry.clamped_windowed_restore_rect() }
    function persist_windowed_geometry() { return WindowedGeometry.persist_windowed_geometry() }
    function toggle_full_screen() { return WindowedGeometry.toggle_full_screen() }
    function toggle_window_maximized() { return WindowedGeometry.toggle_window_maximized() }

    // Application close

    function finish_application_close() { return CloseFlow.finish_application_close() }
    function _resolve_application_close_with(action_name) {
        return CloseFlow._resolve_application_close_with(action_name)
    }
    function save_all_and_finish_application_close() { return CloseFlow.save_all_and_finish_application_close() }
    function abandon_close_save() { return CloseFlow.abandon_close_save() }
    function finish_close_save(capture, request_id, result) {
        return CloseFlow.finish_close_save(capture, request_id, result)
    }
    function discard_all_and_finish_application_close() { return CloseFlow.discard_all_and_finish_application_close() }

    // Side-panel drag and drop: a side panel's title drives the drag, the reveal previews it, the drop
    // rebuilds the target column through the parking item.

    function begin_side_panel_drag(panel, position, press_position) {
        return SidePanelDrag.begin_side_panel_drag(panel, position, press_position)
    }
    function update_side_panel_drag(position) { return SidePanelDrag.update_side_panel_drag(position) }
    function commit_side_panel_drag(position) { return SidePanelDrag.commit_side_panel_drag(position) }
    function cancel_side_panel_drag() { return SidePanelDrag.cancel_side_panel_drag() }
    function get_swap_item() { return SidePanelDrag.get_swap_item() }
    function side_panel_ordered_children(column, skip_panel) {
        return SidePanelDrag.side_panel_ordered_children(column, skip_panel)
    }
    function side_panel_visible_children(column, skip_panel) {
        return SidePanelDrag.side_panel_visible_children(column, skip_panel)
    }
    function side_panel_arrays_equal(left, right) { return SidePanelDrag.side_panel_arrays_equal(left, right) }
    function side_panel_visible_proposed_order(column, panel, index) {
        return SidePanelDrag.side_panel_visible_proposed_order(column, panel, index)
    }
    function side_panel_proposed_order(column, panel, index) {
        return SidePanelDrag.side_panel_proposed_order(column, panel, index)
    }
    function side_panel_drop_changes(panel, column, index) {
        return SidePanelDrag.side_panel_drop_changes(panel, column, index)
    }
    function side_panel_commit_drop_target(target) { return SidePanelDrag.side_panel_commit_drop_target(target) }

    onClosing: function(close) { CloseFlow.handle_closing(close) }

    onManagerChanged: {
        if (pending_close_save && pending_close_save.manager !== manager)
            CloseFlow.abandon_close_save()
    }

    onPending_close_save_managerChanged: {
        if (pending_close_save && !pending_close_save_manager) {
            pending_close_save.manager = null
            CloseFlow.abandon_close_save()
        }
    }

    onMiddle_layoutChanged: attach_middle_layout()
    onSide_columns_enabledChanged: SideColumnLayout.schedule_side_column_layout_commit()
    onScreenChanged: SideColumnLayout.schedule_side_column_layout_commit()

    onWidthChanged: {
        if (is_complete && QVX_system_window.is_windowed(root) && !ignore_geometry_changes)
            SideColumnLayout.commit_side_column_target(Math.max(1, Math.floor(width)), false)
        Qt.callLater(settle_windowed_geometry)
    }
    onHeightChanged: Qt.callLater(settle_windowed_geometry)
    onXChanged: Qt.callLater(settle_windowed_geometry)
    onYChanged: Qt.callLater(settle_windowed_geometry)

    onVisibilityChanged: function(mode) { WindowedGeometry.follow_visibility(mode) }

    onVisibleChanged: WindowedGeometry.follow_visible()

    Component.onDestruction: CloseFlow.abandon_close_save()

    Component.onCompleted: WindowedGeometry.complete_window()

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
                onTriggered: WindowedGeometry.trigger_full_screen_action()
            }
        }
    }

    // The platforms without that menu have their usual key for it.
    Shortcut {
        objectName: "full_screen_shortcut"
        sequence: "F11"
        enabled: !root.platform_is_macos && root.full_screen_toggle_enabled
        onActivated: WindowedGeometry.trigger_full_screen_action()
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
            CloseFlow.finish_close_save(capture, request_id, result)
        }
    }

    Shortcut {
        objectName: "full_screen_escape_shortcut"
        sequence: "Esc"
        enabled: root.full_screen_escape_shortcut_enabled && root.visibility === Window.FullScreen
        onActivated: WindowedGeometry.toggle_full_screen()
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

    MainWindowFullScreenMenu {
        window: root
        theme: root.window_chrome_theme ? root.window_chrome_theme : chrome_theme
        shown: !root.platform_is_macos && root.visibility === Window.FullScreen && root.active
        exit_label: root.full_screen_exit_label
        onExit_requested: root.full_screen_exit_handler()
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
            onMaximize_toggle_requested: WindowedGeometry.toggle_window_maximized()
            onClose_requested: root.close()
            onTheme_toggle_requested: {
                if (QVX_Globals.manager)
                    QVX_Globals.manager.set_dark_mode(!QVX_Globals.dark_mode)
            }
        }

        MainWindowHeaderStack {
            id: header_stack

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: chrome_titlebar.visible ? chrome_titlebar.height : 0
            visible: root.visibility !== Window.FullScreen
            header_bar_component: root.header_bar_component
        }

        Component {
            id: default_status_bar_component

            QVX_StatusBar {}
        }

        MainWindowSideColumnRow {
            id: side_column_row

            anchors.fill: parent
            host: root
            top_margin: (chrome_titlebar.visible ? chrome_titlebar.height : 0)
                        + (header_stack.visible ? header_stack.height : 0)
            bottom_margin: footer_stack.visible ? footer_stack.height : 0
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

    Item {
        id: swap_item
        objectName: "swap_item"
        visible: false
    }

    MainWindowSidePanelReveal {
        id: side_panel_drop_overlay
        objectName: "side_panel_drop_overlay"
        parent: root.side_panel_drag_surface
        anchors.fill: parent
        host: root
        columns: root._columns
        middle_item: side_column_row.middle_slot
        row_item: side_column_row.row
    }

    QVX_TextInputFocusController {
        window: root
        include_controls: true
    }

    Connections {
        target: root.manager
        ignoreUnknownSignals: true

        function onApplication_close_ready() {
            CloseFlow.finish_application_close()
        }

        function onApplication_close_cancelled() { CloseFlow.report_close_cancelled() }

        function onText_workspace_error_changed() {
            if (root.initial_show_done)
                CloseFlow.show_workspace_error("Could not preserve documents")
        }
    }

    Connections {
        target: root.screen
        ignoreUnknownSignals: true

        function onDesktopGeometryChanged() {
            SideColumnLayout.schedule_side_column_layout_commit()
        }
    }

    // The close flow's dialogs, each made the first time it is shown: the first frame shows neither.
    property QtObject application_close_error_dialog: null
    property QtObject unsaved_text_documents_dialog: null

    function made_application_close_error_dialog() {
        if (!application_close_error_dialog)
            application_close_error_dialog = application_close_error_dialog_component.createObject(root)
        return application_close_error_dialog
    }

    function made_unsaved_text_documents_dialog() {
        if (!unsaved_text_documents_dialog)
            unsaved_text_documents_dialog = unsaved_text_documents_dialog_component.createObject(root)
        return unsaved_text_documents_dialog
    }

    Component {
        id: application_close_error_dialog_component

        MainWindowErrorDialog {
            host_width: root.width
        }
    }

    Component {
        id: unsaved_text_documents_dialog_component

        MainWindowApplicationCloseDialog {
            manager: root.manager
            host_width: root.width
            save_enabled: root.pending_close_save === null
            discard_enabled: root.pending_close_save === null
            onSave_requested: CloseFlow.save_all_and_finish_application_close()
            onDiscard_requested: CloseFlow.discard_all_and_finish_application_close()
            onCancel_requested: CloseFlow.cancel_application_close()
        }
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

    // Deferred calls go through the window's own functions, so that none runs once the window is gone.
    function enable_side_column_width_animation() { return SideColumnLayout.enable_side_column_width_animation() }
    function commit_maximized_side_columns() { return SideColumnLayout.commit_maximized_side_columns() }
    function restore_windowed_geometry() { return WindowedGeometry.restore_windowed_geometry() }
    function settle_windowed_geometry() { return WindowedGeometry.settle_windowed_geometry() }
    function show_workspace_error(title) { return CloseFlow.show_workspace_error(title) }
}
