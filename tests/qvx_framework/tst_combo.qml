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
    ListModel { id: growing }
    Component { id: combo_component; QVX_Combo { x: 20; y: 20; width: 200 } }
    Component { id: signal_spy; SignalSpy {} }
    // Where the keyboard focus rests before a list is opened.
    FocusScope { id: holder; x: 400; y: 400; width: 100; height: 20 }

    TestCase {
        id: test
        name: "combo"
        when: windowShown

        // The list lays its rows out a frame after the popup opens.
        function row_at(combo, index) {
            tryVerify(() => combo.popup.contentItem.itemAtIndex(index) !== null, 5000)
            return combo.popup.contentItem.itemAtIndex(index)
        }

        function init() {
            store.reset()
            growing.clear()
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_persistence_data() {
            return [
                { tag: "nothing stored gives the first entry", stored: undefined, fallback: -1, entries: 3, index: 0 },
                { tag: "stored index applied", stored: 1, fallback: -1, entries: 3, index: 1 },
                { tag: "stored 7 of 3 falls back clamped", stored: 7, fallback: 5, entries: 3, index: 2 },
                { tag: "stored -1 falls back", stored: -1, fallback: 1, entries: 3, index: 1 }
            ]
        }

        function test_persistence(row) {
            if (row.stored !== undefined)
                store.conf_set("branch_currentIndex", row.stored)
            store.writes = []
            const combo = createTemporaryObject(combo_component, root, {
                objectName: "branch", persistent: true, persistent_default_index: row.fallback,
                settings_manager: store, model: ["a", "b", "c"].slice(0, row.entries) })
            tryCompare(combo, "component_is_completed", true, 5000)
            compare(combo.currentIndex, row.index)
            compare(store.writes, [])
            combo.currentIndex = row.index
            compare(store.writes, [])
            combo.currentIndex = (row.index + 1) % row.entries
            compare(store.writes, [{ key: "branch_currentIndex", value: (row.index + 1) % row.entries }])
            combo.currentIndex = -1
            compare(store.writes.length, 1)
        }

        function test_restore_waits_for_enough_entries() {
            store.conf_set("growing_currentIndex", 3)
            store.writes = []
            const combo = createTemporaryObject(combo_component, root, {
                objectName: "growing", persistent: true, persistent_restore_min_count: 5,
                settings_manager: store, model: growing, textRole: "text" })
            for (let i = 0; i < 4; ++i) {
                growing.append({ text: "entry " + i })
                compare(combo.component_is_completed, false, "after " + (i + 1))
            }
            growing.append({ text: "entry 4" })
            tryCompare(combo, "component_is_completed", true, 5000)
            compare(combo.currentIndex, 3)
            compare(store.writes, [])
        }

        function test_without_key_nothing_is_touched() {
            const combo = createTemporaryObject(combo_component, root, { persistent: true, settings_manager: store,
                                                                         model: ["a", "b"] })
            compare(combo.component_is_completed, true)
            combo.currentIndex = 1
            compare(store.read_count, 0)
            compare(store.write_count, 0)
        }

        function test_disabled_entry_makes_the_choice_invalid() {
            const combo = createTemporaryObject(combo_component, root, { model: ["a", "b", "c"], disabled_indices: [1] })
            const picked = createTemporaryObject(signal_spy, test, { target: combo, signalName: "user_index_changed" })
            combo.currentIndex = 2
            compare(picked.count, 0)
            compare(combo.is_index_disabled("1"), false)
            compare(combo.is_index_disabled(1), true)
            combo.forceActiveFocus()
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            compare(row_at(combo, 1).contentItem.color.a, 0.6)
            mouseClick(row_at(combo, 1))
            compare(picked.count, 1)
            compare(picked.signalArguments[0][0], 1)
            compare(combo.is_valid, false)
            compare(combo.contentItem.color.a, 0.6)
            mouseMove(root, root.width - 1, root.height - 1)
            tryCompare(combo, "hovered", false)
            same(combo.background.color, QVX_Globals.theme.highlight_error, "resting")
            mouseMove(combo, 20, 10)
            tryCompare(combo, "hovered", true)
            same(combo.background.color, combo.color_over, "hovered")
        }

        function test_strip_keys_data() {
            return [
                { tag: "fixed key", props: { color_key: "fixed", color_key_role: "key" }, field: "fixed", rows: ["k0", "plain"] },
                { tag: "role value", props: { color_key_role: "key" }, field: "k0", rows: ["k0", "plain"] },
                { tag: "display text", props: {}, field: "zero", rows: ["zero", "plain"] }
            ]
        }

        function test_strip_keys(row) {
            const service = Qt.createQmlObject("import QtQuick; QtObject { property var asked: []; "
                + "function register_provider_category(c) {} "
                + "function get_provider_color(name, category, manager) { asked.push(name); return '#102030' } }", test)
            const previous = QVX_Globals.provider_color_service
            QVX_Globals.provider_color_service = service
            try {
                const props = Object.assign({ showColorIndicator: true, colorCategory: "branches", textRole: "text",
                                              model: [{ text: "zero", key: "k0" }, { text: "plain" }] }, row.props)
                const combo = createTemporaryObject(combo_component, root, props)
                combo.currentIndex = 0
                verify(service.asked.indexOf(row.field) >= 0, JSON.stringify(service.asked))
                combo.popup.open()
                tryCompare(combo.popup, "opened", true, 5000)
                row_at(combo, row.rows.length - 1)
                for (const key of row.rows)
                    verify(service.asked.indexOf(key) >= 0, key + " in " + JSON.stringify(service.asked))
                combo.popup.close()
            } finally {
                QVX_Globals.provider_color_service = previous
                service.destroy()
            }
        }

        function test_without_colour_service_the_strip_is_grey() {
            const previous = QVX_Globals.provider_color_service
            QVX_Globals.provider_color_service = null
            try {
                const combo = createTemporaryObject(combo_component, root, { showColorIndicator: true, model: ["a"] })
                same(Array.from(combo.children).find(c => c.width === 5 && c.z === 1).color, Qt.rgba(0.5, 0.5, 0.5, 0.7), "strip")
            } finally {
                QVX_Globals.provider_color_service = previous
            }
        }

        function test_highlight_colour_only_while_highlighted() {
            const combo = createTemporaryObject(combo_component, root, { textRole: "text",
                model: [{ text: "a", highlightColor: "#ff0000", color: "#00ff00" }, { text: "b" }], delegateColorRole: "color",
                currentIndex: 1 })
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            const row = row_at(combo, 0)
            same(row.contentItem.color, "#00ff00", "not highlighted")
            mouseMove(row, 10, 5)
            tryCompare(row, "highlighted", true)
            same(row.contentItem.color, "#ff0000", "highlighted")
            combo.popup.close()
        }

        function test_entries_are_plain_text() {
            const combo = createTemporaryObject(combo_component, root, { model: ["<b>x</b>", "<img src='file:///nothing.png'>"] })
            compare(combo.contentItem.textFormat, Text.PlainText)
            compare(combo.contentItem.text, "<b>x</b>")
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            compare(row_at(combo, 1).contentItem.textFormat, Text.PlainText)
            combo.popup.close()
        }

        // The combo makes its popup when first opened: a click and a key both open it, in the combo's font.
        function test_first_opening_data() {
            return [
                { tag: "click", open: function(combo) { mouseClick(combo) } },
                { tag: "space key", open: function(combo) { combo.forceActiveFocus(); keyClick(Qt.Key_Space) } }
            ]
        }

        function test_first_opening(row) {
            const combo = createTemporaryObject(combo_component, root, { model: ["a", "b", "c"], font_size: 17 })
            row.open(combo)
            tryCompare(combo.popup, "opened", true, 5000)
            compare(combo.popup.font.pixelSize, 17)
            compare(row_at(combo, 1).contentItem.text, "b")
            combo.popup.close()
        }

        // A list opened by the mouse takes the keys while it is open and gives them back when it closes; one that
        // a focused combo opened leaves the focus with the combo, and Escape closes the list before taking it.
        function test_keys_of_an_open_list_data() {
            const escape = combo => keyClick(Qt.Key_Escape)
            return [
                { tag: "click, Escape", keyboard: false, keys: [Qt.Key_Down], close: escape, index: 0 },
                { tag: "click, Enter", keyboard: false, keys: [Qt.Key_Down, Qt.Key_Down],
                  close: combo => keyClick(Qt.Key_Return), index: 2 },
                { tag: "click, a row", keyboard: false, keys: [], close: combo => mouseClick(row_at(combo, 1)),
                  index: 1 },
                { tag: "click, a press outside", keyboard: false, keys: [], close: combo => mouseClick(root, 700, 100),
                  index: 0 },
                { tag: "focused combo, Escape", keyboard: true, keys: [Qt.Key_Down], close: escape, index: 0 }
            ]
        }

        function test_keys_of_an_open_list(row) {
            const combo = createTemporaryObject(combo_component, root, { model: ["a", "b", "c"] })
            holder.forceActiveFocus()
            if (row.keyboard) {
                combo.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(combo)
            }
            tryCompare(combo.popup, "opened", true, 5000)
            verify(combo.activeFocus, "the open list takes the keys")
            for (const key of row.keys)
                keyClick(key)
            compare(combo.highlightedIndex, row.keys.length)
            row.close(combo)
            tryCompare(combo.popup, "visible", false, 5000)
            compare(combo.currentIndex, row.index)
            if (row.keyboard) {
                verify(combo.activeFocus, "the combo keeps its focus")
                keyClick(Qt.Key_Escape)
                verify(!combo.activeFocus, "a second Escape takes it away")
            } else {
                verify(holder.activeFocus, "the focus is back where it was")
                verify(!combo.activeFocus)
            }
        }

        function test_entries_added_while_closed_are_shown_and_picked() {
            const combo = createTemporaryObject(combo_component, root, { model: growing, textRole: "text" })
            const picked = createTemporaryObject(signal_spy, test, { target: combo, signalName: "user_index_changed" })
            for (const text of ["a", "b", "c"])
                growing.append({ text: text })
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            verify(combo.popup.height > 3 * 20)
            mouseClick(row_at(combo, 2))
            compare(picked.count, 1)
            compare(picked.signalArguments[0][0], 2)
            compare(combo.displayText, "c")
        }
    }
}
