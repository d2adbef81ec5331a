import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Sorvane_Test 1.0
import QVX_Chrome 1.0
import QVX_Framework 1.0
import "support"

// The window's structure, chrome values, bars, middle slot, chrome requests and the macOS flavour.
TestCase {
    id: test
    name: "main_window"
    when: windowShown

    QVX_DefaultSideColumnLayoutPolicy { id: policy }

    Component {
        id: window_component

        QVX_MainWindow {
            side_column_layout_policy: policy
            initial_windowed_geometry: function(available) { return { x: 50, y: 60, width: 900, height: 700 } }
            window_chrome_titlebar_height: 40
        }
    }
    Component { id: manager_component; Scripted_close_manager {} }
    Component { id: git_log_manager_component; Sorvane_git_log_manager {} }
    Component { id: item_component; Item {} }
    Component { id: log_capture_component; Log_capture {} }
    Component { id: custom_header_component; Rectangle { objectName: "custom_header"; implicitHeight: 33; color: "red" } }
    Component { id: caller_theme_component; QVX_ChromeTheme { window_frame_border: "transparent" } }
    // A middle with a combo whose list the mouse opens and a menu, beside an item that holds the focus.
    Component {
        id: popup_middle_component
        Item {
            readonly property alias combo: middle_combo
            readonly property alias menu: middle_menu
            readonly property alias holder: middle_holder
            QVX_Combo { id: middle_combo; x: 20; y: 20; width: 200; model: ["a", "b", "c"] }
            FocusScope { id: middle_holder; x: 20; y: 300; width: 100; height: 20 }
            QVX_ContextMenu { id: middle_menu; Action { text: "One" } Action { text: "Two" } }
        }
    }

    property QtObject globals_manager: null


    // The window's own handlers and bindings hear of a new visibility a little after the property reads it.
    function wait_for_visibility(window, mode) {
        tryVerify(function() {
            const titlebar = findChild(window, "chrome_titlebar")
            return window.visibility === mode && window.chrome_visible === (mode !== Window.FullScreen)
                   && window.chrome_resize_enabled === (mode === Window.Windowed)
                   && titlebar.maximized === (mode === Window.Maximized)
        }, 5000, "visibility " + mode)
    }

    function init() {
        globals_manager = QVX_Globals.manager
    }

    function cleanup() {
        QVX_Globals.dark_mode = false
        QVX_Globals.manager = globals_manager
    }

    function find_named(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = find_named(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function named(window, name) {
        const found = find_named(window.contentItem, name)
        verify(found !== null, "no item named " + name)
        return found
    }

    function shown_window(properties) {
        const settings = Object.assign({ manager: createTemporaryObject(manager_component, test) }, properties || {})
        const window = createTemporaryObject(window_component, test, settings)
        verify(window.is_complete, "complete")
        window.show()
        wait_for_visibility(window, Window.Windowed)
        tryVerify(function() { return !window.windowed_restore_pending })
        waitForRendering(window.contentItem)
        return window
    }

    function test_default_bars_around_the_middle() {
        const window = shown_window()
        const header_stack = named(window, "header_stack")
        const footer_stack = named(window, "footer_stack")
        compare(named(window, "default_header_bar_loader").active, true)
        compare(named(window, "custom_header_bar_loader").active, false)
        // Header bar 61, then its separator; status bar 24 under its separator.
        compare(header_stack.height, 62)
        compare(header_stack.y, 40)
        compare(footer_stack.height, 25)
        const logo = named(window, "header_bar_logo")
        const logo_in_window = logo.mapToItem(window.contentItem, 0, 0)
        compare(logo.width, 239)
        compare(logo.height, 51)
        compare(logo_in_window.x + logo.width, window.width - 1)
        compare(logo.source.toString(), "qrc:/rc/brannoway_logo.png")
        QVX_Globals.dark_mode = true
        compare(logo.source.toString(), "qrc:/rc/brannoway_logo_dark.png")
        const slot = named(window, "middle_layout_slot")
        const slot_in_window = slot.mapToItem(window.contentItem, 0, 0)
        compare(slot_in_window.y, 1 + 40 + 62)
        compare(slot.height, window.height - 2 - 40 - 62 - 25)
        compare(slot.width, window.width - 2)
    }

    function test_a_custom_header_replaces_the_default_and_a_null_status_bar_leaves_the_separator() {
        const window = shown_window({ header_bar_component: custom_header_component, status_bar_component: null })
        const custom = named(window, "custom_header")
        compare(named(window, "default_header_bar_loader").active, false)
        compare(find_named(window.contentItem, "header_bar_logo"), null)
        compare(custom.width, named(window, "header_stack").width)
        compare(named(window, "header_stack").height, 33 + 1)
        compare(named(window, "footer_stack").height, 1)
        window.header_bar_component = null
        compare(named(window, "default_header_bar_loader").active, true)
        compare(named(window, "custom_header_bar_loader").active, false)
        tryCompare(named(window, "header_stack"), "height", 62)
    }

    function test_chrome_values_in_a_normal_window() {
        const window = shown_window()
        compare(window.chrome_frame_inset, 1)
        compare(window.chrome_content_inset, 1)
        compare(window.chrome_titlebar_frame_extent, 0)
        fuzzyCompare(window.chrome_resize_outward_extent, 80 / 11, 1e-9)
        compare(named(window, "chrome_content").x, 1)
        const underlay = named(window, "chrome_frame_underlay")
        verify(underlay.visible)
        verify(Qt.colorEqual(underlay.color, QVX_Globals.separator_line))
        compare(named(window, "chrome_titlebar").height, 40)
        compare(named(window, "chrome_side_resize_layer").resize_enabled, true)
    }

    function test_frame_off_data() {
        return [
            { tag: "width 0", properties: { window_chrome_frame_width: 0 } },
            { tag: "not visible", properties: { window_chrome_frame_visible: false } },
            { tag: "transparent caller theme", caller_theme: true, properties: {} }
        ]
    }

    function test_frame_off(data) {
        const properties = data.properties
        const window = shown_window(properties)
        // Owned by the window, so that it outlives the title bar that reads it.
        if (data.caller_theme)
            window.window_chrome_theme = caller_theme_component.createObject(window)
        compare(window.chrome_frame_inset, 0)
        compare(named(window, "chrome_content").x, 0)
        compare(named(window, "chrome_content").width, window.width)
        verify(Qt.colorEqual(named(window, "chrome_frame_underlay").color, window.window_body_background))
    }

    function test_full_screen_drops_bars_frame_and_resizing() {
        const window = shown_window()
        window.toggle_full_screen()
        wait_for_visibility(window, Window.FullScreen)
        compare(window.chrome_visible, false)
        compare(window.chrome_frame_inset, 0)
        compare(window.chrome_content_inset, 0)
        compare(window.chrome_resize_outward_extent, 8)
        compare(named(window, "chrome_titlebar").visible, false)
        compare(named(window, "header_stack").visible, false)
        compare(named(window, "footer_stack").visible, false)
        compare(named(window, "chrome_frame_underlay").visible, false)
        compare(named(window, "chrome_side_resize_layer").resize_enabled, false)
        compare(named(window, "chrome_bottom_resize_layer").resize_enabled, false)
        const row = named(window, "row_layout")
        compare(row.anchors.topMargin, 0)
        compare(row.anchors.bottomMargin, 0)
        compare(named(window, "middle_layout_slot").height, window.height)
        compare(named(window, "middle_layout_slot").width, window.width)
    }

    function active_window() {
        const window = shown_window()
        window.requestActivate()
        tryCompare(window, "active", true)
        return window
    }

    function test_leaving_full_screen_gives_the_window_buttons_their_width_back_data() {
        return [{ tag: "Escape", leave: "escape" }, { tag: "exit strip", leave: "strip" }, { tag: "F11", leave: "f11" }]
    }

    function test_leaving_full_screen_gives_the_window_buttons_their_width_back(data) {
        const window = active_window()
        const titlebar = named(window, "chrome_titlebar")
        keyClick(Qt.Key_F11)
        wait_for_visibility(window, Window.FullScreen)
        if (data.leave === "escape") {
            keyClick(Qt.Key_Escape)
        } else if (data.leave === "f11") {
            keyClick(Qt.Key_F11)
        } else {
            const strip = find_named(window.contentItem, "full_screen_menu")
            mouseMove(window.contentItem, window.width / 2, 1)
            tryCompare(strip, "revealed", true)
            tryCompare(strip.exit_button, "y", 0)
            mouseClick(strip.exit_button)
        }
        wait_for_visibility(window, Window.Windowed)
        tryCompare(titlebar, "visible", true)
        waitForRendering(window.contentItem)
        for (const name of ["minimize_button", "maximize_button", "close_button"]) {
            const button = find_named(titlebar, name)
            compare(button.visible, true, name)
            compare(button.width, 46, name)
        }
        const close = find_named(titlebar, "close_button")
        compare(close.mapToItem(titlebar, 0, 0).x + close.width, titlebar.width)
    }

    // In full screen Escape closes an open list or menu first, whether or not anything had focus; only the
    // next one leaves full screen.
    function test_escape_closes_an_open_popup_before_leaving_full_screen_data() {
        return [
            { tag: "list opened by a click", open: middle => mouseClick(middle.combo),
              popup: middle => middle.combo.popup },
            { tag: "menu", open: middle => middle.menu.popup(middle.holder, 0, 0), popup: middle => middle.menu }
        ]
    }

    function test_escape_closes_an_open_popup_before_leaving_full_screen(data) {
        const window = active_window()
        const middle = createTemporaryObject(popup_middle_component, test)
        window.middle_layout = middle
        keyClick(Qt.Key_F11)
        wait_for_visibility(window, Window.FullScreen)
        middle.holder.forceActiveFocus()
        const popup = data.popup(middle)
        data.open(middle)
        tryCompare(popup, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(popup, "visible", false)
        compare(window.visibility, Window.FullScreen)
        verify(middle.holder.activeFocus, "the focus is back where it was")
        keyClick(Qt.Key_Escape)
        wait_for_visibility(window, Window.Windowed)
    }

    function test_f11_enters_full_screen_only_while_entry_is_enabled() {
        const window = active_window()
        window.full_screen_entry_enabled = false
        keyClick(Qt.Key_F11)
        wait(0)
        compare(window.visibility, Window.Windowed)
        window.full_screen_entry_enabled = true
        keyClick(Qt.Key_F11)
        wait_for_visibility(window, Window.FullScreen)
        // Leaving stays possible with entry switched off, and goes through the window's exit handler.
        window.full_screen_entry_enabled = false
        keyClick(Qt.Key_F11)
        wait_for_visibility(window, Window.Windowed)
    }

    function test_maximized_keeps_the_title_bar_without_resizing() {
        const window = shown_window()
        window.toggle_window_maximized()
        wait_for_visibility(window, Window.Maximized)
        const titlebar = named(window, "chrome_titlebar")
        compare(titlebar.visible, true)
        compare(titlebar.maximized, true)
        compare(window.chrome_resize_enabled, false)
        compare(titlebar.resize_enabled, false)
        compare(window.chrome_frame_inset, 1)
        window.toggle_window_maximized()
        wait_for_visibility(window, Window.Windowed)
        compare(titlebar.maximized, false)
    }

    function test_moves_and_resizes_go_to_the_injected_handlers() {
        let moves = 0
        const edges = []
        const window = shown_window({
            window_chrome_move_handler: function() { ++moves },
            window_chrome_resize_handler: function(requested) { edges.push(requested) }
        })
        named(window, "chrome_titlebar").move_requested()
        compare(moves, 1)
        const w = window.width
        const h = window.height
        mousePress(window.contentItem, 2, h / 2)
        mouseRelease(window.contentItem, 2, h / 2)
        mousePress(window.contentItem, w - 2, h / 2)
        mouseRelease(window.contentItem, w - 2, h / 2)
        mousePress(window.contentItem, w / 2, h - 2)
        mouseRelease(window.contentItem, w / 2, h - 2)
        mousePress(window.contentItem, w - 2, h - 2)
        mouseRelease(window.contentItem, w - 2, h - 2)
        mousePress(window.contentItem, 2, h - 2)
        mouseRelease(window.contentItem, 2, h - 2)
        compare(edges, [Qt.LeftEdge, Qt.RightEdge, Qt.BottomEdge, Qt.RightEdge | Qt.BottomEdge,
                        Qt.LeftEdge | Qt.BottomEdge])
        // A handler that is not a function is ignored: the system move runs instead and ours is not called.
        window.window_chrome_move_handler = 5
        named(window, "chrome_titlebar").move_requested()
        compare(moves, 1)
    }

    // The viewer's own manager, as the title bar's mark reaches it through the theme singleton.
    function test_the_theme_toggle_flips_dark_mode_through_the_global_manager() {
        const window = shown_window()
        const titlebar = named(window, "chrome_titlebar")
        const manager = createTemporaryObject(git_log_manager_component, test)
        QVX_Globals.manager = manager
        for (const dark of [true, false]) {
            // Start-up keeps the singleton's mode in step with the manager's.
            manager.dark_mode = dark
            QVX_Globals.dark_mode = dark
            titlebar.theme_toggle_requested()
            compare(manager.dark_mode, !dark)
        }
        QVX_Globals.manager = null
        titlebar.theme_toggle_requested()
        compare(manager.dark_mode, true)
    }

    function test_the_middle_layout_fills_the_slot_and_stays_when_replaced() {
        const first = createTemporaryObject(item_component, test)
        const window = shown_window({ middle_layout: first })
        const slot = named(window, "middle_layout_slot")
        compare(first.parent, slot)
        compare(first.width, slot.width)
        compare(first.height, slot.height)
        const second = createTemporaryObject(item_component, test)
        window.middle_layout = second
        compare(second.parent, slot)
        compare(second.width, slot.width)
        compare(first.parent, slot)
    }

    function test_window_flags_and_menu_per_platform_data() {
        return [
            { tag: "other platforms", macos: false, entry: true, customize: false, menu: false },
            { tag: "other platforms, entry off", macos: false, entry: false, customize: false, menu: false },
            { tag: "macOS", macos: true, entry: true, customize: false, menu: true },
            { tag: "macOS, entry off", macos: true, entry: false, customize: true, menu: true }
        ]
    }

    function test_window_flags_and_menu_per_platform(data) {
        const window = createTemporaryObject(window_component, test, {
            manager: createTemporaryObject(manager_component, test),
            platform_is_macos: data.macos,
            full_screen_entry_enabled: data.entry
        })
        const base = Qt.Window | Qt.FramelessWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
                     | Qt.WindowMinimizeButtonHint | Qt.WindowMaximizeButtonHint | Qt.WindowCloseButtonHint
        compare(window.flags, base | (data.customize ? Qt.CustomizeWindowHint : 0))
        compare(window.menuBar.objectName, "native_window_menu_bar")
        compare(window.menuBar.visible, data.menu)
        const action = window.menuBar.menus[0].actionAt(0)
        compare(action.objectName, "native_full_screen_action")
        compare(action.enabled, data.macos && data.entry)
        compare(action.text, "Enter Full Screen")
        // Elsewhere F11 stands for the menu's action.
        compare(findChild(window, "full_screen_shortcut").enabled, !data.macos && data.entry)
    }

    // What the window's other pieces and applications call on it, whichever script does the work behind it.
    function test_the_window_offers_every_function_of_its_surface() {
        const window = shown_window()
        const names = [
            "attach_middle_layout", "handle_window_chrome_move_requested", "handle_window_chrome_resize_requested",
            "cache_windowed_geometry", "synchronize_windowed_geometry", "load_windowed_geometry",
            "raw_windowed_restore_rect", "screen_available_rect", "best_restore_screen", "clamped_windowed_restore_rect",
            "settle_windowed_geometry", "persist_windowed_geometry", "restore_windowed_geometry", "toggle_full_screen",
            "toggle_window_maximized",
            "finish_application_close", "show_workspace_error", "_resolve_application_close_with",
            "save_all_and_finish_application_close", "abandon_close_save", "finish_close_save",
            "discard_all_and_finish_application_close",
            "toggle_side_panels", "_side_column_count", "_side_decoration_width", "get_l_decoration_width",
            "get_r_decoration_width", "get_decoration_width", "naked_width_to_decorated", "decorated_width_to_naked",
            "naked_x_to_decorated", "decorated_x_to_naked", "side_column_available_budget", "commit_side_column_target",
            "schedule_side_column_layout_commit", "commit_scheduled_side_column_layout",
            "get_column_by_name", "place_panel", "restore_panel_layout",
            "get_swap_item", "side_panel_ordered_children", "side_panel_visible_children", "side_panel_arrays_equal",
            "side_panel_drop_changes", "side_panel_visible_proposed_order", "side_panel_proposed_order",
            "begin_side_panel_drag", "update_side_panel_drag", "commit_side_panel_drag", "cancel_side_panel_drag",
            "side_panel_commit_drop_target"
        ]
        const missing = names.filter(function(name) { return typeof window[name] !== "function" })
        compare(missing, [])
        // A few answers without side effects, through the window.
        compare(window._side_column_count(null, null), 0)
        compare(window._side_decoration_width(2, 100), 200 + QVX_Globals.side_column_spacing
                                                      + QVX_Globals.logical_line_width)
        compare(window.side_panel_arrays_equal([1, 2], [1, 2]), true)
        compare(window.get_swap_item().objectName, "swap_item")
        compare(window.raw_windowed_restore_rect(),
                { x: window.last_x, y: window.last_y, width: window.last_width, height: window.last_height })
    }

    function test_incomplete_without_manager_or_panel_function_data() {
        return [
            { tag: "no manager", properties: { manager: null },
              message: "QVX_MainWindow: 'manager' is not set. Ensure your manager subclasses QVX_manager_base and is passed via qvx_run_app / qvx_pre_load_init." },
            { tag: "get_panel not a function", properties: { get_panel: "panel" },
              message: "QVX_MainWindow: get_panel must be a function." }
        ]
    }

    function test_incomplete_without_manager_or_panel_function(data) {
        const log = createTemporaryObject(log_capture_component, test)
        const window = createTemporaryObject(window_component, test, data.properties)
        compare(window.is_complete, false)
        compare(window.last_width, 0)
        const logged = log.entries.filter(function(entry) { return entry.message.endsWith(data.message) })
        compare(logged.length, 1, JSON.stringify(log.entries))
    }

    function test_the_exit_strip_in_full_screen() {
        let exits = 0
        const window = shown_window({ full_screen_exit_handler: function() { ++exits } })
        window.requestActivate()
        tryCompare(window, "active", true)
        const strip = find_named(window.contentItem, "full_screen_menu")
        compare(strip.visible, false)
        // The exit button is made when the strip is first shown.
        compare(find_named(strip, "full_screen_exit_button"), null)
        window.toggle_full_screen()
        wait_for_visibility(window, Window.FullScreen)
        compare(strip.visible, true)
        compare(strip.height, 4)
        const button = find_named(strip, "full_screen_exit_button")
        verify(button !== null && strip.exit_button === button)
        compare(button.enabled, false)
        compare(button.text, "Exit Full Screen (Esc)")
        mouseMove(window.contentItem, window.width / 2, 1)
        tryCompare(strip, "revealed", true)
        tryCompare(button, "y", 0)
        compare(strip.height, button.height)
        mouseClick(button)
        compare(exits, 1)
        window.full_screen_escape_shortcut_enabled = false
        compare(button.text, "Exit Full Screen")
        // Entry switched off: Escape still leaves, the toggle only works while in full screen.
        window.full_screen_escape_shortcut_enabled = true
        window.full_screen_entry_enabled = false
        const escape = findChild(window, "full_screen_escape_shortcut")
        compare(escape.sequence, "Esc")
        compare(escape.enabled, true)
        escape.activated()
        wait_for_visibility(window, Window.Windowed)
        compare(escape.enabled, false)
        window.toggle_full_screen()
        compare(window.visibility, Window.Windowed)
    }
}
