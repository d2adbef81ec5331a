import QtQuick
import Sorvane_Test 1.0

// A manager for the main window that answers the close protocol as a test scripts it and records what the
// window asked of it. Settings live in a recording store.
QtObject {
    id: manager

    property Recording_settings_store store: Recording_settings_store {}
    property var calls: []

    property string application_close_error: ""
    property bool text_workspace_enabled: false
    property string text_workspace_error: ""
    property bool has_dirty_text_documents: false
    property var dirty_text_document_close_entries: []

    // What the next operations answer; a function is called with the manager.
    property var begin_close_reply: null
    property var save_all_reply: ({ accepted: true, request_id: "text-save-batch-1" })
    property var save_all_effect: null
    property bool batch_current: true
    property bool discard_reply: true
    property bool admission: true

    signal application_close_ready()
    signal application_close_cancelled()
    signal text_workspace_error_changed()
    signal text_save_batch_ready(string request_id, var result)

    function record(name, argument) {
        calls = calls.concat([argument === undefined ? name : name + ":" + JSON.stringify(argument)])
    }

    function count(name) {
        return calls.filter(function(call) { return call === name || call.startsWith(name + ":") }).length
    }

    function conf_get(key, default_value) {
        return store.conf_get(key, default_value)
    }

    function conf_set(key, value) {
        store.conf_set(key, value)
    }

    function begin_application_close() {
        record("begin_application_close")
        if (typeof begin_close_reply === "function")
            begin_close_reply(manager)
    }

    function request_save_all_text_documents() {
        record("request_save_all_text_documents")
        if (typeof save_all_effect === "function")
            save_all_effect(manager)
        return save_all_reply
    }

    function text_save_admission() {
        return admission
    }

    function set_text_save_admission(value) {
        record("set_text_save_admission", value)
        admission = value
    }

    function cancel_text_save_batch(request_id) {
        record("cancel_text_save_batch", request_id)
        return true
    }

    function release_text_save_batch(request_id) {
        record("release_text_save_batch", request_id)
    }

    function text_save_batch_is_current(request_id) {
        return batch_current
    }

    function discard_all_text_documents() {
        record("discard_all_text_documents")
        return discard_reply
    }
}
