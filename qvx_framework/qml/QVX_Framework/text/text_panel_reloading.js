// Reloading the panel's document from disk, asked by the user or by a change on disk, with its confirmation
// when the document has unsaved changes. Code behind QVX_TextDocumentPanel: it reads the panel's properties
// and calls its functions by name.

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
    const success = Saving.shows_capture(capture) && !!result && result.success === true && result.cancelled !== true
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
        Closing.cancel_pending_action()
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
