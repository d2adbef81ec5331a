import QtQuick
import QtTest
import QVX_Framework 1.0
import QVX_Framework.Attention 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text"
import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts
import "qrc:/qvx_framework/qml/QVX_Framework/layout/placement_geometry.js" as Geometry
import "qrc:/qvx_framework/qml/QVX_Framework/layout/layout_allocation.js" as Allocation
import "qrc:/qvx_framework/qml/QVX_Framework/layout/factor_repair.js" as FactorRepair
import "qrc:/qvx_framework/qml/QVX_Framework/layout/drop_reveal_style.js" as DropRevealStyle
import "support"
import "support/layout_tree_checks.js" as TreeChecks

// The functions that the split node, the splitters, the tab button and its menu, the middle panel, the
// attention frame, the editor reload overlay, the theme singletons and the layout script libraries offer to
// other code: each is a function of the component (or library), and each runs on the real component with the
// arguments its callers give. One table per component; its rows run in order.
Item {
    id: stage
    width: 800
    height: 500

    Component {
        id: node_component
        QVX_ML_SplitLayout { objectName: "node"; width: 400; height: 200 }
    }
    Component { id: plain_component; Item {} }
    Component {
        id: panel_component
        QVX_Middle_Panel {
            property int close_requests: 0
            onTab_close_requested: ++close_requests
        }
    }
    Component {
        id: splitter_component
        QVX_Splitter { width: 10; height: 100 }
    }
    Component {
        id: tab_button_component
        LayoutParts.QVX_ML_TabButton { selected: true; title: "Tab" }
    }
    Component { id: tab_menu_component; LayoutParts.QVX_ML_TabContextMenu {} }
    Component {
        id: frame_component
        Item {
            width: 50
            height: 50
            property alias frame: attention
            QVX_AttentionFrame { id: attention; blink_duration_ms: 200; cooldown_ms: 0 }
        }
    }
    Component {
        id: session_component
        QtObject {
            property bool changed_on_disk: true
            property bool external_file_present: true
            property bool dirty: false
            property string external_reload_auto_conf_key: "text_document_external_reload_auto//tmp/a.txt"
            property bool external_reload_auto_required: false
        }
    }
    Component {
        id: reload_manager_component
        QtObject {
            property bool text_auto_reload_default_enabled: false
            property var values: ({})
            function conf_get(key, default_value) {
                return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : default_value
            }
            function conf_set(key, value) {
                const copy = Object.assign({}, values)
                copy[key] = value
                values = copy
            }
            function conf_exists(key) { return Object.prototype.hasOwnProperty.call(values, key) }
        }
    }
    Component {
        id: overlay_component
        EditorReloadOverlay {
            property var requests: []
            onReload_requested: (automatic, completion_handler) => requests = requests.concat([automatic])
        }
    }
    Component { id: reveal_animation_component; DropRevealAnimation {} }
    Json_provider_stand_in { id: provider }
    Real_text_views { id: real_views }
    Component {
        id: tree_component
        QVX_ML_LayoutTree { width: 800; height: 500; persistence_provider: provider }
    }

    TestCase {
        id: test
        name: "layout_component_functions"
        when: windowShown

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            QVX_Globals.dark_mode = false
            real_views.close_all_real_views()
        }

        function find_object(object, accept) {
            if (accept(object))
                return object
            const contents = object.data || []
            for (let i = 0; i < contents.length; ++i) {
                const found = find_object(contents[i], accept)
                if (found)
                    return found
            }
            return null
        }

        function near(actual, expected) {
            verify(Math.abs(actual - expected) < 1e-9, actual + " is not " + expected)
        }

        function plain(parent) {
            return createTemporaryObject(plain_component, parent)
        }

        // A split node with two plain children and a titled, closeable middle panel waiting to be added.
        function split_fixture() {
            const node = createTemporaryObject(node_component, stage)
            const panel = createTemporaryObject(panel_component, node, { title: "P", tab_closeable: true })
            return { node: node, a: plain(node), b: plain(node), p: panel }
        }

        function split_rows() {
            const record = (f, item) => f.node.child_records[f.node.record_index_for_item(item)]
            const tab_of = (f, item) => find_object(f.node, object => object.tab_item === item
                                                    && typeof object.request_close === "function")
            return [
                // Operations
                ["add", f => [f.a, 1, false, undefined], (r, f) => compare(f.node.children_items, [f.a])],
                ["add", f => [f.b, 1, false, true], (r, f) => {
                    compare(f.node.children_items, [f.a, f.b])
                    compare(f.node.splitters.length, 1)
                }],
                ["add", f => [f.p, 1, true], (r, f) => {
                    compare(f.node.children_items, [f.p, f.a, f.b])
                    compare(f.node.titled_tab_count, 1)
                }],
                ["request_close", null, (r, f) => compare(f.p.close_requests, 1),
                 f => tab_of(f, f.p).request_close(null)],
                ["reorder_items", f => [[f.a, f.b, f.p]], (r, f) => compare(f.node.children_items, [f.a, f.b, f.p])],
                ["logical_child_indices", f => [], (r, f) => compare(r, [0, 1, 2])],
                ["child_logical_visible", f => [f.a], (r, f) => compare(r, true)],
                ["direct_panel_presentable", f => [f.p], (r, f) => compare(r, true)],
                ["record_index_for_item", f => [f.p], (r, f) => compare(r, 2)],
                ["set_child_logical_visible", f => [f.a, false], (r, f) => {
                    compare([r, f.a.visible], [true, false])
                    compare(f.node.logical_child_indices(), [1, 2])
                }],
                ["set_child_logical_visible", f => [f.a, true], (r, f) => compare([r, f.a.visible], [true, true])],
                ["set_factor_values", f => [[1, 1, 2]], (r, f) => compare([r, f.node.factors], [true, [1, 1, 2]])],
                ["set_factor_values_at_indices", f => [[0], [3]], (r, f) => compare(f.node.factors, [3, 1, 2])],
                ["set_child_factors", f => [0, 2, 1, 2], (r, f) => compare(f.node.factors, [2, 2, 2])],
                ["normalize_factors", f => [], (r, f) => f.node.factors.forEach(factor => near(factor, 1 / 3))],
                ["adjust_children_size", f => [], (r, f) => {
                    near(f.a.width, 400 / 3)
                    near(f.b.x, 400 / 3)
                }],
                ["create_layout_pass_snapshot", f => [], (r, f) => {
                    compare([r.children_items, r.available_width, r.horizontal], [[f.a, f.b, f.p], 400, true])
                }],
                ["adjust_children_size_impl", null, (r, f) => near(f.p.x, 800 / 3), f => {
                    f.node.width = 400
                    return f.node.adjust_children_size_impl()
                }],
                // Internal steps
                ["list_insert", null, (r, f) => compare(r, [0, 1, 2]), f => {
                    const list = [1, 2]
                    f.node.list_insert(list, 0, true)
                    return list
                }],
                ["list_remove", null, (r, f) => compare(r, [1, 3]), f => {
                    const list = [1, 2, 3]
                    f.node.list_remove(list, 1)
                    return list
                }],
                ["create_internal", f => ["QVX_ML_Splitter.qml"], (r, f) => {
                    compare(r.is_layout_internal, true)
                    r.destroy()
                }],
                ["ensure_object_name", null, (r, f) => verify(/^node_anon_\d+$/.test(r.objectName)), f => {
                    const item = plain(test)
                    f.node.ensure_object_name(item)
                    return item
                }],
                ["create_splitter", f => [], (r, f) => {
                    compare(r.horizontal, true)
                    f.spare_splitter = r
                }],
                ["neutralize_removed_splitter", f => [f.spare_splitter], (r, f) => {
                    compare([f.spare_splitter.visible, f.spare_splitter.left_item_index], [false, -1])
                    f.spare_splitter.destroy()
                }],
                ["managed_child_uses_own_drop_preview_clip", f => [f.a], (r, f) => compare(r, false)],
                ["bind_managed_child_clip", f => [f.a], (r, f) => compare(f.a.clip, true)],
                ["child_items_from_records", f => [f.node.child_records], (r, f) => compare(r, [f.a, f.b, f.p])],
                ["factor_values_from_records", f => [f.node.child_records], (r, f) => compare(r, f.node.factors)],
                ["record_with_logical_visibility", f => [record(f, f.a), 0], (r, f) => {
                    compare([r.item, r.logical_visible, record(f, f.a).logical_visible], [f.a, false, true])
                }],
                ["record_with_factor", f => [record(f, f.a), 5], (r, f) => compare([r.item, r.factor], [f.a, 5])],
                ["child_sources_direct_panel_presentability", f => [f.p], (r, f) => compare(r, true)],
                ["child_sources_direct_panel_presentability", f => [f.a], (r, f) => compare(r, false)],
                ["create_child_record", null, (r, f) => {
                    compare([r.sources_direct_panel_presentability, typeof r.logical_visibility_handler],
                            [true, "function"])
                    f.node.disconnect_child_record(r)
                }, f => f.node.create_child_record(createTemporaryObject(panel_component, test), 1, true)],
                ["disconnect_child_record", f => [{ item: null }], null],
                ["publish_factor_values", f => [], (r, f) => compare(f.node.factors, f.node.child_records.map(
                                                                          record => record.factor))],
                ["adopt_published_factor_values", null, (r, f) => compare(record(f, f.b).factor, 4), f => {
                    f.node.factors = [1, 4, 1]
                    return f.node.adopt_published_factor_values()
                }],
                ["apply_plain_child_presentation", f => [Object.assign({}, record(f, f.b), { logical_visible: false })],
                 (r, f) => compare(f.b.visible, false)],
                ["apply_plain_child_presentation", f => [record(f, f.b)], (r, f) => compare(f.b.visible, true)],
                ["refresh_logical_visibility", f => [], (r, f) => compare(f.node.logical_visible, true)],
                ["refresh_tab_counts", f => [], (r, f) => compare([f.node.tab_count, f.node.titled_tab_count], [3, 1])],
                ["recount_titled_tabs", f => [], (r, f) => compare(f.node.titled_tab_count, 1)],
                ["assert_mutation_allowed", f => ["add"], null],
                ["initial_logical_visibility_for_declarative_child", f => [f.p], (r, f) => compare(r, true)],
                ["remove_managed_item_at", f => [2, true], (r, f) => {
                    compare([f.node.children_items, f.p.parent], [[f.a, f.b], null])
                    compare(f.node.splitters.length, 1)
                }],
                ["remove", f => [f.a], (r, f) => compare(f.node.children_items, [f.b])],
                ["prune_unmanaged_children", null, (r, f) => compare(f.node.children_items, []), f => {
                    f.b.parent = test
                    return f.node.prune_unmanaged_children()
                }],
                ["first_setup", null, (r, f) => compare(f.node.children_items, [f.late]), f => {
                    f.late = plain(f.node)
                    return f.node.first_setup()
                }]
            ]
        }

        // A splitter between two 200-pixel children of a split node, and a plain splitter whose handler takes
        // half of every step.
        function splitter_fixture() {
            const node = createTemporaryObject(node_component, stage)
            const first = plain(node)
            const second = plain(node)
            node.add(first, 1)
            node.add(second, 1)
            const plain_splitter = createTemporaryObject(splitter_component, stage,
                                                         { adjustment_handler: difference => difference / 2 })
            return { node: node, first: first, second: second, seam: node.splitters[0], splitter: plain_splitter }
        }

        function splitter_rows() {
            return [
                ["adjust_items", f => [0.0001], (r, f) => compare([r, f.splitter.last_applied_difference], [true, 0])],
                ["adjust_items", f => [NaN], (r, f) => compare([r, f.splitter.blocked_drag_difference], [false, 0])],
                ["adjust_items", f => [10], (r, f) => {
                    compare([r, f.splitter.last_applied_difference, f.splitter.blocked_drag_difference], [true, 5, 5])
                }],
                ["clear_blocked_drag", f => [], (r, f) => {
                    compare([f.splitter.last_applied_difference, f.splitter.blocked_drag_difference], [0, 0])
                }],
                ["end_drag", null, (r, f) => compare(f.finished, 0), f => {
                    f.finished = 0
                    f.splitter.drag_finished.connect(() => ++f.finished)
                    return f.splitter.end_drag()
                }]
            ]
        }

        function seam_rows() {
            return [
                ["adjust_layout_items", f => [50], (r, f) => {
                    compare([r, f.first.width, f.second.width, f.second.x], [true, 250, 150, 250])
                    compare(f.node.factors, [0.625, 0.375])
                }],
                ["adjust_layout_items", f => [145], (r, f) => compare([r, f.first.width], [false, 250])],
                ["adjust_items", f => [-50], (r, f) => compare([r, f.seam.last_applied_difference], [true, -50])],
                ["clear_blocked_drag", f => [], (r, f) => compare(f.seam.last_applied_difference, 0)],
                ["end_drag", f => [], null]
            ]
        }

        function tab_fixture() {
            const button = createTemporaryObject(tab_button_component, stage, { tab_panel: plain(stage) })
            const panel = createTemporaryObject(panel_component, stage, {
                tab_context_menu_actions_provider: context => [{ text: "Go", action_id: "go" }, { separator: true }]
            })
            return { button: button, panel: panel, menu: createTemporaryObject(tab_menu_component, stage) }
        }

        function tab_button_rows() {
            const label = f => find_object(f.button, object => object.text === "  Tab")
            return [
                ["start_title_blink", f => [2, 100], (r, f) => {
                    compare(r, true)
                    tryVerify(() => label(f).opacity < 1)
                }],
                ["cancel_title_blink", f => [], (r, f) => compare(label(f).opacity, 1)]
            ]
        }

        function tab_menu_rows() {
            return [
                ["open_for_tab", f => [f.panel, f.button, Qt.point(2, 2)], (r, f) => {
                    compare([r, f.menu.created_actions.map(action => action.text)], [true, ["Go", ""]])
                    tryVerify(() => f.menu.opened)
                }],
                ["set_action_enabled", f => [f.menu.action_generation, "go", false], (r, f) => {
                    compare([r, f.menu.created_actions[0].enabled], [true, false])
                }],
                ["clear_actions", f => [], (r, f) => {
                    compare(f.menu.created_actions, [])
                    tryVerify(() => !f.menu.opened)
                }],
                ["normalize_action_data", f => [{ text: " A ", trailing_width: -3, trigger: () => 1 }, 4], (r, f) => {
                    compare([r.objectName, r.text, r.enabled, r.trailing_width, typeof r.trigger_callback],
                            ["tab_context_menu_action_4", "A", true, 0, "function"])
                }],
                ["normalize_action_data", f => [{ text: "  " }, 0], (r, f) => compare(r, null)],
                ["populate_actions", f => [[{ separator: true }]], (r, f) => compare(r, false)],
                ["populate_actions", f => [[{ text: "x", action_id: "x" }]], (r, f) => compare(r, true)],
                ["release_actions", f => [], (r, f) => compare(f.menu.created_actions, [])],
                ["open_next_to_actions", f => [[{ text: "y" }], f.button], (r, f) => {
                    compare(r, true)
                    tryVerify(() => f.menu.opened)
                    f.menu.clear_actions()
                }]
            ]
        }

        function middle_panel_rows() {
            return [["request_tab_close", f => [f.button], (r, f) => compare(f.panel.close_requests, 1)]]
        }

        function frame_fixture() {
            const holder = createTemporaryObject(frame_component, stage)
            return { frame: holder.frame,
                     runtime: find_object(holder.frame, object => typeof object.restart === "function") }
        }

        function attention_rows() {
            return [["restart", null, (r, f) => tryVerify(() => f.frame.opacity > 0), f => {
                f.frame.condition = true
                return f.runtime.restart()
            }]]
        }

        function reload_fixture() {
            const manager = createTemporaryObject(reload_manager_component, test)
            const session = createTemporaryObject(session_component, test)
            const overlay = createTemporaryObject(overlay_component, stage, { manager: manager, session: session })
            tryCompare(overlay, "auto_reload_eval_queued", false)
            return { manager: manager, session: session, overlay: overlay, key: session.external_reload_auto_conf_key }
        }

        function reload_rows() {
            const o = f => f.overlay
            const request = f => [f.manager, f.session, f.key, o(f).reload_request_generation]
            return [
                ["semi", f => ["#ff0000", 0.5], (r, f) => compare(r, Qt.rgba(1, 0, 0, 0.5))],
                ["conf_key_exists", f => [f.key], (r, f) => compare(r, false)],
                ["set_auto_reload_enabled", f => [true], (r, f) => {
                    compare(f.manager.values[f.key], 1)
                    tryCompare(o(f), "requests", [true])
                }],
                ["conf_key_exists", f => [f.key], (r, f) => compare(r, true)],
                ["request_reload", f => [false], (r, f) => compare(o(f).requests, [true, false])],
                ["invalidate_reload_requests", null, (r, f) => compare(o(f).reload_request_generation, r + 1),
                 f => {
                     const before = o(f).reload_request_generation
                     o(f).invalidate_reload_requests()
                     return before
                 }],
                ["finish_reload_request", f => [true, false].concat(request(f)), (r, f) => verify(o(f).auto_reload_failed)],
                ["reset_auto_reload_failure", f => [], (r, f) => verify(!o(f).auto_reload_failed)],
                ["arm_auto_conf_key_migration", f => request(f), (r, f) => verify(o(f).tracked_auto_conf_key_can_migrate)],
                ["reset_auto_conf_key_tracking", f => [], (r, f) => {
                    compare([o(f).tracked_auto_conf_key, o(f).tracked_auto_conf_generation], ["", -1])
                }],
                ["handle_auto_conf_key_changed", f => [], (r, f) => verify(!o(f).tracked_auto_conf_key_can_migrate)],
                ["migrate_auto_conf_key_if_needed", f => [f.session, f.key, f.session, f.key + ".moved"],
                 (r, f) => compare(f.manager.values[f.key + ".moved"], 1)],
                ["schedule_auto_reload", f => [], (r, f) => verify(o(f).auto_reload_eval_queued)],
                ["evaluate_auto_reload", f => [], (r, f) => {
                    verify(!o(f).auto_reload_eval_queued)
                    compare(o(f).requests, [true, false, true])
                }]
            ]
        }

        function theme_rows() {
            return [
                ["separator_line_color", f => [QVX_Globals.theme.panel_background, 1],
                 (r, f) => compare(r, QVX_Globals.separator_line_emphasis)],
                ["separator_line_color", f => [QVX_Globals.theme.panel_background, "1"],
                 (r, f) => compare(r, QVX_Globals.separator_line)],
                ["control_edge", f => [false, true, true], (r, f) => compare(r, QVX_Globals.separator_line_emphasis)],
                ["control_edge", f => [true, true, true], (r, f) => compare(r, QVX_Globals.control_focus)],
                ["input_edge", f => [true, true, false], (r, f) => compare(r, QVX_Globals.control_focus)],
                ["panel_alt_button_hover_color", f => ["#123456"],
                 (r, f) => compare(r, QVX_Globals.panel_move_hover_light)]
            ]
        }

        // The start-up objects are real here: categories reach the colour service at once.
        function theme_utils_rows() {
            return [
                ["register_provider_category", f => ["functions test"],
                 (r, f) => compare(QVX_Theme_Utils.pending_provider_categories, [])],
                ["flush_pending_provider_categories", f => [],
                 (r, f) => compare(QVX_Theme_Utils.pending_provider_categories, [])],
                ["get_provider_color", f => ["a", "functions test"],
                 (r, f) => compare(r, QVX_Theme_Utils.get_provider_color("a", "functions test"))],
                ["dynamic_theme_color", f => ["#ffffff", "#000000"], (r, f) => compare(String(r), "#ffffff")]
            ]
        }

        function reveal_animation_rows() {
            return [
                ["time_fraction", f => [0.5], (r, f) => compare(r, 0.5)],
                ["time_fraction", f => [NaN], (r, f) => compare(r, 0)],
                ["prepare", f => [0.5, 1], (r, f) => compare([f.animation.from, f.animation.to, f.animation.duration],
                                                             [0.5, 1, 100])]
            ]
        }

        function reveal_style_rows() {
            return [
                ["aspect_visual", f => [{ width: 400, height: 300 }, { x: 10, y: 20, width: 200, height: 300 }],
                 (r, f) => compare(r, { scale: 0.5, rect: { x: 10, y: 95, width: 200, height: 150 } })],
                ["border_color", f => [QVX_Globals, true], (r, f) => compare(r, QVX_Globals.tab_text_selected)],
                ["border_width", f => [QVX_Globals, false], (r, f) => compare(r, QVX_Globals.logical_line_width)],
                ["region_fill_color", f => [QVX_Globals, false], (r, f) => compare(r.a, 0.88)],
                ["color_on_background", f => [Qt.rgba(0.2, 0.2, 0.2, 0.5), Qt.rgba(0.2, 0.2, 0.2, 1), "#ff0000"],
                 (r, f) => compare(r, Qt.rgba(1, 0, 0, 0.5))],
                ["source_highlight_color", f => [], (r, f) => compare(r, Qt.rgba(1, 0.58, 0.18, 0.22))]
            ]
        }

        function allocation_rows() {
            return [
                ["distribute_extents", f => [["expanding", "expanding"], [0, 0], [50, 50], [1, 3], 400],
                 (r, f) => compare(r, [100, 300])],
                ["water_fill_extents", f => [[1, 1], [0, 300], 400], (r, f) => compare(r, [100, 300])]
            ]
        }

        function factor_repair_rows() {
            return [
                ["repair_factor_values", f => [[0, 2, "x"]], (r, f) => compare(r.values, [2, 2, 2])],
                ["repair_factor_values_at_indices", f => [[0, 2, -1], [0, 1]], (r, f) => compare(r.values, [2, 2, -1])],
                ["repair_factors", null, (r, f) => compare([r, f.node.factors], [true, [2, 2]]), f => {
                    const node = createTemporaryObject(node_component, stage)
                    node.add(plain(node), 1)
                    node.add(plain(node), 1)
                    node.factors = [0, 2]
                    f.node = node
                    return FactorRepair.repair_factors(node, true)
                }]
            ]
        }

        // A 1000 × 600 snapshot of two stacks side by side, holding the panels a and b.
        function geometry_fixture() {
            const profile = { kind: "panel", region: "any", preferred_panels: ["b"], preferred_kinds: [],
                              minimum_width: 50, comfortable_width: 50, desired_width: 50, minimum_height: 50,
                              comfortable_height: 50, desired_height: 50, minimum_aspect: 0, maximum_aspect: 0 }
            const stack = name => ({ item: { name: name }, stack: true, horizontal: false, children: [],
                                     panels: [{ item: name, profile: profile, presentable: true }], visible: true,
                                     slot_sizing: Geometry.expanding_record(1), rect: Geometry.copy_rect({}) })
            const snapshot = { item: { name: "root" }, stack: false, horizontal: true, children: [stack("a"), stack("b")],
                               panels: [], visible: true, slot_sizing: Geometry.expanding_record(1),
                               rect: { x: 0, y: 0, width: 1000, height: 600 } }
            Geometry.allocate(snapshot, 50)
            return { snapshot: snapshot, profile: profile, workspace: snapshot.rect,
                     incoming: { item: "n", profile: profile, preferred_size: 0 } }
        }

        function geometry_rows() {
            const full = { x: 0, y: 0, width: 500, height: 600 }
            const metrics = { minimum_width: 50, minimum_height: 50, comfortable_width: 50, comfortable_height: 50 }
            return [
                ["copy_record", f => [f.snapshot.slot_sizing], (r, f) => compare(r, f.snapshot.slot_sizing)],
                ["expanding_record", f => [2], (r, f) => compare(r, { policy: "expanding", preferred_size: 0,
                                                                      actual: 0, weight: 2 })],
                ["copy_rect", f => [full], (r, f) => compare(r, full)],
                ["copy_tree", f => [f.snapshot, null, { next: 0 }], (r, f) => compare(r.children[1].order, 2)],
                ["clone_tree", f => [f.snapshot], (r, f) => f.base = r],
                ["collect_nodes", f => [f.base, []], (r, f) => compare(r.length, 3)],
                ["find_item", f => [f.base, f.snapshot.children[1].item], (r, f) => compare(r, f.base.children[1])],
                ["find_panel", f => [f.base, "b"], (r, f) => compare(r, f.base.children[1])],
                ["inside", f => [f.base.children[0], f.base], (r, f) => compare(r, true)],
                ["axis_extent", f => [{ width: 3, height: 4 }, false], (r, f) => compare(r, 4)],
                ["refresh_visibility", f => [f.base], (r, f) => compare(r, true)],
                ["recursive_floor", f => [f.base, true, 50], (r, f) => compare(r, 100)],
                ["layout_node", f => [f.base, 50], (r, f) => compare(f.base.children[1].rect, { x: 500, y: 0,
                                                                                               width: 500, height: 600 })],
                ["allocate", f => [f.base, 50], (r, f) => compare(f.base.children[0].rect, full)],
                ["mean_weight", f => [f.base], (r, f) => compare(r, 1)],
                ["fresh_node", f => [f.base, false, "new_parent", 9], (r, f) => {
                    compare([r.token, r.order, r.stack, r.horizontal, r.parent], ["new_parent", 9, false, false, f.base])
                }],
                ["fresh_stack", f => [f.base, f.incoming, 1, 8], (r, f) => compare(r.panels.map(e => e.item), ["n"])],
                ["add_incoming", f => [f.base.children[0], f.incoming],
                 (r, f) => compare(f.base.children[0].panels.map(e => e.item), ["a", "n"])],
                ["remove_incoming", f => [f.base, f.incoming],
                 (r, f) => compare(f.base.children[0].panels.map(e => e.item), ["a"])],
                ["join_forecast", f => [f.base, f.incoming, f.base.children[1], 50], (r, f) => {
                    compare(Geometry.find_panel(r, "n").order, 2)
                    f.joined = r
                }],
                ["split_forecast", f => [f.base, f.incoming, f.base.children[1], "right", 3], (r, f) => {
                    compare([r.donor.order, r.addition, r.stack.token], [2, r.stack, "new_stack"])
                    f.split = r
                }],
                ["root_forecast", f => [f.base, f.incoming, "bottom", 3], (r, f) => {
                    verify(Geometry.find_panel(r, "n") !== null)
                    f.rooted = r
                }],
                ["normalize_node", f => [f.split.root, f.split.root, 50], null],
                ["normalize", f => [f.rooted, 50], (r, f) => verify(Geometry.find_panel(f.rooted, "n").rect.height > 0)],
                ["metric", f => [f.profile, "comfortable_width"], (r, f) => compare(r, 50)],
                ["stack_metrics", f => [f.base.children[0]], (r, f) => compare(r, metrics)],
                ["deficit", f => [40, 50], (r, f) => compare(r, 0.2)],
                ["deficits", f => [{ width: 25, height: 600 }, metrics], (r, f) => compare(r, [0.5, 0, 0.5, 0])],
                ["comfortable", f => [full, metrics], (r, f) => compare(r, true)],
                ["rect_loss", f => [full, { x: 0, y: 0, width: 250, height: 600 }], (r, f) => compare(r, 0.5)],
                ["same_rect", f => [full, Geometry.copy_rect(full)], (r, f) => compare(r, true)],
                ["desired_loss", f => [{ width: 100, height: 50 }, f.profile], (r, f) => compare(r, 1)],
                ["region_overlap", f => [full, f.workspace, "left"], (r, f) => compare(r, 1)],
                ["relationship_tier", f => [f.base.children[1], f.profile], (r, f) => compare(r, 0)],
                ["in_neighborhood", f => [f.base.children[0], f.profile, f.workspace], (r, f) => compare(r, false)],
                ["donor_fits", f => [f.base.children[1], f.incoming, true, 50], (r, f) => compare(r, true)],
                ["adjust_donor_share", f => [f.split, f.base, f.base.children[1], f.incoming, 50],
                 (r, f) => compare(r, 50)],
                ["incumbent_effects", f => [Geometry.collect_nodes(f.base, []), f.joined, null, null, false,
                                            Geometry.find_panel(f.joined, "n")],
                 (r, f) => compare(r, { maximum: 0, total: 0 })],
                ["make_plan", f => ["tab", f.joined, f.base.children[1], null, null, "", 0], (r, f) => {
                    compare([r.kind, r.target, r.score], ["tab", f.snapshot.children[1].item, []])
                    f.plan = r
                }],
                ["rank_candidate", f => [f.plan, Geometry.find_panel(f.joined, "n"), f.base.children[1], f.profile,
                                         f.workspace, { maximum: 0, total: 0 }, 0, 0],
                 (r, f) => compare(r.score.length, 14)],
                ["better", f => [f.plan, null], (r, f) => compare(r, true)],
                ["complete_plan", f => [f.plan, f.incoming], (r, f) => {
                    compare(r.destination.panels.map(e => e.item), ["b", "n"])
                    compare(r.records.length, 3)
                }],
                ["reveal_group", null, (r, f) => compare([r.group, r.addition], [f.base, f.base.children[0]]), f => {
                    f.base.children[0].visible = false
                    return Geometry.reveal_group(f.base.children[0])
                }],
                ["choose", f => [f.snapshot, f.incoming, { mode: "join_only", required_panel: null,
                                                          first_presentation: false, min_child_extent: 50 }],
                 (r, f) => compare([r.kind, r.target], ["tab", f.snapshot.children[1].item])]
            ]
        }

        // A layout tree holding the panel a, then a real text view that its text document host places.
        function text_host_fixture() {
            provider.reset()
            const tree = createTemporaryObject(tree_component, stage)
            const a = createTemporaryObject(panel_component, stage, { objectName: "a" })
            tree.restore_initial_layout(() => TreeChecks.build_default_layout(tree, [a]))
            const row = real_views.open_real_view("text\n", "functions.txt")
            const view_id = String(row.view_id)
            const host = find_object(tree, object => typeof object.place_dynamic_text_document_panel === "function")
            tryVerify(() => !!host.text_document_panel_by_view_id[view_id])
            const panel = host.text_document_panel_by_view_id[view_id]
            tryVerify(() => tree.stack_for_panel(panel) !== null)
            return { tree: tree, host: host, view_id: view_id, panel: panel, stack: tree.stack_for_panel(panel),
                     n: createTemporaryObject(panel_component, stage, { objectName: "n" }),
                     m: createTemporaryObject(panel_component, stage, { objectName: "m" }) }
        }

        function text_host_rows() {
            const active = f => !!qvx_startup_manager.text_document_model.get(0).active
            return [
                ["model_panel_map_is_complete", f => [], (r, f) => compare(r, true)],
                ["model_view_is_active", f => [f.view_id], (r, f) => compare(r, active(f))],
                ["model_view_is_active", f => ["no such view"], (r, f) => compare(r, false)],
                ["place_text_document_panel", f => [f.n], (r, f) => verify(f.tree.stack_for_panel(f.n) !== null)],
                ["place_dynamic_text_document_panel", f => [f.m], (r, f) => {
                    compare(r, true)
                    verify(f.tree.stack_for_panel(f.m) !== null)
                }],
                ["apply_host_layout_change", f => [() => false], (r, f) => compare(r, false)],
                ["select_text_document_view", f => [f.view_id], (r, f) => compare(f.stack.selected_panel, f.panel)],
                ["stack_tab_activated", f => [f.stack], (r, f) => verify(!f.host.text_selection_superseded)],
                ["stack_selected_tab_changed", f => [f.stack], null],
                ["sync_selected_text_document_view_to_manager", f => [f.stack],
                 (r, f) => compare(String(qvx_startup_manager.current_text_view_id), f.view_id)],
                ["present_requested_text_view", f => [], (r, f) => compare(f.host.pending_presentation_view_id, "")],
                ["restore_initial_layout_if_ready", f => [], (r, f) => verify(f.tree.initial_restore_done)]
            ]
        }

        function test_named_functions_data() {
            const none = () => ({})
            return [
                { tag: "QVX_ML_SplitLayout", make: split_fixture, target: f => f.node, rows: split_rows,
                  parts: ["request_close"] },
                { tag: "QVX_Splitter", make: splitter_fixture, target: f => f.splitter, rows: splitter_rows },
                { tag: "QVX_ML_Splitter", make: splitter_fixture, target: f => f.seam, rows: seam_rows },
                { tag: "QVX_ML_TabButton", make: tab_fixture, target: f => f.button, rows: tab_button_rows },
                { tag: "QVX_ML_TabContextMenu", make: tab_fixture, target: f => f.menu, rows: tab_menu_rows },
                { tag: "QVX_Middle_Panel", make: tab_fixture, target: f => f.panel, rows: middle_panel_rows },
                { tag: "QVX_AttentionFrame", make: frame_fixture, target: f => f.runtime, rows: attention_rows },
                { tag: "EditorReloadOverlay", make: reload_fixture, target: f => f.overlay, rows: reload_rows },
                { tag: "QVX_Globals", make: none, target: f => QVX_Globals, rows: theme_rows },
                { tag: "QVX_Theme_Utils", make: none, target: f => QVX_Theme_Utils, rows: theme_utils_rows },
                { tag: "DropRevealAnimation", target: f => f.animation, rows: reveal_animation_rows,
                  make: () => ({ animation: createTemporaryObject(reveal_animation_component, test) }) },
                { tag: "drop_reveal_style", make: none, target: f => DropRevealStyle, rows: reveal_style_rows },
                { tag: "layout_allocation", make: none, target: f => Allocation, rows: allocation_rows },
                { tag: "factor_repair", make: none, target: f => FactorRepair, rows: factor_repair_rows },
                { tag: "placement_geometry", make: geometry_fixture, target: f => Geometry, rows: geometry_rows },
                { tag: "QVX_ML_LayoutTreeTextDocumentHost", make: text_host_fixture, target: f => f.host,
                  rows: text_host_rows }
            ]
        }

        // A row: [function name, its arguments, a check of its result], or [function name, null, the check, a call
        // of its own] where the function needs a prepared state around it or lives on a part of the component
        // (the table's parts).
        function test_named_functions(data) {
            failOnWarning(/TypeError|ReferenceError/)
            QVX_Globals.dark_mode = false
            const f = data.make()
            const rows = data.rows()
            const target = data.target(f)
            const own = [...new Set(rows.map(row => row[0]))].filter(name => (data.parts || []).indexOf(name) < 0)
            compare(own.filter(name => typeof target[name] !== "function"), [], "functions the component lacks")
            for (const [name, args, check, own_call] of rows) {
                const result = own_call ? own_call(f) : target[name](...args(f))
                if (check)
                    check(result, f)
            }
        }
    }
}
