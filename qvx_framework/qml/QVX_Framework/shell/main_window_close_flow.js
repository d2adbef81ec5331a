// The application close flow of the main window: the manager asked to close, documents saved or discarded
// first, a save batch followed to its end, and a close cancelled. Code behind QVX_MainWindow: it reads the
// window's properties and calls its functions by name.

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
    const dialog = made_application_close_error_dialog()
    dialog.title = title
    dialog.error_text = error
    dialog.open()
}

function close_unsaved_text_documents_dialog() {
    if (unsaved_text_documents_dialog)
        unsaved_text_documents_dialog.close()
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
    close_unsaved_text_documents_dialog()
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
    close_unsaved_text_documents_dialog()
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

// The window's close: granted once the application close has finished, else the close flow starts.
function handle_closing(close) {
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

// A close the manager cancelled: its error is shown, or the unsaved documents that stopped it.
function report_close_cancelled() {
    clear_close_flags()
    const manager = root.manager
    if (manager && manager.application_close_error !== undefined && manager.application_close_error !== null
            && String(manager.application_close_error) !== "") {
        const dialog = made_application_close_error_dialog()
        dialog.title = "Could not close"
        dialog.error_text = String(manager.application_close_error)
        if (manager.text_workspace_enabled === true)
            root.last_workspace_error_shown = manager.text_workspace_error !== undefined
                                              && manager.text_workspace_error !== null
                                              ? String(manager.text_workspace_error) : ""
        dialog.open()
        return
    }
    if (manager && manager.text_workspace_enabled !== true && manager.has_dirty_text_documents === true)
        made_unsaved_text_documents_dialog().open()
}
