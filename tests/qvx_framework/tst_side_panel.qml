import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0
import "support"

Item {
    id: root
    width: 600
    height: 700

    Json_provider_stand_in { id: store }

    // The main window's drag facilities, recording every call; `accepts` answers begin_side_panel_drag.
    QtObject {
        id: host

        property Item side_panel_drag_surface: root
        property bool accepts: true
        property var calls: []
        property var side_panel_reveal: QtObject {
            property var entry: null
            function preview_for(item) { return entry }
            function extra_height_for(column) { return 0 }
        }

        function record(name, args) { calls = calls.concat([{ name: name, args: args }]) }
        function begin_side_panel_drag(panel, position, press_position) {
            record("begin", [position, press_position])
            return accepts
        }
        function update_side_panel_drag(position) { record("update", [position]) }
        function commit_side_panel_drag(position) { record("commit", [position]) }
        function cancel_side_panel_drag() { record("cancel", []) }
        function reset() {
            calls = []
            accepts = true
            side_panel_reveal.entry = null
        }
    }

    // A side column's panel container, recording the scroll requests it receives.
    Item {
        id: container
        objectName: "sco"
        y: 20
        width: 300
        height: 600

        property int children_that_should_be_visible: 0
        property var requests: []
        signal visibility_requests_cancelled()

        function ensure_range_visible(top, bottom) { requests = requests.concat([[top, bottom]]) }
    }

    Component {
        id: body_component
        Rectangle {
            property real wanted_height: 150
            implicitHeight: wanted_height
            color: "#123456"
        }
    }
    Component {
        id: own_colour_body
        Rectangle {
            property bool inheritPanelBackground: false
            implicitHeight: 40
            color: "#123456"
        }
    }
    Component {
        id: combo_body
        Item {
            implicitHeight: 40
            QVX_Combo { objectName: "body_combo"; width: 200; height: 30; model: ["a", "b", "c"]; currentIndex: 1 }
        }
    }
    Component {
        id: panel_component
        QVX_Side_Panel {
            width: 300
            sp_title: "Panel"
            body: body_component
        }
    }
    Component {
        id: tint_watch
        Connections {
            property color base
            property int full_tints: 0
            function onColorChanged() {
                if (Qt.colorEqual(target.color, Qt.tint(base, "#19ffffff")))
                    ++full_tints
            }
        }
    }
    Component { id: loose_combo; QVX_Combo { width: 200; height: 30; model: ["a", "b", "c"]; currentIndex: 1 } }

    TestCase {
        id: test
        name: "side_panel"
        when: windowShown

        function init() {
            store.reset()
            host.reset()
            container.requests = []
            container.children_that_should_be_visible = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            mouseMove(root, root.width - 1, root.height - 1)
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

        function make(properties, parent_item) {
            const panel = createTemporaryObject(panel_component, parent_item || container,
                                                Object.assign({ manager: store, host_window: host }, properties))
            tryCompare(panel, "component_is_completed", true, 5000)
            return panel
        }

        function body_row(panel) { return find_named(panel, "side_panel_body_row") }

        // The body row's height as laid out now.
        function body_height(panel) {
            panel.ensurePolished()
            return body_row(panel).height
        }
        function title(panel) { return find_named(panel, "side_panel_title_drag") }

        // An empty id keeps its state under the bare suffix, like any other.
        function test_collapse_restore_data() {
            const rows = []
            for (const id of ["alpha", ""]) {
                rows.push({ tag: "'" + id + "' nothing stored", id: id, declared: false, collapsed: false },
                          { tag: "'" + id + "' nothing stored beats a declared collapse", id: id, declared: true,
                            collapsed: false },
                          { tag: "'" + id + "' stored collapsed", id: id, stored: 1, declared: false, collapsed: true },
                          { tag: "'" + id + "' stored expanded beats a declared collapse", id: id, stored: 0,
                            declared: true, collapsed: false })
            }
            return rows
        }

        function test_collapse_restore(row) {
            const key = row.id + "_collapsed"
            if (row.stored !== undefined)
                store.conf_set(key, row.stored)
            store.writes = []
            const panel = make({ qvxproject_id: row.id, collapsed: row.declared })
            compare(panel.collapsed, row.collapsed)
            compare(store.writes, [])
            // The restored state shows at once.
            compare(body_height(panel), row.collapsed ? 0 : 170)
            panel.toggle_collapsed()
            compare(store.writes, [{ key: key, value: row.collapsed ? 0 : 1 }])
        }

        function test_no_manager_keeps_nothing() {
            store.conf_set("alpha_collapsed", 1)
            const panel = make({ qvxproject_id: "alpha", manager: null })
            compare(panel.collapsed, false)
            panel.toggle_collapsed()
            compare(store.writes.length, 1, "only the fixture's own write")
        }

        // After completion each change animates once; the body's later growth follows at once.
        function test_collapse_animates_once() {
            const panel = make({ qvxproject_id: "alpha" })
            compare(body_height(panel), 170)
            panel.toggle_collapsed()
            verify(body_height(panel) > 0, "the height animates towards 0")
            tryVerify(() => body_height(panel) === 0, 5000)
            panel.toggle_collapsed()
            verify(body_height(panel) < 170, "the height animates back")
            tryVerify(() => body_height(panel) === 170, 5000)
            const body = find_named(panel, "side_panel_body_loader").item
            body.wanted_height = 250
            compare(body_height(panel), 270, "no animation for the body's own growth")
        }

        function test_collapse_button_and_title_click() {
            const panel = make({ qvxproject_id: "alpha" })
            const button = find_named(panel, "side_panel_collapse_button")
            compare(button.text, "-")
            mouseClick(button)
            compare(panel.collapsed, true)
            compare(button.text, "+")
            mouseClick(title(panel), 20, 5)
            compare(panel.collapsed, false)
        }

        // Distances on the drag surface; 6 pixels on either axis starts a drag.
        function test_title_drag_data() {
            return [
                { tag: "5 pixels toggles", dx: 5, dy: 0, calls: [], toggled: true },
                { tag: "5 pixels on both axes toggles", dx: 5, dy: -5, calls: [], toggled: true },
                { tag: "6 pixels across drags", dx: 6, dy: 0, calls: ["begin", "commit"], toggled: false },
                { tag: "6 pixels down drags", dx: 0, dy: 6, calls: ["begin", "commit"], toggled: false },
                { tag: "refused drag asks again and toggles", dx: 8, dy: 0, refuse: true,
                  calls: ["begin", "begin"], toggled: true }
            ]
        }

        function test_title_drag(row) {
            const panel = make({ qvxproject_id: "alpha" })
            const area = title(panel)
            host.accepts = !row.refuse
            mousePress(area, 20, 5)
            mouseMove(area, 20 + row.dx, 5 + row.dy)
            mouseMove(area, 20 + row.dx, 5 + row.dy + 1)
            if (!row.refuse && row.calls.length > 0)
                compare(host.calls.map(call => call.name), ["begin", "update"])
            mouseRelease(area, 20 + row.dx, 5 + row.dy + 1)
            compare(host.calls.map(call => call.name).filter(name => name !== "update"), row.calls)
            compare(panel.collapsed, row.toggled)
            if (row.calls[0] === "begin") {
                const start = area.mapToItem(root, 20, 5)
                compare(host.calls[0].args[1], start, "press position on the drag surface")
            }
            compare(area.drag_active, false)
            compare(area.drag_root, null)
        }

        function test_title_not_draggable_without_facilities() {
            const panel = make({ qvxproject_id: "alpha", host_window: null })
            const area = title(panel)
            compare(area.can_drag_panel, false)
            mousePress(area, 20, 5)
            mouseMove(area, 60, 5)
            mouseRelease(area, 60, 5)
            compare(panel.collapsed, true)
        }

        function test_taken_press_cancels_the_drag() {
            const panel = make({ qvxproject_id: "alpha" })
            const area = title(panel)
            mousePress(area, 20, 5)
            mouseMove(area, 40, 5)
            mouseMove(area, 41, 5)
            compare(area.drag_active, true)
            // As when the press is taken away from the area.
            area.canceled()
            compare(host.calls[host.calls.length - 1].name, "cancel")
            compare(area.drag_active, false)
            compare(area.drag_root, null)
            mouseRelease(area, 41, 5)
        }

        function test_drop_preview_transforms() {
            const panel = make({ qvxproject_id: "alpha" })
            compare(panel.transform[0].xScale, 1)
            host.side_panel_reveal.entry = { scale: 0.5, offset_x: 7, offset_y: -3 }
            compare(panel.drop_preview.scale, 0.5)
            compare(panel.transform[0].xScale, 0.5)
            compare(panel.transform[0].yScale, 0.5)
            compare(panel.transform[1].x, 7)
            compare(panel.transform[1].y, -3)
            compare(panel.drop_preview_surface_width, 290)
        }

        function test_blinking_ends_and_follows_the_theme_again() {
            const panel = make({ qvxproject_id: "alpha" })
            const strip = panel.children[0]
            const base = Qt.color(panel.background_color)
            const watch = createTemporaryObject(tint_watch, test, { target: strip, base: base })
            panel.start_blinking(2, 150)
            compare(panel.blinking, true)
            compare(panel.blinking_loops, 2)
            compare(panel.blinking_interval, 150)
            tryCompare(panel, "blinking", false, 10000)
            compare(watch.full_tints, 2, "each blink reaches the full tint once")
            verify(Qt.colorEqual(strip.color, base))
            panel.background_color = "#336699"
            verify(Qt.colorEqual(strip.color, "#336699"), "the strip follows the background again")
        }

        function test_a_blink_with_animations_off_leaves_the_strip_alone() {
            failOnWarning(/Binding loop/)
            QVX_Globals.animation_speed_factor = 0
            const panel = make({ qvxproject_id: "alpha" })
            const strip = panel.children[0]
            panel.start_blinking(2, 150)
            compare(panel.blinking, false)
            panel.background_color = "#336699"
            verify(Qt.colorEqual(strip.color, "#336699"))
        }

        // A request made while the body animates waits for the animation's end.
        function test_scroll_request_waits_for_the_animation() {
            const panel = make({ qvxproject_id: "alpha" })
            panel.toggle_collapsed()
            tryVerify(() => body_height(panel) === 0, 5000)
            panel.toggle_collapsed()
            panel.request_range_visibility(4, 30)
            compare(panel.visibility_request_pending, true)
            compare(container.requests, [])
            tryCompare(container, "requests", [[panel.y + 4, panel.y + 30]], 5000)
            compare(panel.visibility_request_pending, false)
            panel.bring_smoothly_to_view()
            compare(container.requests[1], [panel.y, panel.y + panel.height + 10])
        }

        function test_pending_request_dropped_data() {
            return [ { tag: "collapsing", collapse: true }, { tag: "the column cancels", collapse: false } ]
        }

        function test_pending_request_dropped(row) {
            const panel = make({ qvxproject_id: "alpha", collapsed: false })
            panel.toggle_collapsed()
            panel.toggle_collapsed()
            panel.request_range_visibility(4, 30)
            compare(panel.visibility_request_pending, true)
            if (row.collapse)
                panel.toggle_collapsed()
            else
                container.visibility_requests_cancelled()
            compare(panel.visibility_request_pending, false)
            tryVerify(() => body_height(panel) === row.collapse ? 0 : 170, 5000)
            compare(container.requests, [])
        }

        function test_body_colour_data() {
            return [
                { tag: "inherits", body: body_component, colour: "#336699" },
                { tag: "opts out", body: own_colour_body, colour: "#123456" }
            ]
        }

        function test_body_colour(row) {
            const panel = make({ qvxproject_id: "alpha", body: row.body, background_color: "#000000" })
            const body = find_named(panel, "side_panel_body_loader").item
            panel.background_color = "#336699"
            compare(body.color, Qt.color(row.colour))
        }

        // Panel coordinates: the 10-pixel strip at the right is blank even beside the title.
        function test_blank_background_data() {
            return [
                { tag: "right strip beside the title", x: 295, y: 5, blank: true, collapsed_blank: true },
                { tag: "right strip beside the body", x: 292, y: 100, blank: true, collapsed_blank: false },
                { tag: "title", x: 100, y: 5, blank: false, collapsed_blank: false },
                { tag: "left padding", x: 4, y: 100, blank: true, collapsed_blank: false },
                { tag: "body without a test of its own", x: 100, y: 100, blank: false, collapsed_blank: false },
                { tag: "outside", x: 100, y: 900, blank: false, collapsed_blank: false }
            ]
        }

        function test_blank_background(row) {
            QVX_Globals.animation_speed_factor = 0
            const panel = make({ qvxproject_id: "alpha" })
            compare(panel.contains_blank_background(Qt.point(row.x, row.y)), row.blank, "expanded")
            panel.toggle_collapsed()
            tryVerify(() => body_height(panel) === 0, 5000)
            compare(panel.contains_blank_background(Qt.point(row.x, row.y)), row.collapsed_blank, "collapsed")
        }

        function test_container_counts_shown_panels() {
            const panel = make({ qvxproject_id: "alpha" })
            container.children_that_should_be_visible = 1
            panel.should_be_visible = false
            compare(container.children_that_should_be_visible, 0)
            compare(panel.visible, false)
            panel.should_be_visible = true
            compare(container.children_that_should_be_visible, 1)
        }

        // The wheel never changes a combo's choice inside a side panel; elsewhere it steps.
        function test_combo_wheel_rule() {
            const panel = make({ qvxproject_id: "alpha", body: combo_body })
            const inside = find_named(panel, "body_combo")
            verify(inside !== null)
            compare(inside.wheel_scroll_enabled, false)
            mouseWheel(inside, 20, 15, 0, -120)
            compare(inside.currentIndex, 1)

            const outside = createTemporaryObject(loose_combo, root, { x: 320, y: 650 })
            compare(outside.wheel_scroll_enabled, true)
            mouseWheel(outside, 20, 15, 0, -120)
            compare(outside.currentIndex, 2)
        }
    }
}
