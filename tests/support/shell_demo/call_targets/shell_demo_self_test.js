// Reached only by the demo program's own check of its call mechanism.
.pragma library

function joined(parts, separator) {
    if (parts.length === 0)
        throw new Error("no parts to join")
    return {joined: parts.join(separator), count: parts.length}
}
