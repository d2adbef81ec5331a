pragma Singleton
import QtQuick

// Carries a change of a document's auto-reload preference to every reload overlay, so that all panels
// showing the same file follow at once.
QtObject {
    signal autoReloadPreferenceChanged(string key, bool enabled)
}
