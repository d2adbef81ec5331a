import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0
import QVX_Logger 1.0

// A menu filled on every opening from a list of action records: a tab's own actions or a stack's add menu.
// Records are checked one by one, and a provider's late enabling call only reaches the population it was
// given, never a later one nor a destroyed menu.
QVX_ContextMenu {
    id: control

    property var created_actions: []
    property int action_generation: 0
    property int programmatic_close_count: 0
    readonly property var lifetime_token: ({ alive: true })

    objectName: "tab_context_menu"

    function log_debug(text) {
        if (typeof Logger !== "undefined")
            Logger.debug_info(text)
    }

    function normalize_action_data(action_data, index) {
        try {
            if (action_data === null || typeof action_data !== "object" || action_data.visible === false)
                return null
            const separator = action_data.separator === true
            const text = action_data.text === undefined || action_data.text === null ? ""
                                                                                       : String(action_data.text).trim()
            if (!separator && text === "")
                return null
            const trailing_width = Number(action_data.trailing_width)
            return {
                objectName: "tab_context_menu_action_" + index,
                contribution_id: action_data.action_id === undefined || action_data.action_id === null
                                 ? "" : String(action_data.action_id),
                text: text,
                enabled: action_data.enabled === undefined ? true : !!action_data.enabled,
                checkable: !!action_data.checkable,
                checked: !!action_data.checked,
                separator: separator,
                icon_component: action_data.icon_component || null,
                icon_data: action_data.icon_data === undefined ? null : action_data.icon_data,
                trailing_component: action_data.trailing_component || null,
                trailing_data: action_data.trailing_data === undefined ? null : action_data.trailing_data,
                trailing_width: isFinite(trailing_width) && trailing_width > 0 ? trailing_width : 0,
                async_enabled: action_data.async_enabled === undefined ? true : !!action_data.async_enabled,
                trigger_callback: typeof action_data.trigger === "function" ? action_data.trigger : null
            }
        } catch (error) {
            log_debug("Ignoring invalid tab context menu action: " + error)
            return null
        }
    }

    // A list without one actionable entry (separators only, say) adds nothing.
    function populate_actions(action_data_list) {
        if (!Array.isArray(action_data_list))
            return false
        const made = []
        let actionable = 0
        for (let i = 0; i < action_data_list.length; ++i) {
            const normalized = normalize_action_data(action_data_list[i], made.length)
            if (normalized === null)
                continue
            const action = context_menu_action.createObject(control, normalized)
            if (!action)
                continue
            addAction(action)
            made.push(action)
            if (!normalized.separator)
                ++actionable
        }
        if (actionable === 0) {
            for (const action of made)
                removeAction(action)
            return false
        }
        created_actions = made
        update_width()
        return true
    }

    function set_action_enabled(generation, action_id, enabled) {
        if (generation !== action_generation)
            return false
        const id = action_id === undefined || action_id === null ? "" : String(action_id)
        if (id === "")
            return false
        for (const action of created_actions) {
            if (action.async_enabled === true && action.contribution_id === id) {
                action.enabled = !!enabled
                return true
            }
        }
        return false
    }

    function release_actions() {
        ++action_generation
        const taken = created_actions
        created_actions = []
        widest_text_width = 0
        for (const action of taken)
            removeAction(action)
    }

    function clear_actions() {
        const was_open = opened
        release_actions()
        if (was_open) {
            ++programmatic_close_count
            close()
        }
    }

    function open_for_tab(panel, anchor_item, local_position) {
        clear_actions()
        if (!panel || typeof panel.tab_context_menu_actions_provider !== "function")
            return false
        const generation = action_generation
        const token = lifetime_token
        const menu = control
        const context = {
            panel: panel,
            menu_position: anchor_item.mapToGlobal(local_position.x, local_position.y),
            set_contributed_action_enabled: function(action_id, enabled) {
                if (!token.alive)
                    return false
                return menu.set_action_enabled(generation, action_id, enabled)
            }
        }
        let action_data_list
        try {
            action_data_list = panel.tab_context_menu_actions_provider(context)
        } catch (error) {
            log_debug("Tab context menu provider failed: " + error)
            return false
        }
        if (!populate_actions(action_data_list))
            return false
        popup(anchor_item, local_position.x, local_position.y)
        return true
    }

    function window_content_item(item) {
        let top = item
        while (top.parent)
            top = top.parent
        return top
    }

    // Below the anchor when the menu fits there or there is at least as much room below as above.
    function open_next_to_actions(action_data_list, anchor_item) {
        clear_actions()
        if (!populate_actions(action_data_list))
            return false
        const content = window_content_item(anchor_item)
        const origin = anchor_item.mapToItem(content, 0, 0)
        const gap = 4
        const edge = Math.max(0, margins)
        const space_below = Math.max(0, content.height - origin.y - anchor_item.height - gap - edge)
        const space_above = Math.max(0, origin.y - gap - edge)
        contentItem.forceLayout()
        const below = implicitHeight <= space_below || space_below >= space_above
        width = Math.min(implicitWidth, Math.max(0, content.width - 2 * edge))
        height = Math.min(implicitHeight, below ? space_below : space_above)
        const x = Math.max(edge, Math.min(origin.x, content.width - edge - width))
        const y = below ? origin.y + anchor_item.height + gap : origin.y - height - gap
        popup(anchor_item, x - origin.x, y - origin.y)
        return true
    }

    onClosed: {
        if (programmatic_close_count > 0) {
            --programmatic_close_count
            return
        }
        release_actions()
    }

    Component.onDestruction: lifetime_token.alive = false

    Component {
        id: context_menu_action
        Action {
            property string contribution_id: ""
            property var trigger_callback: null
            property bool separator: false
            property bool async_enabled: true
            property Component icon_component: null
            property var icon_data: null
            property Component trailing_component: null
            property var trailing_data: null
            property real trailing_width: 0

            onTriggered: {
                if (typeof trigger_callback !== "function")
                    return
                try {
                    trigger_callback()
                } catch (error) {
                    control.log_debug("Tab context menu action failed: " + error)
                }
            }
        }
    }
}
