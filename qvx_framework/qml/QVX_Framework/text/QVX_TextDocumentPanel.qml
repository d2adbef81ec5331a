import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0
import QVX_Logger 1.0
import "text_panel_editor_commands.js" as EditorCommands
import "text_panel_saving.js" as Saving
import "text_panel_document_diff.js" as DocumentDiff
import "text_panel_reloading.js" as Reloading
import "text_panel_closing.js" as Closing
import "text_panel_context_menu.js" as ContextMenu

// One view of one open text document as a tab panel: the editor (or the rendered Markdown), the source
// preview or scroll bars, the vim command line, the status column with its buttons, the reload overlay, the
// dialogs for unsaved changes and for the difference to the disk, and the editor's and the tab's menus.
// All document work belongs to the manager: the panel asks and applies the answers that are still its own.
QVX_Middle_Panel {
    id: root

    property QtObject manager: QVX_Globals.manager
    property QtObject utils: QVX_Globals.utils
    property QtObject session: null
    property string document_id: ""
    property string view_id: ""
    readonly property bool markdown_document: !!session && session.markdown === true
    readonly property bool markdown_rendered: markdown_document && session.render_markdown === true
    readonly property bool source_preview_enabled: !!session && session.bookmarks_enabled === true
                                                   && !markdown_rendered
    readonly property bool diff_available: !!session && session.dirty === true && session.write_pending !== true
                                           && session.workspace_close_pending !== true
                                           && as_text(session.file_path).trim() !== ""
                                           && !!text_document_diff_view_component

    property var pending_save_request: null
    property string save_status: ""
    property var save_status_paths: []
    property string diff_error: ""
    property var diff_error_paths: []
    property bool diff_resumes_close: false
    property string pending_action: ""
    property var pending_reload_completion_handler: null
    property var pending_reload_request: null
    property QtObject reload_confirmation_session: null
    property string reload_confirmation_view_id: ""

    property bool panel_complete: false
    property bool editor_view_state_ready: false
    property bool local_line_wrap_enabled: false
    property bool line_wrap_enabled: manager && manager.text_line_wrap_enabled !== undefined
                                     ? !!manager.text_line_wrap_enabled : local_line_wrap_enabled
    property string editor_keybindings: "default"
    property bool line_copy_clipboard_enabled: false
    property var text_document_context_menu_actions_provider: null
    property Component text_document_diff_view_component: null
    readonly property var contributed_context_menu_lifetime_token: ({alive: true})
    property bool show_vertical_scrollbar: false
    property bool show_horizontal_scrollbar: false
    property bool show_source_preview: false
    readonly property real tab_headroom: parent && parent.parent && parent.parent.tab_strip_height !== undefined
                                         ? parent.parent.tab_strip_height : 0

    title: editor_item ? editor_item.title : (session ? as_text(session.display_title) : "Document")
    tab_tip: session && as_text(session.file_path) !== "" ? as_text(session.file_path) : ""
    tab_tip_paths: tab_tip !== "" ? [tab_tip] : []
    tab_closeable: true
    tab_context_menu_actions_provider: function(tab_context) {
        return ContextMenu.text_document_tab_context_menu_actions(tab_context)
    }
    onTab_close_requested: Closing.request_close_current_document()

    // Values of native objects: missing, null and undefined read as the empty text.
    function as_text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function has_function(object, name) {
        return !!object && typeof object[name] === "function"
    }

    function log_debug_info(message) {
        if (typeof Logger !== "undefined" && Logger && typeof Logger.debug_info === "function")
            Logger.debug_info(message)
    }

    function editor_shows_this_view() {
        return !!editor_item && editor_item.session === session && editor_item.view_id === view_id
    }

    function activate_view_in_manager() {
        if (manager && view_id !== "" && has_function(manager, "activate_text_view"))
            manager.activate_text_view(view_id)
    }

    // Editor, layout and commands

    function sync_scrollbar_visibility() { return EditorCommands.sync_scrollbar_visibility() }
    function focus_document_presentation() { return EditorCommands.focus_document_presentation() }
    function schedule_view_state_restore() { return EditorCommands.schedule_view_state_restore() }
    function restore_view_state() { return EditorCommands.restore_view_state() }
    function reveal_pending_bookmark() { return EditorCommands.reveal_pending_bookmark() }
    function rendered_bookmark_key(event) { return markdown_view.is_bookmark_key(event) }
    function retain_view_state() { return EditorCommands.retain_view_state() }
    function reveal_match(line_number, byte_column, byte_length) {
        return EditorCommands.reveal_match(line_number, byte_column, byte_length)
    }
    function open_editor_command() { return EditorCommands.open_editor_command() }
    function close_editor_command(restore_focus) { return EditorCommands.close_editor_command(restore_focus) }
    function submit_editor_command() { return EditorCommands.submit_editor_command() }
    function execute_vim_command(text) { return EditorCommands.execute_vim_command(text) }
    function set_line_wrap_enabled(enabled) { return EditorCommands.set_line_wrap_enabled(enabled) }
    function show_transient_message(message) { return EditorCommands.show_transient_message(message) }

    // Saving

    function save_current_document() { return Saving.save_current_document() }
    function request_save_as() { return Saving.request_save_as() }
    function request_save(save_as, close_after_save) { return Saving.request_save(save_as, close_after_save) }
    function cancel_save() { return Saving.cancel_save() }
    function abandon_save() { return Saving.abandon_save() }
    function finish_save(capture, request_id, result) { return Saving.finish_save(capture, request_id, result) }
    function open_recovery_draft() { return Saving.open_recovery_draft() }

    // Show Diff

    function show_document_diff(resume_close) { return DocumentDiff.show_document_diff(resume_close) }
    function close_document_diff() { return DocumentDiff.close_document_diff() }
    function finish_document_diff() { return DocumentDiff.finish_document_diff() }

    // Reloading

    function reload_current_document() { return Reloading.reload_current_document() }
    function abandon_reload() { return Reloading.abandon_reload() }
    function complete_pending_reload(success) { return Reloading.complete_pending_reload(success) }
    function pending_action_is_reload() { return Reloading.pending_action_is_reload() }
    function release_reload_confirmation() { return Reloading.release_reload_confirmation() }
    function begin_reload_confirmation(action, completion_handler) {
        return Reloading.begin_reload_confirmation(action, completion_handler)
    }
    function request_reload_current_document() { return Reloading.request_reload_current_document() }
    function request_external_reload_current_document(automatic, completion_handler) {
        return Reloading.request_external_reload_current_document(automatic, completion_handler)
    }

    // Closing

    function close_current_document() { return Closing.close_current_document() }
    function cancel_pending_action() { return Closing.cancel_pending_action() }
    function request_close_current_document() { return Closing.request_close_current_document() }
    function resolve_pending_action_with_save() { return Closing.resolve_pending_action_with_save() }
    function resolve_pending_action() { return Closing.resolve_pending_action() }
    function save_and_close_current_document(only_if_modified) {
        return Closing.save_and_close_current_document(only_if_modified)
    }
    function discard_and_close_current_document() { return Closing.discard_and_close_current_document() }

    // Context menus

    function clear_editor_context_menu() { return ContextMenu.clear_editor_context_menu() }
    function add_editor_context_menu_item(menu_id, text, enabled) {
        return ContextMenu.add_editor_context_menu_item(menu_id, text, enabled)
    }
    function show_editor_context_menu(pos) { return ContextMenu.show_editor_context_menu(pos) }
    function prepare_rendered_context_menu() { return ContextMenu.prepare_rendered_context_menu() }
    function built_in_text_document_context_menu_actions() {
        return ContextMenu.built_in_text_document_context_menu_actions()
    }
    function reset_built_in_context_menu_items() { return ContextMenu.reset_built_in_context_menu_items() }
    function add_built_in_context_menu_items() { return ContextMenu.add_built_in_context_menu_items() }
    function reset_contributed_context_menu_items() { return ContextMenu.reset_contributed_context_menu_items() }
    function add_contributed_context_menu_items(pos) { return ContextMenu.add_contributed_context_menu_items(pos) }
    function normalize_context_menu_action_id(action_id) {
        return ContextMenu.normalize_context_menu_action_id(action_id)
    }
    function normalize_context_menu_action_data(action_data) {
        return ContextMenu.normalize_context_menu_action_data(action_data)
    }
    function provided_text_document_context_menu_actions(context) {
        return ContextMenu.provided_text_document_context_menu_actions(context)
    }
    function text_document_context_menu_context(pos, action_enabled_callback, symbol_context) {
        return ContextMenu.text_document_context_menu_context(pos, action_enabled_callback, symbol_context)
    }
    function set_contributed_context_menu_action_enabled(generation, action_id, enabled) {
        return ContextMenu.set_contributed_context_menu_action_enabled(generation, action_id, enabled)
    }
    function text_document_tab_context_menu_actions(tab_context) {
        return ContextMenu.text_document_tab_context_menu_actions(tab_context)
    }
    function update_editor_context_menu_width() { return ContextMenu.update_editor_context_menu_width() }
    function text_context_file_path() { return ContextMenu.text_context_file_path() }
    function can_copy_document_path(file_path) { return ContextMenu.can_copy_document_path(file_path) }
    function copy_current_document_path() { return ContextMenu.copy_current_document_path() }

    // Life cycle

    function react_to_owner_change() {
        Closing.cancel_pending_action()
        Saving.abandon_save()
        DocumentDiff.close_document_diff()
        EditorCommands.schedule_view_state_restore()
    }

    onSessionChanged: {
        transient_message.dismiss()
        react_to_owner_change()
    }
    onView_idChanged: {
        transient_message.dismiss()
        react_to_owner_change()
    }
    onManagerChanged: react_to_owner_change()
    onMarkdown_renderedChanged: {
        EditorCommands.close_editor_command(false)
        EditorCommands.sync_scrollbar_visibility()
    }
    onEditor_keybindingsChanged: EditorCommands.close_editor_command(false)
    onVisibleChanged: {
        if (!visible) {
            EditorCommands.close_editor_command(false)
            transient_message.dismiss()
        }
    }
    onSource_preview_enabledChanged: EditorCommands.sync_scrollbar_visibility()

    Component.onCompleted: {
        panel_complete = true
        EditorCommands.sync_scrollbar_visibility()
        EditorCommands.schedule_view_state_restore()
    }

    Component.onDestruction: {
        contributed_context_menu_lifetime_token.alive = false
        diff_resumes_close = false
        Saving.abandon_save()
        Reloading.abandon_reload()
        Reloading.complete_pending_reload(false)
        Reloading.release_reload_confirmation()
    }

    Connections {
        target: root.pending_save_request !== null ? root.pending_save_request.manager : null
        ignoreUnknownSignals: true

        function onText_view_save_ready(request_id, result) {
            const capture = root.pending_save_request
            if (capture === null)
                return
            if (capture.request_id === "") {
                capture.early_reply = {request_id: root.as_text(request_id), result: result}
                return
            }
            Saving.finish_save(capture, request_id, result)
        }

        function onDestroyed() {
            Saving.abandon_save()
        }
    }

    Connections {
        target: root.pending_reload_request !== null ? root.pending_reload_request.manager : null
        ignoreUnknownSignals: true

        function onText_view_reload_ready(request_id, result) {
            Reloading.finish_reload(request_id, result)
        }

        function onDestroyed() {
            Reloading.abandon_reload()
        }
    }

    Item {
        id: editor_container

        readonly property real device_pixel: 1 / Math.max(1, Window.window ? Window.window.devicePixelRatio : 1)
        readonly property var right_edge: root.show_source_preview ? source_preview.left
                                          : (root.show_vertical_scrollbar ? vertical_scrollbar.left : right)
        readonly property var bottom_edge: root.show_horizontal_scrollbar ? horizontal_scrollbar.top : bottom

        anchors.fill: parent
        anchors.topMargin: root.tab_headroom

        QVX_Text_document_item {
            id: editor_item

            objectName: root.view_id !== "" ? "text_document_editor_" + root.view_id : ""
            anchors.left: parent.left
            anchors.right: editor_container.right_edge
            anchors.top: parent.top
            anchors.bottom: findPanelVisible && transient_message.visible ? transient_message.top
                                                                          : editor_container.bottom_edge
            view_id: root.view_id
            session: root.session
            visible: !root.markdown_rendered
            dark_mode: QVX_Globals.dark_mode
            bookmark_color: QVX_Globals.theme.accent_blue
            occurrence_color: QVX_Globals.theme.accent_orange
            line_wrap_enabled: root.line_wrap_enabled
            editor_keybindings: root.editor_keybindings
            line_copy_clipboard_enabled: root.line_copy_clipboard_enabled
            source_attribution_enabled: !root.markdown_rendered
            findPanelFont: Qt.font({family: QVX_Globals.font_brano_name,
                                    pixelSize: QVX_Globals.reference_font_size_px})
            findPanelBackgroundColor: QVX_Globals.theme.panel_background_alt
            findPanelForegroundColor: QVX_Globals.strong_text
            findPanelFieldBackgroundColor: QVX_Globals.panel_primary_background
            findPanelFieldForegroundColor: QVX_Globals.strong_text
            findPanelBorderColor: QVX_Globals.text_field_border_idle
            findPanelButtonHoverColor: QVX_Globals.theme.button_hover
            findPanelDisabledForegroundColor: QVX_Globals.disabled_text
            findPanelSelectionBackgroundColor: QVX_Globals.theme.status_progress
            findPanelSelectionForegroundColor: QVX_Globals.selection_text

            onSave_requested: Saving.save_current_document()
            onSave_as_requested: Saving.request_save_as()
            onReload_requested: Reloading.request_reload_current_document()
            onClose_requested: Closing.request_close_current_document()
            onCommand_line_requested: EditorCommands.open_editor_command()
            onSave_and_close_requested: Closing.save_and_close_current_document(true)
            onDiscard_and_close_requested: Closing.discard_and_close_current_document()
            onEditor_view_state_changed: EditorCommands.retain_view_state()
            onVertical_scroll_value_changed: EditorCommands.retain_view_state()
            onHorizontal_scroll_value_changed: EditorCommands.retain_view_state()
            onWidthChanged: EditorCommands.restore_view_state()
            onHeightChanged: EditorCommands.restore_view_state()
            onClearContextMenu: ContextMenu.clear_editor_context_menu()
            onAddToContextMenu: function(menu_id, text, enabled) {
                ContextMenu.add_editor_context_menu_item(menu_id, text, enabled)
            }
            onShowContextMenu: function(pos) {
                ContextMenu.show_editor_context_menu(pos)
            }
            onActiveFocusChanged: {
                if (!activeFocus)
                    return
                EditorCommands.close_editor_command(false)
                root.activate_view_in_manager()
            }
        }

        Text {
            id: source_attribution_loading_cog

            objectName: "text_document_attribution_loading_cog"
            anchors.left: editor_item.left
            anchors.leftMargin: Math.max(0, (editor_item.source_attribution_margin_width - implicitWidth) / 2)
            anchors.verticalCenter: editor_item.verticalCenter
            text: "\uf013"
            font.family: QVX_Globals.font_fa7_solid_name
            font.pixelSize: QVX_Globals.reference_font_size_px
            color: QVX_Globals.icon_text
            visible: editor_item.visible && !!root.session && root.session.source_attribution_loading === true
                     && editor_item.source_attribution_margin_width >= implicitWidth

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: Math.round(900 * QVX_Globals.animation_speed_factor)
                loops: Animation.Infinite
                running: source_attribution_loading_cog.visible && source_attribution_loading_cog.Window.window !== null
            }
        }

        TextDocumentMarkdownView {
            id: markdown_view

            anchors.fill: parent
            visible: root.markdown_rendered
            view_id: root.view_id
            text: root.markdown_rendered && root.session ? root.as_text(root.session.text) : ""
            editor: editor_item
            bookmarks_enabled: !!root.session && root.session.bookmarks_enabled === true
            onActivated: root.activate_view_in_manager()
            onSave_requested: Saving.save_current_document()
            onSave_as_requested: Saving.request_save_as()
            onReload_requested: Reloading.request_reload_current_document()
            onContext_menu_requested: function(x, y) { editor_context_menu.popup(text_area, x, y) }
        }

        TextDocumentSourcePreviewLoader {
            id: source_preview

            anchors.right: root.show_vertical_scrollbar ? vertical_scrollbar.left : parent.right
            anchors.top: parent.top
            anchors.bottom: editor_container.bottom_edge
            width: root.show_source_preview ? (item ? item.implicitWidth : 96) : 0
            visible: root.show_source_preview
            source: root.source_preview_enabled ? "TextDocumentSourcePreview.qml" : ""
            editor: editor_item
            detailed_view: root.manager && root.manager.text_scroller_detailed_view !== undefined
                           ? !!root.manager.text_scroller_detailed_view : true
            view_selection_enabled: !!root.manager && root.has_function(root.manager, "set_text_scroller_detailed_view")
            bookmark_projection: root.source_preview_enabled ? root.session.bookmark_projection : ({})
            occurrence_source: root.source_preview_enabled ? root.session.occurrence_source : null
            occurrence_rows: root.source_preview_enabled ? root.session.occurrence_rows : ""
            bookmark_color: QVX_Globals.theme.accent_blue
            viewport_color: QVX_Globals.theme.accent_blue
            occurrence_color: QVX_Globals.theme.accent_orange

            onDetailed_view_requested: function(detailed) {
                if (root.manager && root.has_function(root.manager, "set_text_scroller_detailed_view"))
                    root.manager.set_text_scroller_detailed_view(detailed)
            }
            onLine_requested: function(line_number) {
                EditorCommands.restore_view_state()
                editor_item.scroll_to_line(line_number)
                editor_item.forceActiveFocus(Qt.OtherFocusReason)
            }
        }

        QVX_Splitter {
            x: source_preview.x
            anchors.top: source_preview.top
            anchors.bottom: source_preview.bottom
            width: editor_container.device_pixel
            visible: root.show_source_preview
            input_blocked: true
        }

        QVX_Splitter {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            horizontal: false
            height: editor_container.device_pixel
            visible: root.show_source_preview
            input_blocked: true
        }

        EditorScrollBar {
            id: vertical_scrollbar

            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: editor_container.bottom_edge
            orientation: Qt.Vertical
            visible: root.show_vertical_scrollbar
            scroll_max: editor_item.vertical_scroll_max
            scroll_page: editor_item.vertical_scroll_page
            scroll_value: editor_item.vertical_scroll_value
            onPosition_requested: function(target) { editor_item.scrollVertical(target) }
        }

        EditorScrollBar {
            id: horizontal_scrollbar

            anchors.left: parent.left
            anchors.right: !root.show_source_preview && root.show_vertical_scrollbar ? vertical_scrollbar.left
                                                                                       : parent.right
            anchors.bottom: parent.bottom
            orientation: Qt.Horizontal
            visible: root.show_horizontal_scrollbar
            scroll_max: editor_item.horizontal_scroll_max
            scroll_page: editor_item.horizontal_scroll_page
            scroll_value: editor_item.horizontal_scroll_value
            onPosition_requested: function(target) { editor_item.scrollHorizontal(target) }
        }

        TextDocumentCommandField {
            id: editor_command

            z: 1001
            visible: false
            anchors.left: parent.left
            anchors.right: editor_container.right_edge
            anchors.bottom: editor_container.bottom_edge
            anchors.margins: 8
            height: QVX_Globals.control_height
            onAccepted: EditorCommands.submit_editor_command()
            onClose_requested: EditorCommands.close_editor_command(true)
        }

        TextDocumentTransientMessage {
            id: transient_message

            z: 1000
            anchors.left: editor_item.left
            anchors.bottom: document_status.visible ? document_status.top
                            : (editor_command.visible ? editor_command.top : editor_container.bottom_edge)
            anchors.margins: 6
            width: Math.max(0, Math.min(implicitWidth, editor_item.width - 2 * anchors.margins))
        }

        TextDocumentStatus {
            id: document_status

            error_text: root.diff_error !== "" ? root.diff_error
                                               : (root.session ? root.as_text(root.session.error_text) : "")
            error_paths: root.diff_error !== "" ? root.diff_error_paths
                                                : (root.session && root.session.error_paths ? root.session.error_paths
                                                                                            : [])
            recovery_error_text: root.session ? root.as_text(root.session.recovery_error_text) : ""
            recovery_paths: root.session && root.session.recovery_paths ? root.session.recovery_paths : []
            recovery_draft_path: root.session ? root.as_text(root.session.recovery_draft_path) : ""
            save_status: root.save_status
            save_status_paths: root.save_status_paths
            save_pending: root.pending_save_request !== null
            save_as_enabled: !!root.session && root.session.read_only !== true && root.session.write_pending !== true
                             && root.pending_save_request === null
            diff_available: root.diff_available

            z: 1000
            anchors.left: parent.left
            anchors.right: editor_container.right_edge
            anchors.bottom: editor_command.visible ? editor_command.top : editor_container.bottom_edge
            anchors.margins: 8
            visible: !!root.session && (error_text !== "" || recovery_error_text !== "" || recovery_draft_path !== ""
                                        || root.save_status !== "")
            onCancel_save_requested: Saving.cancel_save()
            onSave_as_requested: Saving.request_save_as()
            onShow_diff_requested: DocumentDiff.show_document_diff(false)
            onOpen_recovery_draft_requested: Saving.open_recovery_draft()
        }

        EditorReloadOverlay {
            id: reload_overlay

            anchors.right: editor_container.right_edge
            anchors.top: parent.top
            anchors.topMargin: 8
            anchors.rightMargin: 8
            manager: root.manager
            session: root.session
            onReload_requested: function(automatic, completion_handler) {
                Reloading.request_external_reload_current_document(automatic, completion_handler)
            }
        }
    }

    // Deferred to the next turn of the event loop; timers end with the panel, so nothing runs after it.
    Timer {
        id: view_state_restore_timer
        interval: 0
        onTriggered: EditorCommands.restore_view_state()
    }

    Timer {
        id: preview_style_timer
        interval: 0
        onTriggered: source_preview.refresh_style()
    }

    QtObject {
        id: context_menu_state

        property var line_wrap_context_menu_separator: null
        property var line_wrap_context_menu_action: null
        property var copy_path_context_menu_action: null
        property var additional_built_in_actions: []
        property var contributed_context_menu_separator: null
        property var contributed_context_menu_actions: []
        property int contributed_context_menu_generation: 0
    }

    QVX_ContextMenu {
        id: editor_context_menu

        objectName: "editor_context_menu"
        onAboutToShow: {
            if (root.markdown_rendered)
                ContextMenu.prepare_rendered_context_menu()
        }
    }

    Component {
        id: editor_context_menu_action

        Action {
            property int command_id: 0
            property bool separator: false

            objectName: "editor_context_menu_action_" + command_id
            onTriggered: editor_item.cmdContextMenu(command_id)
        }
    }

    Component {
        id: editor_built_in_context_menu_action

        Action {
            property bool separator: false
            property var trigger_callback: null

            onTriggered: {
                if (typeof trigger_callback === "function")
                    trigger_callback()
            }
        }
    }

    Component {
        id: editor_contributed_context_menu_action

        Action {
            property string contribution_id: ""
            property var trigger_callback: null
            property bool separator: false

            onTriggered: {
                if (typeof trigger_callback !== "function")
                    return
                try {
                    trigger_callback()
                } catch (error) {
                    root.log_debug_info("Text editor context menu action failed: " + error)
                }
            }
        }
    }

    Component {
        id: editor_context_menu_separator_action

        Action {
            property bool separator: true

            objectName: "editor_context_menu_separator_action"
            enabled: false
            text: ""
        }
    }

    Connections {
        target: root.source_preview_enabled ? root.session : null
        ignoreUnknownSignals: true

        function onBookmark_reveal_requested() {
            EditorCommands.reveal_pending_bookmark()
        }

        function onFile_path_changed() {
            preview_style_timer.restart()
        }
    }

    Connections {
        target: editor_item

        function onDark_mode_changed() {
            preview_style_timer.restart()
        }

        function onSession_changed() {
            preview_style_timer.restart()
        }

        function onVertical_scroll_max_changed() {
            EditorCommands.sync_scrollbar_visibility()
        }

        function onHorizontal_scroll_max_changed() {
            EditorCommands.sync_scrollbar_visibility()
        }
    }

    TextDocumentDiffDialog {
        id: diff_dialog
        diff_view_component: root.text_document_diff_view_component
        host_width: root.width
        host_height: root.height
        onFinished: DocumentDiff.finish_document_diff()
    }

    TextDocumentUnsavedChangesDialog {
        id: unsaved_changes_dialog

        readonly property bool save_pending: root.pending_save_request !== null

        host_width: root.width
        for_reload: Reloading.pending_action_is_reload()
        document_title: root.title
        error_text: document_status.error_text
        error_paths: document_status.error_paths
        save_enabled: !!root.session && root.session.read_only !== true && !save_pending
                      && (root.session.can_attempt_save_in_place === true || root.as_text(root.session.file_path) === "")
        discard_enabled: !save_pending && !(!!root.session && (root.session.write_pending === true
                                                               || root.session.workspace_close_pending === true))
        cancel_enabled: !(!!root.session && root.session.workspace_close_pending === true)
        show_diff_visible: root.pending_action === "close" && root.diff_available
        show_diff_enabled: !save_pending
        onCancel_requested: Closing.cancel_pending_action()
        onDiscard_requested: Closing.resolve_pending_action()
        onSave_requested: Closing.resolve_pending_action_with_save()
        onShow_diff_requested: DocumentDiff.show_document_diff(true)
    }
}
