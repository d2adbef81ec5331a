.pragma library

// Rectangle arithmetic of the main window's windowed geometry. Rectangles are {x, y, width, height},
// decorations {left, right}; screens are maps with geometry and availableGeometry, or Qt screen objects.

const int_min = -2147483648
const int_max = 2147483647

// Settings may hand back numbers as strings; blanks, null, booleans and objects are not numbers.
function geometry_number(value) {
    if (typeof value === "number")
        return Number(value)
    if (typeof value === "string" && value.trim() !== "")
        return Number(value)
    return NaN
}

function validated_decoration(decoration) {
    if (!decoration)
        return null
    const left = geometry_number(decoration.left)
    const right = geometry_number(decoration.right)
    if (!isFinite(left) || !isFinite(right) || left < 0 || right < 0 || left + right > int_max)
        return null
    return { left: left, right: right }
}

function in_int_range(value) {
    return value >= int_min && value <= int_max
}

// The width is naked and may be 0 or below; only the decorated width must be at least 1.
function validated_windowed_rect(rect, horizontal_decoration_width) {
    const decoration = horizontal_decoration_width === undefined ? 0 : horizontal_decoration_width
    if (!rect)
        return null
    const x = Math.trunc(geometry_number(rect.x))
    const y = Math.trunc(geometry_number(rect.y))
    const width = Math.trunc(geometry_number(rect.width))
    const height = Math.trunc(geometry_number(rect.height))
    if (!isFinite(x) || !isFinite(y) || !isFinite(width) || !isFinite(height))
        return null
    if (!in_int_range(x) || !in_int_range(y) || !in_int_range(width))
        return null
    if (height < 1 || height > int_max || width + decoration < 1)
        return null
    return { x: x, y: y, width: width, height: height }
}

function plain_rect(value) {
    return { x: value.x, y: value.y, width: value.width, height: value.height }
}

function screen_geometry_rect(screen_obj) {
    if (!screen_obj)
        return null
    if (screen_obj.geometry !== undefined && screen_obj.geometry)
        return plain_rect(screen_obj.geometry)
    if (screen_obj.availableGeometry !== undefined && screen_obj.availableGeometry)
        return plain_rect(screen_obj.availableGeometry)
    if (screen_obj.width !== undefined && screen_obj.height !== undefined)
        return { x: screen_obj.virtualX || 0, y: screen_obj.virtualY || 0,
                 width: screen_obj.width, height: screen_obj.height }
    return null
}

function screen_available_rect(screen_obj) {
    if (!screen_obj)
        return null
    if (screen_obj.availableGeometry !== undefined && screen_obj.availableGeometry)
        return plain_rect(screen_obj.availableGeometry)
    const whole = screen_geometry_rect(screen_obj)
    if (whole !== null)
        return whole
    if (screen_obj.desktopAvailableWidth !== undefined && screen_obj.desktopAvailableHeight !== undefined)
        return { x: screen_obj.virtualX || 0, y: screen_obj.virtualY || 0,
                 width: screen_obj.desktopAvailableWidth, height: screen_obj.desktopAvailableHeight }
    return null
}

function rect_overlap_area(a, b) {
    if (!a || !b)
        return 0
    const overlap_width = Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x))
    const overlap_height = Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y))
    return overlap_width * overlap_height
}

function rect_center_distance_sq(a, b) {
    if (!a || !b)
        return Number.MAX_VALUE
    const dx = (a.x + a.width / 2) - (b.x + b.width / 2)
    const dy = (a.y + a.height / 2) - (b.y + b.height / 2)
    return dx * dx + dy * dy
}

// The whole screen geometry is compared; the first screen with a geometry always beats the default.
function best_restore_screen(rect, screens, default_screen) {
    let best = default_screen
    let best_overlap = -1
    let best_distance = Number.MAX_VALUE
    const list = screens || []
    for (let i = 0; i < list.length; ++i) {
        const geometry = screen_geometry_rect(list[i])
        if (geometry === null)
            continue
        const overlap = rect_overlap_area(rect, geometry)
        const distance = rect_center_distance_sq(rect, geometry)
        if (overlap > best_overlap || (overlap === best_overlap && distance < best_distance)) {
            best = list[i]
            best_overlap = overlap
            best_distance = distance
        }
    }
    return best
}

// Changes rect in place: never below 100 x 100, left edge inside the area, top edge below the guard unless
// the window is too tall for it.
function clamped_windowed_restore_rect(rect, available, top_guard_px) {
    if (!available)
        return rect
    rect.width = Math.max(100, Math.min(rect.width, available.width))
    rect.height = Math.max(100, Math.min(rect.height, available.height))
    const max_x = available.x + available.width - rect.width
    const max_y = available.y + available.height - rect.height
    let min_y = available.y + top_guard_px
    if (min_y > max_y)
        min_y = available.y
    rect.x = Math.max(available.x, Math.min(rect.x, max_x))
    rect.y = Math.max(min_y, Math.min(rect.y, max_y))
    return rect
}

function decoration_width(left_decoration_width, right_decoration_width) {
    return left_decoration_width + right_decoration_width
}

function naked_width_to_decorated(width, decoration_width) {
    return width + decoration_width
}

function decorated_width_to_naked(width, decoration_width) {
    return width - decoration_width
}

function naked_x_to_decorated(x, left_decoration_width) {
    return x - left_decoration_width
}

function decorated_x_to_naked(x, left_decoration_width) {
    return x + left_decoration_width
}
