import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import "support"

Item {
    id: root
    width: 800
    height: 600

    Json_provider_stand_in { id: store }
    Component { id: combo_component; QVX_EditableCombo { x: 20; y: 20; width: 240 } }
    Component { id: signal_spy; SignalSpy {} }

    TestCase {
        id: test
        name: "editable_combo"
        when: windowShown

        // The list lays its rows out a frame after the popup opens.
        function row_at(combo, index) {
            tryVerify(() => combo.popup.contentItem.itemAtIndex(index) !== null, 5000)
            return combo.popup.contentItem.itemAtIndex(index)
        }

        function init() {
            store.reset()
        }

        function history(combo) {
            const found = []
            for (let i = 0; i < combo.count; ++i)
                found.push(combo.model.get(i).text)
            return found
        }

        function accept_all(combo, entries) {
            for (const entry of entries) {
                combo.text = entry
                combo.remember_current_entry()
            }
        }

        function numbered(count) {
            return Array.from({ length: count }, (_, i) => "e" + i)
        }

        function test_history_data() {
            return [
                { tag: "same text twice", props: {}, accept: ["a", "a"], history: ["a"], accepted: ["a", "a"],
                  stored: ["a"] },
                { tag: "leading space is another entry, blanks ignored", props: {}, accept: [" a", "a", "   ", ""],
                  history: ["a", " a"], accepted: [" a", "a"], stored: ["a", " a"] },
                { tag: "limit 3 keeps the newest", props: { history_limit: 3 }, accept: ["a", "b", "c", "d"],
                  history: ["d", "c", "b"], accepted: ["a", "b", "c", "d"], stored: ["d", "c", "b"] },
                { tag: "an older entry moves to the top", props: {}, accept: ["a", "b", "a"], history: ["a", "b"],
                  accepted: ["a", "b", "a"], stored: ["a", "b"] },
                { tag: "not remembering", props: { remember_history: false }, accept: ["a"], history: [], accepted: [],
                  stored: undefined },
                { tag: "limit 0 remembers nothing", props: { history_limit: 0 }, accept: ["a"], history: [], accepted: [],
                  stored: undefined }
            ]
        }

        function test_history(row) {
            const combo = createTemporaryObject(combo_component, root,
                                                Object.assign({ objectName: "filter", settings_manager: store }, row.props))
            const accepted = createTemporaryObject(signal_spy, test, { target: combo, signalName: "entry_accepted" })
            accept_all(combo, row.accept)
            compare(history(combo), row.history)
            compare(accepted.signalArguments.map(a => a[0]), row.accepted)
            compare(store.conf_exists("filter_history") ? store.conf_get("filter_history") : undefined, row.stored)
        }

        function test_loading_data() {
            return [
                { tag: "30 stored load 20", stored: numbered(30), defaults: [], history: numbered(20) },
                { tag: "blank and repeated stored entries do not count",
                  stored: ["e0", "", "e0", null, " "].concat(numbered(30).slice(1)), defaults: [], history: numbered(20) },
                { tag: "defaults over a full history", stored: numbered(20), defaults: ["d1", "e3", "d2"],
                  history: numbered(20).concat(["d1", "d2"]) }
            ]
        }

        function test_loading(row) {
            store.conf_set("filter_history", row.stored)
            const combo = createTemporaryObject(combo_component, root, { objectName: "filter", settings_manager: store,
                                                                         default_entries: row.defaults, default_value: "start" })
            compare(combo.history_loaded, true)
            compare(history(combo), row.history)
            compare(combo.currentIndex, -1)
            compare(combo.text, "start")
        }

        function test_defaults_over_a_full_history_are_trimmed_at_the_next_accept() {
            store.conf_set("filter_history", numbered(20))
            const combo = createTemporaryObject(combo_component, root, { objectName: "filter", settings_manager: store,
                                                                         default_entries: ["d1", "d2"] })
            compare(combo.count, 22)
            accept_all(combo, ["new"])
            compare(history(combo), ["new"].concat(numbered(19)))
            compare(store.conf_get("filter_history"), ["new"].concat(numbered(19)))
        }

        function test_not_remembering_never_touches_the_store() {
            store.conf_set("filter_history", ["stored"])
            store.read_count = 0
            store.writes = []
            const combo = createTemporaryObject(combo_component, root, { objectName: "filter", settings_manager: store,
                                                                         remember_history: false, default_entries: ["d"] })
            compare(history(combo), ["d"])
            accept_all(combo, ["x"])
            compare(store.read_count, 0)
            compare(store.writes, [])
        }

        function test_without_object_name_the_history_stays_in_memory() {
            const combo = createTemporaryObject(combo_component, root, { settings_manager: store })
            const accepted = createTemporaryObject(signal_spy, test, { target: combo, signalName: "entry_accepted" })
            accept_all(combo, ["a", "b"])
            compare(history(combo), ["b", "a"])
            compare(accepted.count, 2)
            compare(store.read_count, 0)
            compare(store.writes, [])
        }

        function test_editing_finished_and_picking_remember() {
            const combo = createTemporaryObject(combo_component, root, { objectName: "filter", settings_manager: store })
            const accepted = createTemporaryObject(signal_spy, test, { target: combo, signalName: "entry_accepted" })
            combo.input_field.forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            combo.text = "b"
            combo.remember_current_entry()
            compare(history(combo), ["b", "a"])
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            mouseClick(row_at(combo, 1))
            compare(history(combo), ["a", "b"])
            compare(accepted.signalArguments[accepted.count - 1][0], "a")
            compare(combo.text, "a")
        }

        function test_empty_history_disables_the_drop_down() {
            const combo = createTemporaryObject(combo_component, root, { settings_manager: store })
            mouseClick(combo, combo.width - 6, combo.height / 2)
            compare(combo.popup.visible, false)
            accept_all(combo, ["a"])
            mouseClick(combo, combo.width - 6, combo.height / 2)
            tryCompare(combo.popup, "opened", true, 5000)
            mouseClick(combo, combo.width - 6, combo.height / 2)
            tryCompare(combo.popup, "visible", false, 5000)
        }
    }
}
