import QtQuick
import QtQuick.Controls
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 600
    height: 400

    Component { id: combo_component; QVX_ColormapCombo { x: 20; y: 20; width: 120 } }

    TestCase {
        name: "colormap"
        when: windowShown

        function cleanup() {
            QVX_Globals.dark_mode = false
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function find_named(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                const found = find_named(child, name)
                if (found)
                    return found
            }
            return null
        }

        function row_at(combo, index) {
            tryVerify(() => combo.popup.contentItem.itemAtIndex(index) !== null, 5000)
            return combo.popup.contentItem.itemAtIndex(index)
        }

        function test_new_chooser_selects_viridis() {
            const combo = createTemporaryObject(combo_component, root)
            compare(combo.count, 13)
            compare(combo.currentIndex, 0)
            compare(combo.selected_map_id, 9)
            compare(combo.selected_colormap, "Viridis")
            compare(combo.tip, "Viridis")
        }

        function test_select_by_id_data() {
            return [
                { tag: "Parula", id: 0, index: 8, name: "Parula" },
                { tag: "Cubehelix", id: 12, index: 11, name: "Cubehelix" },
                { tag: "Heat", id: 1, index: 7, name: "Heat" },
                { tag: "unknown id", id: 99, index: 0, name: "Viridis" },
                { tag: "negative id", id: -1, index: 0, name: "Viridis" }
            ]
        }

        function test_select_by_id(row) {
            const combo = createTemporaryObject(combo_component, root)
            combo.currentIndex = 4
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            combo.set_selected_map_id(row.id)
            compare(combo.currentIndex, row.index)
            compare(combo.selected_colormap, row.name)
            compare(combo.selected_map_id, combo.colormaps[row.index].id)
            tryCompare(combo.popup, "visible", false, 5000)
        }

        function test_ids_are_distinct() {
            const combo = createTemporaryObject(combo_component, root)
            const ids = combo.colormaps.map(entry => entry.id).sort((a, b) => a - b)
            compare(ids, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
        }

        // A list of fewer than five stops repeats its last one; the strip always has five.
        function test_box_strip_stops_data() {
            return [
                { tag: "Gray", id: 5, positions: [0, 1, 1, 1, 1], colours: ["#000000", "#ffffff", "#ffffff", "#ffffff", "#ffffff"] },
                { tag: "Hot", id: 4, positions: [0, 0.33, 0.66, 1, 1], colours: ["#0b0000", "#ff0000", "#ffff00", "#ffffff", "#ffffff"] },
                { tag: "Heat", id: 1, positions: [0, 0.33, 0.66, 1, 1], colours: ["#000000", "#ff0000", "#ffff00", "#ffffff", "#ffffff"] },
                { tag: "Turbo", id: 3, positions: [0, 0.25, 0.5, 0.75, 1], colours: ["#30123b", "#4777ef", "#1bd0d5", "#a3fc3d", "#7a0403"] }
            ]
        }

        function test_box_strip_stops(row) {
            const combo = createTemporaryObject(combo_component, root)
            combo.set_selected_map_id(row.id)
            const strip = find_named(combo.contentItem, "colormap_box_strip")
            const stops = strip.gradient.stops
            compare(stops.length, 5)
            compare(strip.gradient.orientation, Gradient.Horizontal)
            for (let k = 0; k < 5; ++k) {
                compare(stops[k].position.toFixed(2), row.positions[k].toFixed(2), "position " + k)
                compare(stops[k].color, Qt.color(row.colours[k]), "colour " + k)
            }
        }

        function test_box_strip_geometry_data() {
            return [
                { tag: "preferred width", width: 120 },
                { tag: "narrower than the indicator", width: 20 }
            ]
        }

        function test_box_strip_geometry(row) {
            const combo = createTemporaryObject(combo_component, root, { width: row.width, height: 30 })
            const strip = find_named(combo.contentItem, "colormap_box_strip")
            const content = combo.contentItem
            compare(strip.x, 4)
            compare(strip.height, 16)
            compare(strip.y, (content.height - 16) / 2)
            compare(strip.width, Math.max(0, content.width - combo.indicator.width - 12))
            verify(strip.width >= 0)
            if (row.width === 20)
                compare(strip.width, 0)
            else
                verify(strip.width > 0)
            compare(strip.radius, 2)
            compare(strip.clip, true)
        }

        function test_popup_rows() {
            const combo = createTemporaryObject(combo_component, root, { height: 30 })
            combo.set_selected_map_id(0)
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            compare(combo.popup.width, 134)
            compare(combo.popup.y, combo.height)
            compare(combo.popup.x, 0)
            const first = row_at(combo, 0)
            compare(first.height, 22)
            compare(first.width, combo.popup.availableWidth)
            compare(first.contentItem.width, first.width - 8)
            compare(first.contentItem.height, 18)
            compare(first.contentItem.stops, combo.colormaps[0].stops)
            compare(first.tip, "Viridis")
            compare(row_at(combo, 12).tip, "Github")

            const parula = row_at(combo, 8)
            compare(parula.highlighted, true)
            compare(parula.background.color, QVX_Globals.combo_popup_item_highlight)
            compare(first.background.color, QVX_Globals.combo_popup_item_idle)

            mouseClick(row_at(combo, 10))
            compare(combo.selected_colormap, "Gray")
            compare(combo.selected_map_id, 5)
            tryCompare(combo.popup, "visible", false, 5000)
        }

        // Near the right edge the popup moves left to keep 5 pixels inside the window, never right.
        function test_popup_shifts_left_near_the_edge_data() {
            return [
                { tag: "room to spare", x: 20, shift: 0 },
                { tag: "at the edge", x: 600 - 120 - 2, shift: -(134 - 120 - 2 + 5) }
            ]
        }

        function test_popup_shifts_left_near_the_edge(row) {
            const combo = createTemporaryObject(combo_component, root, { x: row.x })
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            compare(combo.popup.x, row.shift)
            const window_right = combo.mapFromItem(null, root.Window.window.width, 0).x
            verify(combo.popup.x + combo.popup.width <= window_right - 5 + 0.001)
        }

        function test_hovered_entry_tip_names_the_map() {
            const combo = createTemporaryObject(combo_component, root)
            combo.popup.open()
            tryCompare(combo.popup, "opened", true, 5000)
            const row = row_at(combo, 2)
            mouseMove(row, row.width / 2, row.height / 2)
            tryCompare(row, "hovered", true, 5000)
            let tip = null
            for (let i = 0; i < row.data.length; ++i) {
                const child = row.data[i]
                if (child instanceof ToolTip)
                    tip = child
            }
            compare(tip.text, "Inferno")
            compare(tip.show_requested, true)
        }
    }
}
