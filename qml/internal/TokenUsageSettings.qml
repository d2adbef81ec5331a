pragma Singleton
import QtQuick
import Qt.labs.settings

// Preferences for automatic token-usage updates, and the stop of a reconciliation by an outside service.
// They live in the profile's settings file that start-up names, so each profile keeps its own.
QtObject {
    id: preferences

    property Settings storage: Settings {
        id: stored
        fileName: typeof sorvane_profile_settings_path === "string" ? sorvane_profile_settings_path : ""
        category: "TokenUsage"
        property bool automatic_updates: true
        property int update_interval_minutes: 20
    }
    property alias automatic_updates: stored.automatic_updates
    property alias update_interval_minutes: stored.update_interval_minutes
    property int automatic_update_revision: 0

    function effective_update_interval_minutes() {
        const minutes = update_interval_minutes
        return Number.isInteger(minutes) && minutes >= 1 && minutes <= 1440 ? minutes : 20
    }

    function set_automatic_updates(enabled) {
        automatic_update_revision += 1
        automatic_updates = enabled
        storage.setValue("automatic_updates", enabled)
        storage.sync()
    }

    // A confirmation switches automatic updates off only when nobody changed the setting meanwhile.
    function stop_reconciliation(service, generation) {
        const revision = automatic_update_revision
        const request_id = service.stop_token_usage_reconciliation(generation)
        const handler = function(id, operation, result) {
            if (id !== request_id)
                return
            service.token_usage_admission_finished.disconnect(handler)
            if (operation === "stop_token_usage_reconciliation" && !!result && result.ok === true
                    && automatic_update_revision === revision)
                set_automatic_updates(false)
        }
        service.token_usage_admission_finished.connect(handler)
        return request_id
    }
}
