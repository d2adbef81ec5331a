.pragma library

// The one look of every drag-and-drop preview: slot sizes, zone colours and the fit of a preview into a cell.

const gap_thickness = 20
const visual_clearance = 6
const region_radius = 0

function as_color(value) {
    return typeof value === "string" ? Qt.color(value) : value
}

function clamp01(value) {
    return Math.min(1, Math.max(0, value))
}

function aspect_visual(base, cell) {
    let scale = base.width > 0 && base.height > 0
            ? Math.min(1, cell.width / base.width, cell.height / base.height) : 0
    scale = isFinite(scale) ? clamp01(scale) : 0
    const w = base.width > 0 ? base.width * scale : 0
    const h = base.height > 0 ? base.height * scale : 0
    return {
        scale: scale,
        rect: { x: cell.x + (cell.width - w) / 2, y: cell.y + (cell.height - h) / 2, width: w, height: h }
    }
}

function border_color(theme, hot) {
    return hot ? theme.tab_text_selected : theme.panel_border
}

function border_width(theme, hot) {
    return hot ? 2 : theme.logical_line_width
}

function region_fill_color(theme, hot) {
    return Qt.alpha(hot ? theme.tab_background_selected : theme.panel_soft_background, 0.88)
}

function color_on_background(color, reference, background) {
    const c = as_color(color)
    const r = as_color(reference)
    const b = as_color(background)
    return Qt.rgba(clamp01(c.r + b.r - r.r), clamp01(c.g + b.g - r.g), clamp01(c.b + b.b - r.b), c.a)
}

function source_highlight_color() {
    return Qt.rgba(1, 0.58, 0.18, 0.22)
}
