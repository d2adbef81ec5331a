// The panel's diff of the document against its file on disk, shown before a save or a close resumes. Code
// behind QVX_TextDocumentPanel: it reads the panel's properties and calls its functions by name.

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
    diff_dialog.loader.active = true
    const view = diff_dialog.loader.item
    if (!view) {
        diff_error = "The diff viewer could not be opened."
        diff_dialog.loader.active = false
        return false
    }
    if (view.load_texts(as_text(disk.text), disk.final_newline === true, as_text(draft.text),
                        draft.final_newline === true, syntax_path) !== true) {
        const message = view.load_error ? as_text(view.load_error.message) : ""
        diff_error = message !== "" ? message : "The difference could not be loaded."
        diff_dialog.loader.active = false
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
    diff_dialog.loader.active = false
}

function finish_document_diff() {
    const resume = diff_resumes_close && pending_action === "close"
    diff_resumes_close = false
    diff_dialog.loader.active = false
    if (!resume || !session)
        return
    if (session.close_requires_confirmation(view_id) === true)
        unsaved_changes_dialog.open()
    else
        Closing.resolve_pending_action()
}
