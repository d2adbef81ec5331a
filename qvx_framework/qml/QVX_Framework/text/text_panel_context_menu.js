// The editor's context menu: the built-in actions, the actions that providers contribute for the document,
// the context they are given and their enabled state. Code behind QVX_TextDocumentPanel: it reads the panel's
// properties and calls its functions by name.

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
    transient_message.dismiss()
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
        enabled: markdown_view.text_area.selectedText !== "",
        trigger_callback: function() { markdown_view.text_area.copy() }
    })
    const select_all = editor_built_in_context_menu_action.createObject(editor_context_menu, {
        objectName: "editor_context_menu_rendered_select_all_action",
        text: "Select All",
        enabled: markdown_view.text_area.text !== "",
        trigger_callback: function() { markdown_view.text_area.selectAll() }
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
                    markdown_view.text_area.forceActiveFocus(Qt.OtherFocusReason)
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
            trigger: function() { EditorCommands.set_line_wrap_enabled(!root.line_wrap_enabled) }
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
            trigger: function() { copy_current_document_path() }
        })
    }
    if (session && session.read_only !== true && manager && has_function(manager, "request_text_view_save_as")) {
        actions.push({
            action_id: "text_document_save_as",
            body_object_name: "editor_context_menu_save_as_action",
            text: "Save As",
            enabled: pending_save_request === null && session.write_pending !== true,
            trigger: function() { Saving.request_save_as() }
        })
    }
    if (diff_available) {
        actions.push({
            action_id: "text_document_show_diff",
            body_object_name: "editor_context_menu_show_diff_action",
            text: "Show Diff",
            enabled: true,
            trigger: function() { DocumentDiff.show_document_diff(false) }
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
                const normalized = normalize_context_menu_action_id(action_id)
                if (normalized === "")
                    return false
                return action_enabled_callback(normalized, enabled)
            }
            return set_contributed_context_menu_action_enabled(generation, action_id, enabled)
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
