import QtQuick
import QtTest
import "qrc:/qvx_framework/qml/QVX_Framework/controls/validators.js" as Validators

TestCase {
    name: "validators"

    // Monday 6 May 2024 and Friday 10 May 2024, 10:30 local time.
    readonly property var monday: new Date(2024, 4, 6, 10, 30, 0)
    readonly property var friday: new Date(2024, 4, 10, 10, 30, 0)

    function test_checks_data() {
        return [
            { tag: "integer plain", check: "isSignedInteger", args: ["12"], expected: true },
            { tag: "integer plus", check: "isSignedInteger", args: ["+7"], expected: true },
            { tag: "integer minus zero", check: "isSignedInteger", args: ["-0"], expected: true },
            { tag: "integer trimmed", check: "isSignedInteger", args: [" 42 "], expected: true },
            { tag: "integer as number", check: "isSignedInteger", args: [42], expected: true },
            { tag: "integer 1.0", check: "isSignedInteger", args: ["1.0"], expected: false },
            { tag: "integer 1e3", check: "isSignedInteger", args: ["1e3"], expected: false },
            { tag: "integer empty", check: "isSignedInteger", args: [""], expected: false },
            { tag: "integer 2^53 - 1", check: "isSignedInteger", args: ["9007199254740991"], expected: true },
            { tag: "integer 2^53", check: "isSignedInteger", args: ["9007199254740992"], expected: false },
            { tag: "integer number 2^53", check: "isSignedInteger", args: [9007199254740992], expected: false },
            { tag: "integer null", check: "isSignedInteger", args: [null], expected: false },
            { tag: "integer below bound", check: "isSignedInteger", args: ["0", "1", "10"], expected: false },
            { tag: "integer above bound", check: "isSignedInteger", args: ["11", "1", "10"], expected: false },
            { tag: "integer at bound", check: "isSignedInteger", args: ["10", "1", "10"], expected: true },
            { tag: "integer 1.5 is no bound", check: "isSignedInteger", args: ["0", "1.5", "10"], expected: true },
            { tag: "integer only upper", check: "isSignedInteger", args: ["-500", undefined, "10"], expected: true },
            { tag: "decimal .5", check: "isSignedDecimal", args: [".5"], expected: true },
            { tag: "decimal -.5", check: "isSignedDecimal", args: ["-.5"], expected: true },
            { tag: "decimal +.5", check: "isSignedDecimal", args: ["+.5"], expected: true },
            { tag: "decimal +3.25", check: "isSignedDecimal", args: ["+3.25"], expected: true },
            { tag: "decimal 5.", check: "isSignedDecimal", args: ["5."], expected: false },
            { tag: "decimal 1,5", check: "isSignedDecimal", args: ["1,5"], expected: false },
            { tag: "decimal 1e3", check: "isSignedDecimal", args: ["1e3"], expected: false },
            { tag: "decimal number", check: "isSignedDecimal", args: [5], expected: false },
            { tag: "decimal at upper", check: "isSignedDecimal", args: ["100", "0", "100"], expected: true },
            { tag: "decimal over upper", check: "isSignedDecimal", args: ["100.01", "0", "100"], expected: false },
            { tag: "decimal NaN bound", check: "isSignedDecimal", args: ["-7", NaN, "abc"], expected: true },
            { tag: "decimal infinite bound", check: "isSignedDecimal", args: ["7", -Infinity, Infinity], expected: true },
            { tag: "decimal blank bound", check: "isSignedDecimal", args: ["-7", "  ", null], expected: true },
            { tag: "decimal 1e3 bound", check: "isSignedDecimal", args: ["1001", undefined, "1e3"], expected: false },
            { tag: "percent 50%", check: "isPositiveNumberOrPercent", args: ["50%", 0, 1], expected: true },
            { tag: "percent 0.5", check: "isPositiveNumberOrPercent", args: ["0.5", 0, 1], expected: true },
            { tag: "percent 150%", check: "isPositiveNumberOrPercent", args: ["150%", 0, 1], expected: false },
            { tag: "percent 50% below 0.6", check: "isPositiveNumberOrPercent", args: ["50%", 0.6], expected: false },
            { tag: "percent -5", check: "isPositiveNumberOrPercent", args: ["-5"], expected: false },
            { tag: "percent 5 %", check: "isPositiveNumberOrPercent", args: ["5 %"], expected: false },
            { tag: "percent +5", check: "isPositiveNumberOrPercent", args: ["+5", 0, 5], expected: true },
            { tag: "percent empty", check: "isPositiveNumberOrPercent", args: [""], expected: false },
            { tag: "list of three", check: "isCommaSeparated", args: ["a, b ,c", 3, 3], expected: true },
            { tag: "list a,,b", check: "isCommaSeparated", args: ["a,,b"], expected: false },
            { tag: "list trailing comma", check: "isCommaSeparated", args: ["a,"], expected: false },
            { tag: "list space inside", check: "isCommaSeparated", args: ["a b, c"], expected: false },
            { tag: "list above max", check: "isCommaSeparated", args: ["a,b,c", 0, 2], expected: false },
            { tag: "empty list minimum 0", check: "isCommaSeparated", args: ["", 0], expected: true },
            { tag: "empty list minimum '0'", check: "isCommaSeparated", args: ["  ", "0"], expected: true },
            { tag: "empty list minimum 1", check: "isCommaSeparated", args: ["", 1], expected: false },
            { tag: "empty list no minimum", check: "isCommaSeparated", args: [""], expected: false },
            { tag: "hex #1a2B3c", check: "isValidHexColor", args: ["#1a2B3c"], expected: true },
            { tag: "hex 1a2b3c", check: "isValidHexColor", args: ["1a2b3c"], expected: true },
            { tag: "hex eight digits", check: "isValidHexColor", args: ["#1a2b3c4d"], expected: true },
            { tag: "hex #abc", check: "isValidHexColor", args: ["#abc"], expected: false },
            { tag: "hex ##123456", check: "isValidHexColor", args: ["##123456"], expected: false },
            { tag: "hex #12345g", check: "isValidHexColor", args: ["#12345g"], expected: false },
            { tag: "hex seven digits", check: "isValidHexColor", args: ["#1234567"], expected: false },
            { tag: "date now", check: "isValidDateExpr", args: ["now"], expected: true },
            { tag: "date NOW", check: "isValidDateExpr", args: ["NOW"], expected: true },
            { tag: "date now -3d", check: "isValidDateExpr", args: ["now -3d"], expected: false },
            { tag: "date now+", check: "isValidDateExpr", args: ["now+"], expected: false },
            { tag: "date now-3", check: "isValidDateExpr", args: ["now-3"], expected: false },
            { tag: "date now+1x", check: "isValidDateExpr", args: ["now+1x"], expected: false },
            { tag: "date yesterday", check: "isValidDateExpr", args: ["yesterday"], expected: false },
            { tag: "date within lower", check: "isValidDateExpr", args: ["now-10d", "now-30d"], expected: true },
            { tag: "date before lower", check: "isValidDateExpr", args: ["now-40d", "now-30d"], expected: false },
            { tag: "date after upper", check: "isValidDateExpr", args: ["now+2d", null, "now+1d"], expected: false },
            { tag: "date empty lower bound", check: "isValidDateExpr", args: ["now", ""], expected: false },
            { tag: "date unparsable upper", check: "isValidDateExpr", args: ["now", undefined, "soon"], expected: false },
            { tag: "date years past the range", check: "isValidDateExpr", args: ["now+999999y", "now-30d", "now"], expected: false },
            { tag: "date years past the range unbounded", check: "isValidDateExpr", args: ["now+999999y"], expected: false },
            { tag: "date months past the range", check: "isValidDateExpr", args: ["now+9999999999mo", null, "now"], expected: false },
            { tag: "date seconds past the range", check: "isValidDateExpr", args: ["now+99999999999999s", null, "now"], expected: false },
            { tag: "date weeks before the range", check: "isValidDateExpr", args: ["now-99999999999w", "now-30d"], expected: false },
            { tag: "date lower bound before the range", check: "isValidDateExpr", args: ["now", "now-999999y"], expected: false }
        ]
    }

    function test_checks(row) {
        compare(Validators[row.check].apply(null, row.args), row.expected)
    }

    function test_relative_dates_data() {
        return [
            { tag: "now", expr: "now", from: "monday", expected: new Date(2024, 4, 6, 10, 30, 0) },
            { tag: "now-3d", expr: "now-3d", from: "monday", expected: new Date(2024, 4, 6, 10, 30, 0).getTime() - 3 * 86400000 },
            { tag: "NOW-2MO", expr: "NOW-2MO", from: "monday", expected: new Date(2024, 2, 6, 10, 30, 0) },
            { tag: "now+2mo", expr: "now+2mo", from: "monday", expected: new Date(2024, 6, 6, 10, 30, 0) },
            { tag: "now-1y", expr: "now-1y", from: "monday", expected: new Date(2023, 4, 6, 10, 30, 0) },
            { tag: "now+90m", expr: "now+90m", from: "monday", expected: new Date(2024, 4, 6, 12, 0, 0) },
            { tag: "now-2w[b] ignores the mark", expr: "now-2w[b]", from: "monday", expected: new Date(2024, 3, 22, 10, 30, 0) },
            { tag: "now-1d[b] on a Monday", expr: "now-1d[b]", from: "monday", expected: new Date(2024, 4, 3, 10, 30, 0) },
            { tag: "now-5d[b] on a Monday", expr: "now-5d[b]", from: "monday", expected: new Date(2024, 3, 29, 10, 30, 0) },
            { tag: "now+1d[b] on a Friday", expr: "now+1d[b]", from: "friday", expected: new Date(2024, 4, 13, 10, 30, 0) },
            { tag: "now-0d[b] on a Saturday", expr: "now-0d[b]", from: "saturday", expected: new Date(2024, 4, 11, 10, 30, 0) },
            { tag: "month roll-over", expr: "now+1mo", from: "january 31", expected: new Date(2024, 2, 2, 10, 30, 0) },
            { tag: "leap day plus a year", expr: "now+1y", from: "leap day", expected: new Date(2025, 2, 1, 10, 30, 0) },
            { tag: "now+5d[b] on a Saturday", expr: "now+5d[b]", from: "saturday", expected: new Date(2024, 4, 17, 10, 30, 0) },
            { tag: "now+5d[b] on a Sunday", expr: "now+5d[b]", from: "sunday", expected: new Date(2024, 4, 17, 10, 30, 0) },
            { tag: "now+10d[b] on a Saturday", expr: "now+10d[b]", from: "saturday", expected: new Date(2024, 4, 24, 10, 30, 0) },
            { tag: "now-5d[b] on a Saturday", expr: "now-5d[b]", from: "saturday", expected: new Date(2024, 4, 6, 10, 30, 0) },
            { tag: "now-10d[b] on a Sunday", expr: "now-10d[b]", from: "sunday", expected: new Date(2024, 3, 29, 10, 30, 0) },
            { tag: "now+12d[b] on a Wednesday", expr: "now+12d[b]", from: "wednesday", expected: new Date(2024, 4, 24, 10, 30, 0) },
            { tag: "now+261d[b] on a Monday", expr: "now+261d[b]", from: "monday", expected: new Date(2025, 4, 6, 10, 30, 0) }
        ]
    }

    function test_relative_dates(row) {
        const from = { monday: monday, friday: friday, saturday: new Date(2024, 4, 11, 10, 30, 0),
                       sunday: new Date(2024, 4, 12, 10, 30, 0), wednesday: new Date(2024, 4, 8, 10, 30, 0),
                       "january 31": new Date(2024, 0, 31, 10, 30, 0), "leap day": new Date(2024, 1, 29, 10, 30, 0) }[row.from]
        const parsed = Validators._parseDateExpr(row.expr, from)
        verify(parsed !== null)
        compare(parsed.getTime(), new Date(row.expected.valueOf()).getTime())
        compare(from.getTime(), new Date(from.valueOf()).getTime())
    }

    function test_absolute_and_refused_dates() {
        compare(Validators._parseDateExpr("2024-05-01T08:30:00").getTime(), new Date(2024, 4, 1, 8, 30, 0).getTime())
        verify(Validators._parseDateExpr("2024-05-01") !== null)
        for (const refused of [null, 5, "", "   ", "now+1x", "now -3d", "yesterday", "now+999999y", "now-999999y"])
            compare(Validators._parseDateExpr(refused), null, String(refused))
        const before = Date.now()
        const now = Validators._parseDateExpr("now").getTime()
        verify(now >= before && now <= Date.now())
    }
}
