/*
 * Pins down what parse_qvx_start_envelope accepts and refuses by handing it raw JSON bytes and
 * comparing the result's fields as whole strings. The refusal table fixes the order of the checks:
 * the text must be an object, then session_id decimal, then the payload an object, then free of
 * reserved keys, then free of session_id keys. The acceptance table holds near misses of those
 * rules, and the last test goes deep into nested arrays. Error texts are compared exactly, so
 * rewording one in the parser fails here.
 */
#include "hosted_worker/qvx_start_envelope.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace qvx {
namespace {

// An envelope as the session writes it, with the session id and the payload given as raw JSON text.
QByteArray envelope(const QByteArray& session_id, const QByteArray& payload)
{
    // Both arguments are pasted in as they are, so a JSON string must bring its own quotes:
    // "\"7\"" gives the string "7", while "7" gives a number. The final "}}" closes product and
    // then the root, so chopping one byte leaves the root object open.
    return QByteArray(R"({"framework":{"session_id":)") + session_id +
           R"(,"ui_bridge_name":"ui_bridge"},"product":{"name":"hosted_worker","payload":)" + payload + "}}";
}

// The name only labels a failure; text is the complete input, and error is the full message
// expected, not a part of it.
struct Envelope_case {
    const char* name;
    QByteArray text;
    const char* error;
};

}

// Rows that break two rules show which one is reported: with the number 1 as session_id and [] as
// payload, the session_id text must win.
TEST(hosted_worker_package_envelope, refusals_have_their_texts_in_order)
{
    const Envelope_case cases[] = {
        {"empty text", "", "start envelope is not a JSON object"},
        {"array root", "[]", "start envelope is not a JSON object"},
        {"cut short", envelope("\"1\"", "{}").chopped(1), "start envelope is not a JSON object"},
        {"garbage after", envelope("\"1\"", "{}") + "x", "start envelope is not a JSON object"},
        {"session_id a number", envelope("7", "{}"), "framework.session_id must be a decimal string"},
        {"session_id empty", envelope("\"\"", "{}"), "framework.session_id must be a decimal string"},
        {"session_id -1", envelope("\"-1\"", "{}"), "framework.session_id must be a decimal string"},
        {"session_id +1", envelope("\"+1\"", "{}"), "framework.session_id must be a decimal string"},
        {"session_id leading space", envelope("\" 1\"", "{}"),
         "framework.session_id must be a decimal string"},
        {"session_id trailing space", envelope("\"1 \"", "{}"),
         "framework.session_id must be a decimal string"},
        {"session_id 1.0", envelope("\"1.0\"", "{}"), "framework.session_id must be a decimal string"},
        {"session_id 0x1", envelope("\"0x1\"", "{}"), "framework.session_id must be a decimal string"},
        // Digits of other scripts are digits to QChar, not to this format.
        {"session_id fullwidth digit", envelope("\"\xef\xbc\x91\"", "{}"),
         "framework.session_id must be a decimal string"},
        {"session_id Arabic-Indic digit", envelope("\"\xd9\xa3\"", "{}"),
         "framework.session_id must be a decimal string"},
        {"session_id null", envelope("null", "{}"), "framework.session_id must be a decimal string"},
        {"no framework", R"({"product":{"payload":{}}})", "framework.session_id must be a decimal string"},
        {"framework an array", R"({"framework":["1"],"product":{"payload":{}}})",
         "framework.session_id must be a decimal string"},
        {"bad session_id before a bad payload", envelope("1", "[]"),
         "framework.session_id must be a decimal string"},
        {"no product", R"({"framework":{"session_id":"1"}})", "product.payload must be an object"},
        {"payload an array", envelope("\"1\"", "[]"), "product.payload must be an object"},
        {"payload null", envelope("\"1\"", "null"), "product.payload must be an object"},
        {"payload a JSON text in a string", envelope("\"1\"", "\"{}\""), "product.payload must be an object"},
        {"qvx. key in an array element", envelope("\"1\"", R"({"list":[1,{"qvx.a":1}]})"),
         "product.payload contains a reserved qvx. key"},
        {"bare qvx. key at the top", envelope("\"1\"", R"({"qvx.":0})"),
         "product.payload contains a reserved qvx. key"},
        {"qvx. key deep in objects", envelope("\"1\"", R"({"a":{"b":{"c":{"qvx.deep":null}}}})"),
         "product.payload contains a reserved qvx. key"},
        {"session_id nested", envelope("\"1\"", R"({"a":{"session_id":"2"}})"),
         "product.payload must not contain session_id"},
        {"session_id at the top", envelope("\"1\"", R"({"session_id":1})"),
         "product.payload must not contain session_id"},
        {"session_id in an array element", envelope("\"1\"", R"({"a":[[{"session_id":1}]]})"),
         "product.payload must not contain session_id"},
        // "session_id" sorts before "z", yet the whole reserved-key walk comes first.
        {"reserved key and session_id", envelope("\"1\"", R"({"session_id":1,"z":[{"qvx.a":1}]})"),
         "product.payload contains a reserved qvx. key"},
    };
    for (const Envelope_case& c : cases) {
        // The rows share the same expectation lines, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        const Qvx_start_envelope_result result = parse_qvx_start_envelope(c.text);
        // EXPECT rather than ASSERT lets the remaining checks and rows still run after a mismatch.
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.toStdString(), c.error);
        // A refusal must hand back no partial envelope. In the payload rows the session_id "1" and
        // the product name were good, yet both fields have to be empty.
        EXPECT_TRUE(result.envelope.session_id.isEmpty());
        EXPECT_TRUE(result.envelope.product_name.isEmpty());
        EXPECT_TRUE(result.envelope.payload_json.isEmpty());
    }
}

// The reserved prefix counts only in lower case, with its dot, at the start of a key, and
// session_id only as a whole key; as values both are allowed. The session id stays text
// throughout, since a number would turn "007" into 7 and could not hold the 25-digit row in 64
// bits.
TEST(hosted_worker_package_envelope, accepted_envelopes_keep_the_session_text_and_a_compact_payload)
{
    // Rows whose payload has two keys name a before b, so the expected text is the same whether
    // the writer sorts keys or keeps their order.
    const struct {
        const char* name;
        QByteArray text;
        const char* session_id;
        const char* product_name;
        const char* payload_json;
    } cases[] = {
        {"leading zeros kept", envelope("\"007\"", "{}"), "007", "hosted_worker", "{}"},
        {"longer than 64 bits", envelope("\"1844674407370955161600000\"", "{}"), "1844674407370955161600000",
         "hosted_worker", "{}"},
        {"capital QVX. key", envelope("\"1\"", R"({"QVX.a":1})"), "1", "hosted_worker", R"({"QVX.a":1})"},
        {"key qvx without the dot", envelope("\"1\"", R"({"qvx":1})"), "1", "hosted_worker", R"({"qvx":1})"},
        {"qvx. only inside a key", envelope("\"1\"", R"({"my.qvx.a":1})"), "1", "hosted_worker",
         R"({"my.qvx.a":1})"},
        {"qvx. as a value", envelope("\"1\"", R"({"a":"qvx.x","b":["qvx.y"]})"), "1", "hosted_worker",
         R"({"a":"qvx.x","b":["qvx.y"]})"},
        {"key beginning with session_id", envelope("\"1\"", R"({"session_id_hint":2})"), "1", "hosted_worker",
         R"({"session_id_hint":2})"},
        {"session_id as a value", envelope("\"1\"", R"({"a":"session_id"})"), "1", "hosted_worker",
         R"({"a":"session_id"})"},
        {"white space dropped", envelope("\"12\"", "{ \"a\" : [ 1 , 2 ] ,\n \"b\" : { } }"), "12",
         "hosted_worker", R"({"a":[1,2],"b":{}})"},
        {"no bridge keys at all", R"({"framework":{"session_id":"5"},"product":{"payload":{"k":true}}})", "5",
         "", R"({"k":true})"},
        {"product name not a string", R"({"framework":{"session_id":"5"},"product":{"name":3,"payload":{}}})",
         "5", "", "{}"},
        // Handed on as a NUL-terminated text: an escaped NUL must stay escaped.
        {"NUL inside a string", envelope("\"1\"", R"({"a":"x\u0000y"})"), "1", "hosted_worker",
         R"({"a":"x\u0000y"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Qvx_start_envelope_result result = parse_qvx_start_envelope(c.text);
        // ASSERT ends the test at the first refused row and prints the parser's reason; comparing
        // the fields of a refused result would only add noise.
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(result.envelope.session_id.toStdString(), c.session_id);
        EXPECT_EQ(result.envelope.product_name.toStdString(), c.product_name);
        // In the NUL row the raw literal holds the six characters of the escape, not a zero byte,
        // so the expected C string reaches its real end. A payload with an unescaped NUL would
        // compare unequal.
        EXPECT_EQ(result.envelope.payload_json.toStdString(), c.payload_json);
    }
}

// Depth is counted from the root: root, product and payload, 1000 arrays and the innermost object
// make 1004 levels, which must still be read and walked to the bottom.
TEST(hosted_worker_package_envelope, the_walk_reaches_the_reader_nesting_limit)
{
    const int depth = 1000;
    // The reserved key sits in the innermost object, so a walk that stops early would accept this
    // text.
    const QByteArray deep_key = QByteArray(depth, '[') + R"({"qvx.a":1})" + QByteArray(depth, ']');
    EXPECT_EQ(parse_qvx_start_envelope(envelope("\"1\"", "{\"a\":" + deep_key + "}")).error,
              "product.payload contains a reserved qvx. key");

    // The same shape with a harmless key shows that the refusal above came from the key and not
    // from the depth.
    const QByteArray deep_clean = QByteArray(depth, '[') + R"({"a":1})" + QByteArray(depth, ']');
    const Qvx_start_envelope_result clean =
        parse_qvx_start_envelope(envelope("\"1\"", "{\"a\":" + deep_clean + "}"));
    ASSERT_TRUE(clean.ok) << clean.error.toStdString();
    EXPECT_EQ(clean.envelope.payload_json, "{\"a\":" + deep_clean + "}");

    // Beyond the reader's limit the brackets still balance, but the text gets the same refusal as
    // malformed JSON, not a payload error.
    const int beyond = 5000;
    const QByteArray too_deep = QByteArray(beyond, '[') + QByteArray(beyond, ']');
    EXPECT_EQ(parse_qvx_start_envelope(envelope("\"1\"", "{\"a\":" + too_deep + "}")).error,
              "start envelope is not a JSON object");
}

}
