import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text"

Item {
    id: root
    width: 300
    height: 200

    // The members of a text document session that the overlay reads.
    Component {
        id: session_component
        QtObject {
            property bool changed_on_disk: false
            property bool external_file_present: true
            property bool dirty: false
            property string external_reload_auto_conf_key: "text_document_external_reload_auto//tmp/a.txt"
            property bool external_reload_auto_required: false
        }
    }

    // An in-memory property provider with the manager's global default.
    Component {
        id: manager_component
        QtObject {
            property bool text_auto_reload_default_enabled: false
            property var values: ({})
            function conf_get(key, default_value) {
                return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : default_value
            }
            function conf_set(key, value) {
                const copy = Object.assign({}, values)
                copy[key] = value
                values = copy
            }
            function conf_exists(key) {
                return Object.prototype.hasOwnProperty.call(values, key)
            }
        }
    }

    Component {
        id: overlay_component
        EditorReloadOverlay {}
    }

    Component {
        id: spy_component
        SignalSpy { signalName: "reload_requested" }
    }

    TestCase {
        id: test
        name: "EditorReloadOverlay"
        when: windowShown

        function make(default_on, stored) {
            const manager = createTemporaryObject(manager_component, test,
                                                  {text_auto_reload_default_enabled: default_on})
            const session = createTemporaryObject(session_component, test)
            if (stored !== undefined)
                manager.conf_set(session.external_reload_auto_conf_key, stored)
            const overlay = createTemporaryObject(overlay_component, root, {manager: manager, session: session})
            const spy = createTemporaryObject(spy_component, test, {target: overlay})
            tryCompare(overlay, "auto_reload_eval_queued", false)
            return {manager: manager, session: session, overlay: overlay, spy: spy,
                    button: findChild(overlay, "editor_reload_now_button")}
        }

        function test_default_on_reloads_once_without_the_button() {
            const t = make(true)
            t.session.external_file_present = false
            tryCompare(t.overlay, "auto_reload_eval_queued", false)
            // Two triggers in one turn of the event loop.
            t.session.external_file_present = true
            t.session.changed_on_disk = true
            t.spy.wait(5000)
            tryCompare(t.overlay, "auto_reload_eval_queued", false)
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], true)
            verify(!t.button.visible)
            t.spy.signalArguments[0][1](true)
            verify(!t.overlay.auto_reload_failed)
        }

        // The button reads the preference before anything else has read the document's key, so the preference's
        // binding is the first to read it; the key's change handler must not re-trigger that binding.
        function test_overlay_for_a_changed_file_is_made_without_a_binding_loop() {
            failOnWarning(/Binding loop/)
            const manager = createTemporaryObject(manager_component, test, {text_auto_reload_default_enabled: true})
            const session = createTemporaryObject(session_component, test, {changed_on_disk: true})
            const overlay = createTemporaryObject(overlay_component, root, {manager: manager, session: session})
            verify(overlay.auto_reload_enabled)
            const spy = createTemporaryObject(spy_component, test, {target: overlay})
            spy.wait(5000)
            compare(spy.signalArguments[0][0], true)
        }

        function test_manual_reload_cases_data() {
            return [
                {tag: "stored off over default on", default_on: true, stored: 0, dirty: false, present: true},
                {tag: "default off, nothing stored", default_on: false, stored: undefined, dirty: false, present: true},
                {tag: "unsaved edits", default_on: true, stored: 1, dirty: true, present: true},
                {tag: "file gone", default_on: true, stored: 1, dirty: false, present: false},
            ]
        }

        function test_manual_reload_cases(data) {
            const t = make(data.default_on, data.stored)
            t.session.dirty = data.dirty
            t.session.external_file_present = data.present
            t.session.changed_on_disk = true
            tryCompare(t.overlay, "auto_reload_eval_queued", false)
            compare(t.spy.count, 0)
            verify(t.button.visible)
            mouseClick(t.button)
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], false)
        }

        function test_failed_automatic_reload_waits_for_a_relevant_change() {
            const t = make(true)
            t.session.changed_on_disk = true
            t.spy.wait(5000)
            t.spy.signalArguments[0][1](false)
            verify(t.overlay.auto_reload_failed)
            verify(t.button.visible)

            // The bus re-reads the preference, but nothing relevant changed: no new attempt.
            EditorReloadPreferenceBus.autoReloadPreferenceChanged(t.overlay.auto_conf_key, true)
            verify(t.overlay.auto_reload_eval_queued)
            tryCompare(t.overlay, "auto_reload_eval_queued", false)
            compare(t.spy.count, 1)

            t.session.dirty = true
            t.session.dirty = false
            t.spy.wait(5000)
            compare(t.spy.count, 2)
            compare(t.spy.signalArguments[1][0], true)
            verify(!t.overlay.auto_reload_failed)
        }

        function test_completion_handler_runs_once_and_only_while_current_data() {
            return [
                {tag: "called twice", newer_change: false, answers: [true, false], failed: false},
                {tag: "failure then success", newer_change: false, answers: [false, true], failed: true},
                {tag: "after a newer change", newer_change: true, answers: [false], failed: false},
            ]
        }

        function test_completion_handler_runs_once_and_only_while_current(data) {
            const t = make(true)
            t.session.changed_on_disk = true
            t.spy.wait(5000)
            const handler = t.spy.signalArguments[0][1]
            if (data.newer_change) {
                t.session.external_file_present = false
                tryCompare(t.overlay, "auto_reload_eval_queued", false)
            }
            for (let i = 0; i < data.answers.length; ++i)
                handler(data.answers[i])
            compare(t.overlay.auto_reload_failed, data.failed)
        }

        function test_bus_updates_a_second_overlay_on_the_same_file() {
            const first = make(false)
            const second_session = createTemporaryObject(session_component, test)
            const second = createTemporaryObject(overlay_component, root,
                                                 {manager: first.manager, session: second_session})
            const second_spy = createTemporaryObject(spy_component, test, {target: second})
            second_session.changed_on_disk = true
            tryCompare(second, "auto_reload_eval_queued", false)
            verify(!second.auto_reload_enabled)
            compare(second_spy.count, 0)

            first.overlay.set_auto_reload_enabled(true)
            compare(first.manager.conf_get(first.overlay.auto_conf_key, undefined), 1)
            verify(second.auto_reload_enabled)
            second_spy.wait(5000)
            compare(second_spy.signalArguments[0][0], true)
            compare(first.spy.count, 0, "the first document has not changed on disk")
        }

        function test_required_preference_cannot_be_stored() {
            const t = make(false)
            t.session.external_reload_auto_required = true
            verify(t.overlay.auto_reload_enabled)
            t.overlay.set_auto_reload_enabled(false)
            verify(!t.manager.conf_exists(t.overlay.auto_conf_key))
        }

        function test_reload_moving_the_document_migrates_the_preference_data() {
            return [
                {tag: "new key empty", new_stored: undefined, expected: 0},
                {tag: "new key already set", new_stored: 1, expected: 1},
            ]
        }

        function test_reload_moving_the_document_migrates_the_preference(data) {
            const t = make(true, 0)
            const old_key = t.overlay.auto_conf_key
            const new_key = "text_document_external_reload_auto//tmp/b.txt"
            if (data.new_stored !== undefined)
                t.manager.conf_set(new_key, data.new_stored)
            t.session.changed_on_disk = true
            tryCompare(t.button, "visible", true)
            mouseClick(t.button)
            compare(t.spy.count, 1)
            // The reload moved the document before it completed.
            t.session.external_reload_auto_conf_key = new_key
            compare(t.manager.conf_get(new_key, undefined), data.expected)
            compare(t.manager.conf_get(old_key, undefined), 0)
            t.spy.signalArguments[0][1](true)
        }

        function test_key_change_without_a_pending_request_migrates_nothing() {
            const t = make(true, 0)
            const new_key = "text_document_external_reload_auto//tmp/c.txt"
            t.session.external_reload_auto_conf_key = new_key
            verify(!t.manager.conf_exists(new_key))
        }
    }
}
