pragma Singleton
import QtQml
import QVX_Logger 1.0

// How QML writes into the process log; messages are turned into text first, so undefined logs as its name.
QtObject {
    property LoggerBackend backend: LoggerBackend {}

    readonly property int error_level: backend.error_level
    readonly property int warning_level: backend.warning_level
    readonly property int info_level: backend.info_level
    readonly property int external_level: backend.external_level
    readonly property int debug_info_level: backend.debug_info_level
    readonly property int debug_warning_level: backend.debug_warning_level

    function debug_info(message) {
        backend.debug_info(String(message))
    }

    function info(message) {
        backend.info(String(message))
    }

    function warning(message) {
        backend.warning(String(message))
    }

    function error(message) {
        backend.error(String(message))
    }
}
