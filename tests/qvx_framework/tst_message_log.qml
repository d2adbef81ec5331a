import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import QVX_Logger 1.0
import Sorvane_Test 1.0
import "support"

Item {
    id: root
    width: 700
    height: 400

    readonly property string level_key: "message_log_level_combo_currentIndex_v2"
    readonly property var masks: [1, 3, 7, 15, 47, 63]

    Component { id: fixture_component; Log_model_fixture {} }
    Component { id: manager_component; Log_manager_stand_in {} }
    Component { id: streams_component; ListModel {} }
    Component {
        id: utils_component
        QtObject {
            property bool debug: false
            property var clipboard: []
            function is_debug_build() { return debug }
            function set_clipboard_text(text) { clipboard = clipboard.concat([text]) }
        }
    }
    Component {
        id: panel_component
        MessageLog { width: root.width; height: root.height }
    }

    TestCase {
        id: test
        name: "MessageLog"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.dark_mode = false
            QVX_Globals.animation_speed_factor = 1
        }

        function find_item(item, accept) {
            if (accept(item))
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = find_item(children[i], accept)
                if (found)
                    return found
            }
            return null
        }

        function button(panel, tip) {
            const found = find_item(panel, item => item instanceof QVX_PanelToolbarButton && item.tip === tip)
            verify(found, "button " + tip)
            return found
        }

        function level_combo(panel) {
            return find_item(panel, item => item.objectName === "message_log_level_combo")
        }

        function stream_combo(panel) {
            return find_item(panel, item => item instanceof QVX_Combo && item.tip === "Filter by session")
        }

        // A panel over a log holding one entry of each level, its level choice restored.
        function make_panel(options) {
            const fixture = createTemporaryObject(fixture_component, test)
            const levels = [Logger.error_level, Logger.warning_level, Logger.info_level, Logger.external_level,
                            Logger.debug_warning_level, Logger.debug_info_level]
            for (const level of levels)
                fixture.append_messages(["level " + level], level)
            const manager = createTemporaryObject(manager_component, test, {log_proxy: fixture.proxy})
            if (options.stored !== undefined)
                manager.conf_set(level_key, options.stored)
            manager.writes = []
            const utils = createTemporaryObject(utils_component, test, {debug: !!options.debug})
            const panel = createTemporaryObject(panel_component, root, {
                manager: manager, utils: options.without_utils ? null : utils})
            tryCompare(level_combo(panel), "component_is_completed", true, 5000)
            return {panel: panel, manager: manager, utils: utils, proxy: fixture.proxy, fixture: fixture}
        }

        // WCAG 2 contrast ratio of two opaque colours.
        function contrast(a, b) {
            function channel(c) { return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4) }
            function luminance(c) {
                const color = Qt.color(c)
                return 0.2126 * channel(color.r) + 0.7152 * channel(color.g) + 0.0722 * channel(color.b)
            }
            const la = luminance(a)
            const lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_each_level_shows_itself_and_every_more_severe_one_data() {
            return masks.map((mask, row) => ({tag: "row " + row + " mask " + mask, row: row, mask: mask}))
        }

        function test_each_level_shows_itself_and_every_more_severe_one(data) {
            const made = make_panel({})
            const combo = level_combo(made.panel)
            combo.currentIndex = data.row
            compare(made.proxy.filter_level_mask, data.mask)
            compare(made.proxy.count, data.row + 1)
            compare(made.panel.log_level_definitions.map(definition => definition.mask), masks)
        }

        function test_a_level_chosen_in_the_popup_is_applied_and_stored() {
            const made = make_panel({})
            const combo = level_combo(made.panel)
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            const list = combo.popup.contentItem
            tryVerify(() => list.itemAtIndex(5) !== null, 5000)
            const expected_colors = ["#991B1B", "#92400E", QVX_Globals.log_meta_text, "#1E40AF", "#A16207", "#6B21A8"]
            for (let row = 0; row < 6; ++row) {
                const item = list.itemAtIndex(row)
                compare(item.contentItem.text, made.panel.log_level_definitions[row].label)
                same(item.contentItem.color, expected_colors[row], "row " + row)
            }
            mouseClick(list.itemAtIndex(4))
            tryCompare(combo.popup, "visible", false, 5000)
            compare(combo.currentIndex, 4)
            compare(made.proxy.filter_level_mask, 47)
            compare(made.manager.writes, [{key: level_key, value: 4}])
        }

        function test_the_level_restored_or_defaulted_data() {
            return [
                {tag: "nothing stored in a release build", index: 2},
                {tag: "nothing stored in a debug build", debug: true, index: 5},
                {tag: "nothing stored without utilities", without_utils: true, index: 2},
                {tag: "stored row", stored: 1, debug: true, index: 1},
                {tag: "stored 6 of 6 rows", stored: 6, index: 2},
                {tag: "stored 42 in a debug build", stored: 42, debug: true, index: 5},
                {tag: "stored -1", stored: -1, index: 2},
                {tag: "stored text", stored: "3", index: 2},
                {tag: "stored null", stored: null, index: 2},
                {tag: "stored fraction", stored: 1.5, index: 2}
            ]
        }

        function test_the_level_restored_or_defaulted(data) {
            const made = make_panel(data)
            compare(level_combo(made.panel).currentIndex, data.index)
            compare(made.proxy.filter_level_mask, masks[data.index])
            compare(made.manager.writes, [])
        }

        function test_the_level_persists_through_the_property_provider() {
            const manager = qvx_startup_manager
            manager.conf_set(level_key, 9)
            const default_index = qvx_startup_utils.is_debug_build() ? 5 : 2
            const first = createTemporaryObject(panel_component, root)
            compare(first.manager, manager)
            const combo = level_combo(first)
            tryCompare(combo, "component_is_completed", true, 5000)
            compare(combo.currentIndex, default_index)
            compare(manager.log_proxy.filter_level_mask, masks[default_index])
            combo.currentIndex = 0
            compare(manager.conf_get(level_key, -1), 0)
            compare(manager.log_proxy.filter_level_mask, 1)
            first.destroy()

            const second = createTemporaryObject(panel_component, root)
            tryCompare(level_combo(second), "component_is_completed", true, 5000)
            compare(level_combo(second).currentIndex, 0)
        }

        function test_entry_colours_data() {
            return [
                {tag: "light, following", dark: false, follow: true, background: "#ffffff"},
                {tag: "light, paused", dark: false, follow: false, background: "#e3e3e3"},
                {tag: "dark, following", dark: true, follow: true, background: "#202020"},
                {tag: "dark, paused", dark: true, follow: false, background: "#292929"}
            ]
        }

        function test_entry_colours(data) {
            QVX_Globals.dark_mode = data.dark
            const made = make_panel({})
            const panel = made.panel
            panel.auto_scroll = data.follow
            same(panel.log_background_color, data.background, "background")
            const view = find_item(panel, item => item.objectName === "message_log_list_view")
            same(view.background_color, data.background, "list background")

            // Info is never lifted, whatever it contrasts with.
            same(panel.log_message_color(Logger.info_level), QVX_Globals.log_meta_text, "info")
            same(view.message_color_for_level(Logger.info_level), QVX_Globals.log_meta_text, "info in the list")
            const error = panel.log_message_color(Logger.error_level)
            same(view.message_color_for_level(Logger.error_level), error, "error in the list")
            if (!data.dark) {
                same(error, "#991B1B", "error")
                same(panel.log_message_color(0), QVX_Globals.log_meta_text, "unknown level")
                return
            }
            verify(contrast("#991B1B", data.background) < 4.5, "the error base colour needs lifting")
            verify(contrast(error, data.background) >= 4.5, "error contrast " + contrast(error, data.background))
            verify(contrast(panel.log_message_color(Logger.debug_info_level), data.background) >= 4.5,
                   "debug info contrast")
            verify(contrast(panel.log_message_color(0), data.background) >= 4.5, "unknown level contrast")
            // The lifted colour follows the background.
            panel.auto_scroll = !data.follow
            verify(!Qt.colorEqual(panel.log_message_color(Logger.error_level), error), "lifted again")
            verify(contrast(panel.log_message_color(Logger.error_level), panel.log_background_color) >= 4.5)
        }

        function test_following_wrapping_clearing_and_copying() {
            const made = make_panel({})
            const panel = made.panel
            const view = find_item(panel, item => item.objectName === "message_log_list_view")
            const follow = button(panel, "Follow latest entries")
            const wrap = button(panel, "Wrap lines")
            verify(follow.checked && panel.auto_scroll && wrap.checked && panel.line_wrapping)

            // Paused by the list (a scroll away from the end): the button follows, and checking it resumes.
            view.auto_scroll = false
            verify(!follow.checked)
            made.fixture.append_messages(Array.from({length: 200}, (_, i) => "entry " + i), Logger.error_level)
            made.manager.log_batch_appended()
            mouseClick(follow)
            verify(panel.auto_scroll && follow.checked)
            const list = panel.log_flickable
            tryVerify(() => list.contentHeight > 2 * list.height && list.contentY > 0 && list.atYEnd, 5000)
            mouseWheel(view, view.width / 2, view.height / 2, 0, 360)
            tryVerify(() => !panel.auto_scroll, 5000)
            verify(!follow.checked)
            made.fixture.append_messages(["one more"], Logger.error_level)

            mouseClick(wrap)
            verify(!panel.line_wrapping && !wrap.checked)

            made.proxy.select_all()
            mouseClick(button(panel, "Copy selected entries"))
            compare(made.utils.clipboard.length, 1)
            verify(made.utils.clipboard[0].indexOf("one more") >= 0)

            mouseClick(button(panel, "Clear the log view"))
            compare(made.proxy.count, 0)
            verify(panel.auto_scroll && follow.checked)
        }

        function test_a_new_log_model_takes_the_chosen_level() {
            const made = make_panel({stored: 1})
            const fixture = createTemporaryObject(fixture_component, test)
            compare(fixture.proxy.filter_level_mask, 63)
            made.panel.manager = createTemporaryObject(manager_component, test, {log_proxy: fixture.proxy})
            compare(made.panel.log_model, fixture.proxy)
            compare(fixture.proxy.filter_level_mask, 3)
        }

        function test_text_filter() {
            const made = make_panel({stored: 5})
            const field = find_item(made.panel, item => item instanceof QVX_TextField)
            compare(field.placeholderText, "Filter")
            field.text = "LEVEL 1"
            compare(made.proxy.filter_text, "LEVEL 1")
            compare(made.proxy.count, 2)
        }

        function test_stream_selector_and_log_file_button() {
            const made = make_panel({})
            const panel = made.panel
            const streams = createTemporaryObject(streams_component, test)
            streams.append({label: "all", color: "#888888"})
            made.manager.current_log_stream_index = 0
            made.manager.log_stream_model = streams
            const selector = stream_combo(panel)
            verify(!selector.visible, "one stream")
            streams.append({label: "main", color: "#aa0000"})
            streams.append({label: "worker", color: "#00aa00"})
            verify(selector.visible, "three streams")

            selector.popup.open()
            tryCompare(selector.popup, "opened", true, 5000)
            tryVerify(() => selector.popup.contentItem.itemAtIndex(2) !== null, 5000)
            same(selector.popup.contentItem.itemAtIndex(2).contentItem.color, "#00aa00", "stream colour")
            mouseClick(selector.popup.contentItem.itemAtIndex(2))
            compare(made.manager.stream_index_requests, [2])

            made.manager.current_log_stream_index = 1
            made.manager.current_log_stream_index_changed()
            compare(selector.currentIndex, 1)

            const log_file = button(panel, "Open the full log file")
            verify(log_file.visible)
            mouseClick(log_file)
            compare(made.manager.log_file_requests, 1)

            panel.manager = null
            verify(!selector.visible && !log_file.visible)
            compare(panel.log_model, null)
        }
    }
}
