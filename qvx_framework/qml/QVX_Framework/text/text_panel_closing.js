// Closing the panel's document: saved, discarded or kept as the pending action resolves. Code behind
// QVX_TextDocumentPanel: it reads the panel's properties and calls its functions by name.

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
    Reloading.complete_pending_reload(false)
    pending_action = "close"
    unsaved_changes_dialog.open()
}

function save_and_close_current_document(only_if_modified) {
    if (pending_save_request !== null)
        return false
    cancel_pending_action()
    if (only_if_modified === true && session && session.dirty !== true)
        return close_current_document()
    return Saving.request_save(false, true)
}

function discard_and_close_current_document() {
    cancel_pending_action()
    return close_current_document()
}

function resolve_pending_action_with_save() {
    Saving.save_current_document()
}

function resolve_pending_action() {
    if (Reloading.pending_action_is_reload()) {
        Reloading.reload_current_document()
        return
    }
    if (pending_action === "close") {
        // Closing the last view may destroy this panel before the manager's call returns.
        const lifetime = contributed_context_menu_lifetime_token
        if (!close_current_document() || lifetime.alive !== true)
            return
    }
    pending_action = ""
    Reloading.release_reload_confirmation()
    unsaved_changes_dialog.close()
}

function cancel_pending_action() {
    EditorCommands.close_editor_command(false)
    Reloading.abandon_reload()
    diff_error = ""
    diff_resumes_close = false
    const capture = pending_save_request
    if (capture !== null && (capture.action !== "" || capture.close_after_save))
        Saving.cancel_save()
    if (pending_action === "")
        return
    if (pending_action === "external_reload")
        Reloading.complete_pending_reload(false)
    pending_action = ""
    Reloading.release_reload_confirmation()
    unsaved_changes_dialog.close()
}
