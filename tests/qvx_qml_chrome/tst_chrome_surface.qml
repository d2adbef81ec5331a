import QtQuick
import QtTest
import QVX_Chrome 1.0

// What every chrome component offers to its owners: each named property is a property (the read-only ones
// refuse writes, the others take them), each signal a signal, each function a function of the component
// itself, called on the real component with the arguments its callers give. One table per component; its
// function rows run in order on one instance.
Item {
    id: stage
    width: 800
    height: 600

    Component { id: theme_component; QVX_ChromeTheme {} }
    Component { id: tooltip_component; QVX_ChromeToolTip {} }
    Component { id: window_button_component; QVX_ChromeWindowButton { width: 46; height: 32 } }
    Component { id: round_button_component; QVX_TitleBarRoundButton {} }
    Component { id: dark_mode_button_component; QVX_DarkModeTitleButton {} }
    Component { id: language_button_component; QVX_LanguageTitleButton {} }
    Component { id: resize_area_component; QVX_ChromeResizeArea { width: 20; height: 20; edges: Qt.RightEdge } }
    Component { id: bottom_layer_component; QVX_ChromeBottomResizeLayer { width: 400; height: 11 } }
    Component { id: side_layer_component; QVX_ChromeSideResizeLayer { width: 400; height: 600 } }
    Component { id: rectangle_component; QVX_Snapped_rectangle { width: 40; height: 20 } }
    Component { id: frame_component; QVX_ChromeWindowFrame { width: 200; height: 100 } }
    Component { id: icon_component; QVX_MonochromeIcon { x: 100.4; y: 50.6 } }
    Component { id: title_bar_component; QVX_ChromeTitleBar { width: 600; title: "Alpha" } }
    Component { id: frame_shell_component; QVX_ChromeFrameShell { width: 400; height: 300 } }
    Component { id: mark_component; QVX_AnimatedMark { x: 300; y: 300; move_enabled: true } }

    TestCase {
        name: "chrome_surface"
        when: windowShown

        function is_signal(object, name) {
            if (typeof object[name] !== "function")
                return false
            const probe = function() {}
            try {
                object[name].connect(probe)
                object[name].disconnect(probe)
                return true
            } catch (error) {
                return false
            }
        }

        // Names the surface lacks or offers as the wrong kind; writes go to a fresh instance of their own.
        function surface_problems(component, surface) {
            const object = createTemporaryObject(component, stage, surface.create || {})
            const problems = []
            const readonly = surface.readonly || []
            for (const name of (surface.properties || []).concat(readonly)) {
                if (!(name in object) || typeof object[name] === "function") {
                    problems.push("no property " + name)
                    continue
                }
                let refused = false
                try {
                    object[name] = object[name]
                } catch (error) {
                    refused = true
                }
                if (refused !== readonly.includes(name))
                    problems.push(name + (refused ? " refuses writes" : " takes writes"))
            }
            for (const name of surface.signals || []) {
                if (!is_signal(object, name))
                    problems.push("no signal " + name)
            }
            for (const name of new Set((surface.functions || []).map(row => row[0]))) {
                if (typeof object[name] !== "function" || is_signal(object, name))
                    problems.push("no function " + name)
            }
            return problems
        }

        function run_rows(component, surface) {
            const f = { object: createTemporaryObject(component, stage, surface.create || {}) }
            if (surface.prepare)
                surface.prepare(f)
            for (const row of surface.functions || []) {
                const result = f.object[row[0]].apply(f.object, row[1](f))
                if (row[2])
                    row[2](result, f)
            }
        }

        function find_named(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find_named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function record(f, object, name) {
            f[name] = []
            object[name].connect(function() { f[name].push(Array.prototype.slice.call(arguments)) })
        }

        function mouse(x, y, modifiers, extra) {
            return Object.assign({ x: x, y: y, button: Qt.LeftButton, buttons: Qt.LeftButton,
                                   modifiers: modifiers, accepted: false }, extra || {})
        }

        function theme_surface() {
            return { properties: [
                "titlebar", "titlebar_text", "titlebar_button_icon", "titlebar_button_hover",
                "titlebar_button_pressed", "titlebar_close_hover", "titlebar_close_pressed",
                "titlebar_activity_marker", "titlebar_content_border", "window_frame_border",
                "round_button_background", "round_button_border", "round_button_text", "mark_grey",
                "mark_orange", "mark_underlay"
            ] }
        }

        function resize_area_surface() {
            return {
                properties: ["edges", "resolve_edges"],
                signals: ["resize_requested"],
                functions: [
                    ["resolved_edges", f => [mouse(3, 4, Qt.NoModifier)], r => compare(r, Qt.RightEdge)],
                    ["resolved_edges", f => {
                        f.object.resolve_edges = event => event.y > 10 ? Qt.BottomEdge : Qt.TopEdge
                        return [mouse(3, 14, Qt.NoModifier)]
                    }, r => compare(r, Qt.BottomEdge)]
                ]
            }
        }

        function bottom_layer_surface() {
            return {
                properties: ["resize_enabled", "resize_target_extent", "left_frame_extent", "right_frame_extent",
                             "bottom_frame_extent"],
                readonly: ["left_frame", "right_frame", "bottom_frame", "left_resize_inward_extent",
                           "left_resize_outward_extent", "left_resize_hit_extent", "right_resize_inward_extent",
                           "right_resize_outward_extent", "right_resize_hit_extent", "bottom_resize_inward_extent",
                           "bottom_resize_outward_extent", "bottom_resize_hit_extent"],
                signals: ["resize_requested"],
                functions: [
                    ["non_negative", f => [-2], r => compare(r, 0)],
                    ["non_negative", f => [NaN], r => compare(r, 0)],
                    ["non_negative", f => [Infinity], r => compare(r, 0)],
                    ["non_negative", f => [3.5], r => compare(r, 3.5)]
                ]
            }
        }

        function side_layer_surface() {
            return {
                properties: ["resize_enabled", "resize_target_extent", "left_frame_extent", "right_frame_extent"],
                readonly: ["left_frame", "right_frame", "left_resize_inward_extent", "left_resize_outward_extent",
                           "left_resize_hit_extent", "right_resize_inward_extent", "right_resize_outward_extent",
                           "right_resize_hit_extent"],
                signals: ["resize_requested"],
                functions: [
                    ["non_negative", f => [-3], r => compare(r, 0)],
                    ["resize_edges_for_y", f => [Qt.LeftEdge, 11], r => compare(r, Qt.LeftEdge | Qt.TopEdge)],
                    ["resize_edges_for_y", f => [Qt.LeftEdge, 12], r => compare(r, Qt.LeftEdge)],
                    ["resize_edges_for_y", f => [Qt.RightEdge, 589], r => compare(r, Qt.RightEdge | Qt.BottomEdge)],
                    ["resize_cursor_for_y", f => [Qt.LeftEdge, 0], r => compare(r, Qt.SizeFDiagCursor)],
                    ["resize_cursor_for_y", f => [Qt.RightEdge, 0], r => compare(r, Qt.SizeBDiagCursor)],
                    ["resize_cursor_for_y", f => [Qt.RightEdge, 300], r => compare(r, Qt.SizeHorCursor)]
                ]
            }
        }

        function icon_surface() {
            return {
                properties: ["source", "extent", "tint", "behind", "scene_animation_running", "track_ancestor_motion",
                             "icon_object_name", "lcd_subpixel_order", "sampled_scene_origin",
                             "sampled_device_pixel_ratio", "settled_device_origin_snap", "scene_tracking_initialized",
                             "scene_motion_pending"],
                readonly: ["icon_window", "effective_device_pixel_ratio", "device_extent", "scene_motion_active",
                           "scene_settle_quiet_interval", "device_origin_snap", "region_behind", "icon_status",
                           "shader_status", "shader_log"],
                functions: [
                    ["snapped_scene_coordinate", f => [10.3, 2], r => compare(r, 10.5)],
                    ["snapped_scene_coordinate", f => [-10.25, 2], r => compare(r, -10)],
                    ["snapped_scene_coordinate", f => [NaN, 2], r => compare(r, 0)],
                    ["current_scene_origin", f => [], r => {
                        fuzzyCompare(r.x, 100.4, 1e-9)
                        fuzzyCompare(r.y, 50.6, 1e-9)
                    }],
                    ["snap_for_scene_origin", f => [Qt.point(100.4, 50.6), 1], r => {
                        fuzzyCompare(r.x, -0.4, 1e-9)
                        fuzzyCompare(r.y, 0.4, 1e-9)
                    }],
                    ["scene_sample_changed", f => [f.object.sampled_scene_origin, f.object.sampled_device_pixel_ratio],
                     r => compare(r, false)],
                    ["scene_sample_changed", f => [Qt.point(f.object.sampled_scene_origin.x + 0.01,
                                                            f.object.sampled_scene_origin.y),
                                                   f.object.sampled_device_pixel_ratio], r => compare(r, true)],
                    ["track_scene_geometry", f => [], (r, f) => {
                        verify(f.object.scene_tracking_initialized)
                        compare(f.object.sampled_scene_origin, f.object.current_scene_origin())
                    }],
                    ["handle_scene_animation_running_changed", f => {
                        f.object.scene_animation_running = true
                        return []
                    }, (r, f) => compare(f.object.scene_motion_pending, true)],
                    ["settle_scene_geometry", f => {
                        f.object.scene_animation_running = false
                        return []
                    }, (r, f) => {
                        compare(f.object.scene_motion_pending, false)
                        compare(f.object.scene_motion_active, false)
                    }]
                ]
            }
        }

        function title_bar_surface() {
            const editing = f => find_named(f.object, "title_editor_frame").visible
            return {
                create: { title_editing_enabled: true, device_pixel_ratio: 2 },
                properties: [
                    "theme", "title", "title_rich_text", "secondary_title", "secondary_title_color", "title_font_family",
                    "title_editing_enabled", "title_reset_available", "active", "maximized", "resize_enabled",
                    "resize_target_extent", "top_frame_extent", "left_frame_extent", "right_frame_extent",
                    "content_left_inset", "device_pixel_ratio", "animated_mark_visible", "mark_pid_reveal_enabled",
                    "mark_stay_on_top_enabled", "mark_shape", "activity_marker_text", "window_frame_top_visible",
                    "window_frame_width", "leading_action_component", "trailing_action_component", "custom_buttons",
                    "minimize_button_visible", "maximize_button_visible", "close_button_visible"
                ],
                readonly: [
                    "window_device_pixel_ratio", "window_stays_on_top", "top_frame", "left_frame", "right_frame",
                    "top_resize_inward_extent", "top_resize_outward_extent", "left_resize_inward_extent",
                    "left_resize_outward_extent", "right_resize_inward_extent", "right_resize_outward_extent",
                    "snapped_top_resize_near_extent", "snapped_top_resize_outward_extent",
                    "snapped_top_resize_hit_extent", "snapped_left_resize_near_extent",
                    "snapped_left_resize_outward_extent", "snapped_left_resize_hit_extent",
                    "snapped_right_resize_near_extent", "snapped_right_resize_outward_extent",
                    "snapped_right_resize_hit_extent", "snapped_content_left_inset", "content_border_width",
                    "window_frame_top_width", "move_drag_threshold", "local_ui_font"
                ],
                signals: ["move_requested", "resize_requested", "minimize_requested", "maximize_toggle_requested",
                          "close_requested", "title_edit_accepted", "title_reset_requested", "theme_toggle_requested"],
                prepare: f => {
                    for (const name of ["move_requested", "title_edit_accepted", "title_reset_requested"])
                        record(f, f.object, name)
                },
                functions: [
                    ["non_negative", f => [-1], r => compare(r, 0)],
                    ["snapped_extent", f => [0.3], r => compare(r, 0.5)],
                    ["begin_title_edit", f => [], (r, f) => {
                        compare(r, true)
                        verify(editing(f))
                        compare(find_named(f.object, "title_editor").text, "Alpha")
                    }],
                    ["maybe_begin_title_edit", f => {
                        f.press = mouse(10, 10, Qt.AltModifier)
                        return [f.press]
                    }, (r, f) => {
                        compare(r, true)
                        compare(f.press.accepted, true)
                    }],
                    ["accept_title_edit", f => {
                        find_named(f.object, "title_editor").text = "Beta"
                        return [false]
                    }, (r, f) => {
                        verify(!editing(f))
                        compare(f.title_edit_accepted, [["Beta"]])
                    }],
                    ["cancel_title_edit", f => {
                        f.object.begin_title_edit()
                        return []
                    }, (r, f) => {
                        verify(!editing(f))
                        compare(f.title_edit_accepted.length, 1)
                    }],
                    ["request_title_reset", f => {
                        f.object.begin_title_edit()
                        return []
                    }, (r, f) => {
                        verify(!editing(f))
                        compare(f.title_reset_requested.length, 1)
                    }],
                    ["finish_title_edit", f => {
                        f.object.begin_title_edit()
                        return [false]
                    }, (r, f) => {
                        verify(!editing(f))
                        compare(f.title_edit_accepted.length, 1)
                    }],
                    ["maybe_start_system_move", f => {
                        f.area = { system_move_started: false, system_move_press_x: 0, system_move_press_y: 0 }
                        f.drag = mouse(f.object.move_drag_threshold, 0, Qt.NoModifier)
                        return [f.area, f.drag]
                    }, (r, f) => {
                        compare(f.move_requested.length, 1)
                        verify(f.area.system_move_started)
                        verify(f.drag.accepted)
                    }]
                ]
            }
        }

        function frame_shell_surface() {
            return {
                create: { device_pixel_ratio: 2 },
                properties: [
                    "content", "theme", "frame_color", "frame_outer_edge", "frame_outer_edge_color", "frame_gap",
                    "frame_inner_edge", "frame_inner_edge_color", "resize_target_extent", "device_pixel_ratio",
                    "render_target_physical_width", "render_target_physical_height", "titlebar_height",
                    "resize_enabled", "title", "title_font_family", "title_editing_enabled", "title_reset_available",
                    "active", "maximized", "activity_marker_text", "mark_pid_reveal_enabled",
                    "mark_stay_on_top_enabled", "mark_shape", "titlebar_content_left_inset",
                    "leading_action_component", "trailing_action_component", "custom_buttons",
                    "minimize_button_visible", "maximize_button_visible", "close_button_visible"
                ],
                readonly: [
                    "window_device_pixel_ratio", "window_stays_on_top", "titlebar_item", "content_interior_rect",
                    "content_interior_x", "content_interior_y", "content_interior_width", "content_interior_height",
                    "outer_edge", "inner_edge", "side_gap", "titlebar_extent", "detected_render_target_physical_size",
                    "effective_render_target_physical_width", "effective_render_target_physical_height",
                    "outer_right_far_edge", "outer_bottom_far_edge", "outer_top_far_edge", "outer_left_far_edge",
                    "outer_right_edge_width", "outer_bottom_edge_width", "outer_right_near_edge",
                    "outer_bottom_near_edge", "side_inner_left", "side_gap_width", "inner_edge_width",
                    "inner_right_far_edge", "side_inner_right", "content_left", "content_right", "content_top",
                    "content_bottom", "inner_bottom_far_edge", "left_resize_frame_extent", "right_resize_frame_extent",
                    "top_resize_frame_extent", "bottom_resize_frame_extent", "left_resize_outward_extent",
                    "right_resize_outward_extent", "top_resize_outward_extent", "bottom_resize_outward_extent"
                ],
                signals: ["move_requested", "resize_requested", "minimize_requested", "maximize_toggle_requested",
                          "close_requested", "title_edit_accepted", "title_reset_requested", "theme_toggle_requested"],
                functions: [
                    ["non_negative", f => [-2], r => compare(r, 0)],
                    ["positive_or_default", f => [0, 5], r => compare(r, 5)],
                    ["positive_or_default", f => [7, 5], r => compare(r, 7)],
                    ["usable_physical_extent", f => [400, 802], r => compare(r, 802)],
                    ["usable_physical_extent", f => [400, 803], r => compare(r, 0)],
                    ["physical_far_edge", f => [400, 801], r => compare(r, 400.5)],
                    ["snapped_edge", f => [0.25], r => compare(r, 0.5)],
                    ["snapped_edge", f => [-0.25], r => compare(r, -0.5)]
                ]
            }
        }

        function mark_surface() {
            return {
                create: { alt_click_enabled: true },
                properties: [
                    "theme", "mark_size", "mark_shape", "cross_morph", "move_enabled", "alt_click_enabled",
                    "move_drag_threshold", "alt_reveal_forced", "pid_reveal_enabled", "stay_on_top_enabled",
                    "stay_on_top_active", "pid_phase", "pid_reveal_generation", "pid_pill_growing", "hover_active",
                    "alt_reveal_active", "stay_on_top_toggled_by_first_click", "last_stay_on_top_request"
                ],
                readonly: [
                    "local_ui_font", "pid_circle_settled", "pid_pill_active", "pid_text_left_margin",
                    "pid_text_right_margin", "pid_caption_spacing", "pid_layout_width", "pid_pill_target_width",
                    "alt_hover_active", "pose", "orange_scale", "alt_reveal_duration", "hover_circle_radius_inset",
                    "hover_circle_x_offset", "cross_shape", "cross_corner_size", "cross_arm_thickness", "alt_morph"
                ],
                signals: ["move_requested", "alt_click_requested", "stay_on_top_change_requested",
                          "theme_toggle_requested"],
                prepare: f => {
                    for (const name of ["move_requested", "alt_click_requested", "stay_on_top_change_requested",
                                        "theme_toggle_requested"])
                        record(f, f.object, name)
                },
                functions: [
                    ["circle_settled", f => [], r => compare(r, false)],
                    ["handle_primary_press", f => {
                        f.press = mouse(5, 5, Qt.NoModifier)
                        return [f.press]
                    }, (r, f) => verify(f.press.accepted)],
                    ["maybe_start_system_move", f => [mouse(15, 5, Qt.NoModifier)],
                     (r, f) => compare(f.move_requested.length, 1)],
                    ["handle_primary_release", f => [mouse(5, 5, Qt.NoModifier)],
                     (r, f) => compare(f.stay_on_top_change_requested, [])],
                    ["handle_primary_release", f => {
                        f.object.handle_primary_press(mouse(5, 5, Qt.NoModifier))
                        return [mouse(5, 5, Qt.NoModifier)]
                    }, (r, f) => compare(f.stay_on_top_change_requested, [[true]])],
                    ["handle_double_click", f => [mouse(5, 5, Qt.NoModifier)], (r, f) => {
                        compare(f.stay_on_top_change_requested, [[true], [false]])
                        compare(f.theme_toggle_requested.length, 1)
                    }],
                    ["cancel_primary_press", f => [], (r, f) => compare(f.object.pid_phase, "")],
                    ["handle_primary_press", f => [mouse(5, 5, Qt.AltModifier)],
                     (r, f) => compare(f.alt_click_requested.length, 1)],
                    ["request_pid_reveal", f => [], (r, f) => {
                        compare(f.object.pid_phase, "forming")
                        compare(f.object.pid_reveal_generation, 1)
                    }],
                    ["maybe_begin_pid_elongation", f => [0], (r, f) => compare(f.object.pid_phase, "forming")],
                    ["cancel_pid_reveal", f => [], (r, f) => compare(f.object.pid_phase, "")],
                    ["dismiss_pid_reveal", f => {
                        f.object.request_pid_reveal()
                        return []
                    }, (r, f) => compare(f.object.pid_phase, "")],
                    ["begin_pid_elongation", f => [], (r, f) => {
                        compare(f.object.pid_phase, "elongating")
                        verify(f.object.pid_pill_growing)
                    }],
                    ["animate_pid_pill_to_current_target", f => [], (r, f) => compare(f.object.pid_phase, "elongating")],
                    ["on_pid_pill_animation_stopped", f => [], (r, f) => compare(f.object.pid_phase, "elongating")],
                    ["request_pid_retract", f => {
                        tryVerify(() => f.object.pid_layout_width > f.object.mark_size + 4, 5000, "the pill grows")
                        return []
                    }, (r, f) => {
                        compare(f.object.pid_phase, "retracting")
                        verify(!f.object.pid_pill_growing)
                    }],
                    ["settle_pid_pill_animation", f => [], (r, f) => compare(f.object.pid_phase, "")],
                    ["handle_pill_press", f => {
                        f.object.begin_pid_elongation()
                        f.press = mouse(5, 5, Qt.ControlModifier)
                        return [f.press]
                    }, (r, f) => {
                        // The pill has not grown yet, so the retraction it asks for ends at once.
                        verify(!f.object.pid_pill_growing)
                        compare(f.object.pid_phase, "")
                        verify(f.press.accepted)
                    }]
                ]
            }
        }

        function test_surface_data() {
            return [
                { tag: "QVX_ChromeTheme", component: theme_component, surface: theme_surface() },
                { tag: "QVX_ChromeToolTip", component: tooltip_component, surface: { properties: ["theme"] } },
                { tag: "QVX_ChromeWindowButton", component: window_button_component, surface: {
                    properties: ["theme", "background_color", "hover_color", "pressed_color", "icon_content"] } },
                { tag: "QVX_TitleBarRoundButton", component: round_button_component, surface: {
                    properties: ["theme", "label", "tooltip_text"] } },
                { tag: "QVX_DarkModeTitleButton", component: dark_mode_button_component, surface: {
                    properties: ["dark_mode", "dark_label", "light_label", "dark_tooltip_text", "light_tooltip_text",
                                 "label", "tooltip_text"],
                    signals: ["toggle_requested"] } },
                { tag: "QVX_LanguageTitleButton", component: language_button_component, surface: {
                    properties: ["primary_label", "secondary_label", "primary_active", "primary_tooltip_text",
                                 "secondary_tooltip_text", "label", "tooltip_text"],
                    signals: ["toggle_requested"] } },
                { tag: "QVX_ChromeResizeArea", component: resize_area_component, surface: resize_area_surface() },
                { tag: "QVX_ChromeBottomResizeLayer", component: bottom_layer_component, surface: bottom_layer_surface() },
                { tag: "QVX_ChromeSideResizeLayer", component: side_layer_component, surface: side_layer_surface() },
                { tag: "QVX_Snapped_rectangle", component: rectangle_component, surface: {
                    properties: ["color", "fill_gradient", "border_color", "border_width", "radius", "topLeftRadius",
                                 "topRightRadius", "bottomLeftRadius", "bottomRightRadius"],
                    readonly: ["effective_border_width", "device_pixel_ratio", "snapping_active"] } },
                { tag: "QVX_ChromeWindowFrame", component: frame_component, surface: {
                    properties: ["theme", "frame_visible", "frame_width", "top_edge_visible", "bottom_edge_visible",
                                 "left_edge_visible", "right_edge_visible"],
                    readonly: ["effective_frame_width", "horizontal_line_width", "vertical_line_width",
                               "effective_frame_visible"] } },
                { tag: "QVX_MonochromeIcon", component: icon_component, surface: icon_surface() },
                { tag: "QVX_ChromeTitleBar", component: title_bar_component, surface: title_bar_surface() },
                { tag: "QVX_ChromeFrameShell", component: frame_shell_component, surface: frame_shell_surface() },
                { tag: "QVX_AnimatedMark", component: mark_component, surface: mark_surface() }
            ]
        }

        function test_surface(data) {
            compare(surface_problems(data.component, data.surface), [])
            run_rows(data.component, data.surface)
        }
    }
}
