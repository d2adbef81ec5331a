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

    Real_text_views { id: real_views }

    Component {
        id: host_component
        TextDocumentPanelHost {}
    }

    Component {
        id: added_spy_component
        SignalSpy { signalName: "panel_added" }
    }

    Component {
        id: removed_spy_component
        SignalSpy { signalName: "panel_removed" }
    }

    TestCase {
        id: host_test
        name: "TextDocumentPanelHost"
        when: windowShown

        function cleanup() {
            real_views.close_all_real_views()
        }

        function view_ids() {
            const model = qvx_startup_manager.text_document_model
            const ids = []
            for (let i = 0; i < model.count; ++i)
                ids.push(String(model.get(i).view_id))
            return ids
        }

        function test_one_panel_per_row() {
            for (let i = 0; i < 3; ++i)
                verify(real_views.open_real_view("document " + i + "\n", "d" + i + ".txt") !== null)
            const ids = view_ids()
            const host = createTemporaryObject(host_component, root, {text_document_editor_keybindings: "vim"})
            const added = createTemporaryObject(added_spy_component, host_test, {target: host})
            const removed = createTemporaryObject(removed_spy_component, host_test, {target: host})
            host.manager = qvx_startup_manager
            compare(added.count, 3)
            compare([0, 1, 2].map(function(i) { return added.signalArguments[i][0].view_id }), ids)
            compare(Object.keys(host.text_document_panel_by_view_id).sort(), ids.slice().sort())
            const panels = ids.map(function(id) { return host.text_document_panel_by_view_id[id] })
            verify(panels.every(function(panel) { return panel.visible && panel.editor_keybindings === "vim" }))
            verify(panels[1].session !== null)
            compare(panels[1].objectName, String(qvx_startup_manager.text_document_model.get(1).panel_object_name))
            host.text_document_editor_keybindings = "emacs"
            verify(panels.every(function(panel) { return panel.editor_keybindings === "emacs" }))

            verify(qvx_startup_manager.close_text_view(ids[1]))
            compare(removed.count, 1)
            verify(removed.signalArguments[0][0] === panels[1])
            compare(Object.keys(host.text_document_panel_by_view_id).sort(), [ids[0], ids[2]].sort())
            verify(host.text_document_panel_by_view_id[ids[0]] === panels[0])
            verify(host.text_document_panel_by_view_id[ids[2]] === panels[2])

            host.manager = null
            compare(removed.count, 3)
            compare(Object.keys(host.text_document_panel_by_view_id), [])
            compare(host.current_text_view_id, "")
        }
    }

    TestCase {
        id: host_close_test
        name: "TextDocumentPanelHostClose"
        when: windowShown

        function cleanup() {
            real_views.close_all_real_views()
        }

        // The manager closes the last view, the host destroys its panel, all inside the dialog's Discard.
        function test_discard_from_the_question_closes_the_last_view() {
            const row = real_views.open_real_view("text\n", "question.txt")
            const host = createTemporaryObject(host_component, root)
            host.manager = qvx_startup_manager
            const panel = host.text_document_panel_by_view_id[String(row.view_id)]
            panel.parent = root
            row.session_object.text = "changed\n"
            verify(row.session_object.dirty)
            failOnWarning(/invalid context|is not a function/)
            panel.request_close_current_document()
            compare(panel.pending_action, "close")
            findChild(panel, "unsaved_changes_dialog").discard_requested()
            compare(qvx_startup_manager.text_document_model.count, 0)
            compare(Object.keys(host.text_document_panel_by_view_id), [])
        }
    }

    // The layout tree's members the layout-tree host uses, recording layout saves and the restore.
    Component {
        id: tree_component
        Item {
            property bool initial_restore_done: false
            property bool restoring_layout_state: false
            property bool save_suppressed: false
            property bool layout_internal_mutation_active: false
            property var default_layout_builder: null
            property var text_document_placement_provider: null
            property string restore_answer: "restored"
            property var restores: []
            property var saves: []
            property var newcomers: []
            property var placed: []
            property Item selected_panel: null
            readonly property Item presented_panel: selected_panel
            property var selections: []

            // One stack holds every placed panel.
            function request_newcomer(panel, request) {
                newcomers = newcomers.concat([panel.view_id])
                placed = placed.concat([panel])
                selected_panel = panel
                return {ok: true, status: initial_restore_done ? "placed" : "queued"}
            }
            function with_layout_mutation(operation) {
                return !!operation()
            }
            function remove_panel_from_owner(panel) {
                if (placed.indexOf(panel) < 0)
                    return false
                placed = placed.filter(function(other) { return other !== panel })
                if (selected_panel === panel)
                    selected_panel = null
                return true
            }
            function unregister_panel(panel) {}
            function select_panel_in_stack(panel) {
                selections = selections.concat([panel.view_id])
                if (placed.indexOf(panel) < 0 || selected_panel === panel)
                    return false
                selected_panel = panel
                return true
            }
            function stack_for_panel(panel) {
                return placed.indexOf(panel) >= 0 ? this : null
            }
            function restore_initial_layout(builder) {
                restores = restores.concat([{answer: restore_answer}])
                initial_restore_done = true
                return restore_answer
            }
            function save_layout_state() {
                if (!save_suppressed)
                    saves = saves.concat(["save"])
            }
            function save_layout_state_if_persisted_state_changed() {
                if (!save_suppressed)
                    saves = saves.concat(["save_if_changed"])
            }
        }
    }

    Component {
        id: tree_host_component
        QVX_ML_LayoutTreeTextDocumentHost {}
    }

    TestCase {
        id: tree_host_test
        name: "LayoutTreeTextDocumentHost"
        when: windowShown

        function cleanup() {
            real_views.close_all_real_views()
        }

        function make(answer, rows) {
            for (let i = 0; i < rows; ++i)
                verify(real_views.open_real_view("document " + i + "\n", "t" + i + ".txt") !== null)
            const tree = createTemporaryObject(tree_component, root, {restore_answer: answer})
            tree.default_layout_builder = function() {}
            const host = createTemporaryObject(tree_host_component, tree, {layout_root: tree})
            let map_size_at_restore = -1
            tree.restoresChanged.connect(function() {
                map_size_at_restore = Object.keys(host.text_document_panel_by_view_id).length
            })
            host.manager = qvx_startup_manager
            return {tree: tree, host: host, map_size_at_restore: function() { return map_size_at_restore }}
        }

        function test_first_restore_data() {
            return [
                {tag: "stored layout", answer: "restored", saves: ["save_if_changed"]},
                {tag: "no stored layout", answer: "default", saves: ["save"]},
                {tag: "refused", answer: "refused", saves: []},
            ]
        }

        function test_first_restore(data) {
            const t = make(data.answer, 3)
            compare(t.tree.restores.length, 1)
            compare(t.map_size_at_restore(), 3)
            compare(t.tree.newcomers.length, 3)
            compare(t.tree.saves, data.saves)
            verify(!t.tree.save_suppressed)
            // Without a stored layout, the current view's tab is selected.
            const current = String(qvx_startup_manager.current_text_view_id)
            if (data.answer !== "restored")
                verify(t.tree.selections.indexOf(current) >= 0)
        }

        function test_a_presentation_waits_for_a_visible_sized_panel() {
            const t = make("default", 2)
            const current = String(qvx_startup_manager.current_text_view_id)
            const panel = t.host.text_document_panel_by_view_id[current]
            verify(panel.width === 0)
            t.host.presentation_requested(current)
            compare(t.host.pending_presentation_view_id, current)
            panel.parent = root
            panel.width = 400
            panel.height = 300
            tryCompare(t.host, "pending_presentation_view_id", "")
            verify(findChild(panel, "text_document_editor_" + current).activeFocus)
        }

        function test_removing_a_panel_saves_once() {
            const t = make("default", 2)
            const ids = Object.keys(t.host.text_document_panel_by_view_id)
            const saves_before = t.tree.saves.length
            verify(qvx_startup_manager.close_text_view(ids[0]))
            compare(t.tree.saves.length, saves_before + 1)
        }
    }
}
