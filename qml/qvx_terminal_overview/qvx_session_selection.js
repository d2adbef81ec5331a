.pragma library

// Multi-selection over an ordered list of string keys. Every function answers a state and never changes the
// one it is given; callers keep what they are answered. A state is {keys, anchor_key, endpoint_key}, keys
// mapping each selected key to true. An optional group_of(key) keeps every operation inside one group.

function empty_state() {
    return { keys: {}, anchor_key: "", endpoint_key: "" }
}

function is_selected(state, key) {
    return !!state && !!state.keys && state.keys[key] === true
}

function clear_checkmarks(state) {
    if (Object.keys(state.keys).length === 0)
        return state
    return { keys: {}, anchor_key: state.anchor_key, endpoint_key: state.endpoint_key }
}

function scope_of(ordered_keys, key, group_of) {
    if (typeof group_of !== "function" || ordered_keys.indexOf(key) < 0)
        return ordered_keys
    const group = group_of(key)
    return ordered_keys.filter(function(candidate) { return group_of(candidate) === group })
}

function retained_keys(state, key, group_of) {
    const keys = Object.assign({}, state.keys)
    if (typeof group_of !== "function")
        return keys
    const group = group_of(key)
    for (const candidate of Object.keys(keys)) {
        if (group_of(candidate) !== group)
            delete keys[candidate]
    }
    return keys
}

function select(state, ordered_keys, key, toggle, extend, group_of) {
    const scope = scope_of(ordered_keys, key, group_of)
    const target = scope.indexOf(key)
    if (target < 0)
        return state
    const anchor = scope.indexOf(state.anchor_key)
    const keys = toggle === true ? retained_keys(state, key, group_of) : {}
    if (extend === true && anchor >= 0) {
        for (let position = Math.min(anchor, target); position <= Math.max(anchor, target); ++position)
            keys[scope[position]] = true
        return { keys: keys, anchor_key: state.anchor_key, endpoint_key: key }
    }
    if (toggle === true && keys[key] === true)
        delete keys[key]
    else
        keys[key] = true
    return { keys: keys, anchor_key: key, endpoint_key: key }
}

function first_selected(state, ordered_keys) {
    for (const key of ordered_keys) {
        if (is_selected(state, key))
            return key
    }
    return ""
}

function select_all(ordered_keys, group_of, state) {
    let scope = ordered_keys
    if (typeof group_of === "function") {
        const selected = first_selected(state, ordered_keys)
        scope = scope_of(ordered_keys, selected !== "" ? selected : ordered_keys[0], group_of)
    }
    const keys = {}
    for (const key of scope)
        keys[key] = true
    return { keys: keys,
             anchor_key: scope.length > 0 ? scope[0] : "",
             endpoint_key: scope.length > 0 ? scope[scope.length - 1] : "" }
}

function move_endpoint(state, ordered_keys, direction, toggle, extend, group_of) {
    const scope = scope_of(ordered_keys, state.endpoint_key, group_of)
    if (scope.length === 0)
        return state
    const current = scope.indexOf(state.endpoint_key)
    const next = current < 0 ? (direction < 0 ? scope.length - 1 : 0)
                             : Math.max(0, Math.min(scope.length - 1, current + direction))
    if (toggle === true && extend !== true)
        return { keys: state.keys, anchor_key: state.anchor_key, endpoint_key: scope[next] }
    return select(state, ordered_keys, scope[next], toggle, extend, group_of)
}

function reconcile(state, ordered_keys, group_of) {
    const scope = scope_of(ordered_keys, first_selected(state, ordered_keys), group_of)
    const keys = {}
    let fallback = ""
    for (const key of scope) {
        if (!is_selected(state, key))
            continue
        keys[key] = true
        if (fallback === "")
            fallback = key
    }
    return { keys: keys,
             anchor_key: scope.indexOf(state.anchor_key) >= 0 ? state.anchor_key : fallback,
             endpoint_key: scope.indexOf(state.endpoint_key) >= 0 ? state.endpoint_key : fallback }
}
