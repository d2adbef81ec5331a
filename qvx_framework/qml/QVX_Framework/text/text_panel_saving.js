// Saving from the text document panel: save and save as through the document manager, the reply followed to
// its end, and the recovery draft. Code behind QVX_TextDocumentPanel: it reads the panel's properties and
// calls its functions by name.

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
                Closing.close_current_document()
            else
                Closing.resolve_pending_action()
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
