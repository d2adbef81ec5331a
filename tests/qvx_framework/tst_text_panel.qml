import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text"
import "qrc:/qvx_framework/qml/QVX_Framework/layout"
import "support"

Item {
    id: root
    width: 900
    height: 600

    // The manager base's text operations, recording every call; answers come from the test.
    Component {
        id: manager_component
        QtObject {
            property var calls: []
            property bool text_line_wrap_enabled: false
            property string current_text_view_id: ""
            property var text_document_model: null
            property int next_request: 0
            property bool accept_saves: true
            property var save_answer_override: null
            property var reply_inside_save: null
            property bool save_is_current: true
            property bool close_result: true
            property var view_states: ({})
            signal text_view_save_ready(string request_id, var result)
            signal text_view_reload_ready(string request_id, var result)
            signal text_view_presentation_requested(string view_id)

            function record(name, args) {
                calls = calls.concat([[name].concat(args)])
            }
            function names() {
                return calls.map(function(call) { return call[0] })
            }
            function request_text_view_save(view_id) {
                record("request_text_view_save", [view_id])
                if (save_answer_override)
                    return save_answer_override
                const request_id = "text-save-" + (++next_request)
                if (reply_inside_save)
                    text_view_save_ready(request_id, reply_inside_save)
                return {accepted: true, request_id: request_id}
            }
            function request_text_view_save_as(view_id) {
                record("request_text_view_save_as", [view_id])
                return {accepted: false, cancelled: true}
            }
            function cancel_text_view_save(request_id) {
                record("cancel_text_view_save", [request_id])
                return true
            }
            function text_view_save_is_current(request_id) {
                return save_is_current
            }
            function request_text_view_reload(view_id) {
                record("request_text_view_reload", [view_id])
                return {accepted: true, request_id: "text_reload_" + (++next_request)}
            }
            function cancel_text_acquisition(request_id) {
                record("cancel_text_acquisition", [request_id])
                return true
            }
            function close_text_view(view_id) {
                record("close_text_view", [view_id])
                return close_result
            }
            function activate_text_view(view_id) {
                record("activate_text_view", [view_id])
                current_text_view_id = view_id
                return true
            }
            function text_view_state(view_id) {
                return view_states[view_id] || {}
            }
            function set_text_view_state(view_id, state) {
                record("set_text_view_state", [view_id, state])
                const copy = Object.assign({}, view_states)
                copy[view_id] = state
                view_states = copy
            }
        }
    }

    // The session members the panel reads, with a disk snapshot the test sets.
    Component {
        id: session_component
        QtObject {
            property string document_id: "doc-1"
            property string file_path: "/tmp/panel/notes.txt"
            property bool markdown: false
            property bool render_markdown: false
            property string display_title: "notes.txt"
            property bool dirty: false
            property bool read_only: false
            property bool write_pending: false
            property bool workspace_close_pending: false
            property bool can_attempt_save_in_place: true
            property string text: ""
            property string error_text: ""
            property var error_paths: []
            property string recovery_draft_path: ""
            property string recovery_error_text: ""
            property var recovery_paths: []
            property bool bookmarks_enabled: false
            property string external_reload_auto_conf_key: ""
            property var confirmations: []
            property var snapshot: ({syntax_path: file_path,
                                     disk: {available: true, text: "old\n", final_newline: true},
                                     draft: {available: true, text: "new\n", final_newline: true}})
            function close_requires_confirmation(view_id) {
                return dirty
            }
            function set_reload_confirmation_pending(view_id, pending) {
                confirmations = confirmations.concat([[view_id, pending]])
            }
            function diff_snapshot() {
                return snapshot
            }
        }
    }

    Component {
        id: diff_view_component
        Item {
            objectName: "fake_diff_view"
            property var load_error: ({})
            property var loaded: null
            function load_texts(left, left_final, right, right_final, syntax_path) {
                loaded = [left, left_final, right, right_final, syntax_path]
                return true
            }
        }
    }

    Component {
        id: panel_component
        QVX_TextDocumentPanel {
            width: 800
            height: 500
        }
    }

    TestCase {
        id: test
        name: "TextDocumentPanel"
        when: windowShown

        function make(session_properties, manager_properties, panel_properties) {
            const manager = createTemporaryObject(manager_component, test, manager_properties || {})
            const session = createTemporaryObject(session_component, test, session_properties || {})
            const panel = createTemporaryObject(panel_component, root, Object.assign({
                manager: manager, session: session, document_id: "doc-1", view_id: "view-1",
                text_document_diff_view_component: diff_view_component
            }, panel_properties || {}))
            verify(panel.panel_complete)
            return {manager: manager, session: session, panel: panel,
                    field: findChild(panel, "text_document_vim_command"),
                    dialog: findChild(panel, "unsaved_changes_dialog"),
                    diff_dialog: findChild(panel, "text_document_diff_dialog")}
        }

        function type_command(t, text) {
            t.panel.open_editor_command()
            verify(t.field.visible)
            verify(t.field.activeFocus)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
            compare(t.field.text, ":" + text)
            keyClick(Qt.Key_Return)
            verify(!t.field.visible)
        }

        function dialog_body_texts(dialog) {
            const texts = []
            const loader = findChild(dialog, "discard_save_dialog_body_loader")
            const body = loader ? loader.item : null
            for (let i = 0; body && i < body.children.length; ++i)
                texts.push(String(body.children[i].text))
            return texts
        }

        function test_vim_commands_data() {
            return [
                {tag: ":w", command: "w", dirty: true, calls: ["request_text_view_save"]},
                {tag: ":write", command: "write", dirty: false, calls: ["request_text_view_save"]},
                {tag: ":q clean", command: "q", dirty: false, calls: ["close_text_view"]},
                {tag: ":q dirty", command: "q", dirty: true, calls: [], action: "close"},
                {tag: ":q!", command: "q!", dirty: true, calls: ["close_text_view"]},
                {tag: ":x clean", command: "x", dirty: false, calls: ["close_text_view"]},
                {tag: ":exit dirty", command: "exit", dirty: true, calls: ["request_text_view_save"], close: true},
                {tag: ":wq clean", command: "wq", dirty: false, calls: ["request_text_view_save"], close: true},
                {tag: ":e clean", command: "e", dirty: false, calls: ["request_text_view_reload"]},
                {tag: ":e dirty", command: "e", dirty: true, calls: [], action: "reload"},
                {tag: ":e!", command: "e!", dirty: true, calls: ["request_text_view_reload"]},
                {tag: ":ex", command: "ex", dirty: false, calls: [], status: "Unsupported Vim command: ex"},
                {tag: ":w!", command: "w!", dirty: false, calls: [], status: "Unsupported Vim command: w!"},
                {tag: ":!", command: "!", dirty: false, calls: [], status: "Unsupported Vim command: !"},
                {tag: ":wq!", command: "wq!", dirty: false, calls: [], status: "Unsupported Vim command: wq!"},
            ]
        }

        function test_vim_commands(data) {
            const t = make({dirty: data.dirty})
            type_command(t, data.command)
            compare(t.manager.names().filter(function(name) { return name !== "activate_text_view" }), data.calls)
            compare(t.panel.pending_action, data.action || "")
            compare(t.dialog.opened || t.dialog.visible, !!data.action)
            if (data.status)
                compare(t.panel.save_status, data.status)
            if (data.close)
                verify(t.panel.pending_save_request.close_after_save)
            if (data.action === "reload")
                compare(t.session.confirmations, [["view-1", true]])
        }

        function test_wq_during_a_pending_save_does_nothing() {
            const t = make({dirty: true})
            verify(t.panel.save_current_document())
            const pending = t.panel.pending_save_request
            t.panel.execute_vim_command(":wq")
            compare(t.manager.names(), ["request_text_view_save"])
            verify(t.panel.pending_save_request === pending)
            verify(!pending.close_after_save)
        }

        function test_command_field_cancel_keys_data() {
            return [
                {tag: "backspace on a lone colon", os: "linux", key: Qt.Key_Backspace, modifiers: Qt.NoModifier, closes: true},
                {tag: "escape", os: "linux", key: Qt.Key_Escape, modifiers: Qt.NoModifier, closes: true},
                {tag: "control c", os: "linux", key: Qt.Key_C, modifiers: Qt.ControlModifier, closes: true},
                {tag: "control bracket", os: "linux", key: Qt.Key_BracketLeft, modifiers: Qt.ControlModifier, closes: true},
                {tag: "meta c off macOS", os: "linux", key: Qt.Key_C, modifiers: Qt.MetaModifier, closes: false},
                {tag: "macOS meta c", os: "osx", key: Qt.Key_C, modifiers: Qt.MetaModifier, closes: true},
                {tag: "macOS meta bracket", os: "osx", key: Qt.Key_BracketLeft, modifiers: Qt.MetaModifier, closes: true},
                {tag: "macOS control c", os: "osx", key: Qt.Key_C, modifiers: Qt.ControlModifier, closes: false},
                {tag: "macOS backspace", os: "osx", key: Qt.Key_Backspace, modifiers: Qt.NoModifier, closes: true},
            ]
        }

        function test_command_field_cancel_keys(data) {
            const t = make({})
            t.field.platform_os = data.os
            t.panel.open_editor_command()
            verify(t.field.activeFocus)
            keyClick(data.key, data.modifiers)
            compare(t.field.visible, !data.closes)
            compare(t.manager.calls.filter(function(call) { return call[0] !== "activate_text_view" }), [])
        }

        function test_backspace_after_more_text_only_deletes() {
            const t = make({})
            t.panel.open_editor_command()
            keyClick("w")
            keyClick(Qt.Key_Backspace)
            verify(t.field.visible)
            compare(t.field.text, ":")
            keyClick(Qt.Key_Backspace)
            verify(!t.field.visible)
            compare(t.field.text, "")
        }

        function test_a_reply_inside_the_save_call_is_applied_after_it_returns() {
            const t = make({dirty: true}, {reply_inside_save: {saved: true, current_revision: true,
                                                                path: "/tmp/panel/notes.txt"}})
            verify(t.panel.save_current_document())
            verify(t.panel.pending_save_request === null)
            compare(t.panel.save_status, "Saved document.")
            compare(t.panel.save_status_paths, ["/tmp/panel/notes.txt"])
        }

        function test_a_reply_for_another_request_is_dropped() {
            const t = make({dirty: true})
            verify(t.panel.save_current_document())
            t.manager.text_view_save_ready("text-save-99", {saved: true, current_revision: true})
            verify(t.panel.pending_save_request !== null)
            compare(t.panel.save_status, "Saving document\u2026")
            t.manager.text_view_save_ready("text-save-1", {saved: false, error: "Disk full."})
            verify(t.panel.pending_save_request === null)
            compare(t.panel.save_status, "Disk full.")
        }

        function test_an_outdated_save_keeps_the_close_question() {
            const t = make({dirty: true}, {save_is_current: false})
            t.panel.request_close_current_document()
            compare(t.panel.pending_action, "close")
            t.dialog.save_requested()
            verify(t.panel.pending_save_request !== null)
            t.manager.text_view_save_ready("text-save-1", {saved: true, current_revision: false})
            compare(t.panel.save_status, "Saved the captured text. Your newer editor changes remain open.")
            compare(t.panel.pending_action, "close")
            verify(t.dialog.opened || t.dialog.visible)
            compare(t.manager.names(), ["request_text_view_save"])
        }

        function test_a_current_save_from_the_question_closes_the_view() {
            const t = make({dirty: true})
            t.panel.request_close_current_document()
            t.dialog.save_requested()
            t.manager.text_view_save_ready("text-save-1", {saved: true, current_revision: true})
            compare(t.manager.names(), ["request_text_view_save", "close_text_view"])
            compare(t.panel.pending_action, "")
        }

        function test_refused_saves_data() {
            return [
                {tag: "with a text", answer: {accepted: false, error: "Document observation is unavailable."},
                 status: "Document observation is unavailable."},
                {tag: "without a text", answer: {accepted: false}, status: "The save could not start."},
                {tag: "picker cancelled", answer: {accepted: false, cancelled: true}, status: ""},
            ]
        }

        function test_refused_saves(data) {
            const t = make({dirty: true}, {save_answer_override: data.answer})
            verify(!t.panel.save_current_document())
            verify(t.panel.pending_save_request === null)
            compare(t.panel.save_status, data.status)
        }

        function test_cancel_save_waits_for_the_reply() {
            const t = make({dirty: true})
            verify(t.panel.save_current_document())
            const button = findChild(t.panel, "text_document_cancel_save_button")
            verify(button.visible)
            mouseClick(button)
            compare(t.panel.save_status, "Cancelling save\u2026")
            verify(button.visible)
            compare(t.manager.names(), ["request_text_view_save", "cancel_text_view_save"])
            t.manager.text_view_save_ready("text-save-1", {saved: false, cancelled: true, error: "The save was cancelled."})
            verify(!button.visible)
            compare(t.panel.save_status, "The save was cancelled.")
        }

        function test_a_destroyed_manager_abandons_the_save() {
            const manager = manager_component.createObject(test)
            const session = createTemporaryObject(session_component, test, {dirty: true})
            const panel = createTemporaryObject(panel_component, root, {manager: manager, session: session,
                                                                        view_id: "view-1"})
            verify(panel.save_current_document())
            manager.destroy()
            tryVerify(function() { return panel.pending_save_request === null })
            compare(panel.save_status, "")
        }

        function test_closing_a_dirty_document_asks_first() {
            const t = make({dirty: true})
            t.panel.request_tab_close()
            verify(t.dialog.opened || t.dialog.visible)
            compare(t.dialog.title, "Close Document")
            compare(dialog_body_texts(t.dialog)[0], "Save your changes before closing this document?")
            verify(t.dialog.show_diff_visible)
            compare(t.manager.names(), [])
            t.dialog.discard_requested()
            compare(t.manager.names(), ["close_text_view"])
            compare(t.panel.pending_action, "")
        }

        function test_a_refused_close_keeps_the_question() {
            const t = make({dirty: true}, {close_result: false})
            t.panel.request_close_current_document()
            t.dialog.discard_requested()
            compare(t.panel.pending_action, "close")
            verify(t.dialog.opened || t.dialog.visible)
        }

        function test_show_diff_from_the_close_question() {
            const t = make({dirty: true})
            t.panel.request_close_current_document()
            t.dialog.show_diff_requested()
            tryVerify(function() { return t.diff_dialog.opened })
            verify(!t.dialog.visible || !t.dialog.opened)
            // The disk on the left, the current edits on the right.
            compare(findChild(t.diff_dialog.contentItem, "fake_diff_view").loaded,
                    ["old\n", true, "new\n", true, "/tmp/panel/notes.txt"])
            // Still dirty: closing the diff asks again.
            t.diff_dialog.close()
            tryVerify(function() { return t.dialog.opened })
            compare(t.manager.names(), [])
            // Saved meanwhile: closing the diff closes the view.
            t.dialog.show_diff_requested()
            tryVerify(function() { return t.diff_dialog.opened })
            t.session.dirty = false
            t.diff_dialog.close()
            tryCompare(t.panel, "pending_action", "")
            compare(t.manager.names(), ["close_text_view"])
        }

        function test_show_diff_failures_data() {
            return [
                {tag: "file removed", disk: {available: false, error: "The file does not exist."},
                 error: "The file does not exist."},
                {tag: "no texts", disk: {available: false}, error: "The difference could not be loaded."},
            ]
        }

        function test_show_diff_failures(data) {
            const t = make({dirty: true})
            t.session.snapshot = {syntax_path: "/tmp/panel/notes.txt", disk: data.disk,
                                  draft: {available: true, text: "x", final_newline: false}}
            verify(!t.panel.show_document_diff(false))
            compare(t.panel.diff_error, data.error)
            compare(t.panel.diff_error_paths, ["/tmp/panel/notes.txt"])
            const label = findChild(t.panel, "text_document_inline_error")
            verify(label.visible)
            compare(label.text, data.error)
        }

        function test_show_diff_is_offered_only_for_an_unsaved_file() {
            const t = make({dirty: false})
            const button = findChild(t.panel, "text_document_show_diff_button")
            verify(!t.panel.diff_available)
            t.session.dirty = true
            verify(t.panel.diff_available)
            t.session.write_pending = true
            verify(!t.panel.diff_available)
            t.session.write_pending = false
            t.panel.text_document_diff_view_component = null
            verify(!t.panel.diff_available)
            verify(!button.visible)
        }

        function test_destroying_the_panel_answers_the_reload_question() {
            const t = make({dirty: true})
            const outcomes = []
            t.panel.request_external_reload_current_document(false, function(success) { outcomes.push(success) })
            compare(t.panel.pending_action, "external_reload")
            compare(t.dialog.title, "Reload Document")
            compare(t.session.confirmations, [["view-1", true]])
            t.panel.destroy()
            tryVerify(function() { return outcomes.length > 0 })
            wait(0)
            compare(outcomes, [false])
            compare(t.session.confirmations, [["view-1", true], ["view-1", false]])
        }

        function test_external_reload_outcomes_reach_the_handler() {
            const t = make({dirty: false})
            const outcomes = []
            t.panel.request_external_reload_current_document(false, function(success) { outcomes.push(success) })
            compare(t.manager.names(), ["request_text_view_reload"])
            t.manager.text_view_reload_ready("text_reload_1", {success: true})
            compare(outcomes, [true])
            // A dirty document asks; Discard reloads and reports the reload's outcome.
            t.session.dirty = true
            t.panel.request_external_reload_current_document(false, function(success) { outcomes.push(success) })
            t.dialog.discard_requested()
            compare(t.panel.pending_action, "external_reload")
            t.manager.text_view_reload_ready("text_reload_2", {success: true})
            compare(outcomes, [true, true])
            compare(t.panel.pending_action, "")
            compare(t.session.confirmations, [["view-1", true], ["view-1", false]])
        }

        function test_provider_actions_are_normalised_data() {
            return [
                {tag: "ids equal after trimming", given: [{action_id: " a ", text: "A"}, {action_id: "a", text: "A2"}],
                 ids: ["a"], texts: ["A"]},
                {tag: "invisible", given: [{action_id: "b", text: "B", visible: false}], ids: [], texts: []},
                {tag: "blank text", given: [{action_id: "c", text: "   "}, {action_id: "c2"}], ids: [], texts: []},
                {tag: "non-string id", given: [{action_id: 5, text: "D"}], ids: [], texts: []},
                {tag: "not objects", given: [null, "e", 7], ids: [], texts: []},
                {tag: "defaults", given: [{action_id: "f", text: " F "}], ids: ["f"], texts: ["F"],
                 enabled: true, async_enabled: true},
            ]
        }

        function test_provider_actions_are_normalised(data) {
            const t = make({}, {}, {text_document_context_menu_actions_provider: function() { return data.given }})
            const actions = t.panel.provided_text_document_context_menu_actions({})
            compare(actions.map(function(a) { return a.action_id }), data.ids)
            compare(actions.map(function(a) { return a.text }), data.texts)
            if (data.enabled !== undefined) {
                compare(actions[0].enabled, data.enabled)
                compare(actions[0].async_enabled, data.async_enabled)
                compare(actions[0].checkable, false)
                compare(actions[0].trigger, null)
            }
        }

        Component { id: capture_component; Log_capture {} }

        function test_provider_failures_are_logged() {
            const capture = createTemporaryObject(capture_component, test)
            const throwing = make({}, {}, {text_document_context_menu_actions_provider: function() {
                throw new Error("provider broke")
            }})
            compare(throwing.panel.provided_text_document_context_menu_actions({}), [])
            compare(capture.count_of("[qml_app] Text document context menu provider failed: Error: provider broke"), 1)

            const unreadable = {action_id: "u"}
            Object.defineProperty(unreadable, "text", {get: function() { throw new Error("unreadable") }})
            const t = make({}, {}, {text_document_context_menu_actions_provider: function() {
                return [unreadable, {action_id: "ok", text: "Fine", trigger: function() { throw new Error("trigger broke") }}]
            }})
            const actions = t.panel.provided_text_document_context_menu_actions({})
            compare(actions.map(function(a) { return a.action_id }), ["ok"])
            compare(capture.count_of("[qml_app] Ignoring invalid text document context menu action: Error: unreadable"), 1)
            t.panel.add_contributed_context_menu_items(Qt.point(0, 0))
            findChild(t.panel, "editor_context_menu_provider_action_0").trigger()
            compare(capture.count_of("[qml_app] Text editor context menu action failed: Error: trigger broke"), 1)
        }

        function test_contributed_enabling_lasts_one_opening() {
            let context = null
            const t = make({}, {}, {text_document_context_menu_actions_provider: function(given) {
                context = given
                return [{action_id: "later", text: "Later"}]
            }})
            t.panel.add_contributed_context_menu_items(Qt.point(0, 0))
            const entry = findChild(t.panel, "editor_context_menu_provider_action_0")
            verify(entry.enabled)
            verify(context.set_contributed_action_enabled("later", false))
            verify(!entry.enabled)
            const first = context
            t.panel.add_contributed_context_menu_items(Qt.point(0, 0))
            verify(!first.set_contributed_action_enabled("later", true))
            const second = context
            t.panel.destroy()
            tryVerify(function() { return !second.set_contributed_action_enabled("later", true) })
        }

        function menu_names(panel) {
            const menu = findChild(panel, "editor_context_menu")
            const names = []
            for (let i = 0; i < menu.count; ++i)
                names.push(menu.actionAt(i).objectName)
            return names
        }

        function test_separators_only_between_blocks_data() {
            return [
                {tag: "empty editor menu, no provider", editor: false, provider: false,
                 names: ["editor_context_menu_line_wrap_action", "editor_context_menu_save_as_action"]},
                {tag: "editor entries", editor: true, provider: false,
                 names: ["editor_context_menu_action_2", "editor_context_menu_separator_action",
                         "editor_context_menu_line_wrap_action", "editor_context_menu_save_as_action"]},
                {tag: "with a provider", editor: false, provider: true,
                 names: ["editor_context_menu_line_wrap_action", "editor_context_menu_save_as_action",
                         "editor_context_menu_provider_separator_action", "editor_context_menu_provider_action_0"]},
            ]
        }

        function test_separators_only_between_blocks(data) {
            const t = make({file_path: ""}, {}, {text_document_context_menu_actions_provider: data.provider
                    ? function() { return [{action_id: "p", text: "P"}] } : null})
            t.panel.clear_editor_context_menu()
            if (data.editor)
                t.panel.add_editor_context_menu_item(2, "Copy", true)
            t.panel.add_built_in_context_menu_items()
            t.panel.add_contributed_context_menu_items(Qt.point(0, 0))
            compare(menu_names(t.panel), data.names)
        }

        function test_tab_menu_of_a_markdown_document() {
            const t = make({markdown: true, read_only: true, file_path: ""}, {},
                           {text_document_context_menu_actions_provider: function() { return [{action_id: "p", text: "P"}] }})
            const list = t.panel.tab_context_menu_actions_provider({menu_position: Qt.point(1, 2),
                                                                     set_contributed_action_enabled: function() { return true }})
            compare(list.map(function(a) { return a.separator === true ? "-" : a.action_id }),
                    ["text_document_markdown_presentation", "text_document_line_wrap", "-", "p"])
        }
    }

    Real_text_views { id: real_views }

    function numbered_lines(count) {
        const lines = []
        for (let i = 1; i <= count; ++i)
            lines.push("line " + i + " of a document long enough to need scrolling")
        return lines.join("\n") + "\n"
    }

    TestCase {
        id: editor_test
        name: "TextDocumentPanelRealEditor"
        when: windowShown

        function cleanup() {
            real_views.close_all_real_views()
        }

        function make(text, file_name, size) {
            const row = real_views.open_real_view(text, file_name)
            verify(row !== null)
            const manager = createTemporaryObject(manager_component, editor_test)
            const panel = createTemporaryObject(panel_component, root, Object.assign({
                manager: manager, session: row.session_object, document_id: String(row.document_id),
                view_id: String(row.view_id)
            }, size || {}))
            const editor = findChild(panel, "text_document_editor_" + row.view_id)
            verify(editor !== null)
            verify(editor.session === row.session_object)
            return {manager: manager, panel: panel, editor: editor, session: row.session_object,
                    view_id: String(row.view_id), field: findChild(panel, "text_document_vim_command")}
        }

        // Documents with bookmarks show the preview column where others show the vertical bar.
        function vertical_shown(t) {
            return t.session.bookmarks_enabled ? t.panel.show_source_preview : t.panel.show_vertical_scrollbar
        }

        function test_scroll_bars_follow_the_document() {
            const t = make("short\n", "short.txt")
            tryVerify(function() { return t.panel.editor_view_state_ready })
            verify(!t.panel.show_vertical_scrollbar)
            verify(!t.panel.show_source_preview)
            t.session.text = root.numbered_lines(200)
            tryVerify(function() { return vertical_shown(t) })
            verify(!(t.panel.show_vertical_scrollbar && t.panel.show_source_preview))
            compare(t.panel.show_horizontal_scrollbar, t.editor.horizontal_scroll_max > 0)
        }

        function test_rendered_markdown_replaces_the_editor() {
            const t = make("# Title\n\n" + root.numbered_lines(200), "notes.md")
            verify(t.panel.markdown_document)
            t.session.render_markdown = false
            tryVerify(function() { return vertical_shown(t) })
            t.panel.open_editor_command()
            verify(t.field.visible)
            t.session.render_markdown = true
            verify(t.panel.markdown_rendered)
            verify(!t.editor.visible)
            verify(!t.field.visible)
            verify(!t.panel.show_vertical_scrollbar)
            verify(!t.panel.show_horizontal_scrollbar)
            verify(!t.panel.show_source_preview)
            const rendered = findChild(t.panel, "text_document_markdown_" + t.view_id)
            verify(rendered.visible)
            verify(rendered.text.indexOf("line 200") >= 0)
            verify(t.panel.focus_document_presentation())
            verify(rendered.activeFocus)
            // A right click fills the panel's menu for the rendered view and opens it.
            const menu = findChild(t.panel, "editor_context_menu")
            mouseClick(rendered, 20, 20, Qt.RightButton)
            tryVerify(function() { return menu.opened })
            const names = []
            for (let i = 0; i < menu.count; ++i)
                names.push(menu.actionAt(i).objectName)
            compare(names, ["editor_context_menu_rendered_copy_action", "editor_context_menu_rendered_select_all_action",
                            "editor_context_menu_separator_action", "editor_context_menu_markdown_presentation_action",
                            "editor_context_menu_save_as_action"])
            verify(!menu.actionAt(0).enabled)
            compare(menu.actionAt(3).text, "Show Markdown Source")
            menu.actionAt(3).trigger()
            verify(!t.panel.markdown_rendered)
            verify(t.editor.activeFocus)
            t.session.render_markdown = true
            // A document without a file has no matches to show; the rendered view stays.
            verify(!t.panel.reveal_match(3, 0, 4))
            verify(t.panel.markdown_rendered)
            t.session.render_markdown = false
            verify(t.editor.visible)
        }

        function test_a_zero_size_panel_waits_for_a_size() {
            const t = make(root.numbered_lines(300), "long.txt", {width: 0, height: 0})
            const stored = {caret: 6000, anchor: 6000, first_visible_line: 120, x_offset: 0}
            const states = {}
            states[t.view_id] = stored
            t.manager.view_states = states
            wait(0)
            verify(!t.panel.editor_view_state_ready)
            verify(!t.panel.focus_document_presentation())
            t.editor.restore_editor_view_state({caret: 10, anchor: 10})
            compare(t.manager.calls.filter(function(call) { return call[0] === "set_text_view_state" }), [])
            t.panel.width = 800
            t.panel.height = 500
            tryVerify(function() { return t.panel.editor_view_state_ready })
            compare(t.editor.editor_view_state().caret, 6000)
            compare(t.editor.editor_view_state().first_visible_line, 120)
            verify(t.panel.focus_document_presentation())
            verify(t.editor.activeFocus)
        }
    }
}
