import QtQuick
import QtQuick.Window
import QtTest
import QVX_Framework 1.0
import "support"

// The close flow against a manager that answers as each test scripts it. The quit that follows a granted close
// is checked by the C++ harness, which can watch the engine.
TestCase {
    id: test
    name: "main_window_close"
    when: windowShown

    QVX_DefaultSideColumnLayoutPolicy { id: policy }

    Component {
        id: window_component

        QVX_MainWindow {
            side_column_layout_policy: policy
            initial_windowed_geometry: function(available) { return { x: 40, y: 60, width: 1000, height: 700 } }
        }
    }
    Component { id: manager_component; Scripted_close_manager {} }

    readonly property var two_documents: [
        { document_id: "d1", title: "notes.txt", display_title: "notes.txt", path: "/work/notes.txt",
          suggested_file_name: "notes.txt", can_direct_save: true, save_block_reason: "", error_text: "",
          error_paths: [] },
        { document_id: "d2", title: "Untitled 1", display_title: "Untitled 1", path: "",
          suggested_file_name: "Untitled 1.txt", can_direct_save: false,
          save_block_reason: "The document has no file yet.", error_text: "Could not write /tmp/x: denied",
          error_paths: ["/tmp/x"] }
    ]


    // The window's own handlers and bindings hear of a new visibility a little after the property reads it.
    function wait_for_visibility(window, mode) {
        tryVerify(function() {
            const titlebar = findChild(window, "chrome_titlebar")
            return window.visibility === mode && window.chrome_visible === (mode !== Window.FullScreen)
                   && window.chrome_resize_enabled === (mode === Window.Windowed)
                   && titlebar.maximized === (mode === Window.Maximized)
        }, 5000, "visibility " + mode)
    }

    function shown_window(manager_properties) {
        const manager = createTemporaryObject(manager_component, test, manager_properties || {})
        const window = createTemporaryObject(window_component, test, { manager: manager })
        window.show()
        wait_for_visibility(window, Window.Windowed)
        return window
    }

    function unsaved_dialog(window) {
        return findChild(window, "unsaved_text_documents_dialog")
    }

    function error_dialog(window) {
        return findChild(window, "application_close_error_dialog")
    }

    // A dialog is made the first time it is shown: one not made yet is not shown.
    function shown(dialog) {
        return !!dialog && dialog.opened
    }

    // Cancelled for unsaved documents, without a message and without a workspace: the list opens.
    function refuse_for_dirty_documents(manager) {
        manager.has_dirty_text_documents = true
        manager.dirty_text_document_close_entries = test.two_documents
        manager.application_close_cancelled()
    }

    function window_refused_for_dirty_documents(manager_properties) {
        const window = shown_window(Object.assign({ begin_close_reply: refuse_for_dirty_documents },
                                                  manager_properties || {}))
        window.close()
        tryCompare(unsaved_dialog(window), "opened", true)
        window.manager.calls = []
        return window
    }

    function click_button(window, name) {
        const button = findChild(window, name)
        verify(button, name)
        verify(button.enabled, name + " enabled")
        mouseClick(button)
    }

    function test_a_close_is_refused_and_handed_to_the_manager_once() {
        const window = shown_window()
        window.close()
        compare(window.visible, true)
        compare(window.application_close_pending, true)
        compare(window.manager.calls, ["begin_application_close"])
        window.close()
        compare(window.manager.calls, ["begin_application_close"])
    }

    function test_a_guard_returning_false_stops_before_the_manager() {
        const window = shown_window()
        let asked = 0
        window.application_close_guard = function() { ++asked; return false }
        window.close()
        compare(asked, 1)
        compare(window.manager.calls, [])
        compare(window.application_close_pending, false)
        compare(window.application_close_granted, false)
        compare(window.visible, true)
    }

    function test_a_refusal_with_a_message_shows_it_verbatim() {
        const message = "Open <b>documents</b> could not be preserved.\nPlease try closing again."
        const window = shown_window({ begin_close_reply: function(manager) {
            manager.application_close_error = message
            manager.application_close_cancelled()
        } })
        window.close()
        const dialog = error_dialog(window)
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Could not close")
        compare(dialog.error_text, message)
        const text = findChild(window, "application_close_error_text")
        compare(text.text, message)
        compare(text.textFormat, Text.PlainText)
        compare(window.application_close_pending, false)
        compare(window.application_close_granted, false)
        compare(shown(unsaved_dialog(window)), false)
        click_button(window, "close_error_acknowledgment")
        tryCompare(dialog, "visible", false)
    }

    function test_a_silent_refusal_data() {
        return [
            { tag: "nothing dirty", properties: {} },
            { tag: "dirty, but a workspace keeps them", properties: { text_workspace_enabled: true } }
        ]
    }

    function test_a_silent_refusal(data) {
        const window = shown_window(Object.assign({ begin_close_reply: function(manager) {
            manager.has_dirty_text_documents = data.tag !== "nothing dirty"
            manager.application_close_cancelled()
        } }, data.properties))
        window.close()
        wait(0)
        compare(shown(unsaved_dialog(window)), false)
        compare(shown(error_dialog(window)), false)
        compare(window.application_close_pending, false)
    }

    function test_unsaved_documents_are_listed_with_their_details() {
        const window = window_refused_for_dirty_documents()
        const dialog = unsaved_dialog(window)
        compare(dialog.title, "Save changes before closing?")
        compare(dialog.save_text, "Save All")
        compare(dialog.documents.length, 2)
        compare(findChild(window, "discard_save_dialog_save_button").enabled, true)
        compare(findChild(window, "discard_save_dialog_discard_button").enabled, true)
        compare(findChild(window, "discard_save_dialog_show_diff_button").visible, false)
        const scroll = findChild(window, "unsaved_text_documents_scroll")
        const as_array = function(list) {
            const items = []
            for (let i = 0; i < list.length; ++i)
                items.push(list[i])
            return items
        }
        const entries = as_array(scroll.contentChildren[0].children).filter(function(child) {
            return child.modelData !== undefined
        })
        compare(entries.length, 2)
        const lines = function(entry) {
            return as_array(entry.children).map(function(line) { return line.visible ? line.text : null })
        }
        compare(lines(entries[0]), ["notes.txt", "/work/notes.txt", null, null])
        compare(lines(entries[1]), ["Untitled 1", "Untitled 1.txt", "The document has no file yet.",
                                    "Could not write /tmp/x: denied"])
        verify(Qt.colorEqual(entries[1].children[3].color, QVX_Globals.theme.accent_red_bold))
    }

    function test_save_all_success_negotiates_the_close_again() {
        const window = window_refused_for_dirty_documents()
        const manager = window.manager
        manager.begin_close_reply = null
        click_button(window, "discard_save_dialog_save_button")
        compare(manager.calls, ["set_text_save_admission:false", "request_save_all_text_documents"])
        compare(findChild(window, "discard_save_dialog_save_button").enabled, false)
        compare(findChild(window, "discard_save_dialog_discard_button").enabled, false)
        compare(window.discard_all_and_finish_application_close(), false)
        manager.calls = []
        manager.text_save_batch_ready("text-save-batch-1", { saved: true, cancelled: false, error: "" })
        compare(manager.calls, ["release_text_save_batch:\"text-save-batch-1\"", "set_text_save_admission:true",
                                "begin_application_close"])
        tryCompare(unsaved_dialog(window), "visible", false)
        compare(window.pending_close_save, null)
    }

    function test_save_all_failures_keep_the_dialog_and_restore_admission_data() {
        return [
            { tag: "not saved", result: { saved: false, cancelled: false, error: "disk full" } },
            { tag: "cancelled", result: { saved: true, cancelled: true, error: "" } },
            { tag: "no longer current", result: { saved: true, cancelled: false, error: "" }, current: false },
            { tag: "no result", result: null }
        ]
    }

    function test_save_all_failures_keep_the_dialog_and_restore_admission(data) {
        const window = window_refused_for_dirty_documents({ admission: true })
        const manager = window.manager
        click_button(window, "discard_save_dialog_save_button")
        manager.batch_current = data.current !== false
        manager.dirty_text_document_close_entries = [test.two_documents[1]]
        manager.calls = []
        manager.text_save_batch_ready("text-save-batch-1", data.result)
        compare(manager.calls, ["release_text_save_batch:\"text-save-batch-1\"", "set_text_save_admission:true"])
        compare(manager.admission, true)
        compare(unsaved_dialog(window).opened, true)
        compare(unsaved_dialog(window).documents.length, 1)
        compare(findChild(window, "discard_save_dialog_save_button").enabled, true)
        compare(window.application_close_pending, false)
        compare(window.application_close_granted, false)
    }

    function test_a_refused_save_request_undoes_the_capture() {
        const window = window_refused_for_dirty_documents({ admission: false })
        const manager = window.manager
        manager.save_all_reply = { accepted: false }
        window.save_all_and_finish_application_close()
        compare(manager.calls, ["set_text_save_admission:false", "request_save_all_text_documents",
                                "release_text_save_batch:\"\"", "set_text_save_admission:false"])
        compare(manager.admission, false)
        compare(window.pending_close_save, null)
        compare(unsaved_dialog(window).opened, true)
    }

    function test_a_report_before_the_request_returns_is_applied_after_it() {
        const window = window_refused_for_dirty_documents()
        const manager = window.manager
        manager.begin_close_reply = null
        manager.save_all_effect = function(m) {
            m.text_save_batch_ready("text-save-batch-1", { saved: true, cancelled: false, error: "" })
        }
        window.save_all_and_finish_application_close()
        compare(manager.calls, ["set_text_save_admission:false", "request_save_all_text_documents",
                                "release_text_save_batch:\"text-save-batch-1\"", "set_text_save_admission:true",
                                "begin_application_close"])
        compare(window.pending_close_save, null)
    }

    function test_a_report_for_another_batch_is_ignored() {
        const window = window_refused_for_dirty_documents()
        const manager = window.manager
        window.save_all_and_finish_application_close()
        manager.calls = []
        manager.text_save_batch_ready("text-save-batch-7", { saved: true, cancelled: false, error: "" })
        compare(manager.calls, [])
        verify(window.pending_close_save !== null)
    }

    function test_cancel_during_a_batch_closes_the_dialog_and_releases_the_report() {
        const window = window_refused_for_dirty_documents()
        const manager = window.manager
        window.save_all_and_finish_application_close()
        manager.calls = []
        findChild(window, "discard_save_dialog_cancel_button").clicked()
        compare(manager.calls, ["cancel_text_save_batch:\"text-save-batch-1\""])
        tryCompare(unsaved_dialog(window), "visible", false)
        manager.calls = []
        manager.text_save_batch_ready("text-save-batch-1", { saved: true, cancelled: false, error: "" })
        compare(manager.calls, ["release_text_save_batch:\"text-save-batch-1\"", "set_text_save_admission:true"])
        compare(window.pending_close_save, null)
        compare(window.application_close_pending, false)
    }

    function test_replacing_the_manager_abandons_the_batch_on_the_old_one() {
        const window = window_refused_for_dirty_documents({ admission: true })
        const old_manager = window.manager
        window.save_all_and_finish_application_close()
        old_manager.calls = []
        window.manager = createTemporaryObject(manager_component, test)
        compare(old_manager.calls, ["cancel_text_save_batch:\"text-save-batch-1\"",
                                    "release_text_save_batch:\"text-save-batch-1\"", "set_text_save_admission:true"])
        compare(window.pending_close_save, null)
        old_manager.calls = []
        old_manager.text_save_batch_ready("text-save-batch-1", { saved: true, cancelled: false, error: "" })
        compare(old_manager.calls, [])
        compare(window.manager.calls, [])
    }

    function test_a_destroyed_manager_abandons_the_batch_without_being_asked() {
        const manager = manager_component.createObject(null, { begin_close_reply: refuse_for_dirty_documents })
        const window = createTemporaryObject(window_component, test, { manager: manager })
        window.show()
        wait_for_visibility(window, Window.Windowed)
        window.close()
        tryCompare(unsaved_dialog(window), "opened", true)
        window.save_all_and_finish_application_close()
        verify(window.pending_close_save !== null)
        manager.destroy()
        tryCompare(window, "pending_close_save", null)
        compare(window.application_close_pending, false)
        compare(window.application_close_granted, false)
    }

    function test_discard_data() {
        return [
            { tag: "discarded", reply: true, calls: ["discard_all_text_documents", "begin_application_close"],
              open: false },
            { tag: "refused", reply: false, calls: ["discard_all_text_documents"], open: true }
        ]
    }

    function test_discard(data) {
        const window = window_refused_for_dirty_documents({ discard_reply: data.reply })
        window.manager.begin_close_reply = null
        click_button(window, "discard_save_dialog_discard_button")
        compare(window.manager.calls, data.calls)
        tryCompare(unsaved_dialog(window), "visible", data.open)
        compare(window.application_close_granted, false)
    }

    function test_each_workspace_error_is_shown_once() {
        const window = shown_window({ text_workspace_enabled: true, text_workspace_error: "Workspace locked" })
        tryVerify(() => shown(error_dialog(window)))
        const dialog = error_dialog(window)
        compare(dialog.title, "Could not restore documents")
        compare(dialog.error_text, "Workspace locked")
        dialog.close()
        tryCompare(dialog, "visible", false)
        window.manager.text_workspace_error_changed()
        wait(0)
        compare(dialog.visible, false)
        window.manager.text_workspace_error = ""
        window.manager.text_workspace_error_changed()
        window.manager.text_workspace_error = "Workspace locked"
        window.manager.text_workspace_error_changed()
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Could not preserve documents")
    }
}
