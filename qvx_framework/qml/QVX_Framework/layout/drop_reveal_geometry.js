.pragma library

// Plain-record geometry of the drop reveal: rectangles, slot metrics, the allocation of slots and cells
// along a node's axis, the root's edge bands and the cell-split bands across it.

function clamp01(value) {
    return isFinite(value) ? Math.max(0, Math.min(1, value)) : 0
}

function empty_rect() {
    return { x: 0, y: 0, width: 0, height: 0 }
}

function make_rect(x, y, width, height) {
    return { x: x, y: y, width: width, height: height }
}

function snapshot_rect(rect) {
    return rect ? make_rect(rect.x, rect.y, rect.width, rect.height) : empty_rect()
}

function rect_is_valid(rect) {
    return !!rect && isFinite(rect.x) && isFinite(rect.y) && isFinite(rect.width) && isFinite(rect.height)
            && rect.width >= 0 && rect.height >= 0
}

function positive_rect(rect) {
    return rect_is_valid(rect) && rect.width > 0 && rect.height > 0
}

function rect_contains(rect, point) {
    return positive_rect(rect) && point.x >= rect.x && point.x <= rect.x + rect.width
            && point.y >= rect.y && point.y <= rect.y + rect.height
}

function rect_intersection(first, second) {
    if (!rect_is_valid(first) || !rect_is_valid(second))
        return null
    const x = Math.max(first.x, second.x)
    const y = Math.max(first.y, second.y)
    const right = Math.min(first.x + first.width, second.x + second.width)
    const bottom = Math.min(first.y + first.height, second.y + second.height)
    if (right <= x || bottom <= y)
        return null
    return make_rect(x, y, right - x, bottom - y)
}

function bounded_sample_rect(rect, bounds) {
    return rect_intersection(rect, bounds) || empty_rect()
}

// A rect local to a stack, placed in the stack's preview.
function stack_sample_rect_from_local_rect(stack, visual, rect) {
    if (!stack || !visual || !rect || !(stack.width > 0) || !(stack.height > 0))
        return null
    const sx = visual.width / stack.width
    const sy = visual.height / stack.height
    return make_rect(visual.x + rect.x * sx, visual.y + rect.y * sy, rect.width * sx, rect.height * sy)
}

function rect_axis_start(rect, horizontal) {
    return horizontal ? rect.x : rect.y
}

function rect_axis_extent(rect, horizontal) {
    return horizontal ? rect.width : rect.height
}

// A rectangle at [start, start + extent) along the axis, spanning the frame across it.
function rect_on_axis(frame, horizontal, start, extent) {
    const size = Math.max(0, extent)
    return horizontal ? make_rect(start, frame.y, size, frame.height) : make_rect(frame.x, start, frame.width, size)
}

function claim_inset_rect(rect, inset) {
    const along_x = Math.min(Math.max(0, inset), rect.width / 2)
    const along_y = Math.min(Math.max(0, inset), rect.height / 2)
    return make_rect(rect.x + along_x, rect.y + along_y, Math.max(0, rect.width - 2 * along_x),
                     Math.max(0, rect.height - 2 * along_y))
}

function transition_state(progress_raw, progress_fraction, generation, gap) {
    const fraction = clamp01(progress_fraction)
    return {
        generation: generation,
        raw_progress: clamp01(progress_raw),
        transition_fraction: fraction,
        placeholder_thickness: gap * fraction,
        gap: gap * fraction
    }
}

function slot_metrics(transition, gap, clearance_full) {
    const thickness = Math.max(0, transition ? transition.placeholder_thickness : gap)
    const clearance = clearance_full * (transition ? transition.transition_fraction : 1)
    return {
        thickness: thickness,
        clearance: clearance,
        edge_reserve_thickness: thickness + clearance,
        reserve_thickness: thickness + 2 * clearance
    }
}

function sibling_slot_reserve(metrics, k, n) {
    return k === 0 || k === n ? metrics.edge_reserve_thickness : metrics.thickness
}

function edge_is_horizontal(edge) {
    return edge === "left" || edge === "right"
}

function edge_is_leading(edge) {
    return edge === "left" || edge === "top"
}

// A bar of the slot thickness one clearance in from the reserve's outer side.
function slot_display_rect(reserve, edge, metrics, cross) {
    const t = metrics.thickness
    const c = metrics.clearance
    const with_cross = positive_rect(cross)
    if (edge_is_horizontal(edge)) {
        const x = edge === "left" ? reserve.x + c : reserve.x + reserve.width - c - t
        return with_cross ? make_rect(x, cross.y, t, cross.height)
                          : make_rect(x, reserve.y + c, t, Math.max(0, reserve.height - 2 * c))
    }
    const y = edge === "top" ? reserve.y + c : reserve.y + reserve.height - c - t
    return with_cross ? make_rect(cross.x, y, cross.width, t)
                      : make_rect(reserve.x + c, y, Math.max(0, reserve.width - 2 * c), t)
}

function sibling_slot_visual_rect(metrics, reserve, horizontal, k, n) {
    const c = metrics.clearance
    if (k > 0 && k < n) {
        return horizontal ? make_rect(reserve.x, reserve.y + c, reserve.width, Math.max(0, reserve.height - 2 * c))
                          : make_rect(reserve.x + c, reserve.y, Math.max(0, reserve.width - 2 * c), reserve.height)
    }
    const edge = k === 0 ? (horizontal ? "left" : "top") : (horizontal ? "right" : "bottom")
    return slot_display_rect(reserve, edge, metrics, null)
}

// Slots and child cells laid along the axis: kept slots take their reserve, the children share the rest
// by factor. No slot is placed when the extent cannot hold them all.
function primary_allocation(metrics, frame, horizontal, factors, slots) {
    const n = factors.length
    const extent = Math.max(0, rect_axis_extent(frame, horizontal))
    const reserves = {}
    let total = 0
    for (const k of slots) {
        reserves[k] = sibling_slot_reserve(metrics, k, n)
        total += reserves[k]
    }
    const placed = extent > total
    if (!placed)
        total = 0
    const factor_sum = factors.reduce((sum, value) => sum + value, 0)
    const share = Math.max(0, extent - total)
    const slot_rects = {}
    const cells = []
    let position = rect_axis_start(frame, horizontal)
    for (let k = 0; k <= n; ++k) {
        if (placed && reserves[k] !== undefined) {
            slot_rects[k] = rect_on_axis(frame, horizontal, position, reserves[k])
            position += reserves[k]
        }
        if (k < n) {
            const size = factor_sum > 0 ? share * factors[k] / factor_sum : 0
            cells.push(rect_on_axis(frame, horizontal, position, size))
            position += size
        }
    }
    return { slot_rects: slot_rects, cells: cells }
}

function root_band_fit(edges, frame, metrics) {
    const pairs = [["left", "right", frame.width], ["top", "bottom", frame.height]]
    let kept = edges.slice()
    for (const [first, second, extent] of pairs) {
        const count = kept.filter(edge => edge === first || edge === second).length
        if (count > 0 && extent <= count * metrics.edge_reserve_thickness)
            kept = kept.filter(edge => edge !== first && edge !== second)
    }
    return kept
}

// The band along one edge of the root frame: for a horizontal root the side bands span the full height
// and the top and bottom bands run between the emitted side bands; a vertical root the other way round.
function root_band_rect(frame, edge, edges, horizontal, metrics) {
    const t = metrics.edge_reserve_thickness
    const full_span = horizontal ? edge_is_horizontal(edge) : !edge_is_horizontal(edge)
    if (edge_is_horizontal(edge)) {
        const top = !full_span && edges.indexOf("top") >= 0 ? t : 0
        const bottom = !full_span && edges.indexOf("bottom") >= 0 ? t : 0
        const x = edge === "left" ? frame.x : frame.x + frame.width - t
        return make_rect(x, frame.y + top, t, Math.max(0, frame.height - top - bottom))
    }
    const left = !full_span && edges.indexOf("left") >= 0 ? t : 0
    const right = !full_span && edges.indexOf("right") >= 0 ? t : 0
    const y = edge === "top" ? frame.y : frame.y + frame.height - t
    return make_rect(frame.x + left, y, Math.max(0, frame.width - left - right), t)
}

function root_band_positive(frame, edge, edges, horizontal, metrics) {
    const reserve = root_band_rect(frame, edge, edges, horizontal, metrics)
    return positive_rect(reserve) && positive_rect(slot_display_rect(reserve, edge, metrics, null))
}

// The edges that get a band, fitted to the frame until no band without area is left.
function root_emitted_edges(frame, candidates, horizontal, metrics) {
    let edges = root_band_fit(candidates, frame, metrics)
    for (let round = 0; round < 4; ++round) {
        const positive = edges.filter(edge => root_band_positive(frame, edge, edges, horizontal, metrics))
        const next = root_band_fit(positive, frame, metrics)
        if (next.length === edges.length && next.every((edge, i) => edge === edges[i]))
            break
        edges = next
    }
    return edges
}

function content_rect_inside_edges(frame, edges, thickness) {
    const left = edges.indexOf("left") >= 0 ? thickness : 0
    const right = edges.indexOf("right") >= 0 ? thickness : 0
    const top = edges.indexOf("top") >= 0 ? thickness : 0
    const bottom = edges.indexOf("bottom") >= 0 ? thickness : 0
    return make_rect(frame.x + left, frame.y + top, Math.max(0, frame.width - left - right),
                     Math.max(0, frame.height - top - bottom))
}

function edge_band_rect(cell, edge, thickness) {
    switch (edge) {
    case "left": return make_rect(cell.x, cell.y, thickness, cell.height)
    case "right": return make_rect(cell.x + cell.width - thickness, cell.y, thickness, cell.height)
    case "top": return make_rect(cell.x, cell.y, cell.width, thickness)
    default: return make_rect(cell.x, cell.y + cell.height - thickness, cell.width, thickness)
    }
}

// Cell-split sides are across the node's axis.
function cell_split_sides(horizontal) {
    return horizontal ? ["top", "bottom"] : ["left", "right"]
}

function cell_split_cross_extent(cell, horizontal) {
    return horizontal ? cell.height : cell.width
}
