import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import QVX_Framework 1.0
import "support"

Item {
    id: root
    width: 600
    height: 700

    Json_provider_stand_in { id: store }

    // The main window as the column sees it: its visibility and its drag preview's extra height.
    QtObject {
        id: host

        property int visibility: Window.Windowed
        property real extra: 0
        property var side_panel_reveal: QtObject {
            function extra_height_for(column) { return host.extra }
            function preview_for(item) { return null }
        }
    }

    Component {
        id: column_component
        QVX_Column {
            objectName: "panel_column_1"
            height: 310
            committedWidth: 200
            host_window: host
            manager: store
        }
    }
    // A plain child of the panel container of a given height.
    Component {
        id: block_component
        Item {
            property bool should_be_visible: true
            property string qvxproject_id: ""
            implicitHeight: 100
            Layout.preferredHeight: implicitHeight
            Layout.fillWidth: true
        }
    }
    Component {
        id: body_component
        Item { implicitHeight: 150 }
    }
    Component {
        id: panel_component
        QVX_Side_Panel { body: body_component; manager: store }
    }
    Component { id: signal_spy; SignalSpy {} }

    TestCase {
        id: test
        name: "side_column"
        when: windowShown

        function init() {
            store.reset()
            host.visibility = Window.Windowed
            host.extra = 0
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

        function make_column(properties) {
            return createTemporaryObject(column_component, root, properties || {})
        }

        function add_block(column, height, properties) {
            return block_component.createObject(column.get_main_cl(),
                                                Object.assign({ implicitHeight: height }, properties || {}))
        }

        function add_panel(column, id) {
            return panel_component.createObject(column.get_main_cl(), { qvxproject_id: id, sp_title: id })
        }

        function flickable_of(column) { return column.scroll_view.contentItem }

        function settled(column) {
            column.settle_layout()
            return column
        }

        function test_visibility_data() {
            return [
                { tag: "empty", blocks: [], visible: false },
                { tag: "one shown panel", blocks: [true], visible: true },
                { tag: "no panel wants to show", blocks: [false, false], visible: false },
                { tag: "kept showing", blocks: [false], keep: true, visible: true },
                { tag: "empty but kept showing", blocks: [], keep: true, visible: true },
                { tag: "full screen", blocks: [true], full_screen: true, visible: false },
                { tag: "presentation off", blocks: [true], presentation: false, visible: false }
            ]
        }

        function test_visibility(row) {
            const column = make_column({ presentation_enabled: row.presentation !== false })
            for (const shown of row.blocks)
                add_panel(column, "").should_be_visible = shown
            column.get_main_cl().keep_showing = !!row.keep
            if (row.full_screen)
                host.visibility = Window.FullScreen
            compare(column.visible, row.visible)
            if (row.full_screen) {
                host.visibility = Window.Maximized
                compare(column.visible, true, "shown again after full screen")
            }
        }

        function test_no_host_window_hides() {
            const column = make_column({ host_window: null })
            add_block(column, 50)
            compare(column.is_on, true)
            compare(column.visible, false)
        }

        // A closed column makes its scroll view only when its panel layout is first asked for; until then its
        // stand-in has the made column's implicit size, which the side-panel reveal reads while it is hidden.
        function test_closed_column_is_made_on_first_use() {
            const column = make_column()
            compare(column.scroll_view, null)
            compare(find_named(column, "side_column_scroll_view"), null)
            const closed = { width: column.implicitWidth, height: column.implicitHeight }
            compare(closed.width, 200)
            const layout = column.get_main_cl()
            compare(layout.objectName, "sco")
            compare(column.get_main_cl(), layout, "made once")
            verify(column.scroll_view === find_named(column, "side_column_scroll_view"))
            column.settle_layout()
            compare({ width: column.implicitWidth, height: column.implicitHeight }, closed)
            compare(column.visible, false)
            add_block(column, 50)
            compare(column.visible, true)
        }

        // The viewport is 300 high (310 less the 10-pixel top strip). Layouts round their content up to whole
        // pixels, so the fraction comes from the drag preview's extra height.
        function test_scroll_bar_threshold_data() {
            return [
                { tag: "0.4 over", extra: 0.4, needed: false, opacity: 0 },
                { tag: "0.6 over", extra: 0.6, needed: true, opacity: 0.42 }
            ]
        }

        function test_scroll_bar_threshold(row) {
            const column = make_column()
            add_block(column, 300)
            host.extra = row.extra
            settled(column)
            compare(column.scroll_view.contentHeight, 300 + row.extra)
            const bar = find_named(column, "side_column_scrollbar")
            compare(column.scroll_view.availableHeight, 300)
            compare(column.scroll_view.scrollbarNeeded, row.needed)
            compare(bar.visible, row.needed)
            tryCompare(bar, "opacity", row.opacity, 5000)
        }

        function test_scroll_bar_brightens_while_hovered() {
            const column = make_column()
            add_block(column, 600)
            settled(column)
            const bar = find_named(column, "side_column_scrollbar")
            tryCompare(bar, "opacity", 0.42, 5000)
            mouseMove(column, 50, 100)
            tryCompare(bar, "opacity", 0.92, 5000)
            mouseMove(root, root.width - 1, root.height - 1)
            tryCompare(bar, "opacity", 0.42, 5000)
            compare(bar.width, 10)
            compare(bar.contentItem.width, 5)
        }

        function test_reveal_extra_height() {
            const column = make_column()
            add_block(column, 200)
            settled(column)
            compare(column.scroll_view.scrollbarNeeded, false)
            host.extra = 150
            compare(column.reveal_extra_height, 150)
            compare(column.scroll_view.contentHeight, 350)
            compare(column.scroll_view.scrollbarNeeded, true)
        }

        // Content 1000 high in a viewport of 300, viewed from offset 200: the visible range is 200 to 500.
        function test_ensure_range_visible_data() {
            return [
                { tag: "too tall: its top", top: 250, bottom: 700, offset: 250 },
                { tag: "above: its top", top: 100, bottom: 150, offset: 100 },
                { tag: "below: its bottom", top: 600, bottom: 650, offset: 350 },
                { tag: "already visible", top: 250, bottom: 400, offset: 200 },
                { tag: "beyond the end: the end", top: 900, bottom: 1200, offset: 700 }
            ]
        }

        function test_ensure_range_visible(row) {
            QVX_Globals.animation_speed_factor = 0
            const column = make_column()
            add_block(column, 1000)
            settled(column)
            const main_cl = column.get_main_cl()
            main_cl.set_scroll_offset(200)
            compare(main_cl.get_scroll_offset(), 200)
            const spy = createTemporaryObject(signal_spy, test, { target: main_cl, signalName: "visibility_requests_cancelled" })
            main_cl.ensure_range_visible(row.top, row.bottom)
            compare(spy.count, 1, "a request always cancels the earlier ones")
            tryCompare(flickable_of(column), "contentY", row.offset, 5000)
        }

        function test_short_content_scrolls_nowhere() {
            const column = make_column()
            add_block(column, 100)
            settled(column)
            const main_cl = column.get_main_cl()
            main_cl.ensure_range_visible(50, 400)
            compare(main_cl.get_scroll_offset(), 0)
            main_cl.set_scroll_offset(80)
            compare(main_cl.get_scroll_offset(), 0)
        }

        function test_offset_clamped_after_shrink() {
            const column = make_column()
            const block = add_block(column, 1000)
            settled(column)
            const main_cl = column.get_main_cl()
            main_cl.set_scroll_offset(5000)
            compare(main_cl.get_scroll_offset(), 700, "set beyond the end stays at the end")
            block.implicitHeight = 500
            settled(column)
            tryCompare(flickable_of(column), "contentY", 200, 5000)
        }

        // Column coordinates: the viewport starts 10 below the top strip; panels lie at 0, then below.
        function test_background_taps_data() {
            return [
                { tag: "top strip", x: 50, y: 5, emits: true },
                { tag: "gap between panels", x: 50, y: 10 + 100 + 5, emits: true },
                { tag: "below the last panel", x: 50, y: 290, emits: true },
                { tag: "panel padding", x: 4, y: 10 + 60, emits: true },
                { tag: "panel's right strip", x: 195, y: 10 + 60, emits: true },
                { tag: "panel title", x: 50, y: 10 + 5, emits: false },
                { tag: "panel body", x: 50, y: 10 + 60, emits: false }
            ]
        }

        function test_background_taps(row) {
            QVX_Globals.animation_speed_factor = 0
            const column = make_column()
            const first = add_panel(column, "alpha")
            const body = find_named(first, "side_panel_body_loader")
            body.item.implicitHeight = 100 - first.children[0].height - 1 - 20
            add_panel(column, "beta").collapsed = true
            settled(column)
            tryVerify(() => Math.abs(first.height - 100) < 0.5, 5000, "first panel 100 high")
            const spy = createTemporaryObject(signal_spy, test, { target: column.get_main_cl(), signalName: "background_primary_clicked" })
            mouseClick(column, row.x, row.y)
            compare(spy.count, row.emits ? 1 : 0)
        }

        function test_tap_on_the_visible_bar_is_not_background() {
            const column = make_column()
            add_block(column, 1000)
            settled(column)
            const bar = find_named(column, "side_column_scrollbar")
            compare(bar.visible, true)
            const spy = createTemporaryObject(signal_spy, test, { target: column.get_main_cl(), signalName: "background_primary_clicked" })
            const blank = find_named(column, "side_column_blank_background")
            const on_bar = bar.mapToItem(blank, 5, 150)
            compare(column.contains_blank_background(blank, on_bar), false)
            const beside = bar.mapToItem(blank, -50, 150)
            compare(column.contains_blank_background(blank, beside), false, "on the block, which has no blank test")
            mousePress(bar, 5, 280)
            compare(spy.count, 0)
            mouseRelease(bar, 5, 280)
            compare(spy.count, 0)
        }

        function test_drag_is_no_tap() {
            const column = make_column()
            add_block(column, 50)
            settled(column)
            const spy = createTemporaryObject(signal_spy, test, { target: column.get_main_cl(), signalName: "background_primary_clicked" })
            mousePress(column, 50, 200)
            mouseMove(column, 50, 230)
            mouseMove(column, 50, 260)
            mouseRelease(column, 50, 260)
            compare(spy.count, 0)
        }

        function test_save_state_writes_the_order() {
            const column = make_column()
            add_panel(column, "alpha")
            add_block(column, 20, { qvxproject_id: "middle" })
            add_panel(column, "")
            column.get_main_cl().save_state()
            compare(store.writes, [{ key: "panel_column_1", value: ["alpha", "middle", ""] }])
        }

        function test_save_state_without_manager() {
            const column = make_column({ manager: null })
            add_panel(column, "alpha")
            column.get_main_cl().save_state()
            compare(store.writes, [])
        }

        function test_count_follows_children_and_panels() {
            const column = make_column()
            const main_cl = column.get_main_cl()
            const first = add_panel(column, "alpha")
            const second = add_panel(column, "beta")
            compare(main_cl.children_that_should_be_visible, 2)
            second.should_be_visible = false
            compare(main_cl.children_that_should_be_visible, 1)
            first.should_be_visible = false
            compare(column.visible, false)
            second.destroy()
            tryCompare(main_cl, "children_that_should_be_visible", 0, 5000)
        }

        function test_width_follows_the_committed_width() {
            const column = make_column()
            column.committedWidth = 260
            compare(column.effectiveWidth, 260, "jumps while animation is off")
            column.width_animation_enabled = true
            column.committedWidth = 300
            verify(column.effectiveWidth < 300, "animates")
            tryCompare(column, "effectiveWidth", 300, 5000)
            compare(column.get_main_cl().width, 300)
        }
    }
}
