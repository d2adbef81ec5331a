import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0
import QVX_Logger 1.0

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
        return root.text_document_tab_context_menu_actions(tab_context)
    }
    onTab_close_requested: request_close_current_document()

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

    function set_line_wrap_enabled(enabled) {
        if (manager && has_function(manager, "set_text_line_wrap_enabled"))
            manager.set_text_line_wrap_enabled(enabled)
        else
            local_line_wrap_enabled = enabled
    }

    function sync_scrollbar_visibility() {
        const vertical = !!editor_item && editor_item.vertical_scroll_max > 0
        show_source_preview = source_preview_enabled && vertical
        show_vertical_scrollbar = !markdown_rendered && !source_preview_enabled && vertical
        show_horizontal_scrollbar = !markdown_rendered && !!editor_item && editor_item.horizontal_scroll_max > 0
    }

    function schedule_view_state_restore() {
        editor_view_state_ready = false
        if (panel_complete)
            view_state_restore_timer.restart()
    }

    function restore_view_state() {
        if (editor_view_state_ready || !panel_complete || !session || view_id === "" || !editor_item
                || !editor_shows_this_view() || !(editor_item.width > 0) || !(editor_item.height > 0))
            return
        if (manager && has_function(manager, "text_view_state"))
            editor_item.restore_editor_view_state(manager.text_view_state(view_id))
        editor_view_state_ready = true
        reveal_pending_bookmark()
    }

    function retain_view_state() {
        if (!editor_view_state_ready || !manager || !session || view_id === "" || !editor_shows_this_view()
                || !has_function(manager, "set_text_view_state"))
            return
        manager.set_text_view_state(view_id, editor_item.editor_view_state())
    }

    function reveal_pending_bookmark() {
        if (!editor_view_state_ready || !source_preview_enabled || !visible || !editor_shows_this_view()
                || !(editor_item.width > 0) || !(editor_item.height > 0))
            return
        const kept_session = session
        if (!has_function(kept_session, "pending_bookmark_line"))
            return
        const line = Number(kept_session.pending_bookmark_line(view_id))
        if (!(line > 0))
            return
        if (editor_item.reveal_line(line) === true && session === kept_session
                && has_function(kept_session, "acknowledge_bookmark_reveal"))
            kept_session.acknowledge_bookmark_reveal(view_id, line)
    }

    function focus_document_presentation() {
        const target = markdown_rendered ? rendered_text : editor_item
        if (!panel_complete || !session || !visible || !enabled || !(width > 0) || !(height > 0))
            return false
        if (!target || !target.visible || !target.enabled || !(target.width > 0) || !(target.height > 0))
            return false
        restore_view_state()
        reveal_pending_bookmark()
        target.forceActiveFocus(Qt.OtherFocusReason)
        return true
    }

    function rendered_bookmark_key(event) {
        return !!session && session.bookmarks_enabled === true && !!editor_item
                && editor_item.is_bookmark_key(event.key, event.modifiers) === true
    }

    function reveal_match(line_number, byte_column, byte_length) {
        const line = Number(line_number)
        const column = Number(byte_column)
        const length = Number(byte_length)
        if (!isFinite(line) || line < 1 || !isFinite(column) || column < 0 || !isFinite(length) || length < 0)
            return false
        if (!editor_item || !session || as_text(editor_item.document_path) === "")
            return false
        if (markdown_rendered)
            session.render_markdown = false
        return editor_item.reveal_match(Math.floor(line), Math.floor(column), Math.floor(length))
    }

    function open_editor_command() {
        if (!session || view_id === "")
            return
        editor_command.text = ":"
        editor_command.visible = true
        editor_command.forceActiveFocus(Qt.ShortcutFocusReason)
        editor_command.cursorPosition = editor_command.text.length
    }

    function close_editor_command(restore_focus) {
        if (!editor_command || !editor_command.visible)
            return
        editor_command.visible = false
        editor_command.text = ""
        if (restore_focus === true)
            focus_document_presentation()
    }

    function submit_editor_command() {
        const text = editor_command.text
        const asked_manager = manager
        const asked_session = session
        const asked_view_id = view_id
        close_editor_command(true)
        if (manager === asked_manager && session === asked_session && view_id === asked_view_id)
            execute_vim_command(text)
    }

    function is_prefix_of(name, word, minimum_length) {
        return name.length >= minimum_length && word.indexOf(name) === 0
    }

    function execute_vim_command(text) {
        const command = as_text(text).trim().replace(/^:\s*/, "")
        if (command === "")
            return
        const force = command.endsWith("!")
        const name = force ? command.slice(0, -1) : command
        if (name !== "") {
            if (!force && is_prefix_of(name, "write", 1)) {
                save_current_document()
                return
            }
            if (is_prefix_of(name, "quit", 1)) {
                if (force)
                    discard_and_close_current_document()
                else
                    request_close_current_document()
                return
            }
            if (!force && (name === "wq" || is_prefix_of(name, "xit", 1) || is_prefix_of(name, "exit", 3))) {
                save_and_close_current_document(name !== "wq")
                return
            }
            if (is_prefix_of(name, "edit", 1)) {
                if (force) {
                    cancel_pending_action()
                    reload_current_document()
                } else {
                    request_reload_current_document()
                }
                return
            }
        }
        save_status_paths = []
        save_status = "Unsupported Vim command: " + command
    }

    function show_transient_message(message) {
        transient_message.text = message
        message_timeout.restart()
    }

    // Saving

    function save_current_document() {
        return request_save(false)
    }

    function request_save_as() {
        return request_save(true)
    }

    function request_save(save_as, close_after_save) {
        const use_picker = save_as === true || (!!session && as_text(session.file_path) === "")
        if (pending_save_request !== null || !manager || !session || view_id === ""
                || !has_function(manager, "request_text_view_save")
                || (use_picker && !has_function(manager, "request_text_view_save_as")))
            return false
        diff_error = ""
        diff_error_paths = []
        save_status_paths = []
        const capture = {
            manager: manager,
            session: session,
            view_id: view_id,
            action: save_as === true ? "" : pending_action,
            close_after_save: close_after_save === true,
            request_id: "",
            cancelled: false,
            early_reply: null
        }
        pending_save_request = capture
        const answer = use_picker ? capture.manager.request_text_view_save_as(capture.view_id)
                                  : capture.manager.request_text_view_save(capture.view_id)
        const request_id = answer && answer.accepted === true ? as_text(answer.request_id) : ""
        if (request_id !== "") {
            capture.request_id = request_id
            if (capture.cancelled || pending_save_request !== capture) {
                if (has_function(capture.manager, "cancel_text_view_save"))
                    capture.manager.cancel_text_view_save(request_id)
                return false
            }
            save_status = "Saving document\u2026"
            if (capture.early_reply !== null)
                finish_save(capture, capture.early_reply.request_id, capture.early_reply.result)
            return true
        }
        if (pending_save_request === capture) {
            pending_save_request = null
            if (answer && answer.cancelled === true)
                save_status = ""
            else if (answer && answer.error !== undefined && answer.error !== null)
                save_status = as_text(answer.error)
            else
                save_status = "The save could not start."
        }
        return false
    }

    function shows_capture(capture) {
        return manager === capture.manager && session === capture.session && view_id === capture.view_id
    }

    function finish_save(capture, request_id, result) {
        const reply_id = as_text(request_id)
        if (pending_save_request !== capture || capture.request_id !== reply_id)
            return
        pending_save_request = null
        if (!shows_capture(capture))
            return
        const path = result ? as_text(result.path) : ""
        save_status_paths = path !== "" ? [path] : []
        if (result && result.saved === true) {
            const is_current = function() {
                return has_function(capture.manager, "text_view_save_is_current")
                        && capture.manager.text_view_save_is_current(reply_id) === true
            }
            const current = result.current_revision === true && is_current()
            save_status = current ? "Saved document."
                                  : "Saved the captured text. Your newer editor changes remain open."
            if (current && !capture.cancelled
                    && (capture.close_after_save || (capture.action !== "" && capture.action === pending_action))
                    && shows_capture(capture) && is_current()) {
                if (capture.close_after_save)
                    close_current_document()
                else
                    resolve_pending_action()
            }
            return
        }
        save_status = result && result.error !== undefined && result.error !== null && as_text(result.error) !== ""
                ? as_text(result.error) : "The document was not saved."
    }

    function cancel_save() {
        const capture = pending_save_request
        if (capture === null)
            return
        capture.cancelled = true
        if (capture.request_id !== "" && has_function(capture.manager, "cancel_text_view_save"))
            capture.manager.cancel_text_view_save(capture.request_id)
        save_status = "Cancelling save\u2026"
    }

    function abandon_save() {
        cancel_save()
        pending_save_request = null
        save_status = ""
        save_status_paths = []
    }

    function open_recovery_draft() {
        if (manager && view_id !== "" && has_function(manager, "request_text_view_recovery_draft_open"))
            manager.request_text_view_recovery_draft_open(view_id)
    }

    // Show Diff

    function show_document_diff(resume_close) {
        if (!diff_available)
            return false
        diff_error = ""
        const snapshot = session.diff_snapshot()
        const syntax_path = snapshot ? as_text(snapshot.syntax_path) : ""
        diff_error_paths = syntax_path !== "" ? [syntax_path] : []
        const disk = snapshot && snapshot.disk ? snapshot.disk : {available: false}
        const draft = snapshot && snapshot.draft ? snapshot.draft : {available: false}
        if (disk.available !== true || draft.available !== true) {
            const disk_error = disk.available !== true ? as_text(disk.error) : ""
            const draft_error = draft.available !== true ? as_text(draft.error) : ""
            diff_error = disk_error !== "" ? disk_error
                                           : (draft_error !== "" ? draft_error : "The difference could not be loaded.")
            return false
        }
        diff_loader.active = true
        const view = diff_loader.item
        if (!view) {
            diff_error = "The diff viewer could not be opened."
            diff_loader.active = false
            return false
        }
        if (view.load_texts(as_text(disk.text), disk.final_newline === true, as_text(draft.text),
                            draft.final_newline === true, syntax_path) !== true) {
            const message = view.load_error ? as_text(view.load_error.message) : ""
            diff_error = message !== "" ? message : "The difference could not be loaded."
            diff_loader.active = false
            return false
        }
        diff_resumes_close = resume_close === true && pending_action === "close"
        if (diff_resumes_close)
            unsaved_changes_dialog.close()
        diff_dialog.open()
        return true
    }

    function close_document_diff() {
        diff_resumes_close = false
        diff_dialog.close()
        diff_loader.active = false
    }

    function finish_document_diff() {
        const resume = diff_resumes_close && pending_action === "close"
        diff_resumes_close = false
        diff_loader.active = false
        if (!resume || !session)
            return
        if (session.close_requires_confirmation(view_id) === true)
            unsaved_changes_dialog.open()
        else
            resolve_pending_action()
    }

    // Reloading

    function reload_current_document() {
        if (pending_reload_request !== null || !manager || view_id === ""
                || !has_function(manager, "request_text_view_reload"))
            return false
        const capture = {manager: manager, session: session, view_id: view_id, request_id: "",
                         action: pending_action}
        pending_reload_request = capture
        const answer = capture.manager.request_text_view_reload(capture.view_id)
        const request_id = answer && answer.accepted === true ? as_text(answer.request_id) : ""
        if (request_id === "") {
            if (pending_reload_request === capture)
                pending_reload_request = null
            if (!pending_action_is_reload())
                complete_pending_reload(false)
            return false
        }
        capture.request_id = request_id
        return true
    }

    function finish_reload(request_id, result) {
        const capture = pending_reload_request
        if (capture === null || capture.request_id !== as_text(request_id))
            return
        pending_reload_request = null
        const success = shows_capture(capture) && !!result && result.success === true && result.cancelled !== true
        if (success && capture.action !== "" && pending_action === capture.action) {
            pending_action = ""
            release_reload_confirmation()
            unsaved_changes_dialog.close()
        }
        if (success || capture.action === "")
            complete_pending_reload(success)
    }

    function abandon_reload() {
        const capture = pending_reload_request
        pending_reload_request = null
        if (capture && capture.manager && capture.request_id !== ""
                && has_function(capture.manager, "cancel_text_acquisition"))
            capture.manager.cancel_text_acquisition(capture.request_id)
        complete_pending_reload(false)
    }

    function complete_pending_reload(success) {
        const handler = pending_reload_completion_handler
        pending_reload_completion_handler = null
        if (typeof handler === "function")
            handler(!!success)
    }

    function request_reload_current_document() {
        if (!session || session.dirty !== true) {
            cancel_pending_action()
            reload_current_document()
        } else {
            begin_reload_confirmation("reload", null)
        }
    }

    function request_external_reload_current_document(automatic, completion_handler) {
        if (automatic !== true && session && session.dirty === true) {
            begin_reload_confirmation("external_reload", completion_handler)
            return
        }
        abandon_reload()
        pending_reload_completion_handler = completion_handler
        if (!reload_current_document())
            complete_pending_reload(false)
    }

    function begin_reload_confirmation(action, completion_handler) {
        abandon_reload()
        release_reload_confirmation()
        reload_confirmation_session = session
        reload_confirmation_view_id = view_id
        if (has_function(session, "set_reload_confirmation_pending"))
            session.set_reload_confirmation_pending(view_id, true)
        pending_reload_completion_handler = completion_handler
        pending_action = action
        unsaved_changes_dialog.open()
    }

    function release_reload_confirmation() {
        const confirmation_session = reload_confirmation_session
        const confirmation_view_id = reload_confirmation_view_id
        reload_confirmation_session = null
        reload_confirmation_view_id = ""
        if (has_function(confirmation_session, "set_reload_confirmation_pending"))
            confirmation_session.set_reload_confirmation_pending(confirmation_view_id, false)
    }

    function pending_action_is_reload() {
        return pending_action === "reload" || pending_action === "external_reload"
    }

    // Closing

    function close_current_document() {
        if (manager && view_id !== "" && has_function(manager, "close_text_view"))
            return manager.close_text_view(view_id) === true
        return false
    }

    function request_close_current_document() {
        cancel_pending_action()
        if (!session || session.close_requires_confirmation(view_id) !== true) {
            close_current_document()
            return
        }
        complete_pending_reload(false)
        pending_action = "close"
        unsaved_changes_dialog.open()
    }

    function save_and_close_current_document(only_if_modified) {
        if (pending_save_request !== null)
            return false
        cancel_pending_action()
        if (only_if_modified === true && session && session.dirty !== true)
            return close_current_document()
        return request_save(false, true)
    }

    function discard_and_close_current_document() {
        cancel_pending_action()
        return close_current_document()
    }

    function resolve_pending_action_with_save() {
        save_current_document()
    }

    function resolve_pending_action() {
        if (pending_action_is_reload()) {
            reload_current_document()
            return
        }
        if (pending_action === "close") {
            // Closing the last view may destroy this panel before the manager's call returns.
            const lifetime = contributed_context_menu_lifetime_token
            if (!close_current_document() || lifetime.alive !== true)
                return
        }
        pending_action = ""
        release_reload_confirmation()
        unsaved_changes_dialog.close()
    }

    function cancel_pending_action() {
        close_editor_command(false)
        abandon_reload()
        diff_error = ""
        diff_resumes_close = false
        const capture = pending_save_request
        if (capture !== null && (capture.action !== "" || capture.close_after_save))
            cancel_save()
        if (pending_action === "")
            return
        if (pending_action === "external_reload")
            complete_pending_reload(false)
        pending_action = ""
        release_reload_confirmation()
        unsaved_changes_dialog.close()
    }

    // Context menus

    function clear_editor_context_menu() {
        context_menu_state.line_wrap_context_menu_separator = null
        context_menu_state.line_wrap_context_menu_action = null
        context_menu_state.copy_path_context_menu_action = null
        context_menu_state.contributed_context_menu_separator = null
        context_menu_state.additional_built_in_actions = []
        context_menu_state.contributed_context_menu_actions = []
        editor_context_menu.widest_text_width = 0
        while (editor_context_menu.count > 0)
            remove_menu_action(editor_context_menu.actionAt(0))
    }

    // Removed entries are not used again; they go with the current turn of the event loop.
    function remove_menu_action(action) {
        if (!action)
            return
        editor_context_menu.removeAction(action)
        action.destroy()
    }

    function add_editor_context_menu_item(menu_id, text, enabled) {
        const action = editor_context_menu_action.createObject(editor_context_menu, {
            command_id: menu_id,
            text: editor_item.editor_context_menu_text(menu_id, text),
            enabled: enabled
        })
        editor_context_menu.addAction(action)
    }

    function show_editor_context_menu(pos) {
        message_timeout.stop()
        reset_contributed_context_menu_items()
        add_built_in_context_menu_items()
        add_contributed_context_menu_items(pos)
        update_editor_context_menu_width()
        const point = has_function(editor_item, "mapFromGlobal") ? editor_item.mapFromGlobal(pos.x, pos.y) : pos
        editor_context_menu.popup(editor_item, point.x, point.y)
    }

    function prepare_rendered_context_menu() {
        clear_editor_context_menu()
        const copy = editor_built_in_context_menu_action.createObject(editor_context_menu, {
            objectName: "editor_context_menu_rendered_copy_action",
            text: "Copy",
            enabled: rendered_text.selectedText !== "",
            trigger_callback: function() { rendered_text.copy() }
        })
        const select_all = editor_built_in_context_menu_action.createObject(editor_context_menu, {
            objectName: "editor_context_menu_rendered_select_all_action",
            text: "Select All",
            enabled: rendered_text.text !== "",
            trigger_callback: function() { rendered_text.selectAll() }
        })
        editor_context_menu.addAction(copy)
        editor_context_menu.addAction(select_all)
        add_built_in_context_menu_items()
        add_contributed_context_menu_items(Qt.point(0, 0))
        update_editor_context_menu_width()
    }

    function built_in_text_document_context_menu_actions() {
        const actions = []
        if (markdown_document) {
            actions.push({
                action_id: "text_document_markdown_presentation",
                body_object_name: "editor_context_menu_markdown_presentation_action",
                text: markdown_rendered ? "Show Markdown Source" : "Render Markdown",
                enabled: true,
                trigger: function() {
                    if (!root.session)
                        return
                    root.session.render_markdown = !root.markdown_rendered
                    if (root.markdown_rendered)
                        rendered_text.forceActiveFocus(Qt.OtherFocusReason)
                    else
                        editor_item.forceActiveFocus(Qt.OtherFocusReason)
                }
            })
        }
        if (!markdown_rendered) {
            actions.push({
                action_id: "text_document_line_wrap",
                body_object_name: "editor_context_menu_line_wrap_action",
                text: "Line Wrap",
                enabled: true,
                async_enabled: false,
                checkable: true,
                checked: line_wrap_enabled,
                trigger: function() { root.set_line_wrap_enabled(!root.line_wrap_enabled) }
            })
        }
        if (reload_overlay.auto_conf_key !== "") {
            actions.push({
                action_id: "text_document_auto_reload",
                body_object_name: "editor_context_menu_auto_reload_action",
                text: "Auto-reload this file",
                enabled: !reload_overlay.auto_reload_required,
                async_enabled: false,
                checkable: true,
                checked: reload_overlay.auto_reload_enabled,
                trigger: function() { reload_overlay.set_auto_reload_enabled(!reload_overlay.auto_reload_enabled) }
            })
        }
        if (can_copy_document_path(text_context_file_path())) {
            actions.push({
                action_id: "text_document_copy_path",
                body_object_name: "editor_context_menu_copy_path_action",
                text: "Copy Path",
                enabled: true,
                async_enabled: false,
                trigger: function() { root.copy_current_document_path() }
            })
        }
        if (session && session.read_only !== true && manager && has_function(manager, "request_text_view_save_as")) {
            actions.push({
                action_id: "text_document_save_as",
                body_object_name: "editor_context_menu_save_as_action",
                text: "Save As",
                enabled: pending_save_request === null && session.write_pending !== true,
                trigger: function() { root.request_save_as() }
            })
        }
        if (diff_available) {
            actions.push({
                action_id: "text_document_show_diff",
                body_object_name: "editor_context_menu_show_diff_action",
                text: "Show Diff",
                enabled: true,
                trigger: function() { root.show_document_diff(false) }
            })
        }
        return actions
    }

    function reset_built_in_context_menu_items() {
        const additional = context_menu_state.additional_built_in_actions
        context_menu_state.additional_built_in_actions = []
        for (let i = 0; i < additional.length; ++i)
            remove_menu_action(additional[i])
        remove_menu_action(context_menu_state.line_wrap_context_menu_separator)
        remove_menu_action(context_menu_state.line_wrap_context_menu_action)
        remove_menu_action(context_menu_state.copy_path_context_menu_action)
        context_menu_state.line_wrap_context_menu_separator = null
        context_menu_state.line_wrap_context_menu_action = null
        context_menu_state.copy_path_context_menu_action = null
    }

    function add_built_in_context_menu_items() {
        reset_built_in_context_menu_items()
        if (editor_context_menu.count > 0) {
            const separator = editor_context_menu_separator_action.createObject(editor_context_menu)
            editor_context_menu.addAction(separator)
            context_menu_state.line_wrap_context_menu_separator = separator
        }
        const actions = built_in_text_document_context_menu_actions()
        const additional = []
        for (let i = 0; i < actions.length; ++i) {
            const data = actions[i]
            const action = editor_built_in_context_menu_action.createObject(editor_context_menu, {
                objectName: data.body_object_name,
                text: data.text,
                enabled: data.enabled,
                checkable: data.checkable === true,
                checked: data.checked === true,
                trigger_callback: data.trigger
            })
            editor_context_menu.addAction(action)
            if (data.action_id === "text_document_line_wrap")
                context_menu_state.line_wrap_context_menu_action = action
            else if (data.action_id === "text_document_copy_path")
                context_menu_state.copy_path_context_menu_action = action
            else
                additional.push(action)
        }
        context_menu_state.additional_built_in_actions = additional
    }

    function reset_contributed_context_menu_items() {
        context_menu_state.contributed_context_menu_generation += 1
        remove_menu_action(context_menu_state.contributed_context_menu_separator)
        context_menu_state.contributed_context_menu_separator = null
        const contributed = context_menu_state.contributed_context_menu_actions
        context_menu_state.contributed_context_menu_actions = []
        for (let i = 0; i < contributed.length; ++i)
            remove_menu_action(contributed[i])
    }

    function add_contributed_context_menu_items(pos) {
        reset_contributed_context_menu_items()
        const symbol_context = markdown_rendered ? null : editor_item.symbol_navigation_context_at(pos)
        const context = text_document_context_menu_context(pos, null, symbol_context)
        const provided = provided_text_document_context_menu_actions(context)
        const created = []
        for (let i = 0; i < provided.length; ++i) {
            const data = provided[i]
            created.push(editor_contributed_context_menu_action.createObject(editor_context_menu, {
                objectName: "editor_context_menu_provider_action_" + created.length,
                contribution_id: data.action_id,
                text: data.text,
                enabled: data.enabled,
                checkable: data.checkable,
                checked: data.checked,
                trigger_callback: data.trigger
            }))
        }
        if (created.length === 0)
            return
        if (editor_context_menu.count > 0) {
            const separator = editor_context_menu_separator_action.createObject(editor_context_menu, {
                objectName: "editor_context_menu_provider_separator_action"
            })
            editor_context_menu.addAction(separator)
            context_menu_state.contributed_context_menu_separator = separator
        }
        for (let i = 0; i < created.length; ++i)
            editor_context_menu.addAction(created[i])
        context_menu_state.contributed_context_menu_actions = created
    }

    function normalize_context_menu_action_id(action_id) {
        return typeof action_id === "string" ? action_id.trim() : ""
    }

    function normalize_context_menu_action_data(action_data) {
        try {
            if (action_data === undefined || action_data === null || typeof action_data !== "object")
                return null
            if (action_data.visible === false)
                return null
            const text = action_data.text === undefined || action_data.text === null
                    ? "" : String(action_data.text).trim()
            if (text === "")
                return null
            const action_id = normalize_context_menu_action_id(action_data.action_id)
            if (action_id === "")
                return null
            return {
                action_id: action_id,
                text: text,
                enabled: action_data.enabled === undefined ? true : !!action_data.enabled,
                checkable: !!action_data.checkable,
                checked: !!action_data.checked,
                async_enabled: action_data.async_enabled === undefined ? true : !!action_data.async_enabled,
                trigger: typeof action_data.trigger === "function" ? action_data.trigger : null
            }
        } catch (error) {
            log_debug_info("Ignoring invalid text document context menu action: " + error)
            return null
        }
    }

    function provided_text_document_context_menu_actions(context) {
        const provider = text_document_context_menu_actions_provider
        if (typeof provider !== "function")
            return []
        let result
        try {
            result = provider(context)
        } catch (error) {
            log_debug_info("Text document context menu provider failed: " + error)
            return []
        }
        if (!Array.isArray(result))
            return []
        const kept = []
        const seen = {}
        for (let i = 0; i < result.length; ++i) {
            const data = normalize_context_menu_action_data(result[i])
            if (data === null || Object.prototype.hasOwnProperty.call(seen, data.action_id))
                continue
            seen[data.action_id] = true
            kept.push(data)
        }
        return kept
    }

    function context_document_id() {
        if (document_id !== "")
            return document_id
        if (session && session.document_id !== undefined)
            return as_text(session.document_id)
        return ""
    }

    function context_dirty() {
        if (session && session.dirty !== undefined)
            return !!session.dirty
        if (editor_item && editor_item.modified !== undefined)
            return !!editor_item.modified
        return false
    }

    function context_read_only() {
        if (session && session.read_only !== undefined)
            return !!session.read_only
        if (session && editor_item && editor_item.document_read_only !== undefined)
            return !!editor_item.document_read_only
        return true
    }

    function text_document_context_menu_context(pos, action_enabled_callback, symbol_context) {
        const generation = context_menu_state.contributed_context_menu_generation
        const token = contributed_context_menu_lifetime_token
        const has_callback = typeof action_enabled_callback === "function"
        const symbol = symbol_context === undefined ? null : symbol_context
        return {
            panel: root,
            session: session,
            view_id: view_id,
            document_id: context_document_id(),
            file_path: text_context_file_path(),
            dirty: context_dirty(),
            read_only: context_read_only(),
            menu_position: pos,
            symbol_navigation: symbol,
            symbol_navigation_is_current: function() {
                return token.alive === true && symbol !== null && !!editor_item
                        && editor_item.symbol_navigation_context_is_current(symbol) === true
            },
            set_contributed_action_enabled: function(action_id, enabled) {
                if (token.alive !== true)
                    return false
                if (has_callback) {
                    const normalized = root.normalize_context_menu_action_id(action_id)
                    if (normalized === "")
                        return false
                    return action_enabled_callback(normalized, enabled)
                }
                return root.set_contributed_context_menu_action_enabled(generation, action_id, enabled)
            }
        }
    }

    function set_contributed_context_menu_action_enabled(generation, action_id, enabled) {
        if (generation !== context_menu_state.contributed_context_menu_generation)
            return false
        const normalized = normalize_context_menu_action_id(action_id)
        if (normalized === "")
            return false
        const contributed = context_menu_state.contributed_context_menu_actions
        for (let i = 0; i < contributed.length; ++i) {
            if (contributed[i].contribution_id === normalized) {
                contributed[i].enabled = !!enabled
                return true
            }
        }
        return false
    }

    function text_document_tab_context_menu_actions(tab_context) {
        const actions = built_in_text_document_context_menu_actions()
        const menu_position = tab_context ? tab_context.menu_position : undefined
        const callback = tab_context ? tab_context.set_contributed_action_enabled : undefined
        const context = text_document_context_menu_context(menu_position, callback)
        const contributed = provided_text_document_context_menu_actions(context)
        if (actions.length > 0 && contributed.length > 0)
            actions.push({separator: true})
        for (let i = 0; i < contributed.length; ++i)
            actions.push(contributed[i])
        return actions
    }

    function update_editor_context_menu_width() {
        editor_context_menu.update_width()
    }

    function text_context_file_path() {
        if (session && session.file_path !== undefined)
            return as_text(session.file_path)
        if (editor_item && editor_item.document_path !== undefined)
            return as_text(editor_item.document_path)
        return ""
    }

    function can_copy_document_path(file_path) {
        return as_text(file_path) !== "" && has_function(utils, "set_clipboard_text")
    }

    function copy_current_document_path() {
        const path = text_context_file_path()
        if (can_copy_document_path(path))
            utils.set_clipboard_text(path)
    }

    // Life cycle

    function react_to_owner_change() {
        cancel_pending_action()
        abandon_save()
        close_document_diff()
        schedule_view_state_restore()
    }

    onSessionChanged: {
        message_timeout.stop()
        react_to_owner_change()
    }
    onView_idChanged: {
        message_timeout.stop()
        react_to_owner_change()
    }
    onManagerChanged: react_to_owner_change()
    onMarkdown_renderedChanged: {
        close_editor_command(false)
        sync_scrollbar_visibility()
    }
    onEditor_keybindingsChanged: close_editor_command(false)
    onVisibleChanged: {
        if (!visible) {
            close_editor_command(false)
            message_timeout.stop()
        }
    }
    onSource_preview_enabledChanged: sync_scrollbar_visibility()

    Component.onCompleted: {
        panel_complete = true
        sync_scrollbar_visibility()
        schedule_view_state_restore()
    }

    Component.onDestruction: {
        contributed_context_menu_lifetime_token.alive = false
        diff_resumes_close = false
        abandon_save()
        abandon_reload()
        complete_pending_reload(false)
        release_reload_confirmation()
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
            root.finish_save(capture, request_id, result)
        }

        function onDestroyed() {
            root.abandon_save()
        }
    }

    Connections {
        target: root.pending_reload_request !== null ? root.pending_reload_request.manager : null
        ignoreUnknownSignals: true

        function onText_view_reload_ready(request_id, result) {
            root.finish_reload(request_id, result)
        }

        function onDestroyed() {
            root.abandon_reload()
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

            onSave_requested: root.save_current_document()
            onSave_as_requested: root.request_save_as()
            onReload_requested: root.request_reload_current_document()
            onClose_requested: root.request_close_current_document()
            onCommand_line_requested: root.open_editor_command()
            onSave_and_close_requested: root.save_and_close_current_document(true)
            onDiscard_and_close_requested: root.discard_and_close_current_document()
            onEditor_view_state_changed: root.retain_view_state()
            onVertical_scroll_value_changed: root.retain_view_state()
            onHorizontal_scroll_value_changed: root.retain_view_state()
            onWidthChanged: root.restore_view_state()
            onHeightChanged: root.restore_view_state()
            onClearContextMenu: root.clear_editor_context_menu()
            onAddToContextMenu: function(menu_id, text, enabled) {
                root.add_editor_context_menu_item(menu_id, text, enabled)
            }
            onShowContextMenu: function(pos) {
                root.show_editor_context_menu(pos)
            }
            onActiveFocusChanged: {
                if (!activeFocus)
                    return
                root.close_editor_command(false)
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

        ScrollView {
            id: markdown_scroll

            anchors.fill: parent
            clip: true
            visible: root.markdown_rendered

            TextArea {
                id: rendered_text

                objectName: root.view_id !== "" ? "text_document_markdown_" + root.view_id : ""
                text: root.markdown_rendered && root.session ? root.as_text(root.session.text) : ""
                textFormat: TextEdit.MarkdownText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: QVX_Globals.primary_text
                font.family: QVX_Globals.font_brano_name
                selectionColor: QVX_Globals.theme.accent_blue
                selectedTextColor: QVX_Globals.selection_text
                background: null

                onActiveFocusChanged: {
                    if (activeFocus)
                        root.activate_view_in_manager()
                }

                Keys.onShortcutOverride: function(event) {
                    if (root.rendered_bookmark_key(event))
                        event.accepted = true
                }
                Keys.onPressed: function(event) {
                    if (root.rendered_bookmark_key(event)) {
                        if (event.key !== Qt.Key_M && typeof editor_item.navigate_bookmark === "function")
                            editor_item.navigate_bookmark(event.key === Qt.Key_Period)
                        event.accepted = true
                    } else if (event.matches(StandardKey.Save)) {
                        root.save_current_document()
                        event.accepted = true
                    } else if (event.matches(StandardKey.SaveAs)) {
                        root.request_save_as()
                        event.accepted = true
                    } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_R) {
                        root.request_reload_current_document()
                        event.accepted = true
                    }
                }

                // The attached ContextMenu of newer Qt versions: a right click fills and opens the same menu.
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: function(event_point) {
                        editor_context_menu.popup(rendered_text, event_point.position.x, event_point.position.y)
                    }
                }
            }
        }

        Binding {
            target: markdown_scroll.contentItem
            property: "boundsBehavior"
            value: Flickable.StopAtBounds
        }

        QVX_MarkdownFontNormalizer {
            text_document: rendered_text.textDocument
            font: rendered_text.font
        }

        Loader {
            id: source_preview

            function refresh_style() {
                if (item)
                    item.refresh_style()
            }

            anchors.right: root.show_vertical_scrollbar ? vertical_scrollbar.left : parent.right
            anchors.top: parent.top
            anchors.bottom: editor_container.bottom_edge
            width: root.show_source_preview ? (item ? item.implicitWidth : 96) : 0
            visible: root.show_source_preview
            source: root.source_preview_enabled ? "TextDocumentSourcePreview.qml" : ""
        }

        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "editor"
            value: editor_item
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "detailed_view"
            value: root.manager && root.manager.text_scroller_detailed_view !== undefined
                   ? !!root.manager.text_scroller_detailed_view : true
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "view_selection_enabled"
            value: !!root.manager && root.has_function(root.manager, "set_text_scroller_detailed_view")
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "bookmark_projection"
            value: root.source_preview_enabled ? root.session.bookmark_projection : ({})
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "bookmark_color"
            value: QVX_Globals.theme.accent_blue
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "viewport_color"
            value: QVX_Globals.theme.accent_blue
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "occurrence_source"
            value: root.source_preview_enabled ? root.session.occurrence_source : null
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "occurrence_rows"
            value: root.source_preview_enabled ? root.session.occurrence_rows : ""
        }
        Binding {
            when: source_preview.item !== null
            target: source_preview.item
            property: "occurrence_color"
            value: QVX_Globals.theme.accent_orange
        }

        Connections {
            target: source_preview.item
            ignoreUnknownSignals: true

            function onDetailed_view_requested(detailed) {
                if (root.manager && root.has_function(root.manager, "set_text_scroller_detailed_view"))
                    root.manager.set_text_scroller_detailed_view(detailed)
            }

            function onLine_requested(line_number) {
                root.restore_view_state()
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

        QVX_TextField {
            id: editor_command

            // Tests set it to check the other platform's keys.
            property string platform_os: Qt.platform.os

            // The cancel keys of a vim command line: Escape, and Control (Command on macOS) with C or [.
            function is_cancel_key(event) {
                const modifier = platform_os === "osx" ? Qt.MetaModifier : Qt.ControlModifier
                return event.key === Qt.Key_Escape
                        || ((event.modifiers & modifier) && (event.key === Qt.Key_C || event.key === Qt.Key_BracketLeft))
            }

            objectName: "text_document_vim_command"
            z: 1001
            visible: false
            anchors.left: parent.left
            anchors.right: editor_container.right_edge
            anchors.bottom: editor_container.bottom_edge
            anchors.margins: 8
            height: QVX_Globals.control_height

            onAccepted: root.submit_editor_command()
            Keys.onShortcutOverride: function(event) {
                if (is_cancel_key(event) || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    event.accepted = true
            }
            Keys.onEscapePressed: function(event) {
                root.close_editor_command(true)
                event.accepted = true
            }
            Keys.onPressed: function(event) {
                if (is_cancel_key(event)
                        || (event.key === Qt.Key_Backspace
                            && (text === "" || (text === ":" && cursorPosition === 1 && selectedText === "")))) {
                    root.close_editor_command(true)
                    event.accepted = true
                }
            }
        }

        QVX_Label {
            id: transient_message

            objectName: "text_document_transient_message"
            z: 1000
            enabled: false
            anchors.left: editor_item.left
            anchors.bottom: document_status.visible ? document_status.top
                            : (editor_command.visible ? editor_command.top : editor_container.bottom_edge)
            anchors.margins: 6
            width: Math.max(0, Math.min(implicitWidth, editor_item.width - 2 * anchors.margins))
            panel_style: true
            background_radius: 4
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            background_color: QVX_Globals.theme.panel_background_alt
            border_color: QVX_Globals.text_field_border_idle
            opacity: message_timeout.running ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
            }

            Timer {
                id: message_timeout
                interval: 3000
                repeat: false
            }
        }

        Column {
            id: document_status

            readonly property string error_text: root.diff_error !== "" ? root.diff_error
                                                 : (root.session ? root.as_text(root.session.error_text) : "")
            readonly property var error_paths: root.diff_error !== "" ? root.diff_error_paths
                                               : (root.session && root.session.error_paths ? root.session.error_paths
                                                                                           : [])
            readonly property string recovery_error_text: root.session ? root.as_text(root.session.recovery_error_text) : ""
            readonly property string recovery_draft_path: root.session ? root.as_text(root.session.recovery_draft_path) : ""

            z: 1000
            anchors.left: parent.left
            anchors.right: editor_container.right_edge
            anchors.bottom: editor_command.visible ? editor_command.top : editor_container.bottom_edge
            anchors.margins: 8
            spacing: 6
            visible: !!root.session && (error_text !== "" || recovery_error_text !== "" || recovery_draft_path !== ""
                                        || root.save_status !== "")

            QVX_PathLabel {
                objectName: "text_document_inline_error"
                width: parent.width
                visible: document_status.error_text !== ""
                text: document_status.error_text
                paths: document_status.error_paths
                panel_style: true
                background_radius: 4
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
                color: QVX_Globals.theme.accent_red_bold
                border_color: QVX_Globals.theme.accent_red_bold
                background_color: QVX_Globals.theme.panel_background_alt
            }
            QVX_PathLabel {
                objectName: "text_document_recovery_error"
                width: parent.width
                visible: document_status.recovery_error_text !== ""
                text: document_status.recovery_error_text
                paths: root.session && root.session.recovery_paths ? root.session.recovery_paths : []
                color: QVX_Globals.theme.accent_red_bold
            }
            QVX_PathLabel {
                objectName: "text_document_recovery_draft_notice"
                width: parent.width
                visible: document_status.recovery_draft_path !== ""
                text: "Latest recovery draft: " + document_status.recovery_draft_path
                      + "\nEarlier snapshots remain in this folder until removed."
                paths: [document_status.recovery_draft_path]
                color: QVX_Globals.primary_text
            }
            QVX_PathLabel {
                objectName: "text_document_save_status"
                width: parent.width
                visible: root.save_status !== ""
                text: root.save_status
                paths: root.save_status_paths
                color: QVX_Globals.primary_text
            }
            Row {
                spacing: 8

                QVX_Button {
                    objectName: "text_document_cancel_save_button"
                    text: "Cancel Save"
                    visible: root.pending_save_request !== null
                    onClicked: root.cancel_save()
                }
                QVX_Button {
                    objectName: "text_document_save_as_button"
                    text: "Save As"
                    enabled: !!root.session && root.session.read_only !== true && root.session.write_pending !== true
                             && root.pending_save_request === null
                    onClicked: root.request_save_as()
                }
                QVX_Button {
                    objectName: "text_document_show_diff_button"
                    text: "Show Diff"
                    visible: root.diff_available
                    onClicked: root.show_document_diff(false)
                }
                QVX_Button {
                    objectName: "text_document_open_recovery_draft_button"
                    text: "Open Recovery Draft"
                    visible: document_status.recovery_draft_path !== ""
                    onClicked: root.open_recovery_draft()
                }
            }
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
                root.request_external_reload_current_document(automatic, completion_handler)
            }
        }
    }

    // Deferred to the next turn of the event loop; timers end with the panel, so nothing runs after it.
    Timer {
        id: view_state_restore_timer
        interval: 0
        onTriggered: root.restore_view_state()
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
                root.prepare_rendered_context_menu()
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
            root.reveal_pending_bookmark()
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
            root.sync_scrollbar_visibility()
        }

        function onHorizontal_scroll_max_changed() {
            root.sync_scrollbar_visibility()
        }
    }

    Dialog {
        id: diff_dialog

        readonly property real reference_size: QVX_Globals.reference_font_size_px

        objectName: "text_document_diff_dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Show Diff"
        standardButtons: Dialog.NoButton
        closePolicy: Popup.CloseOnEscape
        footer: null
        background: QVX_DialogFrame {}
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: reference_size
        padding: Math.round(1.25 * reference_size)
        spacing: Math.round(0.75 * reference_size)
        width: parent ? Math.min(96 * reference_size, Math.max(0, parent.width - 2 * padding)) : root.width
        height: parent ? Math.min(48 * reference_size, Math.max(0, parent.height - 2 * padding)) : root.height

        header: RowLayout {
            spacing: diff_dialog.spacing

            Label {
                text: diff_dialog.title
                textFormat: Text.PlainText
                font.bold: true
                Layout.fillWidth: true
                Layout.leftMargin: diff_dialog.padding
                Layout.topMargin: diff_dialog.padding
            }
            QVX_IconButton {
                id: diff_close_button

                objectName: "text_document_close_diff_button"
                text: "\uf00d"
                Accessible.name: "Close"
                Layout.rightMargin: diff_dialog.padding
                Layout.topMargin: diff_dialog.padding
                onClicked: diff_dialog.close()
            }
        }

        contentItem: ColumnLayout {
            spacing: diff_dialog.spacing

            RowLayout {
                Layout.fillWidth: true

                Label {
                    text: "On disk"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }
                Label {
                    text: "Current edits"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                }
            }
            Loader {
                id: diff_loader

                sourceComponent: root.text_document_diff_view_component
                clip: true
                active: false
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }

        onOpened: diff_close_button.forceActiveFocus(Qt.PopupFocusReason)
        onClosed: root.finish_document_diff()
    }

    QVX_DiscardSaveDialog {
        id: unsaved_changes_dialog

        readonly property real reference_size: QVX_Globals.reference_font_size_px
        readonly property bool save_pending: root.pending_save_request !== null

        objectName: "unsaved_changes_dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(36 * reference_size, Math.max(0, parent.width - 2 * padding)) : root.width
        title: root.pending_action_is_reload() ? "Reload Document" : "Close Document"
        save_enabled: !!root.session && root.session.read_only !== true && !save_pending
                      && (root.session.can_attempt_save_in_place === true || root.as_text(root.session.file_path) === "")
        discard_enabled: !save_pending && !(!!root.session && (root.session.write_pending === true
                                                               || root.session.workspace_close_pending === true))
        cancel_enabled: !(!!root.session && root.session.workspace_close_pending === true)
        show_diff_visible: root.pending_action === "close" && root.diff_available
        show_diff_enabled: !save_pending
        body_content: Column {
            spacing: 10

            QVX_Label {
                width: parent ? parent.width : 0
                wrapMode: Text.WordWrap
                color: QVX_Globals.primary_text
                text: root.pending_action_is_reload() ? "Reload this document and discard the current unsaved changes?"
                                                      : "Save your changes before closing this document?"
            }
            QVX_Label {
                width: parent ? parent.width : 0
                elide: Text.ElideRight
                color: QVX_Globals.secondary_text
                text: root.title
            }
            QVX_PathLabel {
                width: parent ? parent.width : 0
                color: QVX_Globals.theme.accent_red_bold
                visible: document_status.error_text !== ""
                text: document_status.error_text
                paths: document_status.error_paths
            }
        }

        onCancel_requested: root.cancel_pending_action()
        onDiscard_requested: root.resolve_pending_action()
        onSave_requested: root.resolve_pending_action_with_save()
        onShow_diff_requested: root.show_document_diff(true)
    }
}
