.pragma library

// Finds the first web address, file URL, Windows path or POSIX path in one log message.

function find_first_link(message) {
    return _find_first_link(message)
}

function _find_first_link(message) {
    if (message === undefined || message === null || message === "")
        return null
    message = String(message)
    let best = null

    function consider(candidate) {
        if (!candidate || !candidate.raw)
            return
        let raw = candidate.raw
        if (candidate.type === "http" || candidate.type === "fileUrl")
            raw = _strip_trailing_characters(raw, false)
        if (raw === "")
            return
        let href
        if (candidate.type === "http")
            href = raw
        else if (candidate.type === "fileUrl")
            href = _normalize_file_url(raw)
        else if (candidate.type === "winPath")
            href = _windows_path_to_href(raw)
        else
            href = "file://" + _encode_path_segments(raw)
        if (best === null || candidate.index < best.index)
            best = {index: candidate.index, raw: raw, href: href, type: candidate.type}
    }

    const url_pattern = /(https?:\/\/[^\s<>"']+|file:\/\/[^\s<>"']+)/gi
    const url_match = url_pattern.exec(message)
    if (url_match) {
        const text = url_match[0]
        consider({index: url_match.index, raw: text,
                  type: text.toLowerCase().startsWith("http") ? "http" : "fileUrl"})
    }
    const windows_candidate = _find_windows_path_candidate(message)
    if (windows_candidate)
        consider(windows_candidate)
    consider(_find_posix_path_candidate(message))

    if (best === null)
        return null
    return {raw: best.raw, href: best.href, type: best.type}
}

function _is_ascii_letter(ch) {
    return (ch >= "A" && ch <= "Z") || (ch >= "a" && ch <= "z")
}

function _is_ascii_digit(ch) {
    return ch >= "0" && ch <= "9"
}

function _find_windows_path_candidate(message) {
    let i = 0
    while (i < message.length) {
        const ch = message[i]
        if (ch === "\\" && message[i + 1] === "\\") {
            if (i + 2 >= message.length || !_is_path_name_char(message[i + 2])) {
                i += 2
                continue
            }
            const unc = _extract_windows_path(message, i)
            if (unc !== "")
                return {index: i, raw: unc, type: "winPath"}
            i += 2
            continue
        }
        if (_is_ascii_letter(ch) && i + 2 < message.length && message[i + 1] === ":"
                && (message[i + 2] === "\\" || message[i + 2] === "/")
                && (i === 0 || !(_is_ascii_letter(message[i - 1]) || _is_ascii_digit(message[i - 1])))) {
            const path = _extract_windows_path(message, i)
            if (path !== "")
                return {index: i, raw: path, type: "winPath"}
        }
        i += 1
    }
    return null
}

function _extract_windows_path(message, startIndex) {
    const quoted = _extract_quoted_path(message, startIndex)
    if (quoted)
        return quoted
    let end = startIndex
    let accepted = startIndex
    let hasDotAfterLastSlash = false
    while (end < message.length) {
        const ch = message[end]
        if (ch === "\r" || ch === "\n")
            break
        if (ch === "\\" || ch === "/") {
            hasDotAfterLastSlash = false
            end += 1
            accepted = end
            continue
        }
        if (ch === ":") {
            if (end !== startIndex + 1)
                break
            end += 1
            accepted = end
            continue
        }
        if (ch === ".") {
            hasDotAfterLastSlash = true
            end += 1
            accepted = end
            continue
        }
        if (ch === " ") {
            let lookahead_index = end
            while (lookahead_index < message.length && message[lookahead_index] === " ")
                lookahead_index += 1
            if (lookahead_index >= message.length)
                break
            const lookahead = message[lookahead_index]
            if (lookahead === "\\" || lookahead === "/") {
                end = lookahead_index
                accepted = end
                continue
            }
            if (hasDotAfterLastSlash)
                break
            if (lookahead === "." || _is_path_name_char(lookahead)) {
                end = lookahead_index
                accepted = end
                continue
            }
            break
        }
        if (_is_path_name_char(ch)) {
            end += 1
            accepted = end
            continue
        }
        break
    }
    return _strip_trailing_characters(message.substring(startIndex, accepted), false)
}

function _find_posix_path_candidate(message) {
    for (let i = 0; i < message.length; ++i) {
        if (message[i] !== "/")
            continue
        if (i > 0 && !_may_start_posix_path(message[i - 1]))
            continue
        if (message[i + 1] === "/")
            continue
        const path = _extract_posix_path(message, i)
        const parts = path.split("/").filter(function(part) { return part !== "" })
        if (parts.length >= 2)
            return {index: i, raw: path, type: "posixPath"}
    }
    return null
}

function _extract_posix_path(message, startIndex) {
    const quoted = _extract_quoted_path(message, startIndex)
    if (quoted)
        return quoted
    return _extract_unquoted_posix_path(message, startIndex)
}

function _is_quote(ch) {
    return ch === "\"" || ch === "'" || ch === "`"
}

function _extract_quoted_path(message, startIndex) {
    if (startIndex <= 0)
        return null
    const quote = message[startIndex - 1]
    if (!_is_quote(quote))
        return null
    for (let i = startIndex + 1; i < message.length; ++i) {
        const ch = message[i]
        if (ch === quote)
            return message.substring(startIndex, i)
        if (ch === "\0" || ch === "\r" || ch === "\n")
            return null
    }
    return null
}

function _extract_unquoted_posix_path(message, startIndex) {
    const whitespace = /\s/
    let end = startIndex + 1
    while (end < message.length) {
        const ch = message[end]
        if (whitespace.test(ch) || !(ch === "/" || _is_path_name_char(ch)))
            break
        end += 1
    }
    return _strip_trailing_characters(message.substring(startIndex, end), true)
}

// Cuts trailing punctuation, and a closing bracket only while the segment holds more of that closer than of
// its opener. The brackets are counted in one pass; each closer cut leaves one unmatched closer fewer.
function _strip_trailing_characters(segment, stripBackticks) {
    if (!segment)
        return ""
    const strip_backticks = stripBackticks === true
    const unmatched = {")": 0, "]": 0, "}": 0}
    for (let i = 0; i < segment.length; ++i) {
        const ch = segment[i]
        if (ch === "(")
            unmatched[")"] -= 1
        else if (ch === "[")
            unmatched["]"] -= 1
        else if (ch === "{")
            unmatched["}"] -= 1
        else if (ch === ")" || ch === "]" || ch === "}")
            unmatched[ch] += 1
    }
    let end = segment.length
    while (end > 0) {
        const ch = segment[end - 1]
        if (ch === ")" || ch === "]" || ch === "}") {
            if (unmatched[ch] <= 0)
                break
            unmatched[ch] -= 1
        } else if (!(ch === " " || ch === "\t"
                     || ch === "," || ch === ";" || ch === "!" || ch === "?" || ch === "\"" || ch === "'" || ch === "."
                     || (strip_backticks && ch === "`"))) {
            break
        }
        end -= 1
    }
    return segment.substring(0, end)
}

function _is_path_name_char(ch) {
    if (ch === undefined || ch === null || ch === "")
        return false
    if (ch.charCodeAt(0) < 32)
        return false
    return " \\/:<>\"|?*".indexOf(ch) < 0
}

function _may_start_posix_path(ch) {
    return " \t\r\n\"'`([{=".indexOf(ch) >= 0
}

function _normalize_file_url(url) {
    if (!url)
        return ""
    if (!/^file:\/\//i.test(url))
        return url
    const rest = url.substring(7).replace(/\\/g, "/")
    return "file://" + _encode_uri_preserving_escapes(rest)
}

function _encode_uri_preserving_escapes(value) {
    const escape_pattern = /%[0-9A-Fa-f]{2}/g
    let result = ""
    let last = 0
    let match
    while ((match = escape_pattern.exec(value)) !== null) {
        result += encodeURI(value.substring(last, match.index)) + match[0]
        last = match.index + match[0].length
    }
    return result + encodeURI(value.substring(last))
}

function _windows_path_to_href(path) {
    if (!path)
        return ""
    const slashed = path.replace(/\\/g, "/")
    if (/^[A-Za-z]:\//.test(slashed))
        return "file:///" + slashed.substring(0, 2) + _encode_path_segments(slashed.substring(2))
    if (slashed.startsWith("//"))
        return "file://" + _encode_path_segments(slashed.substring(2))
    return "file://" + _encode_path_segments(slashed)
}

function _encode_path_segments(path) {
    return path.split("/").map(function(part) { return encodeURIComponent(part) }).join("/")
}
