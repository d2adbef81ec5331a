.pragma library

// Expressions of parameter descriptions come from plug-in files, so they are never handed to the script
// engine: this small language reads the names it is given and nothing else. It knows names, member access
// (".name" and "[expression]", own members only), number and string literals, true, false, null and
// undefined, unary ! - +, * / %, + -, < <= > >=, == != === !==, && || and ?:, with the script engine's
// meaning of each operator. There are no calls, assignments or other globals.
//
// evaluate(text, names) answers { ok: true, value } or { ok: false, error }.

const MAX_TEXT_LENGTH = 4096
const MAX_DEPTH = 64

const PUNCTUATORS = ["===", "!==", "==", "!=", "<=", ">=", "&&", "||",
                     "<", ">", "+", "-", "*", "/", "%", "!", "?", ":", ".", "[", "]", "(", ")"]
const KEYWORD_VALUES = { "true": true, "false": false, "null": null, "undefined": undefined }
const ESCAPES = { "n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f", "v": "\v", "0": "\0" }

function Expression_error(message) {
    this.message = message
}

function fail(message) {
    throw new Expression_error(message)
}

function has_own(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key)
}

function is_identifier_start(c) {
    return /[A-Za-z_$]/.test(c)
}

function is_identifier_part(c) {
    return /[A-Za-z0-9_$]/.test(c)
}

function read_string(text, start) {
    const quote = text[start]
    let i = start + 1
    let value = ""
    while (i < text.length && text[i] !== quote) {
        if (text[i] !== "\\") {
            value += text[i++]
            continue
        }
        const c = text[i + 1]
        if (c === undefined)
            break
        if (c === "u" && /^[0-9A-Fa-f]{4}$/.test(text.substr(i + 2, 4))) {
            value += String.fromCharCode(parseInt(text.substr(i + 2, 4), 16))
            i += 6
        } else {
            value += has_own(ESCAPES, c) ? ESCAPES[c] : c
            i += 2
        }
    }
    if (i >= text.length)
        fail("unterminated string at " + start)
    return { value: value, end: i + 1 }
}

function tokenize(text) {
    const tokens = []
    let i = 0
    while (i < text.length) {
        const c = text[i]
        if (/\s/.test(c)) {
            ++i
            continue
        }
        const number = /^(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.exec(text.slice(i))
        if (number) {
            tokens.push({ kind: "literal", value: Number(number[0]), at: i })
            i += number[0].length
            continue
        }
        if (c === "'" || c === "\"") {
            const string = read_string(text, i)
            tokens.push({ kind: "literal", value: string.value, at: i })
            i = string.end
            continue
        }
        if (is_identifier_start(c)) {
            let end = i + 1
            while (end < text.length && is_identifier_part(text[end]))
                ++end
            const word = text.slice(i, end)
            if (has_own(KEYWORD_VALUES, word))
                tokens.push({ kind: "literal", value: KEYWORD_VALUES[word], word: word, at: i })
            else
                tokens.push({ kind: "name", value: word, word: word, at: i })
            i = end
            continue
        }
        const punctuator = PUNCTUATORS.find(p => text.startsWith(p, i))
        if (punctuator === undefined)
            fail("unexpected '" + c + "' at " + i)
        tokens.push({ kind: "punctuator", value: punctuator, at: i })
        i += punctuator.length
    }
    tokens.push({ kind: "end", value: "", at: text.length })
    return tokens
}

function Parser(tokens) {
    this.tokens = tokens
    this.position = 0
    this.depth = 0
}

Parser.prototype.peek = function () {
    return this.tokens[this.position]
}

Parser.prototype.take = function (value) {
    const token = this.peek()
    if (token.kind === "punctuator" && token.value === value) {
        ++this.position
        return true
    }
    return false
}

Parser.prototype.expect = function (value) {
    if (!this.take(value))
        fail("expected '" + value + "' at " + this.peek().at)
}

Parser.prototype.take_any = function (values) {
    const token = this.peek()
    if (token.kind === "punctuator" && values.indexOf(token.value) >= 0) {
        ++this.position
        return token.value
    }
    return null
}

Parser.prototype.enter = function () {
    if (++this.depth > MAX_DEPTH)
        fail("expression nested too deeply")
}

Parser.prototype.conditional = function () {
    this.enter()
    const test = this.binary(0)
    let node = test
    if (this.take("?")) {
        const consequent = this.conditional()
        this.expect(":")
        node = { op: "?:", test: test, consequent: consequent, alternate: this.conditional() }
    }
    --this.depth
    return node
}

// Binary operators by rising precedence.
const BINARY_LEVELS = [["||"], ["&&"], ["===", "!==", "==", "!="], ["<=", ">=", "<", ">"], ["+", "-"], ["*", "/", "%"]]

Parser.prototype.binary = function (level) {
    if (level === BINARY_LEVELS.length)
        return this.unary()
    let node = this.binary(level + 1)
    for (let op = this.take_any(BINARY_LEVELS[level]); op !== null; op = this.take_any(BINARY_LEVELS[level]))
        node = { op: op, left: node, right: this.binary(level + 1) }
    return node
}

Parser.prototype.unary = function () {
    const op = this.take_any(["!", "-", "+"])
    if (op === null)
        return this.postfix()
    this.enter()
    const node = { op: "unary" + op, operand: this.unary() }
    --this.depth
    return node
}

Parser.prototype.postfix = function () {
    let node = this.primary()
    for (;;) {
        if (this.take(".")) {
            const token = this.peek()
            if (token.word === undefined)
                fail("expected a member name at " + token.at)
            ++this.position
            node = { op: "member", object: node, key: { op: "literal", value: token.word } }
        } else if (this.take("[")) {
            const key = this.conditional()
            this.expect("]")
            node = { op: "member", object: node, key: key }
        } else {
            return node
        }
    }
}

Parser.prototype.primary = function () {
    const token = this.peek()
    if (token.kind === "literal" || token.kind === "name") {
        ++this.position
        return token.kind === "literal" ? { op: "literal", value: token.value } : { op: "name", name: token.value }
    }
    if (this.take("(")) {
        const node = this.conditional()
        this.expect(")")
        return node
    }
    fail(token.kind === "end" ? "unexpected end of expression" : "unexpected '" + token.value + "' at " + token.at)
}

function parse(text) {
    if (typeof text !== "string")
        fail("expression is not text")
    if (text.length > MAX_TEXT_LENGTH)
        fail("expression longer than " + MAX_TEXT_LENGTH + " characters")
    const parser = new Parser(tokenize(text))
    const tree = parser.conditional()
    if (parser.peek().kind !== "end")
        fail("unexpected '" + parser.peek().value + "' at " + parser.peek().at)
    return tree
}

function member(object, key) {
    if (object === null || object === undefined)
        fail("cannot read '" + String(key) + "' of " + String(object))
    const name = String(key)
    if (typeof object === "string" || Array.isArray(object)) {
        if (name === "length")
            return object.length
        return /^(?:0|[1-9]\d*)$/.test(name) ? object[Number(name)] : undefined
    }
    if (typeof object === "object" && has_own(object, name))
        return object[name]
    return undefined
}

function evaluate_node(node, names) {
    switch (node.op) {
    case "literal":
        return node.value
    case "name":
        if (!has_own(names, node.name))
            fail("unknown name '" + node.name + "'")
        return names[node.name]
    case "member":
        return member(evaluate_node(node.object, names), evaluate_node(node.key, names))
    case "?:":
        return evaluate_node(node.test, names) ? evaluate_node(node.consequent, names)
                                               : evaluate_node(node.alternate, names)
    case "&&": {
        const left = evaluate_node(node.left, names)
        return left ? evaluate_node(node.right, names) : left
    }
    case "||": {
        const left = evaluate_node(node.left, names)
        return left ? left : evaluate_node(node.right, names)
    }
    case "unary!":
        return !evaluate_node(node.operand, names)
    case "unary-":
        return -evaluate_node(node.operand, names)
    case "unary+":
        return +evaluate_node(node.operand, names)
    }
    const left = evaluate_node(node.left, names)
    const right = evaluate_node(node.right, names)
    switch (node.op) {
    case "*": return left * right
    case "/": return left / right
    case "%": return left % right
    case "+": return left + right
    case "-": return left - right
    case "<": return left < right
    case "<=": return left <= right
    case ">": return left > right
    case ">=": return left >= right
    case "==": return left == right
    case "!=": return left != right
    case "===": return left === right
    case "!==": return left !== right
    }
    fail("unknown operator '" + node.op + "'")
}

function evaluate(text, names) {
    try {
        const scope = names !== null && typeof names === "object" ? names : {}
        return { ok: true, value: evaluate_node(parse(text), scope) }
    } catch (error) {
        if (error instanceof Expression_error)
            return { ok: false, error: error.message }
        // Whatever else goes wrong (a value that refuses conversion, an exhausted stack) is the expression's
        // failure too, never the caller's.
        return { ok: false, error: String(error) }
    }
}
