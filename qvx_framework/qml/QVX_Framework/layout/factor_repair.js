.pragma library

// Makes split factors usable: every entry that is not a finite number above zero takes the valid entries' mean.

function repair_factor_values(values) {
    const repaired_values = []
    const holes = []
    let valid_sum = 0
    let valid_count = 0
    for (let i = 0; i < values.length; ++i) {
        const value = Number(values[i])
        if (isFinite(value) && value > 0) {
            repaired_values.push(value)
            valid_sum += value
            ++valid_count
        } else {
            repaired_values.push(values[i])
            holes.push(i)
        }
    }
    const fill = valid_count > 0 ? valid_sum / valid_count : 1
    for (const i of holes)
        repaired_values[i] = fill
    return { values: repaired_values, repaired: holes.length > 0 }
}

function repair_factor_values_at_indices(values, admitted_indices) {
    const picked = admitted_indices.map(i => values[i])
    const sub = repair_factor_values(picked)
    const copy = values.slice()
    admitted_indices.forEach((position, k) => copy[position] = sub.values[k])
    return { values: copy, repaired: sub.repaired }
}

function repair_factors(layout, include_hidden, admitted_indices) {
    let admitted
    if (admitted_indices !== undefined && admitted_indices !== null) {
        admitted = admitted_indices.slice()
    } else {
        admitted = []
        const children = layout.children_items
        for (let i = 0; i < children.length; ++i) {
            if (children[i] && (include_hidden || layout.child_logical_visible(children[i])))
                admitted.push(i)
        }
    }
    const factors = Array.prototype.slice.call(layout.factors)
    const repair = repair_factor_values_at_indices(factors, admitted)
    layout.set_factor_values_at_indices(admitted, admitted.map(i => repair.values[i]))
    return repair.repaired
}
