.pragma library

// Divides one split node's extent among its visible children from their sizing records, desires and floors.

const floor_tolerance = 0.000001

function sum(values) {
    let total = 0
    for (let i = 0; i < values.length; ++i)
        total += values[i]
    return total
}

function positive_or_zero(value) {
    return value > 0 ? value : 0
}

function distribute_extents(policies, desires, floors, weights, available) {
    const n = policies.length
    const result = new Array(n).fill(0)
    const floor_sum = sum(floors)
    if (n === 0)
        return result
    if (!(available > floor_sum)) {
        // Too little room: everyone shrinks below the floor in proportion to it.
        for (let i = 0; i < n; ++i)
            result[i] = floor_sum > 0 ? available * floors[i] / floor_sum : available / n
        return result
    }
    const expanding = []
    const fixed = []
    for (let i = 0; i < n; ++i)
        (policies[i] === "expanding" ? expanding : fixed).push(i)
    if (expanding.length === 0)
        return water_fill_extents(desires, floors, available)

    let expanding_floor_sum = 0
    for (const i of expanding)
        expanding_floor_sum += floors[i]
    let fixed_desire_sum = 0
    for (const i of fixed)
        fixed_desire_sum += desires[i]

    if (fixed_desire_sum + expanding_floor_sum > available) {
        for (const i of expanding)
            result[i] = floors[i]
        const shares = water_fill_extents(fixed.map(i => desires[i]), fixed.map(i => floors[i]),
                                          available - expanding_floor_sum)
        fixed.forEach((i, k) => result[i] = shares[k])
        return result
    }
    for (const i of fixed)
        result[i] = desires[i]
    const shares = water_fill_extents(expanding.map(i => weights[i] > 0 ? weights[i] : 1),
                                      expanding.map(i => floors[i]), available - fixed_desire_sum)
    expanding.forEach((i, k) => result[i] = shares[k])
    return result
}

function water_fill_extents(basis, floors, total) {
    const n = basis.length
    const result = new Array(n).fill(0)
    const fixed = new Array(n).fill(false)
    let remaining = total
    for (;;) {
        let basis_sum = 0
        for (let i = 0; i < n; ++i) {
            if (!fixed[i] && basis[i] > 0)
                basis_sum += basis[i]
        }
        if (!(basis_sum > 0)) {
            let unfixed = 0
            for (let i = 0; i < n; ++i) {
                if (!fixed[i])
                    ++unfixed
            }
            if (unfixed === 0) {
                give_leftover_to_floored_entries(result, basis, remaining)
                return result
            }
            for (let i = 0; i < n; ++i) {
                if (!fixed[i])
                    result[i] = remaining / unfixed
            }
            return result
        }
        let changed = false
        for (let i = 0; i < n; ++i) {
            if (fixed[i])
                continue
            const candidate = remaining * positive_or_zero(basis[i]) / basis_sum
            if (candidate < floors[i] - floor_tolerance) {
                result[i] = floors[i]
                fixed[i] = true
                remaining -= floors[i]
                changed = true
            }
        }
        if (!changed) {
            for (let i = 0; i < n; ++i) {
                if (!fixed[i])
                    result[i] = remaining * positive_or_zero(basis[i]) / basis_sum
            }
            return result
        }
    }
}

// Raising entries to their floors within one pass can leave every entry fixed with room to spare; that room
// goes to the entries in proportion to their basis (equally without one), so the extents fill the total.
function give_leftover_to_floored_entries(result, basis, remaining) {
    const n = result.length
    if (n === 0 || !(remaining > 0))
        return
    let basis_sum = 0
    for (let i = 0; i < n; ++i)
        basis_sum += positive_or_zero(basis[i])
    for (let i = 0; i < n; ++i)
        result[i] += basis_sum > 0 ? remaining * positive_or_zero(basis[i]) / basis_sum : remaining / n
}
