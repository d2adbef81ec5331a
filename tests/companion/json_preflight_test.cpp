/*
 * Runs preflight_json over raw JSON bytes and checks its error code, message, root kind, value
 * count and the events it sends to an observer. Most tests are tables walked by one loop: small
 * builders produce the documents, and with() derives limits from the companion ones. Accepted
 * documents sit exactly on a limit and refused ones just past it. Two tests pin how Qt reads odd
 * numbers and byte-order marks, because the scan has to agree with it. The last tests pass large
 * and randomly mutated documents, each with its limits, to check_preflight_consistency.
 */
#include "companion/companion_preflight_limits.h"
#include "companion/json_preflight.h"
#include "preflight_harness.h"
#include "storage_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using Code = Json_preflight_error_code;
Json_preflight_limits companion_preflight_limits()
{
    return k_companion_preflight_limits;
}

// Changes a copy, so the shared constant stays as it is and each limit the callback does not touch
// keeps its companion value. The parameter is a plain function pointer, so only lambdas without
// captures fit.
Json_preflight_limits with(void (*change)(Json_preflight_limits&))
{
    Json_preflight_limits limits = companion_preflight_limits();
    change(limits);
    return limits;
}

QByteArray repeated(const QByteArray& piece, int count)
{
    return piece.repeated(count);
}

// The innermost array is empty, so the depth equals the number of values: 2 gives [[]], which is
// two arrays and two values.
QByteArray nested_arrays(int depth)
{
    return repeated("[", depth) + repeated("]", depth);
}

// Numbered names keep the members distinct, so the member limit is reached without a
// duplicate-name error first. A count of 2 gives {"m0":0,"m1":0}.
QByteArray object_with_members(int count)
{
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"m" : "\"m") + QByteArray::number(i) + "\":0";
    return text + "}";
}

// Expects a count of at least 1, because the last item is written outside the repetition: 3 gives
// [0,0,0], and 0 would still give one item.
QByteArray array_with_items(int count)
{
    return "[" + repeated("0,", count - 1) + "0]";
}

// Inserts the body as it is, so callers write their own escapes. The enclosing array makes it two
// values, not one.
QByteArray string_of(const QByteArray& body)
{
    return "[\"" + body + "\"]";
}

// The whole message is compared, not just the code, which pins the byte offset or the limit named
// in it.
struct Hostile_case {
    const char* name;
    QByteArray input;
    Json_preflight_limits limits;
    Code code;
    QString message;
};

TEST(Json_preflight, hostile_inputs_fail_with_their_code_and_offset)
{
    const Json_preflight_limits companion = companion_preflight_limits();
    // Allows a mark at the very start of the document only; the cases that use it still expect a
    // mark at the start of a string to be refused.
    const Json_preflight_limits bom = with([](Json_preflight_limits& l) { l.allow_leading_bom = true; });
    // Offsets count bytes from 0, including those of a leading byte-order mark. In [1,] the
    // closing bracket is at 3. When the input ends too early the offset is usually its length, as
    // with [nul and 4.
    const auto syntax = [](int offset) {
        return QStringLiteral("invalid JSON syntax at byte %1").arg(offset);
    };
    // Points to the first byte of the bad sequence, not to where it breaks off: the cut-off
    // sequence starts right after the quote, hence 1.
    const auto utf8 = [](int offset) {
        return QStringLiteral("message is not valid UTF-8 at byte %1").arg(offset);
    };
    const Hostile_case cases[] = {
        {"empty", "", companion, Code::invalid_syntax, syntax(0)},
        {"only whitespace", " \t\r\n", companion, Code::invalid_syntax, syntax(4)},
        {"byte-order mark not allowed", "\xEF\xBB\xBF{}", companion, Code::invalid_syntax, syntax(0)},
        {"lone byte-order mark", "\xEF\xBB\xBF", bom, Code::invalid_syntax, syntax(3)},
        {"trailing comma in array", "[1,]", companion, Code::invalid_syntax, syntax(3)},
        {"trailing comma in object", "{\"a\":1,}", companion, Code::invalid_syntax, syntax(7)},
        {"literal with a tail", "truex", companion, Code::invalid_syntax, syntax(4)},
        {"literal cut short", "[nul", companion, Code::invalid_syntax, syntax(4)},
        {"misspelt literal", "[fals3]", companion, Code::invalid_syntax, syntax(5)},
        {"leading plus", "+1", companion, Code::invalid_syntax, syntax(0)},
        {"leading zero", "01", companion, Code::invalid_syntax, syntax(1)},
        {"lone minus", "-", companion, Code::invalid_syntax, syntax(1)},
        {"fraction without digits", "1.", companion, Code::invalid_syntax, syntax(2)},
        {"exponent without digits", "1e", companion, Code::invalid_syntax, syntax(2)},
        {"lone high surrogate", "\"\\ud800\"", companion, Code::invalid_syntax, syntax(7)},
        {"lone low surrogate", "\"\\udc00\"", companion, Code::invalid_syntax, syntax(7)},
        {"high surrogate before a letter", "\"\\ud800\\u0041\"", companion, Code::invalid_syntax, syntax(13)},
        {"short unicode escape", "\"\\u12", companion, Code::invalid_syntax, syntax(3)},
        {"bad hex digit", "\"\\u12g4\"", companion, Code::invalid_syntax, syntax(6)},
        {"unknown escape", "\"\\x\"", companion, Code::invalid_syntax, syntax(3)},
        {"overlong encoding", "\"\xC0\x80\"", companion, Code::invalid_utf8, utf8(1)},
        {"encoded surrogate", "\"\xED\xA0\x80\"", companion, Code::invalid_utf8, utf8(1)},
        {"cut-off sequence", "\"\xE2\x82", companion, Code::invalid_utf8, utf8(1)},
        {"stray byte where a value belongs", "\xFF", companion, Code::invalid_utf8, utf8(0)},
        {"stray byte after a value", "[1]\x80", companion, Code::invalid_utf8, utf8(3)},
        {"raw line feed in a string", "\"a\nb\"", companion, Code::invalid_syntax, syntax(2)},
        {"raw NUL in a string", QByteArray("\"a\0b\"", 5), companion, Code::invalid_syntax, syntax(2)},
        {"raw NUL after a value", QByteArray("{}\0", 3), companion, Code::invalid_syntax, syntax(2)},
        {"trailing bytes", "{} x", companion, Code::invalid_syntax, syntax(3)},
        {"two values", "1 2", companion, Code::invalid_syntax, syntax(2)},
        {"missing colon", "{\"a\" 1}", companion, Code::invalid_syntax, syntax(5)},
        {"unclosed object", "{\"a\":1", companion, Code::invalid_syntax, syntax(6)},
        {"name a and its escape", "{\"a\":1,\"\\u0061\":2}", companion, Code::duplicate_member,
         QStringLiteral("object contains a duplicate decoded member name")},
        {"value of only a byte-order mark", "[\"\xEF\xBB\xBF\"]", companion, Code::invalid_syntax, syntax(2)},
        {"value opening with a byte-order mark", "[\"\xEF\xBB\xBFx\"]", bom, Code::invalid_syntax, syntax(2)},
        {"value opening with an escaped byte-order mark", "[\"\\uFEFFx\"]", companion, Code::invalid_syntax,
         syntax(8)},
        {"name repeated behind a byte-order mark", "{\"text\":\"a\",\"\xEF\xBB\xBFtext\":\"b\"}", companion,
         Code::invalid_syntax, syntax(13)},
        {"name opening with an escaped byte-order mark", "{\"\\ufefftext\":1}", companion,
         Code::invalid_syntax, syntax(8)},
        {"byte-order marks of the document and of a string", "\xEF\xBB\xBF[\"\xEF\xBB\xBF\"]", bom,
         Code::invalid_syntax, syntax(5)},
        {"33 nested arrays", nested_arrays(33), companion, Code::depth_exceeded,
         QStringLiteral("JSON depth exceeds 32")},
        {"257 members", object_with_members(257), companion, Code::object_member_limit_exceeded,
         QStringLiteral("object exceeds 256 members")},
        {"32769 items", array_with_items(32769), companion, Code::array_item_limit_exceeded,
         QStringLiteral("array exceeds 32768 items")},
        {"262145 decoded bytes written with escapes", string_of(repeated("\\u00e9", 131072) + "a"), companion,
         Code::string_limit_exceeded, QStringLiteral("UTF-8 value exceeds 262144 bytes")},
        {"129-byte number", "[" + repeated("1", 129) + "]", companion, Code::invalid_number,
         QStringLiteral("JSON number exceeds 128 bytes")},
        {"integer above int64", "9223372036854775808", companion, Code::invalid_number,
         QStringLiteral("JSON integer is outside the signed 64-bit range")},
        {"infinite double", "1e400", companion, Code::invalid_number,
         QStringLiteral("JSON number is outside the finite range")},
        {"value limit", "[1,2]", with([](Json_preflight_limits& l) { l.max_values = 2; }),
         Code::value_limit_exceeded, QStringLiteral("JSON exceeds 2 values")},
        {"member limit before the name", "{\"a\":1,\xFF",
         with([](Json_preflight_limits& l) { l.max_object_members = 1; }), Code::object_member_limit_exceeded,
         QStringLiteral("object exceeds 1 members")},
        {"depth limit 2", "[[[1]]]", with([](Json_preflight_limits& l) { l.max_depth = 2; }),
         Code::depth_exceeded, QStringLiteral("JSON depth exceeds 2")},
        {"two UTF-8 bytes over a 1-byte limit", "\"\xC3\xA9\"",
         with([](Json_preflight_limits& l) { l.max_string_bytes = 1; }), Code::string_limit_exceeded,
         QStringLiteral("UTF-8 value exceeds 1 bytes")},
        {"escaped two bytes over a 1-byte limit", "\"\\u00e9\"",
         with([](Json_preflight_limits& l) { l.max_string_bytes = 1; }), Code::string_limit_exceeded,
         QStringLiteral("UTF-8 value exceeds 1 bytes")},
        {"a member name over the limit", "{\"ab\":1}",
         with([](Json_preflight_limits& l) { l.max_string_bytes = 1; }), Code::string_limit_exceeded,
         QStringLiteral("UTF-8 value exceeds 1 bytes")},
    };
    for (const Hostile_case& c : cases) {
        const Json_preflight_result result = preflight_json(c.input, c.limits, nullptr);
        EXPECT_EQ(result.error, c.code) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        // A failed scan gives away no partial findings. For [1,] it has already met an array and a
        // number, yet the count is 0 and the root kind is other.
        EXPECT_EQ(result.value_count, 0) << c.name;
        EXPECT_EQ(result.root_kind, Json_root_kind::other) << c.name;
    }
}

TEST(Json_preflight, strict_documents_pass_with_their_root_kind_and_value_count)
{
    struct Case {
        const char* name;
        QByteArray input;
        Json_preflight_limits limits;
        Json_root_kind root_kind;
        qint64 value_count;
    };
    const Json_preflight_limits companion = companion_preflight_limits();
    // Containers count as values and member names do not, so {"a":{"a":1}} has three: two objects
    // and a number. The 128-digit number needs integers_as_int64 turned off, since it would
    // otherwise fail the range check instead of testing the length. The surrogate pair decodes to
    // a single character of 4 UTF-8 bytes and so just fits a limit of 4.
    const Case cases[] = {
        {"empty object", "{}", companion, Json_root_kind::object, 1},
        {"array of two", " [1,2] ", companion, Json_root_kind::array, 3},
        {"lone string", "\"s\"", companion, Json_root_kind::other, 1},
        {"lone number", "-0.5e+3", companion, Json_root_kind::other, 1},
        {"byte-order mark allowed", "\xEF\xBB\xBF{}",
         with([](Json_preflight_limits& l) { l.allow_leading_bom = true; }), Json_root_kind::object, 1},
        {"same name in nested objects", "{\"a\":{\"a\":1}}", companion, Json_root_kind::object, 3},
        {"32 nested arrays", nested_arrays(32), companion, Json_root_kind::array, 32},
        {"256 members", object_with_members(256), companion, Json_root_kind::object, 257},
        {"32768 items", array_with_items(32768), companion, Json_root_kind::array, 32769},
        {"262144 decoded bytes written with escapes", string_of(repeated("\\u00e9", 131072)), companion,
         Json_root_kind::array, 2},
        {"128-byte number", "[" + repeated("1", 128) + "]",
         with([](Json_preflight_limits& l) { l.integers_as_int64 = false; }), Json_root_kind::array, 2},
        {"surrogate pair", "[\"\\ud83d\\ude00\"]",
         with([](Json_preflight_limits& l) { l.max_string_bytes = 4; }), Json_root_kind::array, 2},
        {"escaped line feed under a 1-byte limit", "\"\\n\"",
         with([](Json_preflight_limits& l) { l.max_string_bytes = 1; }), Json_root_kind::other, 1},
        {"escaped NUL", "[\"\\u0000\"]", companion, Json_root_kind::array, 2},
        {"byte-order marks after the first character",
         "{\"a\xEF\xBB\xBF\":\"b\\uFEFF\",\"\\n\xEF\xBB\xBF\":1}", companion, Json_root_kind::object, 3},
        {"literals", "[true,false,null]", companion, Json_root_kind::array, 4},
        {"smallest int64", "-9223372036854775808", companion, Json_root_kind::other, 1},
        {"int64 overflow as a double", "9223372036854775808",
         with([](Json_preflight_limits& l) { l.integers_as_int64 = false; }), Json_root_kind::other, 1},
        {"depth limit 2", "[[1]]", with([](Json_preflight_limits& l) { l.max_depth = 2; }),
         Json_root_kind::array, 3},
    };
    for (const Case& c : cases) {
        const Json_preflight_result result = preflight_json(c.input, c.limits, nullptr);
        EXPECT_EQ(result.error, Code::none) << c.name << ": " << qPrintable(result.message);
        // Tests for a null string, which is stricter than an empty one.
        EXPECT_TRUE(result.message.isNull()) << c.name;
        EXPECT_EQ(result.error_context, -1) << c.name;
        EXPECT_EQ(result.root_kind, c.root_kind) << c.name;
        EXPECT_EQ(result.value_count, c.value_count) << c.name;
    }
}

// Qt 6.4 converts with its own strtod: an underflow to zero fails the conversion, a denormal does not.
TEST(Json_preflight, qt_verdicts_on_tiny_and_negative_zero_numbers_are_pinned)
{
    struct Case {
        QByteArray input;
        Code code;
    };
    // 4.9e-324 is about the smallest double above zero and passes as a denormal. 1e-400 is smaller
    // still and would become zero, which counts as a failed conversion. A zero that is written as
    // such is accepted, with a minus sign too.
    const Case cases[] = {
        {"[1e-400]", Code::invalid_number},
        {"[4.9e-324]", Code::none},
        {"[-0]", Code::none},
        {"[-0.0]", Code::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preflight_json(c.input, companion_preflight_limits(), nullptr).error, c.code)
            << c.input.constData();
}

// Qt 6.4 drops a byte-order mark written as bytes at the start of a string (unless the string holds an
// escape) and keeps it anywhere else: the reason why the scan refuses a string that begins with one.
TEST(Json_preflight, qt_reading_of_byte_order_marks_inside_strings_is_pinned)
{
    struct Case {
        QByteArray input;
        QString read;
    };
    const QString mark(QChar(0xFEFF));
    // Only one mark is dropped, so two leave one. The third input keeps its mark because of the \n
    // escape, and the fourth because the mark itself is written as an escape.
    const Case cases[] = {
        {"[\"\xEF\xBB\xBFx\"]", QStringLiteral("x")},
        {"[\"\xEF\xBB\xBF\xEF\xBB\xBFx\"]", mark + QStringLiteral("x")},
        {"[\"\xEF\xBB\xBFx\\n\"]", mark + QStringLiteral("x\n")},
        {"[\"\\uFEFFx\"]", mark + QStringLiteral("x")},
        {"[\"x\xEF\xBB\xBF\"]", QStringLiteral("x") + mark},
    };
    // Asks QJsonDocument directly, because preflight_json would refuse several of these inputs.
    for (const Case& c : cases)
        EXPECT_EQ(QJsonDocument::fromJson(c.input).array().at(0).toString(), c.read)
            << c.input.toHex().constData();
    const QJsonObject repeated =
        QJsonDocument::fromJson("{\"text\":\"a\",\"\xEF\xBB\xBFtext\":\"b\"}").object();
    // The names differ as bytes, but Qt drops the mark and ends up with two equal keys. A
    // duplicate check on the bytes alone would not see this, hence the refusal of the mark.
    EXPECT_EQ(repeated.keys(), QStringList({QStringLiteral("text"), QStringLiteral("text")}));
}

// Records what the observer hears, to check the order and that nothing follows a failure.
class Recording_observer : public Json_preflight_observer {
public:
    // The context is the one that classifying this value returned, or -1 for the root. In the
    // expected events kind 0 is an object and 1 an array.
    void begin_container(long long context, Json_root_kind kind) override
    {
        events << QStringLiteral("begin %1 %2").arg(context).arg(static_cast<int>(kind));
    }
    // Carries no context, so an end belongs to the most recent container still open.
    void end_container() override { events << QStringLiteral("end"); }
    long long classify_member(int depth, QByteArrayView name) override
    {
        events << QStringLiteral("member %1 %2").arg(depth).arg(QString::fromUtf8(name));
        // Returning -1 declines a value: for "skip" no clear, piece or string event follows. Any
        // other name gets the next number, drawn from the counter shared with array items, so no
        // two values in a walk have the same context.
        return name == "skip" ? -1 : ++next_;
    }
    // Depth is that of the enclosing container, with the root at 1, and the index starts at 0.
    // Items of an array inside the root object are therefore logged with depth 2.
    long long classify_array_item(int depth, long long index) override
    {
        events << QStringLiteral("item %1 %2").arg(depth).arg(index);
        return ++next_;
    }
    void clear_member_value(long long context) override { events << QStringLiteral("clear %1").arg(context); }
    // One string may arrive in several pieces, so a consumer has to join them until finish_string.
    // The bytes become a QString at once, and the log does not depend on the view afterwards.
    void append_string(long long context, QByteArrayView bytes) override
    {
        events << QStringLiteral("piece %1 %2").arg(context).arg(QString::fromUtf8(bytes));
    }
    void finish_string(long long context) override { events << QStringLiteral("string %1").arg(context); }
    // Receives the number as it is spelled in the document, not a converted value; its characters
    // are plain ASCII, so Latin-1 reads them correctly.
    void finish_number(long long context, QByteArrayView lexeme, bool is_integer) override
    {
        events << QStringLiteral("number %1 %2 %3")
                      .arg(context)
                      .arg(QString::fromLatin1(lexeme))
                      .arg(is_integer ? 1 : 0);
    }

    QStringList events;

private:
    // Incremented before use, so the first context is 100, easy to tell from the small depths and
    // indexes in the log.
    long long next_ = 99;
};

TEST(Json_preflight, the_observer_hears_values_in_order_and_nothing_after_a_failure)
{
    struct Case {
        const char* name;
        QByteArray input;
        QStringList events;
        qint64 error_context;
    };
    // In the first document the escape splits the string, and the raw é arrives apart from the b
    // before it, which makes four pieces. In the second, the item is classified and cleared before
    // the plus sign is found wrong, and then not even an end follows. In the third, 129 digits
    // fail the length check, so no number event is sent and error_context names the member, 100; a
    // syntax error leaves it at -1.
    const Case cases[] = {
        {"members, items and pieces",
         "{\"s\":\"a\\u00e9b\xC3\xA9\",\"n\":[1.5,{}],\"skip\":\"x\"}",
         {"begin -1 0",  "member 1 s",       "clear 100",  "piece 100 a", "piece 100 é", "piece 100 b",
          "piece 100 é", "string 100",       "member 1 n", "clear 101",   "begin 101 1", "item 2 0",
          "clear 102",   "number 102 1.5 0", "item 2 1",   "clear 103",   "begin 103 0", "end",
          "end",         "member 1 skip",    "end"},
         -1},
        {"failure inside an array stops the walk",
         "[1,+,{\"a\":\"b\"}]",
         {"begin -1 1", "item 1 0", "clear 100", "number 100 1 1", "item 1 1", "clear 101"},
         -1},
        {"a number check failure names its context",
         "{\"n\":" + repeated("9", 129) + ",\"s\":\"x\"}",
         {"begin -1 0", "member 1 n", "clear 100"},
         100},
    };
    for (const Case& c : cases) {
        // A new observer for each case restarts the contexts at 100 and empties the log.
        Recording_observer observer;
        const Json_preflight_result result = preflight_json(c.input, companion_preflight_limits(), &observer);
        EXPECT_EQ(observer.events, c.events) << c.name;
        EXPECT_EQ(result.error_context, c.error_context) << c.name;
    }
}

TEST(Json_preflight, hostile_two_mebibyte_documents_stay_within_their_limits)
{
    constexpr int size = 2 * 1024 * 1024;
    // 1 << 21 is 2097152, well above the 524288 levels that size / 4 asks for, so depth cannot be
    // what stops this walk.
    const Json_preflight_limits deep_allowed = with([](Json_preflight_limits& l) { l.max_depth = 1 << 21; });
    // No recursion: nesting far beyond any stack is walked when the limit allows it.
    EXPECT_EQ(preflight_json(nested_arrays(size / 4), deep_allowed, nullptr).error, Code::none);

    struct Case {
        const char* name;
        QByteArray input;
        Json_preflight_limits limits;
        Code code;
    };
    // Every input goes far past its limit: 1048577 items against 32768, 1048576 decoded bytes
    // against 262144, 262144 members against 256. The deep one is never closed, which does not
    // matter because the scan stops at the 33rd bracket.
    const Case cases[] = {
        {"deep", repeated("[", size), companion_preflight_limits(), Code::depth_exceeded},
        {"wide", "[" + repeated("0,", size / 2) + "0]", companion_preflight_limits(),
         Code::array_item_limit_exceeded},
        {"escape heavy", string_of(repeated("\\n", size / 2)), companion_preflight_limits(),
         Code::string_limit_exceeded},
        {"many members", object_with_members(size / 8), companion_preflight_limits(),
         Code::object_member_limit_exceeded},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preflight_json(c.input, c.limits, nullptr).error, c.code) << c.name;
        EXPECT_EQ(test::check_preflight_consistency(c.input, c.limits), QString()) << c.name;
    }
}

// Applies one to three random edits to a copy of the document. The result may be broken or still
// valid, and both are useful, since the check compares verdicts and does not expect a failure.
// Adding, removing or reordering the random draws changes which documents a given seed produces.
QByteArray mutated(const QByteArray& original, QRandomGenerator& random)
{
    // Favours JSON punctuation, digits, letters of escapes and literals, and bytes that start,
    // continue or break UTF-8, so the edits often land near the border between valid and invalid.
    static const QByteArray alphabet = "{}[]\",:\\u0123456789abcdefe-+.tfn \t\n\x7F\x80\xC3\xA9\xED\xF0\xFF";
    QByteArray bytes = original;
    const int steps = 1 + random.bounded(3);
    for (int step = 0; step < steps; ++step) {
        // Drawn anew in each step because the length changes. An empty document skips the draw, as
        // bounded() needs a positive bound.
        const int at = bytes.isEmpty() ? 0 : random.bounded(static_cast<int>(bytes.size()));
        const char byte = alphabet.at(random.bounded(static_cast<int>(alphabet.size())));
        switch (random.bounded(5)) {
        case 0:
            // An earlier step may have emptied the document, and then there is no byte to
            // overwrite.
            if (!bytes.isEmpty())
                bytes[at] = byte;
            break;
        case 1:
            bytes.insert(at, byte);
            break;
        case 2:
            bytes.remove(at, 1 + random.bounded(3));
            break;
        case 3:
            // Copies 1 to 8 bytes of the document to another place, which can repeat members or
            // brackets. The + 1 keeps the bound positive for an empty document and lets the slice
            // start at the end, where it is empty.
            bytes.insert(
                at, bytes.mid(random.bounded(static_cast<int>(bytes.size()) + 1), 1 + random.bounded(8)));
            break;
        default:
            // The position is below the length, so at least one byte goes unless the document is
            // already empty.
            bytes.truncate(at);
            break;
        }
    }
    return bytes;
}

TEST(Json_preflight, mutated_documents_keep_the_scan_consistent_with_qt)
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("SORVANE_MUTATION_SEED").toUInt(&ok);
    // Goes by the conversion flag and not by the value, so 0 can be given as a seed; an unset or
    // unreadable variable falls back to the fixed one.
    const quint32 seed = ok ? given : 20261216u;
    // Printed on each run, so a failure can be repeated by putting this number in the environment
    // variable.
    std::printf("mutation seed %u\n", seed);
    QRandomGenerator random(seed);
    // Between them they hold nesting, escapes, surrogate pairs, multi-byte text, several number
    // forms, the largest int64 and byte-order marks at the start of strings, so a small edit
    // reaches many paths of the scan.
    const QByteArray seeds[] = {
        "{\"type\":\"event\",\"name\":\"sessions.upserted\",\"payload\":{\"sessions\":[{\"id\":"
        "\"a\\u00e9\\ud83d\\ude00\","
        "\"n\":-12.5e-3,\"ok\":true,\"list\":[1,2,[3,{}]],\"x\":null}]},\"sequence\":\"12\"}",
        "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",0,-0,1E+2,\"\\\"\\\\\\/"
        "\\b\\f\\n\\r\\t\",{\"k\":{\"k\":[]}}]",
        "{\"protocol_major\":1,\"capability_versions\":{\"a\":[1,2,3],\"b.c\":[7]},\"offset\":"
        "9223372036854775807}",
        "{\"\xEF\xBB\xBF\":[\"\xEF\xBB\xBF\",\"a\xEF\xBB\xBF\"],\"\\ufeff\":\"\\ufeffb\"}",
    };
    // Tight enough that even lightly edited seeds run into limits: "sessions.upserted" has 17
    // bytes against 12, and the int64 in the third seed has 19 digits against 6.
    const Json_preflight_limits small = with([](Json_preflight_limits& l) {
        l.max_depth = 4;
        l.max_object_members = 6;
        l.max_array_items = 5;
        l.max_string_bytes = 12;
        l.max_number_bytes = 6;
    });
    for (int round = 0; round < 4000; ++round) {
        // Starts from an original seed each time, so edits do not pile up. The four seeds take
        // turns, 1000 rounds each.
        const QByteArray input = mutated(seeds[round % std::size(seeds)], random);
        for (const Json_preflight_limits& limits : {companion_preflight_limits(), small}) {
            const QString problem = test::check_preflight_consistency(input, limits);
            // Stops at the first disagreement and prints the input as hex, because it may hold
            // bytes that cannot be shown as text.
            ASSERT_EQ(problem, QString()) << "round " << round << ": " << input.toHex().constData();
        }
    }
}

}
}
