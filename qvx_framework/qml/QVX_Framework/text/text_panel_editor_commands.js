// The text document panel's editor: line wrap, the view state kept across hosts, bookmark and match reveals,
// and the editor command line with its vim commands. Code behind QVX_TextDocumentPanel: it reads the panel's
// properties and calls its functions by name.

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
    const target = markdown_rendered ? markdown_view.text_area : editor_item
    if (!panel_complete || !session || !visible || !enabled || !(width > 0) || !(height > 0))
        return false
    if (!target || !target.visible || !target.enabled || !(target.width > 0) || !(target.height > 0))
        return false
    restore_view_state()
    reveal_pending_bookmark()
    target.forceActiveFocus(Qt.OtherFocusReason)
    return true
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
                Closing.discard_and_close_current_document()
            else
                request_close_current_document()
            return
        }
        if (!force && (name === "wq" || is_prefix_of(name, "xit", 1) || is_prefix_of(name, "exit", 3))) {
            Closing.save_and_close_current_document(name !== "wq")
            return
        }
        if (is_prefix_of(name, "edit", 1)) {
            if (force) {
                Closing.cancel_pending_action()
                Reloading.reload_current_document()
            } else {
                Reloading.request_reload_current_document()
            }
            return
        }
    }
    save_status_paths = []
    save_status = "Unsupported Vim command: " + command
}

function show_transient_message(message) {
    transient_message.show_message(message)
}
