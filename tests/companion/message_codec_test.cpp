/*
 * Checks that companion messages survive encoding and decoding unchanged, and that faulty ones are
 * refused with an exact error. Most tests take a valid fixture, alter it, and compare the whole
 * Protocol_error, so a refusal's code, path and wording are all part of the contract. Raw bytes go
 * through decode_message, while decode_object takes an already parsed object and, given no
 * metadata, cannot apply checks that depend on how a number was written. Other tests hold the size
 * counting to Qt's compact writer, forge certificates that the encoder must refuse, and feed in
 * randomly damaged input.
 */
#include "codec_test_support.h"
#include "companion/companion_preflight_limits.h"
#include "companion/companion_preflight_observer.h"
#include "companion/json_value_bounds.h"
#include "companion/message_decoder.h"
#include "companion/message_encoder.h"
#include "companion/message_member_rules.h"
#include "protocol_test_support.h"
#include "storage_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;
using namespace test;

// Returns the whole result, for tests that also look at the decoded message or the admitted
// counts. The size class defaults to standard, so a test has to ask for large explicitly.
Decode_result decode_text(const QByteArray& bytes,
                          Message_size_class size_class = Message_size_class::standard)
{
    return decode_message(bytes, size_class);
}

// Keeps only the error of a decode. Success is a default Protocol_error, so a caller can compare
// the return value with Protocol_error{} or with the exact refusal it expects.
Protocol_error error_of(const QByteArray& bytes, Message_size_class size_class = Message_size_class::standard)
{
    return decode_message(bytes, size_class).error;
}

TEST(Companion_codec, messages_of_every_type_round_trip_at_their_bounds)
{
    // Fixtures filled up to their limits stand beside sparse messages with one-letter strings,
    // empty containers and absent optionals, so both ends of the allowed range make the trip.
    const Companion_message messages[] = {
        bounded_hello(),
        Hello_message{1, 0, "i", "c", "d", "k", {}, std::nullopt, std::nullopt},
        bounded_welcome(),
        bounded_snapshot_part(),
        bounded_event_with_attachment(),
        sessions_event(3),
        bounded_request(),
        Request_message{"r", std::nullopt, "session.follow", {}},
        bounded_success_response(),
        bounded_failure_response(),
    };
    for (const Companion_message& message : messages) {
        // Filled with an old failure on purpose: the encoder has to clear the caller's error when
        // it succeeds, otherwise the check below would see the stale code.
        Protocol_error error{Code::invalid_message, "stale", "stale"};
        const QByteArray bytes = encode_message(message, &error);
        ASSERT_FALSE(error.failed()) << "type " << message.index() << ": " << ::testing::PrintToString(error);
        // Decoding under the large class must not upset messages that would also fit the standard
        // one, so one call serves the whole list.
        const Decode_result decoded = decode_message(bytes, Message_size_class::large);
        ASSERT_FALSE(decoded.error.failed())
            << "type " << message.index() << ": " << ::testing::PrintToString(decoded.error);
        EXPECT_TRUE(decoded.message == message) << "type " << message.index();
        // The admitted size covers the complete encoded input. For the event with an attachment
        // that means header, JSON and attachment together, not just the JSON.
        EXPECT_EQ(decoded.admitted_wire_bytes, bytes.size());
        EXPECT_EQ(validate_message(message), Protocol_error{});
    }
    // The error pointer may be null when the caller only needs the bytes. The JSON sits unescaped
    // inside the binary record, which is why a plain text search finds the sequence there.
    const QByteArray sequence = encode_message(bounded_event_with_attachment(), nullptr);
    // The value is 2^64 - 1. Sequences travel as decimal strings because a JSON number read as a
    // double keeps only 53 bits of precision and would round this one.
    EXPECT_TRUE(sequence.contains("\"sequence\":\"18446744073709551615\""));
    EXPECT_TRUE(is_binary_application_record(sequence));
}

TEST(Companion_codec, the_encoder_refuses_what_the_decoder_refuses)
{
    // Pairs an in-memory message with a JSON object that has the same fault. The two need not
    // agree in their other fields, since only the resulting errors are compared.
    struct Case {
        const char* name;
        Companion_message message;
        QJsonObject json;
    };
    Hello_message major_two{2, 0, "i", "c", "d", "k", {}, std::nullopt, std::nullopt};
    Hello_message empty_installation{1, 0, "", "c", "d", "k", {}, std::nullopt, std::nullopt};
    Welcome_message zero_selection = bounded_welcome();
    zero_selection.capability_versions = {{"a", 0}};
    Request_message unsequenced{"r", std::nullopt, "terminal.input", {}};
    Request_message sequenced{"r", 4, "session.follow", {}};
    Response_message no_error{"r", std::nullopt, std::nullopt, false, {}, std::nullopt};
    // The part has to be legal apart from its index. Sessions parts may not carry a capability, so
    // it is dropped here; otherwise that rule could be reported in place of the index rule. With
    // part_count 3 the valid indexes are 0, 1 and 2.
    Snapshot_part_message index_at_count = bounded_snapshot_part();
    index_at_count.collection = Snapshot_collection::sessions;
    index_at_count.capability.reset();
    index_at_count.part_index = 3;
    index_at_count.part_count = 3;
    Event_message unknown = sessions_event(0);
    unknown.name = QStringLiteral("sessions.exploded");
    const Case cases[] = {
        {"major 2", major_two, with_member(hello_json(), "protocol_major", 2)},
        {"empty installation id", empty_installation, with_member(hello_json(), "installation_id", "")},
        {"selected version 0", zero_selection,
         with_member(welcome_json(), "capability_versions", QJsonObject{{"a", 0}})},
        {"mutating without a sequence", unsequenced,
         with_member(request_json(), "operation", "terminal.input")},
        {"non-mutating with a sequence", sequenced, with_member(request_json(), "mutation_sequence", "4")},
        {"failed response without error", no_error,
         with_member(with_member(response_json(), "ok", false), "result", QJsonValue::Undefined)},
        {"index at count", index_at_count,
         with_member(with_member(snapshot_json("sessions"), "part_index", 3), "part_count", 3)},
        {"unknown event", unknown, with_member(event_json(), "name", "sessions.exploded")},
    };
    // No expected error is written down here. Whatever the encoder reports for the message must
    // equal what the decoder reports for the JSON, so a rule changed on one side alone fails this
    // loop.
    for (const Case& c : cases) {
        Protocol_error encode_error;
        EXPECT_TRUE(encode_message(c.message, &encode_error).isEmpty()) << c.name;
        EXPECT_TRUE(encode_error.failed()) << c.name;
        EXPECT_EQ(error_of(compact(c.json)), encode_error) << c.name;
    }
}

// Response_message keeps its ok flag, result and error as separate fields, and an event has a
// payload buffer whatever its name is. Callers can therefore build contradictory combinations, and
// validate_message has to catch them before anything is written.
TEST(Companion_codec, in_memory_only_faults_are_refused_by_the_encoder)
{
    Response_message ok_with_error = bounded_success_response();
    ok_with_error.error = Response_error{"e", "m"};
    EXPECT_EQ(validate_message(ok_with_error),
              (Protocol_error{Code::invalid_message, "error", "successful response must not carry error"}));
    Response_message failed_with_result = bounded_failure_response();
    failed_with_result.result = QJsonObject{{"x", 1}};
    EXPECT_EQ(validate_message(failed_with_result),
              (Protocol_error{Code::invalid_message, "result", "failed response must not carry result"}));

    // The opposite gap: ok is false but there is no error to explain it. This is reported as a
    // missing field, whereas a contradictory extra field is reported as an invalid message.
    Response_message bare_failure{"r", std::nullopt, std::nullopt, false, {}, std::nullopt};
    EXPECT_EQ(validate_message(bare_failure),
              (Protocol_error{Code::missing_field, "error", "failed response requires error"}));

    // Starts from an event that encodes without trouble, so the refusal further down can only come
    // from the attachment added to it. Records with an attachment begin with the four bytes SCBE;
    // this one must not.
    Event_message plain = sessions_event(1);
    const QByteArray text = encode_message(plain, nullptr);
    EXPECT_FALSE(text.startsWith("SCBE")) << "an event without attachment is plain JSON text";
    plain.binary_payload = "x";
    EXPECT_EQ(validate_message(plain), (Protocol_error{Code::invalid_message, "binary_payload",
                                                       "event does not support a binary attachment"}));

    // The fixture's attachment already fills the 131072 bytes allowed for this event, so one more
    // byte is enough to cross the limit.
    Event_message canvas = bounded_event_with_attachment();
    canvas.binary_payload.append('x');
    EXPECT_EQ(validate_message(canvas), (Protocol_error{Code::message_too_large, "binary_payload",
                                                        "binary attachment exceeds 131072 bytes"}));

    // The attachment limit depends on the event name: this one accepts 1048576 bytes, eight times
    // what the canvas event may carry. The big attachment also leaves less JSON to pad before the
    // record limit is reached.
    Event_message video = bounded_event_with_attachment();
    video.name = QStringLiteral("session_log.terminal_video");
    video.binary_payload = QByteArray(1048576, 'v');
    const QByteArray base = encode_message(video, nullptr);
    ASSERT_FALSE(base.isEmpty());
    // Grow the JSON until the whole record reaches the standard limit exactly, then by one byte more.
    for (int i = 0; encode_message(video, nullptr).size() + 200016 < 2097152; ++i)
        video.payload.insert(QStringLiteral("pad%1").arg(i), QString(200000, u'p'));
    // Each pad member adds 200010 bytes: 200000 of text plus 10 for the comma, quotes, colon and
    // four-letter name. The loop adds one only while more than 200016 bytes are free, so at least
    // 7 remain, exactly the overhead of the last member. About six pads are needed, so their
    // numbers stay at one digit. Both the pads and the final text stay below the 262144-byte limit
    // on a single string.
    const qsizetype room = 2097152 - encode_message(video, nullptr).size();
    // Counted as one comma, three bytes for the quoted name, one colon and two quotes. The comma
    // is certain because the payload already holds the pad members.
    const qsizetype member_overhead = 7; // ,"z":"" around the text
    video.payload.insert("z", QString(room - member_overhead, u'z'));
    Protocol_error error;
    const QByteArray full = encode_message(video, &error);
    ASSERT_FALSE(error.failed()) << ::testing::PrintToString(error);
    EXPECT_EQ(full.size(), 2097152);
    // Inserting under an existing name replaces its value, so the record grows by exactly one
    // byte, to 2097153. The error must name the whole message, as no single string or attachment
    // is too long.
    video.payload.insert("z", QString(room - member_overhead + 1, u'z'));
    EXPECT_TRUE(encode_message(video, &error).isEmpty());
    EXPECT_EQ(error, (Protocol_error{Code::message_too_large, "message", "message exceeds 2097152 bytes"}));
}

// Qt drops a byte-order mark written at the start of a string, so a name behind one repeats another.
TEST(Companion_codec, strings_opening_with_a_byte_order_mark_are_refused_both_ways)
{
    // After Qt drops the mark, both payload members would be called "text" and one value would
    // silently replace the other. The expected offset is that of the mark's first byte, 0xEF, just
    // after the opening quote of the second name.
    const QByteArray hidden_repeat = "{\"instance_epoch\":\"e\",\"name\":\"installation.name\",\"payload\":"
                                     "{\"text\":\"a\",\"\xEF\xBB\xBFtext\":\"b\"},\"sequence\":\"1\","
                                     "\"stream_id\":\"s\",\"type\":\"event\"}";
    EXPECT_EQ(error_of(hidden_repeat),
              (Protocol_error{
                  Code::malformed_json, "message",
                  QStringLiteral("invalid JSON syntax at byte %1").arg(hidden_repeat.indexOf('\xEF'))}));

    // Two positions for the same character: at the very start, where Qt would lose it, and in the
    // middle, where it survives.
    const QString marked_text = QChar(0xFEFF) + QStringLiteral("text");
    const QString text_with_a_mark = QStringLiteral("te") + QChar(0xFEFF) + QStringLiteral("xt");
    Event_message event{"e", "s", 1, "installation.name", {}, {}};
    const Protocol_error refused{Code::invalid_message, "message", "string must not begin with U+FEFF"};
    // A marked member name is tried first and a marked value second. Both must be refused, since
    // the encoder could not promise that either would be read back as it was written.
    event.payload = QJsonObject{{"text", "a"}, {marked_text, "b"}};
    EXPECT_EQ(validate_message(event), refused);
    event.payload = QJsonObject{{"text", marked_text}};
    EXPECT_EQ(validate_message(event), refused);

    // Anywhere else the mark travels unchanged.
    event.payload = QJsonObject{{text_with_a_mark, text_with_a_mark}};
    // The mark is in the middle of both the name and the value here, so the equality below shows
    // that neither place loses it.
    const Decode_result decoded = decode_text(encode_message(event, nullptr));
    ASSERT_FALSE(decoded.error.failed()) << ::testing::PrintToString(decoded.error);
    EXPECT_TRUE(decoded.message == Companion_message(event));
}

TEST(Companion_codec, size_bounds_come_before_any_scan)
{
    // Spaces after the closing brace are legal JSON whitespace. They bring the input to an exact
    // size without changing the message: 2097152 bytes must pass and 2097153 must not.
    const QByteArray request = compact(request_json());
    QByteArray padded = request + QByteArray(2097152 - request.size(), ' ');
    EXPECT_FALSE(error_of(padded).failed());
    padded.append(' ');
    EXPECT_EQ(error_of(padded),
              (Protocol_error{Code::message_too_large, "message", "message exceeds 2097152 bytes"}));
    // The byte 0xFF cannot occur in UTF-8, so a scan would have reported invalid_utf8 at byte 0.
    // Getting the size error instead proves that the length is checked first.
    EXPECT_EQ(error_of(QByteArray(2097153, '\xFF')),
              (Protocol_error{Code::message_too_large, "message", "message exceeds 2097152 bytes"}))
        << "garbage of that size is refused without a scan";

    // Three mebibytes lie above the standard limit but are acceptable for some messages in the
    // large class. Each padded message below is cut to this same total size.
    const QByteArray three_mebibytes(3 * 1024 * 1024, ' ');
    // Allowing the large class is not enough by itself: a hello is still held to 2097152 bytes,
    // and the error quotes that standard limit.
    const QByteArray hello = compact(hello_json());
    EXPECT_EQ(
        error_of(hello + three_mebibytes.left(3 * 1024 * 1024 - hello.size()), Message_size_class::large),
        (Protocol_error{Code::message_too_large, "message", "message exceeds 2097152 bytes"}));
    // This event name is one that may use the larger allowance. The same bytes pass when the
    // caller permits the large class and fail when it permits only the standard one, so both the
    // message and the caller must agree to it.
    const QByteArray replaced = compact(with_member(event_json(), "name", "repositories.replaced"));
    const QByteArray large_event = replaced + three_mebibytes.left(3 * 1024 * 1024 - replaced.size());
    EXPECT_FALSE(error_of(large_event, Message_size_class::large).failed());
    EXPECT_EQ(error_of(large_event, Message_size_class::standard).code, Code::message_too_large);

    // Spells the first letter of the type as a JSON escape, which decodes to the same "event".
    // Admission to the large class must go by the decoded text, because a search for the raw bytes
    // would miss this form.
    QByteArray escaped_type = large_event;
    escaped_type.replace("\"type\":\"event\"", "\"type\":\"\\u0065vent\"");
    // Guards the test itself: had the fixture's text not matched the pattern, replace would have
    // done nothing and the check below would prove nothing new.
    ASSERT_NE(escaped_type, large_event);
    const Decode_result escaped = decode_text(escaped_type, Message_size_class::large);
    EXPECT_FALSE(escaped.error.failed()) << ::testing::PrintToString(escaped.error);
}

TEST(Companion_codec, binary_application_records_are_framed_exactly)
{
    // The canvas event accepts attachments of up to 131072 bytes, so this record is valid at its
    // upper bound. The broken records below are derived from it or built from the same parts.
    const QByteArray canvas = compact(with_member(event_json(), "name", "session_log.terminal_canvas"));
    const QByteArray attachment(131072, 'a');
    const QByteArray record = binary_record(canvas, attachment);
    const Decode_result decoded = decode_text(record);
    ASSERT_FALSE(decoded.error.failed()) << ::testing::PrintToString(decoded.error);
    EXPECT_EQ(std::get<Event_message>(*decoded.message).binary_payload, attachment);
    // The header takes 16 bytes, followed directly by the JSON and then the attachment, with no
    // padding between them.
    EXPECT_EQ(decoded.admitted_wire_bytes, 16 + canvas.size() + attachment.size());

    const Protocol_error invalid{Code::invalid_message, "message", "invalid binary application record"};
    // The header still states the original lengths after the last byte is cut off, so the stated
    // and actual sizes disagree. The same holds for the record with a byte added.
    QByteArray wrong_total = record;
    wrong_total.chop(1);
    QByteArray extra = record + 'x';
    // Here the header and contents agree, but one part is empty. A record needs both JSON and an
    // attachment; an event without an attachment travels as plain text instead.
    QByteArray zero_json = binary_record(QByteArray(), attachment);
    QByteArray zero_attachment = binary_record(canvas, QByteArray());
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Every framing fault yields the same general error. The first record is one byte shorter than
    // the header. The last is framed correctly but too big, which shows that the large class gives
    // a binary record no extra room.
    const Case cases[] = {
        {"15 bytes", record.left(15)},
        {"version 2", binary_record(canvas, attachment, 2)},
        {"no JSON", zero_json},
        {"no attachment", zero_attachment},
        {"one byte short", wrong_total},
        {"one byte over", extra},
        {"beyond the standard limit with large allowed", binary_record(canvas, QByteArray(2097153, 'a'))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.bytes, Message_size_class::large), invalid) << c.name;

    // From here on the framing is correct and the fault lies in the contents, so the errors name
    // the field concerned: first a message that is not an event, then an event without attachment
    // support, then an attachment one byte too long.
    EXPECT_EQ(
        error_of(binary_record(compact(request_json()), "a")),
        (Protocol_error{Code::invalid_message, "type", "binary application record must carry an event"}));
    EXPECT_EQ(error_of(binary_record(compact(event_json()), "a")),
              (Protocol_error{Code::invalid_message, "binary_payload",
                              "event does not support a binary attachment"}));
    EXPECT_EQ(error_of(binary_record(canvas, attachment + 'a')),
              (Protocol_error{Code::message_too_large, "binary_payload",
                              "binary attachment exceeds 131072 bytes"}));
    EXPECT_FALSE(is_binary_application_record(compact(event_json())));
}

// These inputs fail while the raw text is scanned, before a message exists. The table fixes how
// each scan failure is translated into a code, a path and a text.
TEST(Companion_codec, pre_scan_failures_map_to_protocol_errors)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Protocol_error error;
    };
    // Twenty digits: above the signed 64-bit maximum of 9223372036854775807, though still well
    // within the range of a double.
    const QByteArray twenty_digits = "12345678901234567890";
    // Number errors name a top-level member such as "offset", but a number nested inside the
    // payload is reported against "message". The bad UTF-8 is at byte 9 because {"type":" takes up
    // bytes 0 to 8. The deep case has one object around 32 arrays, which makes 33 levels against a
    // limit of 32. The value 1e400 exceeds the largest double, about 1.8e308.
    const Case cases[] = {
        {"byte-order mark",
         "\xEF\xBB\xBF{}",
         {Code::malformed_json, "message", "invalid JSON syntax at byte 0"}},
        {"root array", "[1]", {Code::root_not_object, "message", "message root must be an object"}},
        {"root string", "\"hello\"", {Code::root_not_object, "message", "message root must be an object"}},
        {"repeated member",
         "{\"type\":\"hello\",\"type\":\"hello\"}",
         {Code::invalid_message, "message", "object contains a duplicate decoded member name"}},
        {"bad UTF-8",
         "{\"type\":\"\xC0\x80\"}",
         {Code::invalid_utf8, "message", "message is not valid UTF-8 at byte 9"}},
        {"infinite major",
         "{\"protocol_major\":1e400}",
         {Code::field_out_of_range, "protocol_major", "JSON number is outside the finite range"}},
        {"twenty-digit offset",
         "{\"offset\":" + twenty_digits + "}",
         {Code::field_out_of_range, "offset", "JSON integer is outside the signed 64-bit range"}},
        {"twenty digits inside a payload",
         "{\"payload\":{\"offset\":" + twenty_digits + "}}",
         {Code::field_out_of_range, "message", "JSON integer is outside the signed 64-bit range"}},
        {"deep",
         QByteArray("{\"a\":") + QByteArray(32, '[') + QByteArray(32, ']') + "}",
         {Code::json_depth_exceeded, "message", "JSON depth exceeds 32"}},
    };
    // A refused input leaves no partial result behind: there is no message, and the admitted size
    // stays 0 even though some bytes were read.
    for (const Case& c : cases) {
        const Decode_result result = decode_text(c.bytes);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_FALSE(result.message) << c.name;
        EXPECT_EQ(result.admitted_wire_bytes, 0) << c.name;
    }
}

// One broken object and the exact error it must give. Keeping the object rather than its text lets
// the test feed it to both decoding entry points.
struct Rule_case {
    const char* name;
    QJsonObject object;
    Protocol_error error;
};

// Most rows break a single rule in a valid object. A few break two, to fix which is reported
// first: a wrong major version wins over a missing minor one, and an unknown event name wins over
// a missing payload. Reordering the checks in the decoder would change these answers.
TEST(Companion_member_rules, each_rule_reports_its_code_path_and_text)
{
    // Setting a member to Undefined removes it, which is how the rows below express a missing
    // field. A JSON null is different: it counts as present, as the row with a null error shows.
    const QJsonValue absent(QJsonValue::Undefined);
    // Accounts is an optional collection, so its parts follow the capability envelope rules that
    // do not apply to sessions.
    const QJsonObject accounts = snapshot_json("accounts");
    // Several rows depend on the order of checks within one field. The sequence "0x1" fails for
    // its leading zero before its letter is noticed, while "-1" fails as a non-digit. 2^64 has 20
    // digits, so it passes the length limit and fails the range; 21 digits fail on length. The
    // long error message has 4096 UTF-16 units but 4097 UTF-8 bytes, because its last character
    // takes two, and the limit counts bytes.
    const Rule_case cases[] = {
        {"type Hello",
         with_member(hello_json(), "type", "Hello"),
         {Code::unknown_message_type, "type", "message type is not supported"}},
        {"no type",
         with_member(hello_json(), "type", absent),
         {Code::missing_field, "type", "required field is missing"}},
        {"major 2 without minor",
         with_member(with_member(hello_json(), "protocol_major", 2), "protocol_minor", absent),
         {Code::protocol_major_mismatch, "protocol_major", "peer major 2 does not match 1"}},
        {"minor 1",
         with_member(hello_json(), "protocol_minor", 1),
         {Code::protocol_minor_mismatch, "protocol_minor", "peer minor 1 does not match frozen minor 0"}},
        {"major 70000",
         with_member(hello_json(), "protocol_major", 70000),
         {Code::field_out_of_range, "protocol_major", "field must be an integer in [0, 65535]"}},
        {"credential too long",
         with_member(hello_json(), "credential", QString(1025, u'k')),
         {Code::string_limit_exceeded, "credential", "UTF-8 value exceeds 1024 bytes"}},
        {"offers not an object",
         with_member(hello_json(), "capability_versions", QJsonArray()),
         {Code::invalid_field_type, "capability_versions", "capability offers must be an object"}},
        {"offer a bare number",
         with_member(hello_json(), "capability_versions", QJsonObject{{"connection.ownership", 1}}),
         {Code::invalid_field_type, "capability_versions.connection.ownership",
          "capability offer must be an array"}},
        {"offer item 0",
         with_member(hello_json(), "capability_versions",
                     QJsonObject{{"connection.ownership", QJsonArray{0}}}),
         {Code::field_out_of_range, "capability_versions.connection.ownership[0]",
          "capability version is invalid"}},
        {"offer item 1.5",
         with_member(hello_json(), "capability_versions",
                     QJsonObject{{"connection.ownership", QJsonArray{1.5}}}),
         {Code::field_out_of_range, "capability_versions.connection.ownership[0]",
          "capability version is invalid"}},
        {"offer item 65536",
         with_member(hello_json(), "capability_versions",
                     QJsonObject{{"connection.ownership", QJsonArray{1, 65536}}}),
         {Code::field_out_of_range, "capability_versions.connection.ownership[1]",
          "capability version is invalid"}},
        {"attempt not an object",
         with_member(hello_json(), "connection_attempt", 1),
         {Code::invalid_message, "connection_attempt", "connection attempt must be an object"}},
        {"attempt invalid",
         with_member(hello_json(), "connection_attempt", QJsonObject{{"version", 1}}),
         {Code::invalid_message, "connection_attempt", "connection attempt is invalid"}},
        {"desktop peer a string",
         with_member(hello_json(), "desktop_peer", "peer"),
         {Code::invalid_message, "desktop_peer", "desktop peer identity is invalid"}},
        {"desktop peer version 1.5",
         with_member(hello_json(), "desktop_peer",
                     QJsonObject{{"version", 1.5},
                                 {"host_profile_id", k_identity_a},
                                 {"installation_id", k_identity_b},
                                 {"profile_id", k_identity_c}}),
         {Code::invalid_message, "desktop_peer", "desktop peer identity is invalid"}},
        {"desktop peer version as text",
         with_member(hello_json(), "desktop_peer",
                     QJsonObject{{"version", "1"},
                                 {"host_profile_id", k_identity_a},
                                 {"installation_id", k_identity_b},
                                 {"profile_id", k_identity_c}}),
         {Code::invalid_message, "desktop_peer", "desktop peer identity is invalid"}},
        {"desktop peer upper-case identity",
         with_member(hello_json(), "desktop_peer",
                     QJsonObject{{"version", 1},
                                 {"host_profile_id", k_identity_a.toUpper()},
                                 {"installation_id", k_identity_b},
                                 {"profile_id", k_identity_c}}),
         {Code::invalid_message, "desktop_peer", "desktop peer identity is invalid"}},
        {"sequence 00",
         with_member(welcome_json(), "next_mutation_sequence", "00"),
         {Code::invalid_decimal_sequence, "next_mutation_sequence",
          "decimal sequence must use canonical digits"}},
        {"sequence 0x1",
         with_member(welcome_json(), "next_mutation_sequence", "0x1"),
         {Code::invalid_decimal_sequence, "next_mutation_sequence",
          "decimal sequence must use canonical digits"}},
        {"sequence -1",
         with_member(welcome_json(), "next_mutation_sequence", "-1"),
         {Code::invalid_decimal_sequence, "next_mutation_sequence",
          "decimal sequence must contain ASCII digits only"}},
        {"sequence 2^64",
         with_member(welcome_json(), "next_mutation_sequence", "18446744073709551616"),
         {Code::invalid_decimal_sequence, "next_mutation_sequence",
          "decimal sequence exceeds the unsigned 64-bit range"}},
        {"sequence of 21 digits",
         with_member(welcome_json(), "next_mutation_sequence", "100000000000000000000"),
         {Code::string_limit_exceeded, "next_mutation_sequence", "UTF-8 value exceeds 20 bytes"}},
        {"sequence as a number",
         with_member(welcome_json(), "next_mutation_sequence", 5),
         {Code::invalid_field_type, "next_mutation_sequence", "field must be a string"}},
        {"selection not an object",
         with_member(welcome_json(), "capability_versions", QJsonArray()),
         {Code::invalid_field_type, "capability_versions", "capability selection must be an object"}},
        {"selection of text",
         with_member(welcome_json(), "capability_versions", QJsonObject{{"a", "1"}}),
         {Code::field_out_of_range, "capability_versions.a", "selected capability version is invalid"}},
        {"server time as text",
         with_member(welcome_json(), "server_time_ms", "5"),
         {Code::invalid_field_type, "server_time_ms", "field must be a JSON number"}},
        {"index at count",
         with_member(with_member(snapshot_json("sessions"), "part_index", 3), "part_count", 3),
         {Code::field_out_of_range, "part_index", "snapshot part index must be below part count"}},
        {"offset 32769",
         with_member(snapshot_json("sessions"), "offset", 32769),
         {Code::field_out_of_range, "offset", "field must be an integer in [0, 32768]"}},
        {"snapshot sequence 1",
         with_member(snapshot_json("sessions"), "sequence", "1"),
         {Code::invalid_decimal_sequence, "sequence", "snapshot part sequence must be 0"}},
        {"unknown collection",
         with_member(snapshot_json("sessions"), "collection", "Sessions"),
         {Code::field_out_of_range, "collection", "snapshot collection is not supported"}},
        {"records missing",
         with_member(snapshot_json("sessions"), "records", absent),
         {Code::missing_field, "records", "required field is missing"}},
        {"sessions with capability",
         with_member(snapshot_json("sessions"), "capability", QJsonObject{{"name", "a"}, {"version", 1}}),
         {Code::invalid_message, "capability", "capability is valid only on the first optional fragment"}},
        {"optional slot without envelope",
         with_member(accounts, "records", QJsonArray{1}),
         {Code::missing_field, "capability", "an envelope-free optional slot must be empty"}},
        {"bad envelope",
         with_member(accounts, "capability", QJsonObject{{"name", "a"}}),
         {Code::missing_field, "capability", "capability envelope requires name and version"}},
        {"snapshot record not an object",
         with_member(snapshot_json("sessions"), "records", QJsonArray{1}),
         {Code::invalid_field_type, "records[0]", "snapshot record must be an object"}},
        {"repeated snapshot session",
         with_member(snapshot_json("sessions"), "records",
                     QJsonArray{valid_session_record(), valid_session_record()}),
         {Code::invalid_message, "records[1].session_id", "session_id must not be repeated"}},
        {"event sequence 0",
         with_member(event_json(), "sequence", "0"),
         {Code::invalid_decimal_sequence, "sequence", "event sequence must be at least 1"}},
        {"unknown event before its payload",
         with_member(with_member(event_json(), "name", "no.such.event"), "payload", absent),
         {Code::unknown_event, "name", "event name is not supported"}},
        {"payload missing",
         with_member(event_json(), "payload", absent),
         {Code::missing_field, "payload", "required field is missing"}},
        {"payload not an object",
         with_member(event_json(), "payload", QJsonArray()),
         {Code::invalid_field_type, "payload", "field must be an object"}},
        {"mutating without sequence",
         with_member(request_json(), "operation", "terminal.input"),
         {Code::missing_field, "mutation_sequence", "mutating operation requires a mutation sequence"}},
        {"non-mutating with sequence",
         with_member(request_json(), "mutation_sequence", "1"),
         {Code::invalid_message, "mutation_sequence",
          "non-mutating operation must not carry a mutation sequence"}},
        {"unknown operation",
         with_member(request_json(), "operation", "session.fly"),
         {Code::unknown_operation, "operation", "operation name is not supported"}},
        {"only mutation_sequence",
         with_member(response_json(), "mutation_sequence", "1"),
         {Code::missing_field, "next_mutation_sequence", "response mutation sequences must appear together"}},
        {"only next_mutation_sequence",
         with_member(response_json(), "next_mutation_sequence", "1"),
         {Code::missing_field, "mutation_sequence", "response mutation sequences must appear together"}},
        {"ok not boolean",
         with_member(response_json(), "ok", "true"),
         {Code::invalid_field_type, "ok", "field must be a boolean"}},
        {"ok with error null",
         with_member(response_json(), "error", QJsonValue::Null),
         {Code::invalid_message, "error", "successful response must not carry error"}},
        {"ok without result",
         with_member(response_json(), "result", absent),
         {Code::missing_field, "result", "successful response requires result"}},
        {"failed with result",
         with_member(response_json(), "ok", false),
         {Code::invalid_message, "result", "failed response must not carry result"}},
        {"failed with upper-case code",
         with_member(with_member(with_member(response_json(), "ok", false), "result", absent), "error",
                     QJsonObject{{"code", "Bad"}, {"message", "m"}}),
         {Code::field_out_of_range, "error.code",
          "error code must use lowercase ASCII, digits, or underscore"}},
        {"failed with empty code",
         with_member(with_member(with_member(response_json(), "ok", false), "result", absent), "error",
                     QJsonObject{{"code", ""}, {"message", "m"}}),
         {Code::field_out_of_range, "error.code", "field must not be empty"}},
        {"failed with a long message",
         with_member(with_member(with_member(response_json(), "ok", false), "result", absent), "error",
                     QJsonObject{{"code", "c"}, {"message", QString(QString(4095, u'm') + QChar(0x00e9))}}),
         {Code::string_limit_exceeded, "error.message", "UTF-8 value exceeds 4096 bytes"}},
    };
    // Runs each object through both routes, as compact text and directly as a parsed object with
    // null metadata. The rules listed here do not depend on how a number was spelled, so both must
    // give the same error.
    for (const Rule_case& c : cases) {
        EXPECT_EQ(error_of(compact(c.object)), c.error) << c.name;
        EXPECT_EQ(decode_object(c.object, nullptr).error, c.error) << c.name << " without metadata";
    }

    // A lone surrogate cannot travel in JSON text; the object reader still refuses it.
    EXPECT_EQ(
        decode_object(with_member(hello_json(), "client_id", QString(QChar(0xD800))), nullptr).error,
        (Protocol_error{Code::invalid_message, "client_id", "string contains an invalid Unicode scalar"}));

    struct Passing {
        const char* name;
        QJsonObject object;
    };
    // Near neighbours of the refused rows, to show that the rules are not too broad. A fragment at
    // offset 10 may hold records of mixed kinds without a capability envelope. A response accepts
    // mutation sequence "0", although an event sequence must be at least 1.
    const Passing passing[] = {
        {"optional slot without records", accounts},
        {"optional fragment at offset 10",
         with_member(with_member(accounts, "offset", 10), "records", QJsonArray{1, "x", QJsonArray{}})},
        {"sequence 0 and maximum", with_member(with_member(response_json(), "mutation_sequence", "0"),
                                               "next_mutation_sequence", "18446744073709551615")},
        {"failed response with error",
         with_member(with_member(with_member(response_json(), "ok", false), "result", absent), "error",
                     QJsonObject{{"code", "not_found_2"}, {"message", "gone"}})},
    };
    for (const Passing& p : passing)
        EXPECT_EQ(error_of(compact(p.object)), Protocol_error{}) << p.name;
}

TEST(Companion_member_rules, exact_integer_lexemes_are_required_only_with_metadata)
{
    // A parsed value of 1.0 equals 1, so the difference exists only in the text. Only the route
    // that scans the bytes can object to it.
    const QByteArray fractional_major =
        compact(hello_json()).replace("\"protocol_major\":1", "\"protocol_major\":1.0");
    // Confirms that the replacement took effect; if the fixture were written differently, the
    // decode below would see an ordinary 1.
    ASSERT_TRUE(fractional_major.contains("1.0"));
    EXPECT_EQ(error_of(fractional_major), (Protocol_error{Code::field_out_of_range, "protocol_major",
                                                          "field must use an exact integer JSON lexeme"}));
    // Parsing with Qt first discards the spelling, and null metadata tells the reader there is
    // nothing to consult. The same hello is therefore accepted.
    EXPECT_EQ(decode_object(QJsonDocument::fromJson(fractional_major).object(), nullptr).error,
              Protocol_error{});

    // The lexeme 2e0 has the value 2, a usable version. The error names the whole
    // capability_versions member and not the item, unlike the errors for version values that are
    // out of range.
    const QByteArray exponent_offer =
        compact(with_member(hello_json(), "capability_versions", QJsonObject{{"a", QJsonArray{2}}}))
            .replace("[2]", "[2e0]");
    EXPECT_EQ(error_of(exponent_offer),
              (Protocol_error{Code::field_out_of_range, "capability_versions",
                              "capability versions must use exact integer JSON lexemes"}));

    // The same record serves twice, first in a snapshot part and then in an event payload, because
    // session integers are checked in both places. The reported path is the list that holds the
    // records: "records" for the part, "payload.sessions" for the event.
    QJsonObject record = valid_session_record();
    const QByteArray fractional_count =
        compact(with_member(snapshot_json("sessions"), "records", QJsonArray{record}))
            .replace("\"completed_task_count\":0", "\"completed_task_count\":0.0");
    EXPECT_EQ(error_of(fractional_count),
              (Protocol_error{Code::field_out_of_range, "records",
                              "session integers must use exact integer JSON lexemes"}));

    // Uses 0e1 where the snapshot used 0.0: both equal zero, so neither the fraction form nor the
    // exponent form may pass as an integer.
    const QByteArray payload_count =
        compact(with_member(with_member(event_json(), "name", "sessions.upserted"), "payload",
                            QJsonObject{{"sessions", QJsonArray{record}}}))
            .replace("\"completed_task_count\":0", "\"completed_task_count\":0e1");
    EXPECT_EQ(error_of(payload_count),
              (Protocol_error{Code::field_out_of_range, "payload.sessions",
                              "session integers must use exact integer JSON lexemes"}));
}

// Builds an arbitrary JSON value for comparing byte counts. Its contents lean towards text whose
// written length differs from its character count, such as escapes, multi-byte characters and
// numbers of widely varying length.
QJsonValue random_tree(QRandomGenerator& random, int depth)
{
    // Below depth 4 only choices 0 to 5 remain, and those are scalars, so the recursion must end.
    // Starting from depth 1, the deepest container is at depth 4 and its items are scalars at
    // depth 5.
    switch (random.bounded(depth > 4 ? 6 : 8)) {
    case 0:
        return QJsonValue::Null;
    case 1:
        return random.bounded(2) == 0;
    case 2:
        // Shifting by 0 to 63 bits spreads the magnitudes evenly over the bit lengths, so short
        // numbers turn up as often as long ones. Without the shift nearly every integer would have
        // 18 or 19 digits.
        return static_cast<qint64>(random.generate64() >> random.bounded(64)) * (random.bounded(2) ? 1 : -1);
    case 3:
        // The exponent runs from -30 to 14, as the upper bound is exclusive. That covers long
        // fractions and exponent notation while staying below 1e14, far inside the signed 64-bit
        // range that the validator enforces on whole numbers.
        return random.generateDouble() * std::pow(10.0, random.bounded(-30, 15));
    case 4:
    case 5: {
        QString text;
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i) {
            // Each unit is written differently in JSON: quote, backslash and tab become two-byte
            // escapes, the control characters 0x01 and 0x1F become six bytes, and 0xE9 and 0x20AC
            // take two and three UTF-8 bytes. The slash and 0x7F are there because they must not
            // be counted as escaped.
            static const char16_t units[] = {u'a', u'"', u'\\', u'\t', 0x01, 0x1F, 0x7F, 0xE9, 0x20AC, u'/'};
            text.append(QChar(units[random.bounded(static_cast<int>(std::size(units)))]));
        }
        // Adds a character outside the basic plane, two UTF-16 units but four UTF-8 bytes. It is
        // appended as a whole pair, since half of one would be refused as an invalid scalar.
        if (random.bounded(4) == 0)
            text.append(QString::fromUtf16(u"\U0001F600"));
        return text;
    }
    case 6: {
        QJsonArray array;
        const int count = random.bounded(6);
        for (int i = 0; i < count; ++i)
            array.append(random_tree(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // This is an upper bound, not the final size: names are drawn from 100 numbers, and a
        // repeated name replaces the earlier member. The accented letter in each name makes the
        // count include names in UTF-8 bytes.
        const int count = random.bounded(6);
        for (int i = 0; i < count; ++i)
            object.insert(QStringLiteral("k%1\u00e9").arg(random.bounded(100)),
                          random_tree(random, depth + 1));
        return object;
    }
    }
}

TEST(Json_value_bounds, the_byte_count_equals_qts_compact_text)
{
    // Worked by hand, the text is {"a":[1,true,null]}, which is 19 bytes. The five values are the
    // object, the array and its three items; member names are not counted as values.
    const Json_value_bounds example =
        validate_json_value_bounds(QJsonObject{{"a", QJsonArray{1, true, QJsonValue::Null}}}, 1, "message");
    EXPECT_EQ(example.error, Protocol_error{});
    EXPECT_EQ(example.json_values, 5);
    EXPECT_EQ(example.json_bytes, 19);

    // A constant seed gives the same 2000 trees on every run, so a mismatch can be reproduced
    // without recording anything.
    QRandomGenerator random(20261216u);
    for (int round = 0; round < 2000; ++round) {
        QJsonObject root;
        root.insert("tree", random_tree(random, 1));
        const Json_value_bounds bounds = validate_json_value_bounds(root, 1, "message");
        ASSERT_FALSE(bounds.error.failed()) << ::testing::PrintToString(bounds.error);
        // Qt's compact writer is the reference. The validator's count must match it to the byte,
        // because size limits are decided on that number.
        ASSERT_EQ(bounds.json_bytes, QJsonDocument(root).toJson(QJsonDocument::Compact).size())
            << QJsonDocument(root).toJson(QJsonDocument::Compact).constData();
    }
    const QJsonObject big{{"s", QString(2097152, u'x')}};
    // Adds one large, regular payload of 600 session records to the small random trees, again
    // measured against Qt's output.
    EXPECT_EQ(
        validate_json_value_bounds(QJsonObject{{"records", sessions_event(600).payload}}, 1, "m").json_bytes,
        QJsonDocument(QJsonObject{{"records", sessions_event(600).payload}})
            .toJson(QJsonDocument::Compact)
            .size())
        << "different records each call, same length";
    // Each string is exactly at the 262144-byte limit, so none is refused by itself. Together they
    // hold 2097152 bytes of text, and names and punctuation add 57 more, for 2097209. The counter
    // stops at 2097153: enough to show that the limit is passed, but not the true size.
    EXPECT_EQ(validate_json_value_bounds(QJsonObject{{"a", QString(262144, u'x')},
                                                     {"b", QString(262144, u'y')},
                                                     {"c", QString(262144, u'z')},
                                                     {"d", QString(262144, u'w')},
                                                     {"e", QString(262144, u'v')},
                                                     {"f", QString(262144, u'u')},
                                                     {"g", QString(262144, u't')},
                                                     {"h", QString(262144, u's')}},
                                         1, "m")
                  .json_bytes,
              2097153)
        << "saturates one above the standard limit";
    Q_UNUSED(big);
}

TEST(Json_value_bounds, refusals_name_the_given_path)
{
    // Begins with an empty array and wraps it 32 times, which gives 33 levels, one more than
    // allowed.
    QJsonValue deep = QJsonArray();
    for (int i = 0; i < 32; ++i)
        deep = QJsonArray{deep};
    struct Case {
        const char* name;
        QJsonValue value;
        Protocol_error error;
    };
    // Each value is just past one limit or is not valid JSON data at all. The long string has only
    // 131073 characters, but its 131072 accented letters take two bytes each, so it comes to
    // 262145 bytes. The value 1e19 is a whole number above 2^63 - 1, about 9.22e18, and is judged
    // as an integer although it is held as a double.
    const Case cases[] = {
        {"33 nested arrays", deep, {Code::json_depth_exceeded, "p", "JSON depth exceeds 32"}},
        {"array of 32769",
         QJsonArray::fromVariantList(QVariantList(32769, 0)),
         {Code::collection_limit_exceeded, "p", "array exceeds 32768 items"}},
        {"string over 262144 bytes",
         QString(QString(131072, QChar(0xE9)) + u'x'),
         {Code::string_limit_exceeded, "p", "UTF-8 value exceeds 262144 bytes"}},
        {"high surrogate at the end",
         QString(QStringLiteral("ab") + QChar(0xD800)),
         {Code::invalid_message, "p", "string contains an invalid Unicode scalar"}},
        {"undefined",
         QJsonValue(QJsonValue::Undefined),
         {Code::invalid_field_type, "p", "undefined JSON value is not allowed"}},
        {"integer beyond int64",
         QJsonValue(1e19),
         {Code::field_out_of_range, "p", "JSON integer is outside the signed 64-bit range"}},
    };
    // The path "p" is supplied by the caller and must come back unchanged, even where the fault
    // lies deep inside the value.
    for (const Case& c : cases)
        EXPECT_EQ(validate_json_value_bounds(c.value, 1, "p").error, c.error) << c.name;

    QJsonObject wide;
    for (int i = 0; i < 257; ++i)
        wide.insert(QString::number(i), i);
    EXPECT_EQ(validate_json_value_bounds(wide, 1, "p").error,
              (Protocol_error{Code::object_member_limit_exceeded, "p", "object exceeds 256 members"}));

    // Receives the length of the string as written in JSON, quotes included. A tab is one byte of
    // UTF-8 but is written as two quotes around a two-byte escape, hence 4.
    qint64 bytes = 0;
    EXPECT_EQ(validate_utf8_size(QStringLiteral("\t"), 10, "p", &bytes), Protocol_error{});
    EXPECT_EQ(bytes, 4);
    bytes = 0;
    EXPECT_EQ(validate_utf8_size(QString(QChar(0x0001)), 10, "p", &bytes), Protocol_error{});
    EXPECT_EQ(bytes, 8);
}

}

// Certificates are made only by the certify functions; tests reach in to forge the cases that a holder could
// otherwise never build.
struct Validated_publication_test_access {
    // Keeps the message and digest of a genuine proof and replaces only the numbers, so that a
    // refusal can be put down to the metrics.
    static Validated_companion_event with_metrics(const Validated_companion_event& proof, qint64 wire_bytes,
                                                  quint64 json_values, Message_size_class size_class)
    {
        return Validated_companion_event(proof.message(), wire_bytes, json_values, size_class,
                                         proof.certified_digest_);
    }

    // The reverse forgery: another message is placed under the wire size, value count, size class
    // and digest that were certified for the first one.
    static Validated_companion_event with_message(const Validated_companion_event& proof,
                                                  Event_message message)
    {
        return Validated_companion_event(std::move(message), proof.certified_wire_bytes(),
                                         proof.certified_json_values(), proof.certified_size_class(),
                                         proof.certified_digest_);
    }

    // Does the same for a snapshot part, whose certificate is built without a size class.
    static Validated_companion_snapshot_part with_message(const Validated_companion_snapshot_part& proof,
                                                          Snapshot_part_message message)
    {
        return Validated_companion_snapshot_part(std::move(message), proof.certified_wire_bytes(),
                                                 proof.certified_json_values(), proof.certified_digest_);
    }
};

namespace {

TEST(Companion_certificates, certified_publications_re_encode_only_to_their_certified_bytes)
{
    using Access = Validated_publication_test_access;
    Protocol_error error;
    const Event_message event = sessions_event(2);
    // Certification returns an optional: a proof on success, or nothing with the reason in the
    // error.
    const std::optional<Validated_companion_event> proof = certify_event(event, &error);
    ASSERT_TRUE(proof) << ::testing::PrintToString(error);
    // The explicit conversion to Companion_message selects the ordinary encoder, which gives an
    // independent reference for the certified one.
    const QByteArray full = encode_message(Companion_message(event), nullptr);
    EXPECT_EQ(encode_message(*proof, &error), full);
    EXPECT_FALSE(error.failed());
    EXPECT_EQ(proof->certified_wire_bytes(), full.size());
    // The count in the proof must agree with the one the decoder reports for the same bytes, so
    // sender and receiver measure a message alike.
    EXPECT_EQ(proof->certified_json_values(), static_cast<quint64>(decode_text(full).admitted_json_values));

    const Protocol_error metrics{Code::invalid_message, "publication",
                                 "publication proof has invalid resource metrics"};
    const Protocol_error changed{Code::invalid_message, "publication",
                                 "validated publication changed after certification"};
    struct Case {
        const char* name;
        Validated_companion_event proof;
        Protocol_error error;
    };
    // Swaps two letters in a title, which leaves the size and the number of values unchanged. Only
    // the digest is left to tell the two events apart. Qt's JSON containers hand out copies, so
    // the altered record has to be put back level by level, up to the payload.
    Event_message same_length = event;
    QJsonArray sessions = same_length.payload.value("sessions").toArray();
    QJsonObject first = sessions.at(0).toObject();
    first.insert("title", "Fix the bulid");
    sessions.replace(0, first);
    same_length.payload.insert("sessions", sessions);
    // Makes sure the altered event really has the same size; otherwise the last case would merely
    // repeat the wrong-length ones.
    ASSERT_EQ(encode_message(Companion_message(same_length), nullptr).size(), full.size());
    // The count of 5 is not the true one, only a number within the accepted range that gets past
    // the metrics check. The order of checks shows as well: a size above the class limit is
    // reported as too large, not as a changed publication.
    const Case cases[] = {
        {"no JSON values", Access::with_metrics(*proof, full.size(), 0, Message_size_class::standard),
         metrics},
        {"1000001 JSON values",
         Access::with_metrics(*proof, full.size(), 1000001, Message_size_class::standard), metrics},
        {"no wire bytes", Access::with_metrics(*proof, 0, 5, Message_size_class::standard), metrics},
        {"wrong class",
         Access::with_metrics(*proof, full.size(), 5, Message_size_class::large),
         {Code::invalid_message, "publication", "publication proof has the wrong message family"}},
        {"one byte more", Access::with_metrics(*proof, full.size() + 1, 5, Message_size_class::standard),
         changed},
        {"one byte less", Access::with_metrics(*proof, full.size() - 1, 5, Message_size_class::standard),
         changed},
        {"above the class limit",
         Access::with_metrics(*proof, 2097153, 5, Message_size_class::standard),
         {Code::message_too_large, "publication", "publication proof exceeds 2097152 bytes"}},
        {"same-length change", Access::with_message(*proof, same_length), changed},
    };
    // A refused proof gives empty output along with its error, so no bytes are handed out that the
    // certificate does not cover.
    for (const Case& c : cases) {
        Protocol_error failure;
        EXPECT_TRUE(encode_message(c.proof, &failure).isEmpty()) << c.name;
        EXPECT_EQ(failure, c.error) << c.name;
    }

    // Repeats the main points for snapshot parts: the certified encoding equals the ordinary one,
    // and a part with only its index altered is refused under the old proof.
    const Snapshot_part_message part = bounded_snapshot_part();
    const std::optional<Validated_companion_snapshot_part> part_proof = certify_snapshot_part(part, &error);
    ASSERT_TRUE(part_proof) << ::testing::PrintToString(error);
    EXPECT_EQ(encode_message(*part_proof, &error), encode_message(Companion_message(part), nullptr));
    Snapshot_part_message moved = part;
    moved.part_index = 131070;
    EXPECT_TRUE(encode_message(Access::with_message(*part_proof, moved), &error).isEmpty());
    EXPECT_EQ(error, changed);

    // An event that would fail validation never gets a certificate, and the ordinary validation
    // error is passed on.
    Event_message unknown = event;
    unknown.name = QStringLiteral("no.such.event");
    EXPECT_FALSE(certify_event(unknown, &error));
    EXPECT_EQ(error.code, Code::unknown_event);
}

// Returns a copy with one to three small random edits, so that much of the input keeps its
// structure and gets past the first checks instead of failing at once as noise.
QByteArray mutated(const QByteArray& original, QRandomGenerator& random)
{
    // Mostly characters with a meaning in JSON, plus bytes that test the UTF-8 check: a lone
    // continuation byte, the two halves of a valid two-byte character, and 0xFF, which is never
    // valid.
    static const QByteArray alphabet = "{}[]\",:\\0123456789e-.tfn \x80\xC3\xA9\xFF";
    QByteArray bytes = original;
    const int steps = 1 + random.bounded(3);
    for (int step = 0; step < steps; ++step) {
        // An earlier edit may have emptied the buffer, and bounded needs a positive range, so
        // position 0 is used then. Otherwise the position is always that of an existing byte.
        const int at = bytes.isEmpty() ? 0 : random.bounded(static_cast<int>(bytes.size()));
        switch (random.bounded(5)) {
        case 0:
            // Overwriting needs an existing byte, so this case and the bit flip do nothing on an
            // empty buffer. Inserting, removing and truncating at position 0 all work without such
            // a check.
            if (!bytes.isEmpty())
                bytes[at] = alphabet.at(random.bounded(static_cast<int>(alphabet.size())));
            break;
        case 1:
            if (!bytes.isEmpty())
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.bounded(8)));
            break;
        case 2:
            bytes.insert(at, alphabet.at(random.bounded(static_cast<int>(alphabet.size()))));
            break;
        case 3:
            // Up to four bytes go. Near the end of the buffer Qt removes only what is left.
            bytes.remove(at, 1 + random.bounded(4));
            break;
        default:
            bytes.truncate(at);
            break;
        }
    }
    return bytes;
}

TEST(Companion_codec, mutated_messages_and_records_decode_consistently)
{
    bool ok = false;
    // An unset or unreadable variable leaves ok false and the built-in seed is used. As the seed
    // is printed, a failing run can be repeated by setting the variable to that number.
    const quint32 given = qEnvironmentVariable("SORVANE_MUTATION_SEED").toUInt(&ok);
    const quint32 seed = ok ? given : 20261216u;
    std::printf("mutation seed %u\n", seed);
    QRandomGenerator random(seed);
    QList<QByteArray> seeds;
    Hello_message hello = bounded_hello();
    // Several offers, one with two versions and one with a dotted name, give the edits some nested
    // arrays and names to damage.
    hello.capability_versions = {{"a", {1, 2}}, {"b.c", {3}}};
    Snapshot_part_message part = bounded_snapshot_part();
    part.records = QJsonArray{1, "x"};
    // The capability is removed because a sessions part may not carry one; with it the seed would
    // not encode at all.
    Snapshot_part_message sessions_part = bounded_snapshot_part();
    sessions_part.collection = Snapshot_collection::sessions;
    sessions_part.capability.reset();
    sessions_part.records = QJsonArray{valid_session_record()};
    Event_message canvas = bounded_event_with_attachment();
    // Shortened from the full size so that random positions often land in the header and the JSON.
    // With 131072 bytes of attachment nearly every edit would fall there and test little.
    canvas.binary_payload = QByteArray(64, 'a');
    for (const Companion_message& message :
         {Companion_message(hello), Companion_message(bounded_welcome()), Companion_message(part),
          Companion_message(sessions_part), Companion_message(sessions_event(2)), Companion_message(canvas),
          Companion_message(bounded_request()), Companion_message(bounded_failure_response())})
        seeds.append(encode_message(message, nullptr));
    // Stops at once if a seed failed to encode, since rounds based on an empty input would say
    // nothing about that message type.
    for (const QByteArray& seed_bytes : seeds)
        ASSERT_FALSE(seed_bytes.isEmpty());

    // The seeds take turns, so each of the eight gets 375 of the 3000 rounds.
    for (int round = 0; round < 3000; ++round) {
        const QByteArray input = mutated(seeds[round % seeds.size()], random);
        for (const Message_size_class size_class :
             {Message_size_class::standard, Message_size_class::large}) {
            const Decode_result result = decode_message(input, size_class);
            // Refusal is a normal outcome here. What matters is that it is complete: an error is
            // set and no bytes are counted as admitted.
            if (!result.message) {
                ASSERT_TRUE(result.error.failed());
                ASSERT_EQ(result.admitted_wire_bytes, 0);
                continue;
            }
            ASSERT_EQ(result.admitted_wire_bytes, input.size()) << "round " << round;
            // Finds the JSON part independently of the decoder. In a binary record it starts after
            // the 16-byte header, and its length is the big-endian 32-bit number at offset 8. The
            // slice stays in range because the decoder has just accepted these lengths.
            const QByteArrayView json =
                is_binary_application_record(input)
                    ? QByteArrayView(input).sliced(16, qFromBigEndian<quint32>(input.constData() + 8))
                    : QByteArrayView(input);
            ASSERT_EQ(result.admitted_json_values,
                      preflight_json(json.toByteArray(), k_companion_preflight_limits, nullptr).value_count)
                << "round " << round;
            Protocol_error error;
            // The new bytes may differ from the input, for instance in spacing or escapes. What
            // must hold is that an accepted message can always be encoded, and that decoding it
            // again under the same size class gives an equal message.
            const QByteArray again = encode_message(*result.message, &error);
            // Prints the input as hex because the edits can leave unprintable or invalid bytes in
            // it.
            ASSERT_FALSE(error.failed()) << "round " << round << ": " << ::testing::PrintToString(error)
                                         << " for " << input.toHex().constData();
            ASSERT_TRUE(decode_message(again, size_class).message == result.message) << "round " << round;
        }
    }
}

}
}
