.pragma library

// A small seeded generator (mulberry32), so that random cases repeat from run to run.
function make(seed) {
    let state = seed >>> 0
    const next = function () {
        state = (state + 0x6d2b79f5) >>> 0
        let t = state
        t = Math.imul(t ^ (t >>> 15), t | 1)
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296
    }
    return {
        next: next,
        // A real in [low, high).
        real: function (low, high) { return low + (high - low) * next() },
        // An integer in [low, high].
        integer: function (low, high) { return low + Math.floor((high - low + 1) * next()) },
        pick: function (values) { return values[Math.floor(values.length * next())] }
    }
}
