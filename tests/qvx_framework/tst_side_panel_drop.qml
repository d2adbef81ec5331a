import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"
import "qrc:/qvx_framework/qml/QVX_Framework/shell/side_panel_drop.js" as SidePanelDrop
import "qrc:/qvx_framework/qml/QVX_Framework/shell/side_panel_reveal_geometry.js" as RevealGeometry
import "qrc:/qvx_framework/qml/QVX_Framework/layout/drop_reveal_geometry.js" as MiddleRevealGeometry

Item {
    id: root
    width: 1000
    height: 400

    Json_provider_stand_in { id: store }

    Component {
        id: window_component
        Side_drag_window_stand_in {
            width: root.width
            height: root.height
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

    TestCase {
        id: test
        name: "side_panel_drop"
        when: windowShown

        property var host: null
        property var panels: ({})

        function init() {
            store.reset()
            host = createTemporaryObject(window_component, root)
            panels = {}
        }

        // columns: {sc1: "A,-H,B", …}; a leading "-" makes a panel that should not be visible.
        function fill(columns) {
            for (const name in columns) {
                for (const spec of columns[name].split(",")) {
                    const id = spec.replace("-", "")
                    panels[id] = panel_component.createObject(layout(name), {
                        qvxproject_id: id, sp_title: id, host_window: host, should_be_visible: spec[0] !== "-"
                    })
                }
            }
            settle()
            store.reset()
        }

        function column(name) { return host._columns[Number(name.slice(2)) - 1] }
        function layout(name) { return column(name).get_main_cl() }
        function ids(name) { return SidePanelDrop.ordered_children(layout(name), null).map(p => p.qvxproject_id) }
        function column_name(panel_layout) {
            return ["sc1", "sc2", "sc3", "sc4"].find(name => layout(name) === panel_layout) || "?"
        }

        function settle() {
            host._columns.forEach(c => c.settle_layout())
            host.row.ensurePolished()
        }

        function title_point(panel) {
            return panel.mapToItem(host, 20, 8)
        }

        function centre(rect) {
            return Qt.point(rect.x + rect.width / 2, rect.y + rect.height / 2)
        }

        function zones() {
            return host.side_panel_reveal.sample.zones.map(
                zone => column_name(zone.column) + ":" + zone.index + (zone.vertical ? ":strip" : ""))
        }

        function begin(panel) {
            const reveal = host.side_panel_reveal
            verify(host.begin_side_panel_drag(panel, title_point(panel), title_point(panel)))
            tryCompare(reveal, "progress", 1)
            return reveal
        }

        function zone_at(name, index) {
            return host.side_panel_reveal.sample.zones.find(zone => zone.column === layout(name) && zone.index === index)
        }

        function closed() {
            tryCompare(host.side_panel_reveal, "presenting", false)
        }

        // Dropping C from sc1 into A, H (hidden), B of sc3: the index counts shown panels only.
        function test_commit_order_data() {
            return [
                { tag: "index 0", index: 0, order: "C,A,H,B" },
                { tag: "index 1", index: 1, order: "A,H,C,B" },
                { tag: "index 2", index: 2, order: "A,H,B,C" },
                { tag: "past the end", index: 9, order: "A,H,B,C" },
                { tag: "before the start", index: -4, order: "C,A,H,B" }
            ]
        }

        function test_commit_order(row) {
            fill({ sc1: "C", sc3: "A,-H,B" })
            verify(host.side_panel_commit_drop_target({ panel: panels.C, column: layout("sc3"), index: row.index }))
            compare(ids("sc3").join(","), row.order)
            compare(ids("sc1"), [])
            compare(host.swap_item.children.length, 0)
            compare(layout("sc3").keep_showing, false)
            compare(store.writes, [{ key: "panel_column_1", value: [] },
                                   { key: "panel_column_3", value: row.order.split(",") }])
            settle()
            compare(column("sc1").is_on, false)
            compare(column("sc3").is_on, true)
        }

        function test_move_within_a_column_writes_its_list_once() {
            fill({ sc3: "A,-H,B" })
            verify(host.side_panel_commit_drop_target({ panel: panels.A, column: layout("sc3"), index: 1 }))
            compare(ids("sc3"), ["H", "B", "A"])
            compare(store.writes, [{ key: "panel_column_3", value: ["H", "B", "A"] }])
        }

        function test_commit_keeps_the_scroll_offset() {
            fill({ sc1: "C", sc3: "A,B,D,E,F" })
            const target = layout("sc3")
            target.set_scroll_offset(90)
            compare(target.get_scroll_offset(), 90)
            verify(host.side_panel_commit_drop_target({ panel: panels.C, column: target, index: 3 }))
            compare(target.get_scroll_offset(), 90)
            compare(ids("sc3"), ["A", "B", "D", "C", "E", "F"])
        }

        function test_commit_refuses_an_incomplete_target() {
            fill({ sc3: "A" })
            verify(!host.side_panel_commit_drop_target(null))
            verify(!host.side_panel_commit_drop_target({ panel: null, column: layout("sc3"), index: 0 }))
            verify(!host.side_panel_commit_drop_target({ panel: panels.A, column: null, index: 0 }))
            compare(store.writes, [])
        }

        // A column that cannot take its panels back once they are parked: every panel returns where it was,
        // none stays hidden under the parking item, and the column's flag and offset are as they were.
        function test_a_failed_rebuild_leaves_every_panel_in_a_column() {
            fill({ sc1: "C", sc3: "A,B,D,E,F" })
            const real = layout("sc3")
            real.set_scroll_offset(60)
            const refusing = new Proxy(real, {
                get: function(target, key) {
                    const value = target[key]
                    return typeof value === "function" ? value.bind(target) : value
                },
                set: function(target, key, value) {
                    target[key] = value
                    return true
                }
            })
            const result = SidePanelDrop.commit_drop_target({ panel: panels.C, column: refusing, index: 1 },
                                                            host.swap_item)
            compare(result.committed, false)
            verify(result.error !== "")
            compare(host.swap_item.children.length, 0)
            compare(ids("sc3"), ["A", "B", "D", "E", "F"])
            compare(ids("sc1"), ["C"])
            compare(real.keep_showing, false)
            compare(real.get_scroll_offset(), 60)
        }

        function test_drop_changes_data() {
            return [
                { tag: "own place", panel: "A", column: "sc3", index: 0, changes: false },
                { tag: "below the next one", panel: "A", column: "sc3", index: 1, changes: true },
                { tag: "last at the end", panel: "B", column: "sc3", index: 1, changes: false },
                { tag: "last clamped to the end", panel: "B", column: "sc3", index: 7, changes: false },
                { tag: "last to the top", panel: "B", column: "sc3", index: 0, changes: true },
                { tag: "other column", panel: "C", column: "sc3", index: 2, changes: true },
                { tag: "alone in its own column", panel: "C", column: "sc1", index: 0, changes: false },
                { tag: "empty column", panel: "C", column: "sc2", index: 0, changes: true },
                { tag: "no panel", panel: "", column: "sc3", index: 0, changes: false }
            ]
        }

        function test_drop_changes(row) {
            fill({ sc1: "C", sc3: "A,-H,B" })
            compare(host.side_panel_drop_changes(row.panel ? panels[row.panel] : null, layout(row.column), row.index),
                    row.changes)
        }

        // The side reveal's hit test leaves out the right and bottom edges; the middle overlay's keeps them.
        function test_rect_contains_edges_data() {
            const rect = { x: 10, y: 20, width: 100, height: 50 }
            return [
                { tag: "top left corner", rect: rect, point: [10, 20], side: true, middle: true },
                { tag: "inside the far corner", rect: rect, point: [109.5, 69.5], side: true, middle: true },
                { tag: "right edge", rect: rect, point: [110, 40], side: false, middle: true },
                { tag: "bottom edge", rect: rect, point: [50, 70], side: false, middle: true },
                { tag: "left of the left edge", rect: rect, point: [9.5, 40], side: false, middle: false },
                { tag: "empty rectangle", rect: { x: 10, y: 20, width: 0, height: 50 }, point: [10, 20],
                  side: false, middle: false }
            ]
        }

        function test_rect_contains_edges(row) {
            const point = Qt.point(row.point[0], row.point[1])
            compare(RevealGeometry.rect_contains(row.rect, point), row.side)
            compare(MiddleRevealGeometry.rect_contains(row.rect, point), row.middle)
        }

        function test_hidden_reserves_data() {
            const column = (item, shown, x) => ({ item: item, shown: shown, rect: { x: x, y: 0, width: 200, height: 300 } })
            const middle = { item: "mid", rect: { x: 400, y: 0, width: 300, height: 300 } }
            return [
                { tag: "left both hidden", side: { first: column("sc1", false, 0), second: column("sc2", false, 200), left: true },
                  middle: middle, reserve: { column: "sc2", donor: "mid", left: true, x: 400 } },
                { tag: "right both hidden", side: { first: column("sc3", false, 700), second: column("sc4", false, 900), left: false },
                  middle: middle, reserve: { column: "sc3", donor: "mid", left: false, x: 400 } },
                { tag: "outer left hidden", side: { first: column("sc1", false, 0), second: column("sc2", true, 200), left: true },
                  middle: middle, reserve: { column: "sc1", donor: "sc2", left: true, x: 200 } },
                { tag: "inner left hidden", side: { first: column("sc1", true, 0), second: column("sc2", false, 200), left: true },
                  middle: middle, reserve: { column: "sc2", donor: "sc1", left: false, x: 0 } },
                { tag: "outer right hidden", side: { first: column("sc3", true, 700), second: column("sc4", false, 900), left: false },
                  middle: middle, reserve: { column: "sc4", donor: "sc3", left: false, x: 700 } },
                { tag: "both shown", side: { first: column("sc1", true, 0), second: column("sc2", true, 200), left: true },
                  middle: middle, reserve: null }
            ]
        }

        function test_hidden_reserves(row) {
            const reserves = RevealGeometry.hidden_reserves([row.side], row.middle)
            if (!row.reserve) {
                compare(reserves, [])
                return
            }
            compare(reserves.length, 1)
            compare([reserves[0].column, reserves[0].donor, reserves[0].left, reserves[0].bounds.x],
                    [row.reserve.column, row.reserve.donor, row.reserve.left, row.reserve.x])
        }

        // Dragging A out of A, B in sc1 with C, D in sc3: the sides' hidden columns get a strip each, sc3 a gap
        // at every index, sc1 only below B; the panels around a place that changes nothing keep their spacing.
        function test_reveal_offers_only_places_that_change_something() {
            fill({ sc1: "A,B", sc3: "C,D" })
            const reveal = begin(panels.A)
            compare(zones(), ["sc1:1", "sc3:0", "sc3:1", "sc3:2", "sc2:0:strip", "sc4:0:strip"])
            const a = reveal.preview_for(panels.A).rect
            const b = reveal.preview_for(panels.B)
            const c = reveal.preview_for(panels.C).rect
            const d = reveal.preview_for(panels.D).rect
            fuzzyCompare(b.rect.y - (a.y + a.height), 10 * b.scale, 1e-6)
            fuzzyCompare(d.y - (c.y + c.height), reveal.gap + 2 * reveal.clearance, 1e-6)
            // sc1 gives the strip into sc2 its room on the right and keeps clearance on both sides.
            fuzzyCompare(b.scale, (190 - 26 - 2 * 6) / 190, 1e-6)
            // The strip into sc2 lies between sc1's panels and the middle, clear of both.
            const strip = zone_at("sc2", 0)
            verify(strip.rect.x >= a.x + a.width)
            verify(strip.rect.x + strip.rect.width <= host.middle.x)
            compare(reveal.target, null)
            host.cancel_side_panel_drag()
            closed()
        }

        // Panels taller than the column: the scroll content grows by the opened room below the last panel, and
        // every zone stays inside the column's viewport.
        function test_a_crowded_column_grows_its_scroll_content() {
            fill({ sc1: "C", sc3: "A,B,D,E,F" })
            const reveal = begin(panels.C)
            const viewport = reveal.base_rect(column("sc3").scroll_view)
            verify(reveal.extra_height_for(column("sc3")) > 0)
            compare(reveal.extra_height_for(column("sc2")), 0)
            const zones = reveal.sample.zones.filter(zone => zone.column === layout("sc3"))
            verify(zones.length > 0)
            for (const zone of zones) {
                verify(zone.rect.y >= viewport.y && zone.rect.y + zone.rect.height <= viewport.y + viewport.height)
                verify(zone.hit_rect.y + zone.hit_rect.height <= viewport.y + viewport.height)
            }
            host.cancel_side_panel_drag()
            closed()
            compare(reveal.extra_height_for(column("sc3")), 0)
        }

        function test_drop_on_zones_data() {
            return [
                { tag: "gap between C and D", zone: ["sc3", 1], sc1: ["B"], sc2: [], sc3: ["C", "A", "D"] },
                { tag: "below B", zone: ["sc1", 1], sc1: ["B", "A"], sc2: [], sc3: ["C", "D"] },
                { tag: "strip opens sc2", zone: ["sc2", 0], sc1: ["B"], sc2: ["A"], sc3: ["C", "D"] }
            ]
        }

        function test_drop_on_zones(row) {
            fill({ sc1: "A,B", sc3: "C,D" })
            begin(panels.A)
            const point = centre(zone_at(row.zone[0], row.zone[1]).hit_rect)
            host.update_side_panel_drag(point)
            const reveal = host.side_panel_reveal
            compare([column_name(reveal.target.column), reveal.target.index], row.zone)
            verify(host.commit_side_panel_drag(point))
            compare([ids("sc1"), ids("sc2"), ids("sc3")], [row.sc1, row.sc2, row.sc3])
            compare(host.scheduled_commits, 1)
            compare(column("sc2").is_on, row.sc2.length > 0)
            closed()
            compare(reveal.sample.zones, [])
            compare(reveal.preview_for(panels.A), null)
        }

        function test_release_over_no_zone_commits_nothing() {
            fill({ sc1: "A,B", sc3: "C,D" })
            begin(panels.A)
            verify(!host.commit_side_panel_drag(title_point(panels.A)))
            compare([ids("sc1"), ids("sc3")], [["A", "B"], ["C", "D"]])
            compare(store.writes, [])
            compare(host.scheduled_commits, 0)
            closed()
        }

        function test_begin_is_refused_data() {
            return [
                { tag: "side columns disabled", property: "side_columns_enabled" },
                { tag: "side panels hidden", property: "side_panels_visible" },
                { tag: "panel outside a column", property: "" }
            ]
        }

        function test_begin_is_refused(row) {
            fill({ sc1: "A" })
            let panel = panels.A
            if (row.property)
                host[row.property] = false
            else
                panel = panel_component.createObject(host.middle, { qvxproject_id: "X", host_window: host })
            verify(!host.begin_side_panel_drag(panel, Qt.point(20, 20), Qt.point(20, 20)))
            compare(host.side_panel_reveal.active, false)
        }

        function test_drag_is_cancelled_when_the_side_panels_go() {
            fill({ sc1: "A,B", sc3: "C" })
            const reveal = begin(panels.A)
            host.side_panels_visible = false
            compare(reveal.active, false)
            compare(reveal.target, null)
            closed()
        }

        // A drag that begins while the previous reveal is half closed starts from what is on screen.
        function test_new_drag_during_closing_glides_from_the_shown_places() {
            fill({ sc1: "A,B", sc3: "C,D" })
            const reveal = host.side_panel_reveal
            verify(host.begin_side_panel_drag(panels.A, title_point(panels.A), title_point(panels.A)))
            tryCompare(reveal, "progress", 1)
            host.cancel_side_panel_drag()
            reveal.progress = 0.5
            const shown = ["A", "B", "C", "D"].map(id => reveal.preview_for(panels[id]).rect)
            verify(host.begin_side_panel_drag(panels.C, title_point(panels.C), title_point(panels.C)))
            const now = ["A", "B", "C", "D"].map(id => reveal.preview_for(panels[id]).rect)
            for (let i = 0; i < shown.length; ++i) {
                for (const key of ["x", "y", "width", "height"])
                    fuzzyCompare(now[i][key], shown[i][key], 1e-6)
            }
            tryCompare(reveal, "progress", 1)
            host.cancel_side_panel_drag()
            closed()
        }

        // The title drag of a real panel, by the mouse.
        function test_title_drag_by_mouse() {
            fill({ sc1: "A,B", sc3: "C,D" })
            const start = title_point(panels.A)
            mousePress(host, start.x, start.y)
            mouseMove(host, start.x + 10, start.y + 10, -1, Qt.LeftButton)
            const reveal = host.side_panel_reveal
            compare(reveal.active, true)
            tryCompare(reveal, "progress", 1)
            const point = centre(zone_at("sc3", 0).hit_rect)
            mouseMove(host, point.x, point.y, -1, Qt.LeftButton)
            compare(reveal.target.index, 0)
            mouseRelease(host, point.x, point.y)
            compare(ids("sc3"), ["A", "C", "D"])
            closed()
        }
    }
}
