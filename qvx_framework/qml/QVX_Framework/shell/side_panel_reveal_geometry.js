.pragma library

// Plain-record geometry of the side-panel drop reveal: rectangles {x, y, width, height}, the pivot that keeps
// the content under the pointer in place, the room a hidden column borrows from its neighbour, the cells of
// one column's panels with their gaps, and the gap and strip zones.

function make_rect(x, y, width, height) {
    return { x: x, y: y, width: width, height: height }
}

function empty_rect() {
    return make_rect(0, 0, 0, 0)
}

function copy_rect(rect) {
    return rect ? make_rect(rect.x, rect.y, rect.width, rect.height) : empty_rect()
}

function right_of(rect) {
    return rect.x + rect.width
}

function bottom_of(rect) {
    return rect.y + rect.height
}

function intersection(rect, bounds) {
    const x = Math.max(rect.x, bounds.x)
    const y = Math.max(rect.y, bounds.y)
    return make_rect(x, y, Math.max(0, Math.min(right_of(rect), right_of(bounds)) - x),
                     Math.max(0, Math.min(bottom_of(rect), bottom_of(bounds)) - y))
}

// Right and bottom edges excluded, so zones that share an edge never both take the pointer.
function rect_contains(rect, point) {
    if (!rect || !(rect.width > 0) || !(rect.height > 0))
        return false
    return point.x >= rect.x && point.x < right_of(rect) && point.y >= rect.y && point.y < bottom_of(rect)
}

function bounds_for(rects) {
    let left = rects[0].x
    let top = rects[0].y
    let right = right_of(rects[0])
    let bottom = bottom_of(rects[0])
    for (let i = 1; i < rects.length; ++i) {
        left = Math.min(left, rects[i].x)
        top = Math.min(top, rects[i].y)
        right = Math.max(right, right_of(rects[i]))
        bottom = Math.max(bottom, bottom_of(rects[i]))
    }
    return make_rect(left, top, right - left, bottom - top)
}

// The difference between where an item is shown and where it is going, faded out along a glide.
function glide_entry(item, shown, target) {
    return { item: item, x: shown.x - target.x, y: shown.y - target.y, width: shown.width - target.width,
             height: shown.height - target.height }
}

function glide_rect(rect, entries, item, fraction) {
    for (let i = 0; i < entries.length; ++i) {
        const entry = entries[i]
        if (entry.item !== item)
            continue
        return make_rect(rect.x + entry.x * fraction, rect.y + entry.y * fraction,
                         Math.max(0, rect.width + entry.width * fraction),
                         Math.max(0, rect.height + entry.height * fraction))
    }
    return rect
}

// The press point carried from where the panel is shown back into its unscaled place.
function press_in_base(press, base, shown) {
    return {
        x: shown.width > 0 ? base.x + (press.x - shown.x) * base.width / shown.width : press.x,
        y: shown.height > 0 ? base.y + (press.y - shown.y) * base.height / shown.height : press.y
    }
}

// origin: {origin (base rectangle at the press), x, y}, or null; base: the item's base rectangle now.
function pivot(origin, base, press) {
    if (!origin)
        return { base: { x: press.x, y: press.y }, display: { x: press.x, y: press.y } }
    const dx = base.x - origin.origin.x
    const dy = base.y - origin.origin.y
    return { base: { x: origin.x + dx, y: origin.y + dy }, display: { x: press.x + dx, y: press.y + dy } }
}

// sides: [{first, second, left}] with first and second {item, shown, rect}; middle: {item, rect}.
function hidden_reserves(sides, middle) {
    const reserves = []
    sides.forEach(function(side) {
        const first = side.first
        const second = side.second
        if (!first.shown && !second.shown) {
            reserves.push({ column: side.left ? second.item : first.item, donor: middle.item, left: side.left,
                            bounds: copy_rect(middle.rect) })
        } else if (!first.shown) {
            reserves.push({ column: first.item, donor: second.item, left: true, bounds: copy_rect(second.rect) })
        } else if (!second.shown) {
            reserves.push({ column: second.item, donor: first.item, left: false, bounds: copy_rect(first.rect) })
        }
    })
    return reserves
}

function strip_width(reserve, gap, clearance, progress) {
    return Math.min(gap + clearance, reserve.bounds.width / 3) * progress
}

function horizontal_insets(item, reserves, gap, clearance, progress) {
    const insets = { left: 0, right: 0 }
    reserves.forEach(function(reserve) {
        if (reserve.donor !== item)
            return
        if (reserve.left)
            insets.left += strip_width(reserve, gap, clearance, progress)
        else
            insets.right += strip_width(reserve, gap, clearance, progress)
    })
    return insets
}

// The cells of one column's visible panels while the reveal is open.
// spec: {bases, dragged (bools), changes (bools by insertion index, 0..others), pivot, insets, top (the panel
// layout's top), progress, gap, clearance}. Returns {cells, bounds, top_extra, bottom_extra}.
function column_cells(spec) {
    const bases = spec.bases
    const progress = spec.progress
    const bounds = bounds_for(bases)
    const side_clearance = Math.min(spec.clearance, bounds.width / 4) * progress
    const x0 = bounds.x + spec.insets.left + side_clearance
    const band_width = Math.max(0, bounds.width - spec.insets.left - spec.insets.right - 2 * side_clearance)
    const scale = bounds.width > 0 ? band_width / bounds.width : 0
    const p = spec.pivot
    const shift_x = x0 - (p.display.x + (bounds.x - p.base.x) * scale)
    const added = [0]
    let kept = spec.dragged[0] ? 0 : 1
    for (let i = 1; i < bases.length; ++i) {
        const spacing = bases[i].y - bottom_of(bases[i - 1])
        const extra = spec.changes[kept] ? (spec.gap + 2 * spec.clearance - spacing * scale) * progress : 0
        added.push(added[i - 1] + extra)
        if (!spec.dragged[i])
            ++kept
    }
    let pivot_index = 0
    for (let i = 0; i < bases.length; ++i) {
        if (bases[i].y <= p.base.y)
            pivot_index = i
    }
    const edge_extra = (spec.gap + spec.clearance) * progress
    const top_extra = spec.changes[0] ? edge_extra : 0
    const bottom_extra = spec.changes[kept] ? edge_extra : 0
    const top_y = p.display.y + (bounds.y - p.base.y) * scale - added[pivot_index]
    const shift_y = Math.max(0, spec.top + top_extra - top_y)
    const cells = bases.map(function(base, i) {
        return make_rect(p.display.x + (base.x - p.base.x) * scale + shift_x,
                         p.display.y + (base.y - p.base.y) * scale + added[i] - added[pivot_index] + shift_y,
                         base.width * scale, base.height * scale)
    })
    return { cells: cells, bounds: bounds, top_extra: top_extra, bottom_extra: bottom_extra }
}

// The insertion gaps among the shown rectangles of the panels that stay, top to bottom: one for each index
// 0..others.length, drawn centred on the opened room, hit from the middle of the panel above to the middle
// of the panel below; both cut to the viewport.
function gap_zones(others, group, viewport, progress, gap, clearance) {
    const zones = []
    for (let j = 0; j <= others.length; ++j) {
        const before = j > 0 ? others[j - 1] : null
        const after = j < others.length ? others[j] : null
        let centre = group.y
        if (before && after)
            centre = (bottom_of(before) + after.y) / 2
        else if (after)
            centre = after.y - (clearance + gap / 2) * progress
        else if (before)
            centre = bottom_of(before) + (clearance + gap / 2) * progress
        const hit_top = before ? before.y + before.height / 2 : viewport.y
        const hit_bottom = after ? after.y + after.height / 2 : bottom_of(viewport)
        zones.push({
            index: j,
            rect: intersection(make_rect(group.x, centre - gap * progress / 2, group.width, gap * progress), viewport),
            hit_rect: intersection(make_rect(group.x, hit_top, group.width, hit_bottom - hit_top), viewport)
        })
    }
    return zones
}

// The strip beside a donor's shown rectangle where a hidden column would open: a line of clearance next to
// the donor, then the strip; the hit rectangle takes the line too.
function strip_zone(reserve, group, viewport, progress, gap, clearance) {
    const w = strip_width(reserve, gap, clearance, progress)
    const line = Math.min(clearance * progress, w)
    const x = reserve.left ? group.x - w : right_of(group) + line
    return {
        rect: intersection(make_rect(x, group.y, w - line, group.height), viewport),
        hit_rect: intersection(make_rect(reserve.left ? x : x - line, group.y, w, group.height), viewport)
    }
}
