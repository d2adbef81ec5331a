import QtQuick
import QVX_Framework 1.0
import "../layout/drop_reveal_style.js" as DropRevealStyle
import "side_panel_reveal_geometry.js" as RevealGeometry

// Shows where a dragged side panel can go: the shown columns shrink around the press point and open gaps,
// strips open where a hidden column would appear, the zone under the pointer is the target. It never moves
// panels: the panels and the middle slot apply the previews it computes, and the window commits the drop.
Item {
    id: reveal

    required property var host
    required property var columns
    required property Item middle_item
    required property Item row_item
    property Item source_panel: null
    property Item source_column: null
    property bool active: false
    property real progress: 0
    property point pointer_position: Qt.point(0, 0)
    property point press_position: Qt.point(0, 0)
    property var press_origins: []
    property var sample: empty_sample()
    property var target: null
    property var closing_entries: []
    property var closing_extents: []
    property real closing_start: 0
    property var opening_entries: []
    property real opening_start: 0
    property bool committing: false
    readonly property real gap: DropRevealStyle.gap_thickness
    readonly property real clearance: DropRevealStyle.visual_clearance
    readonly property bool presenting: active || progress > 0
    readonly property color inner_background: host ? host.window_body_background : "transparent"
    // Panels whose geometry moves the previews; only followed while something is shown.
    readonly property var tracked_panels: presenting ? column_panels() : []

    z: 10000
    visible: presenting

    onProgressChanged: rebuild_sample()
    onWidthChanged: request_sample()
    onHeightChanged: request_sample()
    onSource_panelChanged: {
        if (!source_panel)
            request_sample()
    }

    function empty_sample() {
        return { cards: [], zones: [], extents: [], middle: null }
    }

    function column_panels() {
        let panels = []
        for (let i = 0; i < columns.length; ++i)
            panels = panels.concat(layout_children(columns[i].get_main_cl()))
        return panels
    }

    function layout_children(layout) {
        const result = []
        for (let i = 0; i < layout.children.length; ++i)
            result.push(layout.children[i])
        return result
    }

    // Geometry

    function base_rect(item) {
        const corner = item.parent ? item.parent.mapToItem(reveal, item.x, item.y) : Qt.point(item.x, item.y)
        const width = item.drop_preview_surface_width !== undefined ? item.drop_preview_surface_width : item.width
        return RevealGeometry.make_rect(corner.x, corner.y, width, item.height)
    }

    function intersection(rect, bounds) {
        return RevealGeometry.intersection(rect, bounds)
    }

    function rect_contains(rect, point) {
        return RevealGeometry.rect_contains(rect, point)
    }

    function bounds_for(rects) {
        return RevealGeometry.bounds_for(rects)
    }

    function preview_for(item) {
        const cards = sample.cards
        for (let i = 0; i < cards.length; ++i) {
            if (cards[i].item === item)
                return cards[i]
        }
        return sample.middle && sample.middle.item === item ? sample.middle : null
    }

    function extra_height_for(column) {
        const extents = sample.extents
        for (let i = 0; i < extents.length; ++i) {
            if (extents[i].column === column)
                return extents[i].height
        }
        return 0
    }

    function entry_for(item, base, rect, viewport) {
        const visual = DropRevealStyle.aspect_visual(base, rect)
        return {
            item: item,
            rect: visual.rect,
            clip_rect: intersection(visual.rect, viewport),
            scale: visual.scale,
            offset_x: visual.rect.x - base.x,
            offset_y: visual.rect.y - base.y
        }
    }

    function closing_rect(item, base) {
        const fraction = closing_start > 0 ? progress / closing_start : 0
        return RevealGeometry.glide_rect(base, closing_entries, item, fraction)
    }

    function opening_rect(item, rect) {
        const fraction = opening_start < 1 ? (1 - progress) / (1 - opening_start) : 0
        return RevealGeometry.glide_rect(rect, opening_entries, item, fraction)
    }

    function capture_press_origins(panel) {
        const base = base_rect(panel)
        const preview = preview_for(panel)
        const shown = preview ? preview.rect : base
        const origins = []
        for (let i = 0; i < columns.length; ++i) {
            const layout = columns[i].get_main_cl()
            const point = layout === panel.parent ? RevealGeometry.press_in_base(press_position, base, shown)
                                                  : { x: press_position.x, y: press_position.y }
            origins.push({ item: layout, origin: base_rect(layout), x: point.x, y: point.y })
        }
        origins.push({ item: middle_item, origin: base_rect(middle_item), x: press_position.x, y: press_position.y })
        press_origins = origins
    }

    function group_pivot(item) {
        const origin = press_origins.find(function(entry) { return entry.item === item }) || null
        return RevealGeometry.pivot(origin, base_rect(item), press_position)
    }

    function hidden_reserves() {
        const record = function(column) {
            return { item: column, shown: column.visible, rect: base_rect(column) }
        }
        return RevealGeometry.hidden_reserves(
            [{ first: record(columns[0]), second: record(columns[1]), left: true },
             { first: record(columns[2]), second: record(columns[3]), left: false }],
            { item: middle_item, rect: base_rect(middle_item) })
    }

    function horizontal_insets(item, reserves) {
        return RevealGeometry.horizontal_insets(item, reserves, gap, clearance, progress)
    }

    // Sampling

    function drop_changes(layout, index) {
        return host.side_panel_drop_changes(source_panel, layout, index)
    }

    function add_zone(zones, column, index, vertical, rect, hit_rect, background) {
        if (!drop_changes(column, index) || !(rect.width > 0) || !(rect.height > 0))
            return
        zones.push({ panel: source_panel, column: column, index: index, vertical: vertical, rect: rect,
                     hit_rect: hit_rect, background: background })
    }

    function closing_extent(column) {
        const recorded = closing_extents.find(function(extent) { return extent.column === column })
        return recorded && closing_start > 0 ? recorded.height * progress / closing_start : 0
    }

    function sample_column(column, reserves, cards, zones, extents) {
        const layout = column.get_main_cl()
        const viewport = base_rect(column.scroll_view)
        const ordered = host.side_panel_visible_children(layout, null)
        if (ordered.length === 0)
            return null
        const bases = ordered.map(base_rect)
        const dragged = ordered.map(function(panel) { return panel === source_panel })
        const others_count = dragged.filter(function(is_dragged) { return !is_dragged }).length
        const changes = []
        for (let k = 0; k <= others_count; ++k)
            changes.push(active && drop_changes(layout, k))
        const layout_cells = RevealGeometry.column_cells({
            bases: bases, dragged: dragged, changes: changes, pivot: group_pivot(layout),
            insets: horizontal_insets(column, reserves), top: base_rect(layout).y, progress: progress, gap: gap,
            clearance: clearance
        })
        const entries = ordered.map(function(panel, i) {
            const rect = active ? opening_rect(panel, layout_cells.cells[i]) : closing_rect(panel, bases[i])
            return entry_for(panel, bases[i], rect, viewport)
        })
        entries.forEach(function(entry) { cards.push(entry) })
        const group = {
            item: column,
            rect: bounds_for(entries.map(function(entry) { return entry.rect })),
            viewport: viewport
        }
        const bounds = layout_cells.bounds
        const extent = active ? Math.max(0, RevealGeometry.bottom_of(group.rect) + layout_cells.bottom_extra
                                            - RevealGeometry.bottom_of(bounds))
                              : closing_extent(column)
        extents.push({ column: column, height: extent })
        if (!active)
            return group
        const others = entries.filter(function(entry) { return entry.item !== source_panel })
                              .map(function(entry) { return entry.rect })
        RevealGeometry.gap_zones(others, group.rect, viewport, progress, gap, clearance).forEach(function(zone) {
            add_zone(zones, layout, zone.index, false, zone.rect, zone.hit_rect, QVX_Globals.window_overlay)
        })
        return group
    }

    function middle_entry(reserves) {
        const base = base_rect(middle_item)
        const insets = horizontal_insets(middle_item, reserves)
        const width = Math.max(0, base.width - insets.left - insets.right)
        const scale = base.width > 0 ? width / base.width : 0
        let rect
        if (active) {
            const pivot = group_pivot(middle_item)
            rect = opening_rect(middle_item, RevealGeometry.make_rect(
                base.x + insets.left, pivot.display.y + (base.y - pivot.base.y) * scale, width, base.height * scale))
        } else {
            rect = closing_rect(middle_item, base)
        }
        return entry_for(middle_item, base, rect, base)
    }

    function source_is_gone() {
        return !source_panel || !source_panel.visible || source_panel.parent !== source_column
    }

    function rebuild_sample() {
        if (committing)
            return
        if (!presenting) {
            sample = empty_sample()
            target = null
            return
        }
        if (active && source_is_gone()) {
            cancel_drag()
            return
        }
        const reserves = active ? hidden_reserves() : []
        const cards = []
        const zones = []
        const extents = []
        const groups = []
        columns.forEach(function(column) {
            if (!column.visible)
                return
            const group = sample_column(column, reserves, cards, zones, extents)
            if (group)
                groups.push(group)
        })
        const middle = middle_entry(reserves)
        groups.push({ item: middle_item, rect: middle.rect, viewport: base_rect(middle_item) })
        reserves.forEach(function(reserve) {
            const donor = groups.find(function(group) { return group.item === reserve.donor })
            if (!donor)
                return
            const strip = RevealGeometry.strip_zone(reserve, donor.rect, donor.viewport, progress, gap, clearance)
            add_zone(zones, reserve.column.get_main_cl(), 0, true, strip.rect, strip.hit_rect,
                     reserve.donor === middle_item ? inner_background : QVX_Globals.window_overlay)
        })
        sample = { cards: cards, zones: zones, extents: extents, middle: middle }
        target = active ? zones.find(function(zone) { return rect_contains(zone.hit_rect, pointer_position) }) || null
                        : null
    }

    function request_sample() {
        if (presenting && !committing)
            Qt.callLater(rebuild_sample)
    }

    function animate_to(value) {
        reveal_animation.prepare(progress, value)
        reveal_animation.start()
    }

    // Drag lifecycle

    function glides_from(previous, target_rect_for) {
        const entries = []
        previous.cards.concat(previous.middle ? [previous.middle] : []).forEach(function(entry) {
            const rect = target_rect_for(entry.item)
            if (rect)
                entries.push(RevealGeometry.glide_entry(entry.item, entry.rect, rect))
        })
        return entries
    }

    function begin_drag(panel, position, pressed_position) {
        if (!host.side_columns_enabled || !host.side_panels_visible || !panel || !panel.parent
                || panel.parent.objectName !== "sco")
            return false
        reveal_animation.stop()
        const previous = sample
        press_position = pressed_position !== undefined && pressed_position !== null ? pressed_position : position
        capture_press_origins(panel)
        closing_entries = []
        closing_extents = []
        opening_entries = []
        opening_start = progress
        source_panel = panel
        source_column = panel.parent
        pointer_position = position
        active = true
        rebuild_sample()
        if (progress > 0 && progress < 1) {
            opening_entries = glides_from(previous, function(item) {
                const preview = preview_for(item)
                return preview ? preview.rect : null
            })
            rebuild_sample()
        }
        animate_to(1)
        return true
    }

    function update_drag(position) {
        if (!active)
            return
        pointer_position = position
        rebuild_sample()
    }

    function close_reveal(previous) {
        closing_start = progress
        closing_extents = previous.extents
        closing_entries = glides_from(previous, function(item) {
            return item && item.parent ? base_rect(item) : null
        })
        opening_entries = []
        committing = false
        rebuild_sample()
        animate_to(0)
    }

    function commit_drag(position) {
        if (!active)
            return false
        update_drag(position)
        const drop_target = target
        const kept = sample
        reveal_animation.stop()
        active = false
        target = null
        committing = true
        let committed = false
        try {
            committed = !!drop_target && host.side_panel_commit_drop_target(drop_target)
            if (committed)
                settle_after_drop()
        } finally {
            close_reveal(kept)
        }
        return committed
    }

    // The window's width follows the columns at once, so the glide ends on final places.
    function settle_after_drop() {
        if (typeof host.commit_scheduled_side_column_layout === "function")
            host.commit_scheduled_side_column_layout()
        row_item.ensurePolished()
        columns.forEach(function(column) { column.settle_layout() })
    }

    function cancel_drag() {
        if (!active)
            return
        active = false
        target = null
        close_reveal(sample)
    }

    function clear() {
        reveal_animation.stop()
        active = false
        progress = 0
        committing = false
        source_panel = null
        source_column = null
        closing_entries = []
        closing_extents = []
        opening_entries = []
        press_origins = []
        sample = empty_sample()
        target = null
    }

    DropRevealAnimation {
        id: reveal_animation
        target: reveal
        property: "progress"
        onFinished: {
            if (!reveal.active)
                reveal.clear()
        }
    }

    // Resampling

    Connections {
        target: reveal.host
        ignoreUnknownSignals: true
        function onSide_columns_enabledChanged() { reveal.cancel_drag() }
        function onSide_panels_visibleChanged() { reveal.cancel_drag() }
        function onVisibilityChanged() { reveal.cancel_drag() }
    }

    Connections {
        target: reveal.source_panel
        function onParentChanged() { reveal.request_sample() }
        function onVisibleChanged() { reveal.request_sample() }
    }

    // Like the panels, the columns are only followed while something is shown: a sample is asked for then only.
    Repeater {
        model: reveal.presenting ? reveal.columns : []

        Item {
            id: column_watch

            required property var modelData

            visible: false

            Connections {
                target: column_watch.modelData
                function onXChanged() { reveal.request_sample() }
                function onYChanged() { reveal.request_sample() }
                function onWidthChanged() { reveal.request_sample() }
                function onHeightChanged() { reveal.request_sample() }
                function onVisibleChanged() { reveal.request_sample() }
            }
            // The panel layout first: a column makes its scroll view with it.
            readonly property Item panel_layout: modelData.get_main_cl()

            Connections {
                target: column_watch.panel_layout ? column_watch.modelData.scroll_view : null
                function onYChanged() { reveal.request_sample() }
                function onHeightChanged() { reveal.request_sample() }
                function onWidthChanged() { reveal.request_sample() }
            }
            Connections {
                target: column_watch.panel_layout ? column_watch.modelData.scroll_view.contentItem : null
                function onContentYChanged() { reveal.request_sample() }
            }
            Connections {
                target: column_watch.panel_layout
                function onChildrenChanged() { reveal.request_sample() }
                function onYChanged() { reveal.request_sample() }
            }
        }
    }

    Repeater {
        model: reveal.tracked_panels

        Item {
            id: panel_watch

            required property var modelData

            visible: false

            Connections {
                target: panel_watch.modelData
                function onXChanged() { reveal.request_sample() }
                function onYChanged() { reveal.request_sample() }
                function onWidthChanged() { reveal.request_sample() }
                function onHeightChanged() { reveal.request_sample() }
                function onVisibleChanged() { reveal.request_sample() }
            }
        }
    }

    // Visuals

    Repeater {
        model: reveal.sample.zones

        Rectangle {
            required property var modelData
            readonly property bool hot: reveal.target !== null && reveal.target.column === modelData.column
                                        && reveal.target.index === modelData.index

            objectName: "side_panel_drop_zone"
            x: modelData.rect.x
            y: modelData.rect.y
            width: modelData.rect.width
            height: modelData.rect.height
            radius: DropRevealStyle.region_radius
            color: DropRevealStyle.color_on_background(DropRevealStyle.region_fill_color(QVX_Globals, hot),
                                                       reveal.inner_background, modelData.background)
            border.color: DropRevealStyle.color_on_background(DropRevealStyle.border_color(QVX_Globals, hot),
                                                              reveal.inner_background, modelData.background)
            border.width: DropRevealStyle.border_width(QVX_Globals, hot)
            opacity: reveal.progress
        }
    }

    Rectangle {
        readonly property var preview: reveal.source_panel ? reveal.preview_for(reveal.source_panel) : null
        readonly property var area: preview ? preview.clip_rect : RevealGeometry.empty_rect()

        objectName: "side_panel_drop_source_highlight"
        x: area.x
        y: area.y
        width: area.width
        height: area.height
        color: DropRevealStyle.source_highlight_color()
        opacity: reveal.progress
    }
}
