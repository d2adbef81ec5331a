import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/text"
import "support"
import "support/layout_tree_checks.js" as TreeChecks

// The functions that the layout tree, its tab stacks and the text document panel offer to other code (those of
// the tree's drop overlay are in tst_drop_overlay_functions.qml): each is a function of the component itself,
// not only of the script behind it, and each runs on the real component with the arguments its callers give.
// One table per component; its rows run in order.
Item {
    id: stage
    width: 1000
    height: 600

    Real_text_views { id: real_views }

    // The manager's text operations the panel calls, each recorded; saves and reloads are accepted and never
    // answered, so nothing reaches a disk or a file dialog.
    Component {
        id: text_manager_component
        QtObject {
            property var calls: []
            property bool text_line_wrap_enabled: false
            function record(name) { calls = calls.concat([name]) }
            function request_text_view_save(view_id) { record("request_text_view_save"); return { accepted: false } }
            function request_text_view_save_as(view_id) {
                record("request_text_view_save_as")
                return { accepted: true, request_id: "save-" + calls.length }
            }
            function cancel_text_view_save(request_id) { record("cancel_text_view_save"); return true }
            function request_text_view_reload(view_id) {
                record("request_text_view_reload")
                return { accepted: true, request_id: "reload-1" }
            }
            function cancel_text_acquisition(request_id) { record("cancel_text_acquisition"); return true }
            function request_text_view_recovery_draft_open(view_id) { record("request_text_view_recovery_draft_open") }
            function close_text_view(view_id) { record("close_text_view"); return true }
            function activate_text_view(view_id) { record("activate_text_view"); return true }
            function set_text_line_wrap_enabled(enabled) { text_line_wrap_enabled = enabled }
        }
    }
    Component {
        id: text_panel_component
        QVX_TextDocumentPanel {
            width: 800
            height: 500
            text_document_context_menu_actions_provider: context => [{ action_id: "mark", text: "Mark" }]
        }
    }

    Component_functions_case {
        id: test
        name: "component_functions"
        host: stage

        function cleanup() {
            real_views.close_all_real_views()
        }

        function persistence_state_of(tree) {
            for (let i = 0; i < tree.resources.length; ++i) {
                if (tree.resources[i].objectName === "persistence_state")
                    return tree.resources[i]
            }
            return null
        }

        // The open automatic request of a panel, as the tree queued it.
        function queued_request(f, panel) {
            return persistence_state_of(f.tree).newcomer_queue.find(request => request.panel === panel)
        }

        function automatic(f, mode) {
            return { operation: { kind: "automatic", mode: mode }, completed: result => f.completions.push(result) }
        }

        function stack_rows() {
            const state_phase = (f, phases) => verify(phases.indexOf(f.state.phase) >= 0, f.state.phase)
            return [
                ["panel_identifier", f => [f.a], (r, f) => compare(r, "a")],
                ["panel_title", f => [f.a, 0], (r, f) => compare(r, "a")],
                ["panel_logical_visible", f => [f.a], (r, f) => compare(r, true)],
                ["panel_layout_available", f => [f.a], (r, f) => compare(r, true)],
                ["panel_presentable", f => [f.a], (r, f) => compare(r, true)],
                ["panel_closeable", f => [f.c], (r, f) => compare(r, true)],
                ["set_panel_logical_visible", f => [f.b, false], (r, f) => compare(f.main.visible_tab_count, 2)],
                ["set_panel_logical_visible", f => [f.b, true], (r, f) => compare(f.main.visible_tab_count, 3)],
                ["add", f => [f.d, false], (r, f) => compare(f.main.children_items, [f.a, f.b, f.c, f.d])],
                ["reorder_items", f => [[f.d, f.a, f.b, f.c]], (r, f) => compare(f.main.children_items[0], f.d)],
                ["remove", f => [f.d, true], (r, f) => {
                    compare(f.main.children_items, [f.a, f.b, f.c])
                    compare(f.d.parent, null)
                }],
                ["sync_host_children", f => [], (r, f) => compare(f.main.tab_count, 3)],
                ["relayout", f => [], (r, f) => compare(f.main.presented_panel, f.main.selected_panel)],
                ["activate_tab", f => [1], (r, f) => {
                    compare(r, true)
                    compare(f.main.presented_panel, f.b)
                }],
                ["activate_presented_panel_focus", f => [Qt.OtherFocusReason], (r, f) => compare(r, true)],
                ["panel_focus_item", f => [f.b], (r, f) => compare(r, f.b)],
                ["remember_panel_focus_item", f => [f.b, f.b], (r, f) => compare(r, false)],
                ["remembered_panel_focus_item", f => [f.b], (r, f) => compare(r, null)],
                ["tab_local_rect", f => [f.b], (r, f) => verify(r !== null && r.width > 0 && r.height > 0)],
                ["request_tab_close", f => [2, null], (r, f) => {
                    compare(r, true)
                    compare(f.c.close_requests, 1)
                }],
                ["begin_tab_drag", f => [0, Qt.point(10, 10)], (r, f) => {
                    compare(r, true)
                    verify(f.tree.layout_drag_active)
                    f.tree.cancel_panel_drag()
                }],
                ["request_tab_title_blink", f => [f.b, 2, 100], (r, f) => compare(r, true)],
                ["start_pending_tab_title_blink", f => [], null],
                ["tab_animations_enabled", f => [], (r, f) => compare(typeof r, "boolean")],
                ["tab_width_animation_running", f => [], (r, f) => compare(typeof r, "boolean")],
                ["tab_visual_state_for", f => [f.a], (r, f) => {
                    verify(r !== null)
                    f.state = r
                }],
                ["ensure_tab_visual_state", f => [f.a, false], (r, f) => compare(r, f.state)],
                ["hide_tab_appearance", f => [f.a], (r, f) => state_phase(f, ["exiting", "hidden"])],
                ["finish_tab_exit", f => [f.state], (r, f) => state_phase(f, ["hidden"])],
                ["show_tab_appearance", f => [f.a, false], (r, f) => state_phase(f, ["entering", "visible"])],
                ["tab_entrance_width_finished", f => [f.state], (r, f) => state_phase(f, ["revealing"])],
                ["finish_tab_entrance", f => [f.state], (r, f) => state_phase(f, ["visible"])],
                ["update_tab_appearance", f => [f.a], (r, f) => state_phase(f, ["visible"])],
                ["schedule_tab_position_animation", f => [], null],
                ["apply_tab_position_animation", f => [], (r, f) => verify(!f.main.tab_position_animation_scheduled)],
                ["remove_tab_visual_state", f => [f.d], (r, f) => compare(f.main.tab_visual_state_for(f.d), null)]
            ]
        }

        function tree_rows() {
            const root = f => f.tree.root_node
            const in_transaction = (f, operation) => f.tree.with_layout_mutation(operation)
            return [
                ["ensure_root_node", f => [], (r, f) => verify(root(f) !== null)],
                ["is_tab_stack", f => [f.main], (r, f) => compare(r, true)],
                ["is_split_node", f => [root(f)], (r, f) => compare(r, true)],
                ["is_fixed_leaf_layout", f => [root(f)], (r, f) => compare(r, true)],
                ["stack_by_id", f => ["main"], (r, f) => compare(r, f.main)],
                ["stack_by_sid", f => ["main"], (r, f) => compare(r, f.main)],
                ["sid_for_stack", f => [f.main], (r, f) => compare(r, "main")],
                ["stack_for_panel", f => [f.a], (r, f) => compare(r, f.main)],
                ["parent_node_for_child", f => [f.main], (r, f) => compare(r, root(f))],
                ["leaf_layout_for_stack", f => [f.main], (r, f) => compare(r, root(f))],
                ["structure_dump_text", f => [], (r, f) => {
                    compare(r, ["node layout_tree_root h factors=[1.000]",
                                "  stack main sid=main [a, b, c] selected=0"].join("\n"))
                }],
                ["with_layout_mutation", f => [() => true, false], (r, f) => compare(r, true)],
                ["set_root_orientation", f => ["h"], (r, f) => verify(root(f).horizontal)],
                ["add_panel_to_stack", f => [f.e, f.main], (r, f) => {
                    compare(r, true)
                    compare(f.main.children_items, [f.a, f.b, f.c, f.e])
                }],
                ["tab_panel_into_stack", f => [f.e, f.main, { mode: "before", target_panel: f.a }, false],
                 (r, f) => compare(f.main.children_items, [f.e, f.a, f.b, f.c])],
                ["select_panel_in_stack", f => [f.b], (r, f) => compare(f.main.selected_panel, f.b)],
                ["split_insert", f => [f.main, "right", f.b], (r, f) => {
                    compare(r, true)
                    f.side = f.tree.stack_for_panel(f.b)
                    compare(root(f).children_items, [f.main, f.side])
                }],
                ["move_panel_to_region", f => [f.c, root(f), "front"], (r, f) => {
                    compare(r, true)
                    compare(root(f).children_items[0], f.tree.stack_for_panel(f.c))
                }],
                ["add_stack", null, (r, f) => compare(f.tree.stack_for_panel(f.g).stack_id, "extra"),
                 f => in_transaction(f, () => f.tree.add_panel_to_stack(f.g, f.tree.add_stack(root(f), "extra", 1)))],
                ["add_node", null, (r, f) => {
                    compare(f.tree.parent_node_for_child(f.tree.stack_for_panel(f.h)).objectName, "tree_node_0")
                }, f => in_transaction(f, () => {
                    const node = f.tree.add_node(root(f), "v", 1)
                    return f.tree.add_panel_to_stack(f.h, f.tree.add_stack(node, "under", 1))
                        && f.tree.add_panel_to_stack(f.k, f.tree.add_stack(node, "lower", 1))
                })],
                ["remove_panel_from_owner", null, (r, f) => compare(f.tree.stack_for_panel(f.k), null),
                 f => in_transaction(f, () => f.tree.remove_panel_from_owner(f.k))],
                ["remove_empty_stack", null, (r, f) => compare(r, true), f => in_transaction(f, () => {
                    return f.tree.remove_empty_stack(f.tree.add_stack(root(f), "empty", 1))
                })],
                ["root_insert", f => ["bottom", f.k], (r, f) => {
                    compare(r, true)
                    verify(!root(f).horizontal)
                }],
                ["tag_stack_sid", f => [f.side, "side"], (r, f) => compare(f.tree.stack_by_sid("side"), f.side)],
                ["remove_stack_sid_tag", f => [f.side], (r, f) => compare(f.tree.sid_for_stack(f.side), "")],
                ["notify_panel_manual_placement", f => [f.a], (r, f) => compare(f.tree.manual_placements, 1)],
                ["wrap_declarative_leaf_child", f => [root(f), f.p, 1], (r, f) => compare(r, false)],
                ["stack_selected_tab_changed", f => [f.main], null],
                ["stack_tab_activated", f => [f.main], null],
                ["select_text_document_view", f => ["no such view"], null],
                ["request_text_document_view_presentation", f => ["no such view"], (r, f) => compare(r, false)],
                ["place_text_document_panel", f => [f.p], (r, f) => verify(f.tree.stack_for_panel(f.p) !== null)],
                ["placement_snapshot", f => [root(f), 0, 0, false], (r, f) => compare(r.item, root(f))],
                ["begin_panel_drag", f => [f.a, Qt.point(10, 10)], (r, f) => {
                    compare(r, true)
                    verify(f.tree.layout_drag_active)
                }],
                ["update_panel_drag", f => [Qt.point(-10000, -10000)], (r, f) => verify(f.overlay.active)],
                ["cancel_panel_drag", f => [], (r, f) => verify(!f.tree.layout_drag_active && !f.overlay.active)],
                ["begin_panel_drag", f => [f.a, Qt.point(10, 10)], (r, f) => compare(r, true)],
                ["commit_panel_drag", f => [Qt.point(-10000, -10000)], (r, f) => {
                    compare(r, false)
                    verify(!f.tree.layout_drag_active && !f.overlay.active)
                }],
                ["begin_panel_drag", f => [f.a, Qt.point(10, 10)], (r, f) => compare(r, true)],
                ["finish_panel_drag", f => [], (r, f) => {
                    verify(!f.tree.layout_drag_active)
                    f.overlay.cancel_drag()
                }],
                // Registration and newcomers
                ["register_panel", f => [f.m], (r, f) => compare(r, true)],
                ["collect_available_panels", f => [], (r, f) => verify(r.some(entry => entry.name === "m"))],
                ["unregister_panel", f => [f.m], (r, f) => {
                    verify(!f.tree.collect_available_panels().some(entry => entry.panel === f.m))
                }],
                ["prune_panel_catalog", f => [], null],
                ["newcomer_is_queued", f => [f.m], (r, f) => compare(r, false)],
                ["automatic_placement_ready", f => [], (r, f) => compare(r, true)],
                ["resolve_newcomer_placement_target", f => [{ kind: "panel", panel: f.a }], (r, f) => {
                    compare([r.ok, r.stack], [true, f.main])
                }],
                ["stack_for_item", f => [f.a], (r, f) => compare(r, f.main)],
                ["largest_visible_stack", f => [], (r, f) => verify(f.tree.is_tab_stack(r))],
                ["largest_visible_boundary_stack", f => ["left"], (r, f) => verify(f.tree.is_tab_stack(r))],
                ["largest_stack_by_area", f => [], (r, f) => verify(f.tree.is_tab_stack(r))],
                ["request_newcomer", f => [f.m, { target: { kind: "panel", panel: f.a }, operation: { kind: "tab" } }],
                 (r, f) => {
                    compare(r.status, "placed")
                    compare(f.tree.stack_for_panel(f.m), f.main)
                }],
                ["schedule_newcomer_drain", f => [], null],
                ["drain_newcomer_queue", f => [], (r, f) => compare(r, false)],
                ["remove_fulfilled_newcomers", f => [["m"]], null],
                ["placement_profile", f => [f.n], (r, f) => verify(r !== null)],
                // Automatic placement: requests made while a drag holds placement back stay queued.
                ["request_automatic_newcomer", null, (r, f) => {
                    compare(r.status, "queued")
                    f.request = queued_request(f, f.n)
                    verify(f.request !== undefined)
                }, f => {
                    f.tree.begin_panel_drag(f.a, Qt.point(10, 10))
                    return f.tree.request_automatic_newcomer(f.n, automatic(f, "join_only"))
                }],
                ["insert_automatic_newcomer", f => [f.request], (r, f) => compare([r.status, r.reason],
                                                                                  ["queued", "layout_pending"])],
                ["cancel_automatic_request", f => [f.request, "cancelled"], (r, f) => {
                    compare(f.completions.map(result => result.status), ["cancelled"])
                    f.request = null
                }],
                ["finish_automatic_request", null,
                 (r, f) => compare(f.completions.map(result => result.reason), ["cancelled", "placement_failed"]),
                 f => {
                    f.tree.request_newcomer(f.n, automatic(f, "join_only"))
                    const request = queued_request(f, f.n)
                    f.tree.finish_automatic_request(request, "failed", null, "placement_failed")
                    f.tree.cancel_automatic_request(request, "cancelled")
                 }],
                ["cancel_newcomer", null, (r, f) => {
                    compare(r, true)
                    f.tree.cancel_panel_drag()
                }, f => {
                    f.tree.request_newcomer(f.n, automatic(f, "join_only"))
                    return f.tree.cancel_newcomer(f.n)
                }],
                ["commit_automatic_placement", null, (r, f) => compare(f.tree.stack_for_panel(f.n), f.fresh_stack),
                 f => {
                    f.tree.register_panel(f.n)
                    const snapshot = f.tree.placement_snapshot(root(f), 0, 0, false)
                    const fresh = { item: null, token: "new_stack", stack: true, horizontal: false, children: [],
                                    panels: [{ item: f.n, profile: null, presentable: true }], visible: true,
                                    slot_sizing: { policy: "expanding", preferred_size: 0, actual: 0, weight: 1 },
                                    rect: { x: 0, y: 0, width: 10, height: 10 } }
                    const forecast = Object.assign({}, snapshot, { children: snapshot.children.concat([fresh]) })
                    f.tree.commit_automatic_placement({ panel: f.n, placement: { select: true } },
                                                      { forecast: forecast, destination: fresh })
                    f.fresh_stack = root(f).children_items[root(f).children_items.length - 1]
                 }],
                // Sizing records
                ["assign_node_factors", f => [root(f), undefined, { children_items: root(f).children_items,
                                                                     factor_values: root(f).factors }],
                 (r, f) => compare(r.length, root(f).children_items.length)],
                ["save_layout_after_user_change", f => [], null],
                ["seed_sizing_records_from_factor_drag", f => [], (r, f) => verify(f.main.slot_sizing !== null)],
                ["set_node_slot_weights", f => [root(f), root(f).children_items.map(() => 2)],
                 (r, f) => compare(r, true)],
                ["finalize_fresh_slot_record", f => [f.main, 3], (r, f) => {
                    compare([f.main.slot_sizing.policy, f.main.slot_sizing.weight], ["expanding", 3])
                }],
                ["mean_sibling_weight", f => [root(f)], (r, f) => verify(r >= 2 && r <= 3)],
                ["single_panel_preferred_hint", f => [f.main], (r, f) => compare(r, 0)],
                ["recursive_floor", f => [f.main, true], (r, f) => compare(r, f.tree.min_child_extent)],
                ["node_axis_extent", f => [root(f), f.main], (r, f) => compare(r, f.main.height)],
                ["distribute_extents", f => [["expanding", "expanding"], [0, 0], [10, 10], [1, 3], 100],
                 (r, f) => compare(r, [25, 75])],
                ["water_fill_extents", f => [[10, 30], [0, 0], 20], (r, f) => compare(r.length, 2)],
                // Persistence and the first build
                ["serialize_layout_state", f => [], (r, f) => {
                    compare(r.version, f.tree.layout_tree_state_version)
                    f.state = r
                }],
                ["layout_states_equal", f => [f.state, f.tree.serialize_layout_state()], (r, f) => compare(r, true)],
                ["save_layout_state", f => [], (r, f) => compare(f.tree.tree_state_exists(), true)],
                ["tree_state_exists", f => [], (r, f) => compare(r, true)],
                ["save_layout_state_if_changed", null, (r, f) => compare(provider.write_count, f.writes),
                 f => {
                    f.writes = provider.write_count
                    return f.tree.save_layout_state_if_changed(f.state)
                 }],
                ["save_layout_state_if_persisted_state_changed", f => [],
                 (r, f) => compare(provider.write_count, f.writes)],
                ["accepted_envelope", f => [f.state], (r, f) => verify(r !== null)],
                ["refuse_layout_state", f => [{ version: 99 }], (r, f) => {
                    verify(provider.conf_exists(f.tree.layout_tree_state_refused_key))
                }],
                ["load_layout_state", f => [], (r, f) => compare(typeof r, "boolean")],
                ["apply_stored_state", f => [f.tree.accepted_envelope(f.state)], (r, f) => {
                    compare(f.tree.stack_for_panel(f.a), f.tree.stack_by_id("main"))
                }],
                ["restore_initial_layout", f => [() => fail("no second build")], (r, f) => compare(r, "already_done")],
                ["clear_tree_to_empty_root", null, (r, f) => compare(root(f).children_items, []),
                 f => in_transaction(f, () => {
                    f.tree.clear_tree_to_empty_root()
                    return true
                 })],
                ["build_initial_default", f => [() => TreeChecks.build_default_layout(f.tree, [f.a]), false],
                 (r, f) => compare(f.tree.structure_dump_text(), ["node layout_tree_root h factors=[1.000]",
                                                                  "  stack main sid=main [a] selected=0"].join("\n"))]
            ]
        }

        function text_panel_fixture() {
            const row = real_views.open_real_view("one\ntwo\n", "notes.txt")
            verify(row !== null)
            const manager = createTemporaryObject(text_manager_component, test)
            const panel = createTemporaryObject(text_panel_component, stage, {
                manager: manager, session: row.session_object, document_id: String(row.document_id),
                view_id: String(row.view_id)
            })
            tryVerify(() => panel.focus_document_presentation(), 5000, "the panel is laid out")
            return { panel: panel, manager: manager, session: row.session_object,
                     field: findChild(panel, "text_document_vim_command"),
                     menu: findChild(panel, "editor_context_menu") }
        }

        function text_panel_rows() {
            const called = (f, name) => verify(f.manager.calls.indexOf(name) >= 0, name + " in " + f.manager.calls)
            return [
                // The vertical scroll bar and the source preview never show together.
                ["sync_scrollbar_visibility", f => [],
                 (r, f) => verify(!(f.panel.show_vertical_scrollbar && f.panel.show_source_preview))],
                ["focus_document_presentation", f => [], (r, f) => compare(r, true)],
                ["schedule_view_state_restore", f => [], (r, f) => verify(!f.panel.editor_view_state_ready)],
                ["restore_view_state", f => [], (r, f) => verify(f.panel.editor_view_state_ready)],
                ["reveal_pending_bookmark", f => [], null],
                ["retain_view_state", f => [], null],
                ["rendered_bookmark_key", f => [{ key: Qt.Key_Period, modifiers: Qt.ControlModifier }],
                 (r, f) => compare(r, false)],
                ["reveal_match", f => [0, 0, 1], (r, f) => compare(r, false)],
                ["open_editor_command", f => [], (r, f) => compare(f.field.text, ":")],
                ["close_editor_command", f => [false], (r, f) => verify(!f.field.visible)],
                ["submit_editor_command", null, (r, f) => verify(!f.field.visible), f => {
                    f.panel.open_editor_command()
                    return f.panel.submit_editor_command()
                }],
                ["execute_vim_command", f => [":ex"],
                 (r, f) => compare(f.panel.save_status, "Unsupported Vim command: ex")],
                ["set_line_wrap_enabled", f => [true], (r, f) => verify(f.panel.line_wrap_enabled)],
                ["show_transient_message", f => ["Copied"], (r, f) => {
                    const label = findChild(f.panel, "text_document_transient_message")
                    compare(label.text, "Copied")
                    tryVerify(() => label.visible)
                }],
                // Saving
                // The document has no path yet, so each save asks for one.
                ["save_current_document", f => [], (r, f) => {
                    compare(r, true)
                    called(f, "request_text_view_save_as")
                }],
                ["finish_save", f => [f.panel.pending_save_request, f.panel.pending_save_request.request_id,
                                      { saved: false, error: "The disk is full." }], (r, f) => {
                    compare([f.panel.pending_save_request, f.panel.save_status], [null, "The disk is full."])
                }],
                ["request_save_as", f => [], (r, f) => compare(r, true)],
                ["cancel_save", f => [], (r, f) => {
                    verify(f.panel.pending_save_request.cancelled)
                    called(f, "cancel_text_view_save")
                }],
                ["abandon_save", f => [],
                 (r, f) => compare([f.panel.pending_save_request, f.panel.save_status], [null, ""])],
                ["request_save", f => [false, true], (r, f) => {
                    compare(r, true)
                    verify(f.panel.pending_save_request.close_after_save)
                    f.panel.abandon_save()
                }],
                ["open_recovery_draft", f => [], (r, f) => called(f, "request_text_view_recovery_draft_open")],
                // Show Diff
                ["show_document_diff", f => [false], (r, f) => compare(r, false)],
                ["close_document_diff", f => [], null],
                ["finish_document_diff", f => [], null],
                // Reloading
                ["reload_current_document", f => [], (r, f) => {
                    compare(r, true)
                    verify(f.panel.pending_reload_request !== null)
                }],
                ["abandon_reload", f => [], (r, f) => {
                    compare(f.panel.pending_reload_request, null)
                    called(f, "cancel_text_acquisition")
                }],
                ["begin_reload_confirmation", f => ["reload", null], (r, f) => {
                    compare([f.panel.reload_confirmation_session, f.panel.pending_action], [f.session, "reload"])
                }],
                ["pending_action_is_reload", f => [], (r, f) => compare(r, true)],
                ["resolve_pending_action", f => [], (r, f) => verify(f.panel.pending_reload_request !== null)],
                ["release_reload_confirmation", f => [], (r, f) => compare(f.panel.reload_confirmation_session, null)],
                ["cancel_pending_action", f => [], (r, f) => {
                    compare([f.panel.pending_action, f.panel.pending_reload_request], ["", null])
                }],
                ["request_external_reload_current_document", f => [false, success => f.reloaded = success],
                 (r, f) => verify(f.panel.pending_reload_request !== null)],
                ["complete_pending_reload", f => [false], (r, f) => compare(f.reloaded, false)],
                ["request_reload_current_document", null, (r, f) => verify(f.panel.pending_reload_request !== null),
                 f => {
                     f.panel.abandon_reload()
                     return f.panel.request_reload_current_document()
                 }],
                // Closing
                ["resolve_pending_action_with_save", f => [], (r, f) => {
                    verify(f.panel.pending_save_request !== null)
                    f.panel.abandon_save()
                }],
                ["close_current_document", f => [], (r, f) => {
                    compare(r, true)
                    called(f, "close_text_view")
                }],
                ["request_close_current_document", f => [], null],
                ["save_and_close_current_document", f => [true], (r, f) => compare(r, true)],
                ["discard_and_close_current_document", f => [], (r, f) => compare(r, true)],
                // Context menus
                ["clear_editor_context_menu", f => [], (r, f) => compare(f.menu.count, 0)],
                ["add_editor_context_menu_item", f => [1, "Undo", true], (r, f) => compare(f.menu.count, 1)],
                ["built_in_text_document_context_menu_actions", f => [],
                 (r, f) => verify(r.some(action => action.action_id === "text_document_line_wrap"))],
                ["add_built_in_context_menu_items", f => [], (r, f) => verify(f.menu.count > 1)],
                ["reset_built_in_context_menu_items", f => [], (r, f) => compare(f.menu.count, 1)],
                ["add_contributed_context_menu_items", f => [Qt.point(0, 0)], (r, f) => compare(f.menu.count, 3)],
                ["reset_contributed_context_menu_items", f => [], (r, f) => compare(f.menu.count, 1)],
                ["normalize_context_menu_action_id", f => [" mark "], (r, f) => compare(r, "mark")],
                ["normalize_context_menu_action_data", f => [{ action_id: "go", text: " Go " }],
                 (r, f) => compare([r.action_id, r.text, r.enabled], ["go", "Go", true])],
                ["text_document_context_menu_context", f => [Qt.point(1, 2), null, null],
                 (r, f) => compare([r.panel, r.menu_position], [f.panel, Qt.point(1, 2)])],
                ["provided_text_document_context_menu_actions",
                 f => [f.panel.text_document_context_menu_context(Qt.point(0, 0))],
                 (r, f) => compare(r.map(action => action.action_id), ["mark"])],
                ["set_contributed_context_menu_action_enabled", f => [-1, "mark", false], (r, f) => compare(r, false)],
                ["text_document_tab_context_menu_actions", f => [{ menu_position: Qt.point(0, 0) }],
                 (r, f) => compare(r[r.length - 1].action_id, "mark")],
                ["update_editor_context_menu_width", f => [], null],
                ["prepare_rendered_context_menu", f => [], (r, f) => verify(f.menu.count > 2)],
                ["show_editor_context_menu", f => [f.panel.mapToGlobal(10, 10)], (r, f) => {
                    tryVerify(() => f.menu.opened)
                    f.menu.close()
                }],
                ["text_context_file_path", f => [], (r, f) => compare(r, String(f.session.file_path))],
                ["can_copy_document_path", f => [""], (r, f) => compare(r, false)],
                ["copy_current_document_path", f => [], null]
            ]
        }

        function test_named_functions_data() {
            return [
                { tag: "QVX_ML_TabStack", make: layout_fixture, target: f => f.main, rows: stack_rows },
                { tag: "QVX_ML_LayoutTree", make: layout_fixture, target: f => f.tree, rows: tree_rows },
                { tag: "QVX_TextDocumentPanel", make: text_panel_fixture, target: f => f.panel, rows: text_panel_rows }
            ]
        }

        function test_named_functions(data) {
            run_named_functions(data)
        }
    }
}
