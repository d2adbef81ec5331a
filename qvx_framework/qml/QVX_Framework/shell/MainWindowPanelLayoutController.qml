import QtQuick
import QVX_Logger 1.0
import "main_window_panels.js" as MainWindowPanels

// Puts the main window's side panels into its columns: where the user last left them, else into each
// manifest entry's default column. Its only state is the parentage of the panels.
QtObject {
    id: controller

    property var manager: null
    property var panel_manifest: []
    property string default_panel_column: "sc3"
    property int max_side_columns: 4
    property var host_item: null
    property var get_panel: function(name) { return null }
    property var get_column_by_name: function(name) { return null }

    function manifest_entry_key(entry, warn_if_missing) {
        const key = MainWindowPanels.manifest_entry_key(entry)
        if (key === undefined && warn_if_missing)
            Logger.debug_info("QVX_MainWindow: panel_manifest entry is missing a stable key. Set name or item.qvxproject_id.")
        return key
    }

    // Items declared inside the window sit under its content item, which counts as the window too.
    function hosted_by_window(item) {
        return !!host_item && (item === host_item || item === host_item.contentItem)
    }

    function warn_if_panel_item_host_is_visible(panel_entry, panel) {
        if (!panel_entry || !panel_entry.item || !panel)
            return
        const host = panel.parent
        if (!host || hosted_by_window(host) || host.visible !== true)
            return
        const key = manifest_entry_key(panel_entry, false)
        Logger.debug_info("QVX_MainWindow: panel_manifest item '" + (key !== undefined ? key : "<unnamed>")
                          + "' is hosted under a visible parent. Wrap eager panel items in a visible: false container to avoid duplicate presentation before restore_panel_layout().")
    }

    function resolve_panel(panel_entry) {
        if (panel_entry && panel_entry.item) {
            warn_if_panel_item_host_is_visible(panel_entry, panel_entry.item)
            return panel_entry.item
        }
        if (panel_entry && panel_entry.component) {
            const created = panel_entry.component.createObject(host_item)
            if (!created) {
                Logger.debug_info("QVX_MainWindow: failed to instantiate component for panel_manifest entry.")
                return null
            }
            panel_entry.item = created
            return created
        }
        const name = typeof panel_entry === "string" ? panel_entry : panel_entry ? panel_entry.name : undefined
        if (!name || typeof get_panel !== "function")
            return null
        return get_panel(name)
    }

    // The column is looked up first: a panel made from a component for a column that does not exist would
    // otherwise stay drawn over the window.
    function place_panel(panel_entry_or_name, column_name) {
        const column = typeof get_column_by_name === "function" ? get_column_by_name(column_name) : null
        if (!column)
            return false
        const panel = resolve_panel(panel_entry_or_name)
        if (!panel)
            return false
        panel.parent = column.get_main_cl()
        return true
    }

    function persisted_keys(column_index) {
        const stored = manager.conf_get(MainWindowPanels.panel_column_config_key(column_index), [])
        return Array.isArray(stored) ? stored : []
    }

    function restore_panel_layout() {
        if (!manager || !panel_manifest || panel_manifest.length === 0)
            return
        const entries = new Map()
        const placed = new Set()
        for (let i = 0; i < panel_manifest.length; ++i) {
            const entry = panel_manifest[i]
            if (!entry)
                continue
            const key = manifest_entry_key(entry, true)
            if (key !== undefined)
                entries.set(key, entry)
        }
        for (let column_index = 0; column_index < max_side_columns; ++column_index) {
            const column_name = MainWindowPanels.panel_column_name(column_index)
            const keys = persisted_keys(column_index)
            for (let i = 0; i < keys.length; ++i) {
                const key = MainWindowPanels.present_text(keys[i])
                if (key === undefined || placed.has(key))
                    continue
                if (place_panel(entries.has(key) ? entries.get(key) : key, column_name))
                    placed.add(key)
            }
        }
        for (let i = 0; i < panel_manifest.length; ++i) {
            const entry = panel_manifest[i]
            if (!entry)
                continue
            const key = manifest_entry_key(entry, false)
            if (key === undefined || placed.has(key))
                continue
            const column_name = MainWindowPanels.default_column_name(entry, default_panel_column)
            if (column_name !== undefined && place_panel(entry, column_name))
                placed.add(key)
        }
    }
}
