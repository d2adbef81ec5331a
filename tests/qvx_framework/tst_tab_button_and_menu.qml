import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts

Item {
    id: root
    width: 800
    height: 600

    Component { id: button_component; LayoutParts.QVX_ML_TabButton {} }
    Component { id: menu_component; LayoutParts.QVX_ML_TabContextMenu {} }
    Component { id: signal_spy; SignalSpy {} }
    Component { id: panel_component; QVX_Middle_Panel { width: 10; height: 10 } }
    Component {
        id: anchor_component
        Rectangle { width: 20; height: 20; color: "grey" }
    }
    Component {
        id: adornment_component
        Rectangle { implicitWidth: 9; implicitHeight: 9; color: "green" }
    }

    TextMetrics {
        id: label_metrics
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: QVX_Globals.reference_font_size_px
    }

    TestCase {
        id: test
        name: "tab_button_and_menu"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            QVX_Globals.dark_mode = false
        }

        function child(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = child(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function label_width(text) {
            label_metrics.text = text
            return label_metrics.advanceWidth
        }

        function test_widths_data() {
            return [
                { tag: "closeable, no icon", closeable: true, extra: 18, spaced: true },
                { tag: "not closeable", closeable: false, extra: 8, spaced: true },
                { tag: "icon", closeable: false, icon: true, extra: 8 + 20, spaced: false },
                { tag: "adornment", closeable: false, adornment: true, extra: 8 + 3 + 9 + 3, spaced: false },
                { tag: "adornment and icon", closeable: true, icon: true, adornment: true,
                  extra: 18 + 3 + 9 + 3 + 14 + 3, spaced: false },
            ]
        }

        function test_widths(data) {
            const button = createTemporaryObject(button_component, root, {
                title: "notes.txt",
                closeable: data.closeable,
                tab_icon_source: data.icon ? "qrc:/rc/brannoway_logo.png" : "",
                tab_adornment_component: data.adornment ? adornment_component : null
            })
            const label = child(button, "tab_label")
            compare(label.text, (data.spaced ? "  " : "") + "notes.txt")
            compare(button.width, label.width + data.extra)
            compare(button.implicitWidth, button.width)
            compare(child(button, "tab_close_button").visible, data.closeable)
            if (data.icon)
                compare(child(button, "tab_icon").x, data.adornment ? 3 + 9 + 3 : 3)
        }

        // File and branch names reach the tab as they are: markup stays literal and nothing is fetched.
        function test_titles_are_plain_text_data() {
            return [
                { tag: "bold markup", title: "<b>x</b>.txt" },
                { tag: "image", title: "<img src=\"file:///nonexistent/fetched.png\" width=\"300\">" },
                { tag: "entity", title: "a&amp;b" },
            ]
        }

        function test_titles_are_plain_text(data) {
            const button = createTemporaryObject(button_component, root, { title: data.title })
            const label = child(button, "tab_label")
            compare(label.textFormat, Text.PlainText)
            compare(label.text, "  " + data.title)
            fuzzyCompare(label.implicitWidth, label_width("  " + data.title), 1)
        }

        function test_tint_blend_data() {
            return [
                { tag: "transparent tint", tint: "transparent", selected: true, strength: 0 },
                { tag: "opaque tint, selected", tint: "#ff0000", selected: true, strength: 0.14 },
                { tag: "opaque tint, not selected", tint: "#ff0000", selected: false, strength: 0.08 },
                { tag: "half transparent tint", tint: "#80ff0000", selected: true, strength: 0.14 * 128 / 255 },
            ]
        }

        function test_tint_blend(data) {
            const button = createTemporaryObject(button_component, root, { tab_tint: data.tint, selected: data.selected })
            const base = Qt.color(QVX_Globals.theme.surface_bright)
            verify(Qt.colorEqual(button.background_base_color, base))
            const tint = Qt.color(data.tint)
            fuzzyCompare(button.tab_tint_blend_strength, data.strength, 1e-6)
            const s = data.strength
            fuzzyCompare(button.background_color.r, base.r * (1 - s) + tint.r * s, 1 / 255)
            fuzzyCompare(button.background_color.g, base.g * (1 - s) + tint.g * s, 1 / 255)
            compare(button.background_color.a, base.a)
            verify(Qt.colorEqual(button.foreground_color, data.selected ? QVX_Globals.tab_text_selected
                                                                         : QVX_Globals.tab_text_inactive))
        }

        function test_close_and_context_menu_requests() {
            const button = createTemporaryObject(button_component, root, { title: "a", closeable: true, x: 50, y: 50 })
            const closes = createTemporaryObject(signal_spy, test, { target: button, signalName: "close_requested" })
            const menus = createTemporaryObject(signal_spy, test, { target: button, signalName: "context_menu_requested" })
            const close_button = child(button, "tab_close_button")
            compare(close_button.x, button.width - 11 - 4)
            compare(close_button.y, 2)
            mouseClick(close_button, 5, 5)
            compare(closes.count, 1)
            compare(closes.signalArguments[0][0], close_button)
            mouseClick(button, 6, 7, Qt.LeftButton)
            compare(menus.count, 0)
            mouseClick(button, 6, 7, Qt.RightButton)
            compare(menus.count, 1)
            compare(menus.signalArguments[0][0], Qt.point(6, 7))
            button.content_opacity = 0.5
            verify(!close_button.enabled)
        }

        function test_title_blink_conditions() {
            const panel = createTemporaryObject(panel_component, root)
            const button = createTemporaryObject(button_component, root, { title: "a", tab_panel: panel })
            compare(button.start_title_blink(2, 150), false)
            button.selected = true
            button.content_opacity = 0.5
            compare(button.start_title_blink(2, 150), false)
            button.content_opacity = 1
            QVX_Globals.animation_speed_factor = 1
            compare(button.start_title_blink(1000, 150), true)
            tryVerify(() => child(button, "tab_label").opacity < 1, 5000)
            button.selected = false
            compare(child(button, "tab_label").opacity, 1)
            button.selected = true
            compare(button.start_title_blink(1000, 150), true)
            panel.parent = test
            compare(child(button, "tab_label").opacity, 1)
            button.tab_panel = null
            compare(button.start_title_blink(2, 150), false)
        }

        function make_menu() {
            return createTemporaryObject(menu_component, root)
        }

        function action_names(menu) {
            return menu.created_actions.map(action => [action.objectName, action.text, action.separator])
        }

        function test_records_are_checked_one_by_one() {
            const menu = make_menu()
            const records = [
                { text: "  " },
                { text: " Open " , action_id: 7 },
                null,
                "text",
                { separator: true },
                { text: "Hidden", visible: false },
                { text: "Close", enabled: false, checkable: 1, checked: "yes", trailing_width: -3 },
            ]
            verify(menu.populate_actions(records))
            compare(action_names(menu), [["tab_context_menu_action_0", "Open", false],
                                         ["tab_context_menu_action_1", "", true],
                                         ["tab_context_menu_action_2", "Close", false]])
            compare(menu.created_actions[0].contribution_id, "7")
            compare(menu.created_actions[2].enabled, false)
            compare(menu.created_actions[2].checkable, true)
            compare(menu.created_actions[2].checked, true)
            compare(menu.created_actions[2].trailing_width, 0)
            compare(menu.count, 3)
        }

        function test_nothing_actionable_opens_nothing_data() {
            return [
                { tag: "separators only", list: [{ separator: true }, { separator: true, text: "" }] },
                { tag: "blank records only", list: [{ text: " " }, {}] },
                { tag: "not a list", list: { text: "Open" } },
                { tag: "empty list", list: [] },
            ]
        }

        function test_nothing_actionable_opens_nothing(data) {
            const menu = make_menu()
            const panel = createTemporaryObject(panel_component, root)
            panel.tab_context_menu_actions_provider = function(context) { return data.list }
            compare(menu.open_for_tab(panel, panel, Qt.point(2, 2)), false)
            verify(!menu.visible)
            compare(menu.count, 0)
            compare(menu.created_actions, [])
        }

        function test_a_failing_provider_opens_nothing() {
            const menu = make_menu()
            const panel = createTemporaryObject(panel_component, root)
            panel.tab_context_menu_actions_provider = function(context) { throw new Error("broken provider") }
            compare(menu.open_for_tab(panel, panel, Qt.point(2, 2)), false)
            verify(!menu.visible)
            panel.tab_context_menu_actions_provider = null
            compare(menu.open_for_tab(panel, panel, Qt.point(2, 2)), false)
        }

        function open_with_late_enabler(menu, panel) {
            let context = null
            panel.tab_context_menu_actions_provider = function(given) {
                context = given
                return [{ text: "Fetch", action_id: "fetch", enabled: false },
                        { text: "Fixed", action_id: "fixed", async_enabled: false }]
            }
            const opened = createTemporaryObject(signal_spy, test, { target: menu, signalName: "opened" })
            verify(menu.open_for_tab(panel, panel, Qt.point(3, 4)))
            opened.wait(5000)
            return context
        }

        function test_late_enabling_reaches_only_its_own_population() {
            const menu = make_menu()
            const panel = createTemporaryObject(panel_component, root, { x: 30, y: 40 })
            const context = open_with_late_enabler(menu, panel)
            compare(context.panel, panel)
            compare(context.menu_position, panel.mapToGlobal(3, 4))
            verify(context.set_contributed_action_enabled("fetch", true))
            compare(menu.created_actions[0].enabled, true)
            compare(context.set_contributed_action_enabled("fixed", false), false)
            compare(menu.created_actions[1].enabled, true)
            compare(context.set_contributed_action_enabled("", true), false)
            compare(context.set_contributed_action_enabled(undefined, true), false)
            compare(context.set_contributed_action_enabled("missing", true), false)

            // The user closes the menu: a late call changes nothing.
            const closed = createTemporaryObject(signal_spy, test, { target: menu, signalName: "closed" })
            keyClick(Qt.Key_Escape)
            closed.wait(5000)
            compare(menu.created_actions, [])
            compare(context.set_contributed_action_enabled("fetch", false), false)

            // Reopened for another tab: the first context stays shut out.
            const other = createTemporaryObject(panel_component, root)
            const second = open_with_late_enabler(menu, other)
            compare(context.set_contributed_action_enabled("fetch", true), false)
            compare(menu.created_actions[0].enabled, false)
            verify(second.set_contributed_action_enabled("fetch", true))
            menu.close()
        }

        function test_a_destroyed_menu_refuses_late_calls() {
            const menu = menu_component.createObject(root)
            const panel = createTemporaryObject(panel_component, root)
            const context = open_with_late_enabler(menu, panel)
            menu.destroy()
            tryVerify(() => context.set_contributed_action_enabled("fetch", true) === false, 5000)
        }

        function test_a_chosen_action_calls_its_trigger() {
            const menu = make_menu()
            const panel = createTemporaryObject(panel_component, root)
            let calls = 0
            panel.tab_context_menu_actions_provider = function(context) {
                return [{ text: "Broken", trigger: function() { throw new Error("action failed") } },
                        { text: "Count", trigger: function() { ++calls } }]
            }
            // Choosing an entry closes the menu, which releases its actions: one choice per opening.
            verify(menu.open_for_tab(panel, panel, Qt.point(1, 1)))
            menu.created_actions[1].trigger()
            compare(calls, 1)
            tryVerify(() => !menu.visible, 5000)
            compare(menu.created_actions, [])
            verify(menu.open_for_tab(panel, panel, Qt.point(1, 1)))
            menu.created_actions[0].trigger()
            compare(calls, 1)
        }

        function open_next_to(anchor_y, rows, text) {
            const menu = make_menu()
            menu.margins = 4
            const anchor = createTemporaryObject(anchor_component, root, { x: 700, y: anchor_y })
            const list = []
            for (let i = 0; i < rows; ++i)
                list.push({ text: text || ("Row " + i) })
            const opened = createTemporaryObject(signal_spy, test, { target: menu, signalName: "opened" })
            verify(menu.open_next_to_actions(list, anchor))
            opened.wait(5000)
            return { menu: menu, anchor: anchor, content: root.parent }
        }

        function test_the_add_menu_opens_above_only_when_below_is_too_small_data() {
            return [
                { tag: "room below", anchor_y: 40, rows: 5, below: true },
                { tag: "too small below, more room above", anchor_y: 500, rows: 5, below: false },
                { tag: "too small both ways, more room below", anchor_y: 200, rows: 40, below: true },
                { tag: "too small both ways, more room above", anchor_y: 380, rows: 40, below: false },
            ]
        }

        function test_the_add_menu_opens_above_only_when_below_is_too_small(data) {
            const shown = open_next_to(data.anchor_y, data.rows)
            const menu = shown.menu
            const origin = shown.anchor.mapToItem(shown.content, 0, 0)
            const space_below = shown.content.height - origin.y - 20 - 4 - 4
            const space_above = origin.y - 4 - 4
            const expected_height = Math.min(menu.implicitHeight, data.below ? space_below : space_above)
            compare(menu.height, expected_height)
            compare(menu.y, data.below ? 20 + 4 : -expected_height - 4)
            menu.close()
        }

        function test_the_add_menu_is_never_wider_than_the_window() {
            const shown = open_next_to(40, 2, "A very long entry ".repeat(60))
            compare(shown.menu.width, shown.content.width - 8)
            compare(shown.menu.x + shown.anchor.mapToItem(shown.content, 0, 0).x, 4)
            shown.menu.close()
        }
    }
}
