import QtQuick
import QtQuick.Window
import QtTest
import Sorvane_Test 1.0
import QVX_Framework 1.0
import "support"

// The main window's side columns: what a commit decides, how the window follows columns turning on, and
// where the panel manifest puts the panels. Runs on two offscreen screens, left 1920 x 1080 at 0 and right
// 1440 x 900 at 1920, whose work areas the window sees through a stand-in starting 25 px below the top.
Item {
    id: root
    width: 400
    height: 300

    readonly property var left_screen: screen(0, 0, 1920, 1080)
    readonly property var right_screen: screen(1920, 0, 1440, 900)

    function screen(x, y, width, height) {
        return { geometry: { x: x, y: y, width: width, height: height },
                 availableGeometry: { x: x, y: y + 25, width: width, height: height - 25 } }
    }

    // Panels wait here until a window places them; the visible holder is a host the window should not see.
    Item { id: hidden_holder; visible: false }
    Item { id: visible_holder }

    QVX_DefaultSideColumnLayoutPolicy { id: default_policy }

    Component {
        id: window_component

        QVX_MainWindow {
            window_chrome_titlebar_height: 40
            initial_windowed_geometry: function(available) { return { x: 500, y: 100, width: 1000, height: 700 } }
        }
    }
    Component { id: manager_component; Scripted_close_manager {} }
    Component { id: screens_component; Fake_screen_geometry {} }
    Component { id: scripted_policy_component; Scripted_side_column_policy {} }
    Component { id: default_policy_component; QVX_DefaultSideColumnLayoutPolicy {} }
    Component { id: log_capture_component; Log_capture {} }
    Component { id: spy_component; SignalSpy {} }
    Component {
        id: body_component
        Rectangle { implicitHeight: 80 }
    }
    Component {
        id: panel_component
        QVX_Side_Panel { body: body_component }
    }
    Component {
        id: broken_component
        Item { required property int never_given }
    }

    TestCase {
        id: test
        name: "main_window_side_columns"
        when: windowShown

        function wait_for_visibility(window, mode) {
            tryVerify(function() {
                return window.visibility === mode && window.chrome_resize_enabled === (mode === Window.Windowed)
            }, 5000, "visibility " + mode)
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

        function panel(id, properties) {
            return createTemporaryObject(panel_component, hidden_holder,
                                         Object.assign({ qvxproject_id: id, sp_title: id }, properties || {}))
        }

        function geometry_of(window) {
            return { x: window.x, y: window.y, width: window.width, height: window.height }
        }

        function column_ids(window) {
            const columns = {}
            for (let i = 1; i <= 4; ++i) {
                const layout = window.get_column_by_name("sc" + i).get_main_cl()
                const ids = []
                for (let k = 0; k < layout.children.length; ++k)
                    ids.push(layout.children[k].qvxproject_id)
                columns["sc" + i] = ids
            }
            return columns
        }

        function logged(log, text) {
            return log.entries.filter(function(entry) { return entry.message.endsWith(text) }).length
        }

        // The value each key holds after the writes, whatever their order.
        function last_values(store) {
            const values = {}
            store.calls.filter(function(call) { return call.call === "conf_set" })
                       .forEach(function(call) { values[call.key] = call.value })
            return values
        }

        // A complete window with the given settings, shown windowed on the left screen and restored.
        function opened_window(settings) {
            const options = settings || {}
            const manager = createTemporaryObject(manager_component, test)
            const stored = options.stored || {}
            for (const key in stored)
                manager.store.conf_set(key, stored[key])
            manager.store.clear_calls()
            const properties = Object.assign({
                manager: manager,
                side_column_layout_policy: options.policy || createTemporaryObject(default_policy_component, test),
                screen_geometry: createTemporaryObject(screens_component, test, {
                    screen_list: options.screens || [root.left_screen]
                })
            }, options.window || {})
            const window = createTemporaryObject(window_component, test, properties)
            verify(window.is_complete, "complete")
            window.show()
            wait_for_visibility(window, Window.Windowed)
            tryVerify(function() { return !window.windowed_restore_pending }, 5000, "windowed restore applied")
            return window
        }

        // Scheduled commits are queued for the next turn; the window's own geometry arrives after that.
        function wait_for_commit(window, expected_geometry) {
            tryVerify(function() { return !window.side_column_layout_commit_scheduled }, 5000, "commit ran")
            if (expected_geometry)
                tryVerify(function() { return JSON.stringify(geometry_of(window)) === JSON.stringify(expected_geometry) },
                          5000, "geometry " + JSON.stringify(expected_geometry))
        }

        function middle_on_screen(window) {
            const slot = named(window, "middle_layout_slot")
            const corner = slot.mapToItem(window.contentItem, 0, 0)
            return { x: window.x + corner.x, width: slot.width }
        }

        // Commit arithmetic

        function test_one_left_column_at_310_gives_a_decoration_of_321() {
            const a = panel("A")
            const window = opened_window({ window: { panel_manifest: [{ item: a, default_column: "sc1" }] } })
            compare(window.side_column_layout_policy.committed_width, 310)
            compare(window.committed_left_column_count, 1)
            compare(window.committed_right_column_count, 0)
            compare(window.get_l_decoration_width(), 321)
            compare(window.get_r_decoration_width(), 0)
            compare(window.get_decoration_width(), 321)
            compare(window.naked_width_to_decorated(500), 821)
            compare(window.decorated_x_to_naked(100), 421)
            compare(named(window, "left_side_column_spacer").visible, true)
            compare(named(window, "left_side_column_separator").visible, true)
            compare(named(window, "right_side_column_spacer").visible, false)
            compare(named(window, "right_side_column_separator").visible, false)
            compare(named(window, "right_side_column_underlay").visible, false)
            tryCompare(named(window, "left_side_column_underlay"), "width", 321)
            // Frame 1, then the decoration of 321, then the middle up to the right frame.
            tryVerify(function() { return named(window, "middle_layout_slot").width === window.width - 2 - 321 })
            compare(named(window, "middle_layout_slot").mapToItem(window.contentItem, 0, 0).x, 1 + 321)
            compare(window.get_column_by_name("sc1").width, 310)
        }

        function test_a_column_turning_on_while_windowed_grows_the_window_on_its_side_data() {
            return [
                { tag: "outer left", column: "sc1", expected: { x: 179, y: 100, width: 1321, height: 700 },
                  decoration: { left: 321, right: 0 } },
                { tag: "inner left", column: "sc2", expected: { x: 179, y: 100, width: 1321, height: 700 },
                  decoration: { left: 321, right: 0 } },
                { tag: "inner right", column: "sc3", expected: { x: 500, y: 100, width: 1321, height: 700 },
                  decoration: { left: 0, right: 321 } },
                { tag: "outer right", column: "sc4", expected: { x: 500, y: 100, width: 1321, height: 700 },
                  decoration: { left: 0, right: 321 } }
            ]
        }

        function test_a_column_turning_on_while_windowed_grows_the_window_on_its_side(data) {
            const window = opened_window()
            const spy = createTemporaryObject(spy_component, test,
                                              { target: window, signalName: "side_column_geometry_committed" })
            const middle = middle_on_screen(window)
            compare(middle, { x: 501, width: 998 })
            window.manager.store.clear_calls()
            verify(window.place_panel({ item: panel("A") }, data.column))
            wait_for_commit(window, data.expected)
            compare(spy.count, 1)
            tryVerify(function() { return JSON.stringify(middle_on_screen(window)) === JSON.stringify(middle) },
                      5000, "the middle kept its place and width")
            // The stored rectangle is still the middle's; only the decoration beside it changed.
            const stored = last_values(window.manager.store)
            compare(stored.main_window_x, 500)
            compare(stored.main_window_width, 1000)
            compare(stored.main_window_decoration, data.decoration)
        }

        function test_a_column_turning_on_while_maximized_changes_no_geometry() {
            const window = opened_window()
            window.showMaximized()
            wait_for_visibility(window, Window.Maximized)
            tryVerify(function() { return window.width === 1920 }, 5000, "maximized on the left screen")
            const maximized = geometry_of(window)
            const spy = createTemporaryObject(spy_component, test,
                                              { target: window, signalName: "side_column_geometry_committed" })
            verify(window.place_panel({ item: panel("A") }, "sc3"))
            wait_for_commit(window)
            compare(window.get_r_decoration_width(), 321)
            compare(window.side_column_width_animation_enabled, true)
            compare(geometry_of(window), maximized)
            compare(spy.count, 0)
            // The middle narrows instead.
            tryVerify(function() { return named(window, "middle_layout_slot").width === window.width - 2 - 321 })
        }

        function test_a_burst_of_column_changes_is_one_commit_from_the_first_snapshot() {
            const window = opened_window({ screens: [root.left_screen, root.right_screen] })
            const spy = createTemporaryObject(spy_component, test,
                                              { target: window, signalName: "side_column_geometry_committed" })
            verify(window.place_panel({ item: panel("A") }, "sc1"))
            compare(window.side_column_layout_commit_scheduled, true)
            compare(window.pending_side_column_budget, 1920)
            compare(window.pending_side_column_center_x, 500)
            compare(window.pending_side_column_center_width, 1000)
            // A later schedule in the same turn takes no snapshot of its own: the narrower screen's budget
            // would limit the window to 1440.
            window.screen_geometry.current_index = 1
            verify(window.place_panel({ item: panel("B") }, "sc4"))
            compare(window.pending_side_column_budget, 1920)
            wait_for_commit(window, { x: 179, y: 100, width: 1642, height: 700 })
            compare(spy.count, 1)
            compare(window.committed_left_column_count, 1)
            compare(window.committed_right_column_count, 1)
        }

        function test_a_screen_change_schedules_a_commit_for_that_screen() {
            const window = opened_window({ screens: [root.left_screen, root.right_screen],
                                           window: { panel_manifest: [{ item: panel("A"), default_column: "sc1" },
                                                                      { item: panel("B"), default_column: "sc3" }] } })
            const spy = createTemporaryObject(spy_component, test,
                                              { target: window, signalName: "side_column_geometry_committed" })
            window.screen_geometry.current_index = 1
            window.screen = Qt.application.screens[1]
            compare(window.side_column_layout_commit_scheduled, true)
            compare(window.pending_side_column_budget, 1440)
            tryCompare(spy, "count", 1)
        }

        function test_a_move_since_the_snapshot_wins_over_it() {
            const window = opened_window()
            const spy = createTemporaryObject(spy_component, test,
                                              { target: window, signalName: "side_column_geometry_committed" })
            window.manager.store.clear_calls()
            verify(window.place_panel({ item: panel("A") }, "sc1"))
            // As if the user had moved the window between the change and its commit.
            window.pending_side_column_window_x = 450
            wait_for_commit(window)
            compare(geometry_of(window), { x: 500, y: 100, width: 1000, height: 700 })
            compare(spy.count, 0)
            compare(window.get_l_decoration_width(), 321)
            compare(window.side_column_width_animation_enabled, true)
            const stored = last_values(window.manager.store)
            compare(stored.main_window_x, 821)
            compare(stored.main_window_width, 679)
        }

        function test_a_refused_commit_changes_nothing_and_logs_the_policy_text() {
            const policy = createTemporaryObject(scripted_policy_component, test)
            const window = opened_window({ policy: policy })
            const spy = createTemporaryObject(spy_component, test,
                                              { target: window, signalName: "side_column_geometry_committed" })
            const log = createTemporaryObject(log_capture_component, test)
            const before = geometry_of(window)
            policy.refusal = "no room for side columns"
            verify(window.place_panel({ item: panel("A") }, "sc1"))
            wait_for_commit(window)
            tryVerify(function() {
                return logged(log, "QVX_MainWindow: side-column layout policy failed: no room for side columns") === 1
            }, 5000, JSON.stringify(log.entries))
            compare(window.committed_left_column_count, 0)
            compare(window.committed_right_column_count, 0)
            compare(window.get_l_decoration_width(), 0)
            compare(window.get_r_decoration_width(), 0)
            compare(geometry_of(window), before)
            compare(spy.count, 0)
            compare(window.commit_side_column_target(1920, false), false)
        }

        function test_without_side_columns_every_commit_asks_for_none() {
            const a = panel("A")
            const window = opened_window({ window: { side_columns_enabled: false,
                                                     panel_manifest: [{ item: a, default_column: "sc1" }] } })
            // Nothing restored while columns are off.
            compare(column_ids(window).sc1, [])
            verify(window.place_panel({ item: a }, "sc1"))
            compare(window.get_column_by_name("sc1").is_on, true)
            wait_for_commit(window, { x: 500, y: 100, width: 1000, height: 700 })
            compare(window.committed_left_column_count, 0)
            compare(window.get_l_decoration_width(), 0)
            compare(window.get_column_by_name("sc1").visible, false)
            window.side_columns_enabled = true
            wait_for_commit(window, { x: 179, y: 100, width: 1321, height: 700 })
            compare(window.get_l_decoration_width(), 321)
            compare(window.get_column_by_name("sc1").visible, true)
        }

        function test_toggling_the_side_panels_twice_returns_to_the_same_layout_without_a_commit() {
            const window = opened_window({ window: { panel_manifest: [{ item: panel("A"), default_column: "sc3" }] } })
            const slot = named(window, "middle_layout_slot")
            tryVerify(function() { return slot.width === window.width - 2 - 321 })
            const before = geometry_of(window)
            window.toggle_side_panels()
            compare(window.side_column_layout_commit_scheduled, false)
            compare(window.get_column_by_name("sc3").visible, false)
            compare(named(window, "right_side_column_separator").visible, false)
            tryVerify(function() { return slot.width === window.width - 2 })
            compare(window.get_r_decoration_width(), 321)
            window.toggle_side_panels()
            compare(window.side_column_layout_commit_scheduled, false)
            compare(window.get_column_by_name("sc3").visible, true)
            tryVerify(function() { return slot.width === window.width - 2 - 321 })
            compare(geometry_of(window), before)
        }

        function test_a_user_resize_commits_for_the_window_width_without_animation() {
            const window = opened_window({ window: { panel_manifest: [
                { item: panel("A"), default_column: "sc1" }, { item: panel("B"), default_column: "sc2" },
                { item: panel("C"), default_column: "sc3" }, { item: panel("D"), default_column: "sc4" }] } })
            const column = window.get_column_by_name("sc1")
            compare(column.effectiveWidth, 190)
            tryCompare(window, "side_column_width_animation_enabled", true)
            const widths = []
            const record = function() { widths.push(column.effectiveWidth) }
            column.effectiveWidthChanged.connect(record)
            // (1400 - 2 × 11 - 480) / 4 = 224: a jump, not an animation.
            window.width = 1400
            tryCompare(window.side_column_layout_policy, "committed_width", 224)
            compare(widths, [224])
            tryCompare(window, "side_column_width_animation_enabled", true)
            column.effectiveWidthChanged.disconnect(record)
        }

        // Panel manifest

        function test_restoring_the_panel_layout_data() {
            return [
                { tag: "defaults in manifest order, the window's default for none",
                  manifest: function(p) { return [{ item: p.A, default_column: "sc1" }, { item: p.B },
                                                  { item: p.C, default_column: "sc1" }] },
                  expected: { sc1: ["A", "C"], sc2: [], sc3: ["B"], sc4: [] } },
                { tag: "the persisted order beats the defaults",
                  stored: { panel_column_1: ["B", "A"] },
                  manifest: function(p) { return [{ item: p.A, default_column: "sc4" }, { item: p.B, default_column: "sc2" },
                                                  { item: p.C, default_column: "sc1" }] },
                  expected: { sc1: ["B", "A", "C"], sc2: [], sc3: [], sc4: [] } },
                { tag: "a key persisted in two columns goes to the first",
                  stored: { panel_column_2: ["C"], panel_column_4: ["C", "A"] },
                  manifest: function(p) { return [{ item: p.A }, { item: p.C }] },
                  expected: { sc1: [], sc2: ["C"], sc3: [], sc4: ["A"] } },
                { tag: "a persisted key outside the manifest resolves through get_panel",
                  stored: { panel_column_3: ["G", "nobody"] },
                  manifest: function(p) { return [{ item: p.A, default_column: "sc1" }] },
                  expected: { sc1: ["A"], sc2: [], sc3: ["G"], sc4: [] } },
                { tag: "a default column outside sc1 to sc4 places nothing",
                  manifest: function(p) { return [{ item: p.A, default_column: "sc7" },
                                                  { name: "made", component: panel_component, default_column: "sc0" },
                                                  { item: p.B, default_column: "sc2" }] },
                  expected: { sc1: [], sc2: ["B"], sc3: [], sc4: [] }, not_made: true },
                // The persisted id reaches the panel through get_panel first; the entry then moves it on.
                { tag: "an entry named apart from its panel's id is placed by its default",
                  stored: { panel_column_1: ["A"] },
                  manifest: function(p) { return [{ name: "alpha", item: p.A, default_column: "sc2" }] },
                  expected: { sc1: [], sc2: ["A"], sc3: [], sc4: [] },
                  logged: ["QVX_MainWindow: panel_manifest item 'alpha' is hosted under a visible parent. Wrap eager panel items in a visible: false container to avoid duplicate presentation before restore_panel_layout()."] },
                { tag: "a component entry is made on demand and kept in the entry",
                  manifest: function(p) { return [{ name: "made", component: panel_component, default_column: "sc4" }] },
                  expected: { sc1: [], sc2: [], sc3: [], sc4: [""] }, made: true },
                { tag: "an entry without a key is skipped with a warning",
                  manifest: function(p) { return [{ component: panel_component, default_column: "sc1" }, null,
                                                  { item: p.A, default_column: "sc1" }] },
                  expected: { sc1: ["A"], sc2: [], sc3: [], sc4: [] },
                  logged: ["QVX_MainWindow: panel_manifest entry is missing a stable key. Set name or item.qvxproject_id."] },
                { tag: "a component that cannot be made is logged and left out",
                  manifest: function(p) { return [{ name: "broken", component: broken_component, default_column: "sc1" },
                                                  { item: p.A, default_column: "sc1" }] },
                  expected: { sc1: ["A"], sc2: [], sc3: [], sc4: [] }, warning: /never_given/,
                  logged: ["QVX_MainWindow: failed to instantiate component for panel_manifest entry."] },
                { tag: "an eager panel under a visible parent is placed with a warning",
                  visible_host: true,
                  manifest: function(p) { return [{ item: p.A, default_column: "sc2" }] },
                  expected: { sc1: [], sc2: ["A"], sc3: [], sc4: [] },
                  logged: ["QVX_MainWindow: panel_manifest item 'A' is hosted under a visible parent. Wrap eager panel items in a visible: false container to avoid duplicate presentation before restore_panel_layout()."] }
            ]
        }

        function test_restoring_the_panel_layout(data) {
            const panels = { A: panel("A"), B: panel("B"), C: panel("C"), G: panel("G") }
            if (data.visible_host)
                panels.A.parent = visible_holder
            const manifest = data.manifest(panels)
            const log = createTemporaryObject(log_capture_component, test)
            if (data.warning)
                ignoreWarning(data.warning)
            const window = opened_window({
                stored: data.stored,
                window: { panel_manifest: manifest, get_panel: function(name) { return panels[name] || null } }
            })
            compare(column_ids(window), data.expected)
            const messages = data.logged || []
            messages.forEach(function(message) { compare(logged(log, message), 1, JSON.stringify(log.entries)) })
            if (!data.logged)
                compare(log.entries.filter(function(entry) { return entry.message.indexOf("panel_manifest") >= 0 }), [])
            if (data.made) {
                verify(!!window.panel_manifest[0].item)
                compare(window.panel_manifest[0].item.parent, window.get_column_by_name("sc4").get_main_cl())
            }
            if (data.not_made)
                compare(window.panel_manifest[1].item, undefined)
            // A restore reads the persisted lists and writes none.
            compare(Object.keys(last_values(window.manager.store)).filter(function(key) {
                return key.startsWith("panel_column_")
            }), [])
        }

        function test_placing_by_name_and_column_lookup() {
            const panels = { A: panel("A") }
            const window = opened_window({ window: { get_panel: function(name) { return panels[name] || null } } })
            compare(window.get_column_by_name("sc2"), window._columns[1])
            compare(window._columns.map(function(column) { return column.objectName }),
                    ["panel_column_1", "panel_column_2", "panel_column_3", "panel_column_4"])
            compare(window.get_column_by_name("sc5"), null)
            compare(window.get_column_by_name("panel_column_1"), null)
            compare(window.place_panel("A", "sc5"), false)
            compare(window.place_panel("missing", "sc2"), false)
            verify(window.place_panel("A", "sc2"))
            compare(column_ids(window).sc2, ["A"])
            // Placing again where it already is keeps its place after the others.
            const b = panel("B")
            verify(window.place_panel({ item: b }, "sc2"))
            verify(window.place_panel("A", "sc2"))
            compare(column_ids(window).sc2, ["A", "B"])
        }
    }
}
