.pragma library

// Names and keys of the main window's side columns and of the entries of its panel manifest.

// Null, undefined and the empty text all count as absent.
function present_text(value) {
    if (value === undefined || value === null)
        return undefined
    const text = String(value)
    return text !== "" ? text : undefined
}

// The entry's name, else its item's qvxproject_id; undefined when it has neither.
function manifest_entry_key(entry) {
    if (!entry)
        return undefined
    const name = present_text(entry.name)
    if (name !== undefined)
        return name
    return entry.item ? present_text(entry.item.qvxproject_id) : undefined
}

function default_column_name(entry, fallback_column) {
    const name = entry && entry.default_column !== undefined && entry.default_column !== null
                 ? String(entry.default_column) : fallback_column
    return name ? name : undefined
}

function panel_column_config_key(column_index) {
    return "panel_column_" + (column_index + 1)
}

function panel_column_name(column_index) {
    return "sc" + (column_index + 1)
}
