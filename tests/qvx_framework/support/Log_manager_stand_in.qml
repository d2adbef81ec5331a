import QtQuick

// Stands in for the root manager as the system log panel sees it: its settings, its log models and stream
// selection, and its log file request; calls are counted.
Json_provider_stand_in {
    property var log_proxy: null
    property var log_stream_model: null
    property int current_log_stream_index: 0
    property var stream_index_requests: []
    property int log_file_requests: 0

    signal log_batch_appended()
    signal current_log_stream_index_changed()

    function set_current_log_stream_index(index) {
        stream_index_requests = stream_index_requests.concat([index])
    }

    function request_current_log_document_open() {
        ++log_file_requests
        return {}
    }
}
