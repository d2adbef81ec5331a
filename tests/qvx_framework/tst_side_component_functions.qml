import QtQuick
import QtTest
import QVX_Framework 1.0
import QVX_Logger 1.0
import Sorvane_Test 1.0
import "support"

// The functions that the side panel, the side column, the side-panel drop reveal and the system log panel
// offer to other code: each is a function of the component (or of the part the component's description puts
// it on), and each runs on the real component with the arguments its callers give. One table per component;
// its rows run in order.
Item {
    id: stage
    width: 1000
    height: 400

    Json_provider_stand_in { id: store }

    Component {
        id: window_component
        Side_drag_window_stand_in {
            width: stage.width
            height: stage.height
            manager: store
        }
    }
    Component {
        id: body_component
        Rectangle { implicitHeight: 60; color: "#dde" }
    }
    Component {
        id: panel_component
        QVX_Side_Panel { body: body_component; manager: store }
    }
    Component {
        id: square_component
        Rectangle { width: 10; height: 10; color: "red" }
    }
    Component { id: log_fixture_component; Log_model_fixture {} }
    Component { id: log_manager_component; Log_manager_stand_in {} }
    Component {
        id: log_utils_component
        QtObject {
            property var opened: []
            property var clipboard: []
            function is_debug_build() { return false }
            function set_clipboard_text(text) { clipboard = clipboard.concat([text]) }
            function open_link_in_default_application(link) {
                opened = opened.concat([link])
                return true
            }
        }
    }
    Component {
        id: message_log_component
        MessageLog { width: stage.width; height: stage.height }
    }

    TestCase {
        id: test
        name: "side_component_functions"
        when: windowShown

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
        }

        function find_item(item, accept) {
            if (accept(item))
                return item
            const contents = item.data || []
            for (let i = 0; i < contents.length; ++i) {
                const found = find_item(contents[i], accept)
                if (found)
                    return found
            }
            return null
        }

        function named(item, name) {
            return find_item(item, candidate => candidate.objectName === name)
        }

        // The main window's four real columns and drop reveal; A, B, D, E and G fill column 1 past its height,
        // C sits in column 3, columns 2 and 4 stay closed.
        function side_fixture() {
            store.reset()
            const host = createTemporaryObject(window_component, stage)
            const f = { host: host, reveal: host.side_panel_reveal, columns: host._columns }
            for (const [column, names] of [[0, ["A", "B", "D", "E", "G"]], [2, ["C"]]]) {
                for (const name of names) {
                    f[name] = panel_component.createObject(f.columns[column].get_main_cl(),
                                                           { qvxproject_id: name, sp_title: name, host_window: host })
                }
            }
            f.columns.forEach(column => column.settle_layout())
            host.row.ensurePolished()
            f.sc1 = f.columns[0].get_main_cl()
            f.scroll = f.columns[0].scroll_view
            f.title_drag = named(f.A, "side_panel_title_drag")
            f.title_point = f.A.mapToItem(host, 20, 8)
            store.reset()
            return f
        }

        function side_panel_rows() {
            return [
                ["start_blinking", f => [2, 150], (r, f) => compare([f.A.blinking, f.A.blinking_loops], [true, 2])],
                ["toggle_collapsed", f => [], (r, f) => {
                    verify(f.A.collapsed)
                    compare(store.writes, [{ key: "A_collapsed", value: 1 }])
                }],
                ["toggle_collapsed", f => [], (r, f) => verify(!f.A.collapsed)],
                // The expand animation runs: the request waits for its end.
                ["request_range_visibility", f => [0, 10], (r, f) => verify(f.A.visibility_request_pending)],
                ["complete_visibility_request", f => [], (r, f) => tryVerify(() => !f.A.visibility_request_pending)],
                ["ensure_range_visible", f => [0, 10], (r, f) => verify(!f.A.visibility_request_pending)],
                ["bring_smoothly_to_view", f => [], (r, f) => verify(!f.A.visibility_request_pending)],
                ["ensure_body_color", null, (r, f) => compare(f.square.color, f.A.background_color), f => {
                    f.square = createTemporaryObject(square_component, test)
                    return f.A.ensure_body_color(f.square)
                }],
                ["contains_blank_background", f => [Qt.point(f.A.width - 2, 5)], (r, f) => compare(r, true)],
                ["contains_blank_background", f => [Qt.point(20, 5)], (r, f) => compare(r, false)]
            ]
        }

        function title_drag_rows() {
            return [
                ["drag_position_for", null, (r, f) => compare(r, f.title_drag.mapToItem(f.host, 3, 4)), f => {
                    f.title_drag.drag_root = f.host
                    return f.title_drag.drag_position_for({ x: 3, y: 4 })
                }],
                ["drag_distance_exceeded", f => [Qt.point(5, -5)], (r, f) => compare(r, false)],
                ["drag_distance_exceeded", f => [Qt.point(0, 6)], (r, f) => compare(r, true)],
                ["clear_drag_state", f => [], (r, f) => {
                    compare([f.title_drag.drag_root, f.title_drag.drag_active], [null, false])
                }]
            ]
        }

        function column_rows() {
            return [
                // Column 2 is closed: it has made neither its scroll view nor its panel container.
                ["contains_blank_background", null, (r, f) => compare(r, true), f => {
                    verify(f.columns[1].scroll_view === null)
                    return f.columns[1].contains_blank_background(createTemporaryObject(square_component, test),
                                                                  Qt.point(5, 5))
                }],
                ["get_main_cl", f => [], (r, f) => compare(r, f.sc1)],
                ["settle_layout", f => [], (r, f) => verify(f.B.y > f.A.y)],
                ["contains_blank_background", null, (r, f) => compare(r, [true, false]), f => {
                    const blank = named(f.columns[0], "side_column_blank_background")
                    const gap = f.sc1.mapToItem(blank, 20, f.A.y + f.A.height + 4)
                    const title = f.A.mapToItem(blank, 20, 5)
                    return [f.columns[0].contains_blank_background(blank, gap),
                            f.columns[0].contains_blank_background(blank, title)]
                }]
            ]
        }

        function scroll_end(f) {
            return f.scroll.contentHeight - f.scroll.availableHeight
        }

        function scroll_view_rows() {
            return [
                ["clamp_scroll_position", null, (r, f) => compare(f.sc1.get_scroll_offset(), scroll_end(f)), f => {
                    f.scroll.contentItem.contentY = 100000
                    return f.scroll.clamp_scroll_position()
                }],
                ["cancel_visibility_requests", null, (r, f) => verify(!f.A.visibility_request_pending), f => {
                    f.A.visibility_request_pending = true
                    return f.scroll.cancel_visibility_requests()
                }],
                ["stop_scroll_movement", f => [], (r, f) => verify(!f.scroll.contentItem.flicking)],
                ["ensure_range_visible", f => [0, 10, f.scroll.contentItem.mapToItem(f.sc1, 0, 0).y],
                 (r, f) => tryVerify(() => f.sc1.get_scroll_offset() === 0)]
            ]
        }

        function panel_container_rows() {
            return [
                ["get_scroll_offset", f => [], (r, f) => compare(r, 0)],
                ["set_scroll_offset", f => [100000], (r, f) => compare(f.sc1.get_scroll_offset(), scroll_end(f))],
                ["ensure_range_visible", f => [0, 10], (r, f) => tryVerify(() => f.sc1.get_scroll_offset() === 0)],
                ["settle_layout", f => [], (r, f) => verify(f.B.y > f.A.y)],
                ["save_state", f => [], (r, f) => {
                    compare(store.writes, [{ key: "panel_column_1", value: ["A", "B", "D", "E", "G"] }])
                }]
            ]
        }

        function reveal_rows() {
            const square = (x, y, size) => ({ x: x, y: y, width: size, height: size })
            const zone_centre = zone => Qt.point(zone.hit_rect.x + zone.hit_rect.width / 2,
                                                 zone.hit_rect.y + zone.hit_rect.height / 2)
            return [
                ["begin_drag", f => [f.A, f.title_point, f.title_point], (r, f) => {
                    compare(r, true)
                    tryCompare(f.reveal, "progress", 1)
                }],
                ["preview_for", f => [f.A], (r, f) => compare(r.item, f.A)],
                ["extra_height_for", f => [f.columns[0]], (r, f) => verify(r >= 0)],
                ["base_rect", f => [f.A], (r, f) => compare(r.width, f.A.drop_preview_surface_width)],
                ["intersection", f => [square(0, 0, 10), square(5, 5, 10)], (r, f) => compare(r, square(5, 5, 5))],
                ["rect_contains", f => [square(0, 0, 10), Qt.point(10, 5)], (r, f) => compare(r, false)],
                ["rect_contains", f => [square(0, 0, 10), Qt.point(0, 0)], (r, f) => compare(r, true)],
                ["bounds_for", f => [[square(0, 0, 10), square(20, 5, 10)]],
                 (r, f) => compare(r, { x: 0, y: 0, width: 30, height: 15 })],
                ["entry_for", f => [f.A, square(0, 0, 100), square(0, 0, 50), square(0, 0, 20)], (r, f) => {
                    compare([r.item, r.scale, r.clip_rect], [f.A, 0.5, square(0, 0, 20)])
                }],
                ["closing_rect", f => [f.A, square(1, 2, 3)], (r, f) => compare(r, square(1, 2, 3))],
                ["opening_rect", f => [f.A, square(1, 2, 3)], (r, f) => compare(r, square(1, 2, 3))],
                ["capture_press_origins", f => [f.A], (r, f) => compare(f.reveal.press_origins.length, 5)],
                ["group_pivot", f => [f.sc1], (r, f) => verify(r.base !== undefined && r.display !== undefined)],
                ["hidden_reserves", f => [], (r, f) => {
                    compare(r.map(reserve => [reserve.column, reserve.donor]),
                            [[f.columns[1], f.columns[0]], [f.columns[3], f.columns[2]]])
                    f.reserves = r
                }],
                ["horizontal_insets", f => [f.columns[0], f.reserves], (r, f) => verify(r.left === 0 && r.right > 0)],
                ["sample_column", null, (r, f) => {
                    compare(r.item, f.columns[0])
                    compare(f.cards.map(card => card.item), [f.A, f.B, f.D, f.E, f.G])
                    verify(f.zones.length > 0)
                }, f => {
                    f.cards = []
                    f.zones = []
                    return f.reveal.sample_column(f.columns[0], f.reserves, f.cards, f.zones, [])
                }],
                ["add_zone", null, (r, f) => compare(f.zones.map(zone => zone.index), [2]), f => {
                    f.zones = []
                    f.reveal.add_zone(f.zones, f.sc1, 0, false, square(0, 0, 5), square(0, 0, 5), "red")
                    return f.reveal.add_zone(f.zones, f.sc1, 2, false, square(0, 0, 5), square(0, 0, 5), "red")
                }],
                ["rebuild_sample", f => [], (r, f) => compare(f.reveal.sample.cards.length, 6)],
                ["update_drag", f => [zone_centre(f.reveal.sample.zones[1])],
                 (r, f) => compare(f.reveal.target, f.reveal.sample.zones[1])],
                ["request_sample", f => [], (r, f) => verify(f.reveal.presenting)],
                ["cancel_drag", f => [], (r, f) => compare([f.reveal.active, f.reveal.target], [false, null])],
                ["animate_to", f => [0], (r, f) => tryCompare(f.reveal, "presenting", false)],
                ["begin_drag", f => [f.C, f.C.mapToItem(f.host, 20, 8)], (r, f) => {
                    compare(r, true)
                    tryCompare(f.reveal, "progress", 1)
                }],
                ["commit_drag", null, (r, f) => {
                    compare(r, true)
                    compare(f.C.parent, f.sc1)
                }, f => f.reveal.commit_drag(zone_centre(f.reveal.sample.zones.find(zone => zone.column === f.sc1)))],
                ["clear", f => [], (r, f) => {
                    compare([f.reveal.progress, f.reveal.sample.cards, f.reveal.press_origins], [0, [], []])
                }]
            ]
        }

        // A system log panel over a real log of two entries, the second with a link.
        function message_log_fixture() {
            const fixture = createTemporaryObject(log_fixture_component, test)
            fixture.append_messages(["plain", "see https://host/a"], Logger.info_level)
            const manager = createTemporaryObject(log_manager_component, test, { log_proxy: fixture.proxy })
            const utils = createTemporaryObject(log_utils_component, test)
            const panel = createTemporaryObject(message_log_component, stage, { manager: manager, utils: utils })
            const combo = named(panel, "message_log_level_combo")
            tryCompare(combo, "component_is_completed", true)
            return { panel: panel, proxy: fixture.proxy, utils: utils, combo: combo,
                     levels: find_item(panel, item => typeof item.reload_entries === "function") }
        }

        function message_log_rows() {
            return [
                ["log_message_color", f => [Logger.info_level], (r, f) => compare(r, QVX_Globals.log_meta_text)],
                ["log_message_color", f => [Logger.error_level], (r, f) => compare(String(r).toLowerCase(), "#991b1b")],
                ["first_link_for_index", f => [1], (r, f) => compare(r.href, "https://host/a")],
                ["update_follow_from_user_scroll", f => [], (r, f) => verify(f.panel.auto_scroll)],
                ["open_link_target", f => [{ href: "", raw: "/tmp/a/b" }], (r, f) => {
                    compare(r, true)
                    compare(f.utils.opened, ["/tmp/a/b"])
                }],
                ["open_link_for_index", f => [1], (r, f) => {
                    compare(r, true)
                    compare(f.utils.opened, ["/tmp/a/b", "https://host/a"])
                }],
                ["copy_selected_rows", null, (r, f) => compare(f.utils.clipboard.length, 1), f => {
                    f.proxy.set_selected(0, true)
                    return f.panel.copy_selected_rows()
                }],
                ["clear_log", f => [], (r, f) => compare(f.proxy.rowCount(), 0)]
            ]
        }

        function level_selector_rows() {
            return [
                ["default_level_index", f => [], (r, f) => compare(r, 2)],
                ["apply_level_filter", null, (r, f) => compare(f.proxy.filter_level_mask, 3), f => {
                    f.combo.currentIndex = 1
                    return f.combo.apply_level_filter()
                }]
            ]
        }

        function level_model_rows() {
            return [["reload_entries", f => [], (r, f) => compare(f.levels.count, 6)]]
        }

        // Each line reaches the process log with the QML mark, at the level of its function.
        function logger_rows() {
            const logged = text => quick_test_support.logged_texts().some(line => line.endsWith("[qml_app] " + text))
            return ["debug_info", "info", "warning", "error"].map(name => [name, f => ["functions test " + name],
                                                                         (r, f) => verify(logged("functions test " + name))])
        }

        function test_named_functions_data() {
            return [
                { tag: "QVX_Side_Panel", make: side_fixture, target: f => f.A, rows: side_panel_rows },
                { tag: "QVX_Side_Panel title drag", make: side_fixture, target: f => f.title_drag, rows: title_drag_rows },
                { tag: "QVX_Column", make: side_fixture, target: f => f.columns[0], rows: column_rows },
                { tag: "QVX_Column scroll view", make: side_fixture, target: f => f.scroll, rows: scroll_view_rows },
                { tag: "QVX_Column panel container", make: side_fixture, target: f => f.sc1, rows: panel_container_rows },
                { tag: "MainWindowSidePanelReveal", make: side_fixture, target: f => f.reveal, rows: reveal_rows },
                { tag: "MessageLog", make: message_log_fixture, target: f => f.panel, rows: message_log_rows },
                { tag: "MessageLog level selector", make: message_log_fixture, target: f => f.combo,
                  rows: level_selector_rows },
                { tag: "MessageLog level model", make: message_log_fixture, target: f => f.levels,
                  rows: level_model_rows },
                { tag: "Logger", make: () => quick_test_support.clear_logged_texts(), target: f => Logger,
                  rows: logger_rows }
            ]
        }

        // A row: [function name, its arguments, a check of its result], or [function name, null, the check, a call
        // of its own] where the function needs a prepared state around it.
        function test_named_functions(data) {
            failOnWarning(/TypeError|ReferenceError/)
            const f = data.make()
            const rows = data.rows()
            const target = data.target(f)
            const missing = [...new Set(rows.map(row => row[0]))].filter(name => typeof target[name] !== "function")
            compare(missing, [], "functions the component lacks")
            for (const [name, args, check, own_call] of rows) {
                const result = own_call ? own_call(f) : data.target(f)[name](...args(f))
                if (check)
                    check(result, f)
            }
        }
    }
}
