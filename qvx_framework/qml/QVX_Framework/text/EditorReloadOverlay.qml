import QtQuick
import QVX_Framework 1.0

// Reloads the panel's document when its file changed on disk and the document's preference allows it;
// otherwise offers a button. It only asks: the panel reloads and reports the outcome to the handler.
Item {
    id: root

    component EditorReloadIconButton: QVX_Button {
        required property Item color_owner

        width: 30
        height: 30
        radius: width / 2
        padding: 0
        topPadding: 0
        leftPadding: 0
        rightPadding: 0
        bottomPadding: 1
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        font_name: QVX_Globals.font_fa7_solid_name
        color_up: color_owner.semi(QVX_Globals.theme.button_hover, 0.58)
        color_over: color_owner.semi(Qt.lighter(QVX_Globals.theme.button_hover, 1.2), 0.92)
        color_down: color_owner.semi(QVX_Globals.theme.button_pressed, 0.96)
        font_color_enabled: QVX_Globals.strong_text
        font_color_over: QVX_Globals.strong_text
    }

    property QtObject manager: null
    property QtObject session: null

    readonly property bool has_session: session !== null
    readonly property bool has_changed_on_disk: !!session && session.changed_on_disk === true
    readonly property bool external_file_present: !!session && session.external_file_present === true
    readonly property bool document_dirty: !!session && session.dirty === true
    readonly property string auto_conf_key: session && session.external_reload_auto_conf_key !== undefined
                                            && session.external_reload_auto_conf_key !== null
                                            ? String(session.external_reload_auto_conf_key) : ""
    readonly property bool auto_reload_default_enabled: !!manager && manager.text_auto_reload_default_enabled === true
    readonly property bool auto_reload_required: !!session && session.external_reload_auto_required === true
    readonly property bool auto_reload_enabled: {
        if (auto_reload_required)
            return true
        // The key first: a key read for the first time here runs its change handler, which raises the revision;
        // read after the revision, that would re-trigger this binding while it runs.
        const key = auto_conf_key
        if (preference_revision >= 0 && manager && key !== "" && typeof manager.conf_get === "function")
            return !!manager.conf_get(key, auto_reload_default_enabled ? 1 : 0)
        return false
    }

    property int preference_revision: 0
    property int reload_request_generation: 0
    property QtObject tracked_auto_conf_manager: null
    property QtObject tracked_auto_conf_session: null
    property string tracked_auto_conf_key: ""
    property int tracked_auto_conf_generation: -1
    property bool tracked_auto_conf_key_can_migrate: false
    property bool auto_reload_eval_queued: false
    property bool auto_reload_failed: false

    signal reload_requested(bool automatic, var completion_handler)

    z: 1000
    width: implicitWidth
    height: implicitHeight
    implicitWidth: button_row.implicitWidth
    implicitHeight: button_row.implicitHeight
    visible: has_session

    function semi(c, a) {
        const base = Qt.color(String(c))
        return Qt.rgba(base.r, base.g, base.b, a)
    }

    function set_auto_reload_enabled(enabled) {
        if (auto_reload_required || !manager || auto_conf_key === "" || typeof manager.conf_set !== "function")
            return
        manager.conf_set(auto_conf_key, enabled ? 1 : 0)
        preference_revision += 1
        EditorReloadPreferenceBus.autoReloadPreferenceChanged(auto_conf_key, !!enabled)
        schedule_auto_reload()
    }

    function conf_key_exists(key) {
        if (!manager || !key)
            return false
        if (typeof manager.conf_exists === "function")
            return !!manager.conf_exists(key)
        if (typeof manager.conf_get === "function")
            return manager.conf_get(key, undefined) !== undefined
        return false
    }

    function migrate_auto_conf_key_if_needed(old_session, old_key, new_session, new_key) {
        if (old_session !== new_session || !new_session || !old_key || !new_key || old_key === new_key)
            return
        if (!manager || typeof manager.conf_get !== "function" || typeof manager.conf_set !== "function")
            return
        if (!conf_key_exists(old_key) || conf_key_exists(new_key))
            return
        const value = manager.conf_get(old_key, 0)
        manager.conf_set(new_key, value)
        preference_revision += 1
        EditorReloadPreferenceBus.autoReloadPreferenceChanged(new_key, !!value)
    }

    function arm_auto_conf_key_migration(request_manager, request_session, request_key, request_generation) {
        tracked_auto_conf_manager = request_manager
        tracked_auto_conf_session = request_session
        tracked_auto_conf_key = request_key
        tracked_auto_conf_generation = request_generation
        tracked_auto_conf_key_can_migrate = !!request_session && request_key !== ""
    }

    function reset_auto_conf_key_tracking() {
        tracked_auto_conf_manager = null
        tracked_auto_conf_session = null
        tracked_auto_conf_key = ""
        tracked_auto_conf_generation = -1
        tracked_auto_conf_key_can_migrate = false
    }

    function handle_auto_conf_key_changed() {
        const migrate = tracked_auto_conf_key_can_migrate && tracked_auto_conf_manager === manager
                && tracked_auto_conf_session === session && reload_request_generation === tracked_auto_conf_generation
        const old_session = tracked_auto_conf_session
        const old_key = tracked_auto_conf_key
        reset_auto_conf_key_tracking()
        if (migrate)
            migrate_auto_conf_key_if_needed(old_session, old_key, session, auto_conf_key)
    }

    function reset_auto_reload_failure() {
        auto_reload_failed = false
    }

    function invalidate_reload_requests() {
        reload_request_generation += 1
    }

    function finish_reload_request(automatic, success, request_manager, request_session, request_key,
                                   request_generation) {
        if (tracked_auto_conf_key_can_migrate && tracked_auto_conf_manager === request_manager
                && tracked_auto_conf_session === request_session && tracked_auto_conf_key === request_key
                && tracked_auto_conf_generation === request_generation)
            reset_auto_conf_key_tracking()
        if (manager !== request_manager || session !== request_session || auto_conf_key !== request_key
                || reload_request_generation !== request_generation)
            return
        if (automatic)
            auto_reload_failed = !success
    }

    function request_reload(automatic) {
        invalidate_reload_requests()
        const request_automatic = !!automatic
        const request_manager = manager
        const request_session = session
        const request_key = auto_conf_key
        const request_generation = reload_request_generation
        arm_auto_conf_key_migration(request_manager, request_session, request_key, request_generation)
        let finished = false
        reload_requested(request_automatic, function(success) {
            if (finished)
                return
            finished = true
            root.finish_reload_request(request_automatic, !!success, request_manager, request_session,
                                       request_key, request_generation)
        })
    }

    function schedule_auto_reload() {
        if (auto_reload_eval_queued)
            return
        auto_reload_eval_queued = true
        Qt.callLater(evaluate_auto_reload)
    }

    function evaluate_auto_reload() {
        auto_reload_eval_queued = false
        if (auto_reload_enabled && has_changed_on_disk && external_file_present && !document_dirty
                && !auto_reload_failed)
            request_reload(true)
    }

    function react_to_watched_change() {
        invalidate_reload_requests()
        reset_auto_reload_failure()
        schedule_auto_reload()
    }

    function react_to_owner_change() {
        invalidate_reload_requests()
        reset_auto_reload_failure()
        reset_auto_conf_key_tracking()
        preference_revision += 1
        schedule_auto_reload()
    }

    onSessionChanged: react_to_owner_change()
    onManagerChanged: react_to_owner_change()
    onAuto_conf_keyChanged: {
        handle_auto_conf_key_changed()
        invalidate_reload_requests()
        reset_auto_reload_failure()
        preference_revision += 1
        schedule_auto_reload()
    }
    onHas_changed_on_diskChanged: react_to_watched_change()
    onExternal_file_presentChanged: react_to_watched_change()
    onDocument_dirtyChanged: react_to_watched_change()
    onAuto_reload_enabledChanged: react_to_watched_change()
    Component.onCompleted: {
        reset_auto_conf_key_tracking()
        schedule_auto_reload()
    }

    Row {
        id: button_row
        spacing: 6

        EditorReloadIconButton {
            id: reload_now_button
            objectName: "editor_reload_now_button"
            color_owner: root
            text: "\uf2f1"
            font_size: 12
            tip: "Reload from disk"
            enabled: root.has_session
            visible: root.has_changed_on_disk && (!root.auto_reload_enabled || root.document_dirty
                                                  || root.auto_reload_failed || !root.external_file_present)
            onClicked: root.request_reload(false)
        }
    }

    Connections {
        target: EditorReloadPreferenceBus
        function onAutoReloadPreferenceChanged(key, enabled) {
            if (key !== root.auto_conf_key)
                return
            root.preference_revision += 1
            root.schedule_auto_reload()
        }
    }
}
