.pragma library

// Text checks of the input fields. Pure functions: wrong kinds and unparsable texts answer false (or null).

const MAX_SAFE = 9007199254740991

function _numericBound(bound) {
    if (typeof bound === "number")
        return isFinite(bound) ? bound : null
    if (typeof bound !== "string")
        return null
    const trimmed = bound.trim()
    if (trimmed === "")
        return null
    const value = Number(trimmed)
    return isFinite(value) ? value : null
}

function _isInRange(value, lowerBound, upperBound) {
    const lower = _numericBound(lowerBound)
    const upper = _numericBound(upperBound)
    if (lower !== null && value < lower)
        return false
    if (upper !== null && value > upper)
        return false
    return true
}

function _isSafeInteger(value) {
    return Number.isInteger(value) && Math.abs(value) <= MAX_SAFE
}

function _exactSignedIntegerValue(value) {
    if (typeof value === "number")
        return _isSafeInteger(value) ? value : null
    if (typeof value !== "string")
        return null
    const trimmed = value.trim()
    if (!/^[+-]?\d+$/.test(trimmed))
        return null
    const number = Number(trimmed)
    return _isSafeInteger(number) ? number : null
}

function isSignedInteger(text, lowerBound, upperBound) {
    const value = _exactSignedIntegerValue(text)
    if (value === null)
        return false
    const lower = _exactSignedIntegerValue(lowerBound)
    if (lower !== null && value < lower)
        return false
    const upper = _exactSignedIntegerValue(upperBound)
    if (upper !== null && value > upper)
        return false
    return true
}

function isSignedDecimal(text, lowerBound, upperBound) {
    if (typeof text !== "string")
        return false
    const trimmed = text.trim()
    if (!/^[+-]?\d*\.?\d+$/.test(trimmed))
        return false
    return _isInRange(Number(trimmed), lowerBound, upperBound)
}

function isPositiveNumberOrPercent(text, lowerBound, upperBound) {
    if (typeof text !== "string")
        return false
    const match = /^\+?(\d*\.?\d+)(%)?$/.exec(text.trim())
    if (!match)
        return false
    const number = Number(match[1])
    return _isInRange(match[2] ? number / 100 : number, lowerBound, upperBound)
}

function isCommaSeparated(text, minCount, maxCount) {
    if (typeof text !== "string")
        return false
    const trimmed = text.trim()
    if (trimmed === "")
        return _numericBound(minCount) === 0
    const items = trimmed.split(/\s*,\s*/)
    if (!items.every(item => /^[^\s]+$/.test(item)))
        return false
    return _isInRange(items.length, minCount, maxCount)
}

const UNIT_MILLISECONDS = { s: 1000, m: 60000, h: 3600000, d: 86400000, w: 604800000 }
// The years a Date can hold. A month or year move is checked against them before it is made: the engine
// warns on every date it builds from a year it cannot even count.
const FIRST_DATE_YEAR = -271821
const LAST_DATE_YEAR = 275760

function _yearIsInDateRange(year) {
    return year >= FIRST_DATE_YEAR && year <= LAST_DATE_YEAR
}

// `reference` is the moment "now" stands for; the current time when it is not given.
function _parseDateExpr(expr, reference) {
    if (typeof expr !== "string")
        return null
    const trimmed = expr.trim()
    if (trimmed === "")
        return null
    const absolute = new Date(trimmed)
    if (!isNaN(absolute.getTime()))
        return absolute
    const match = /^now(?:([+-])(\d+)(s|m|h|d|w|mo|y)(\[b])?)?$/i.exec(trimmed)
    if (!match)
        return null
    const date = reference === undefined || reference === null ? new Date() : new Date(reference.valueOf())
    if (match[1] === undefined)
        return date
    const sign = match[1] === "+" ? 1 : -1
    const magnitude = sign * parseInt(match[2], 10)
    const unit = match[3].toLowerCase()
    if (unit === "mo") {
        if (!_yearIsInDateRange(Math.floor((date.getFullYear() * 12 + date.getMonth() + magnitude) / 12)))
            return null
        date.setMonth(date.getMonth() + magnitude)
    } else if (unit === "y") {
        if (!_yearIsInDateRange(date.getFullYear() + magnitude))
            return null
        date.setFullYear(date.getFullYear() + magnitude)
    } else if (unit === "d" && match[4] !== undefined) {
        _moveByBusinessDays(date, sign, Math.abs(magnitude))
    } else {
        date.setTime(date.getTime() + magnitude * UNIT_MILLISECONDS[unit])
    }
    // A result past the date range is an invalid date, which no bound would refuse.
    return isNaN(date.getTime()) ? null : date
}

// Any seven days in a row hold five weekdays, so all but the last one to five business days are whole weeks;
// those last ones are walked a day at a time. A move past the date range leaves the date invalid.
function _moveByBusinessDays(date, sign, count) {
    if (count === 0)
        return
    const weeks = Math.floor((count - 1) / 5)
    date.setDate(date.getDate() + sign * 7 * weeks)
    let remaining = count - 5 * weeks
    while (remaining > 0) {
        date.setDate(date.getDate() + sign)
        const day = date.getDay()
        if (isNaN(day))
            return
        if (day >= 1 && day <= 5)
            --remaining
    }
}

function isValidDateExpr(text, lowerBoundExpr, upperBoundExpr) {
    const date = _parseDateExpr(text)
    if (date === null)
        return false
    if (lowerBoundExpr !== null && lowerBoundExpr !== undefined) {
        const lower = _parseDateExpr(lowerBoundExpr)
        if (lower === null || date < lower)
            return false
    }
    if (upperBoundExpr !== null && upperBoundExpr !== undefined) {
        const upper = _parseDateExpr(upperBoundExpr)
        if (upper === null || date > upper)
            return false
    }
    return true
}

function isValidHexColor(text) {
    if (typeof text !== "string")
        return false
    let digits = text.trim()
    if (digits.startsWith("#"))
        digits = digits.slice(1)
    return /^[0-9a-fA-F]{6}$/.test(digits) || /^[0-9a-fA-F]{8}$/.test(digits)
}
